// The bridge as the CLAP plug-in's host: the extensions it offers and the
// main-thread chores the plug-in asks for from any thread.
#include <cstring>

#include "lv2/bridge.h"

namespace lv2 {

namespace {

void hpRescan(const clap_host_t *, clap_param_rescan_flags) {}  // LV2 ports keep their own values
void hpClear(const clap_host_t *, clap_id, clap_param_clear_flags) {}
// While active the next run carries the flush; inactive, nothing waits for it.
void hpRequestFlush(const clap_host_t *) {}
const clap_host_params_t HOST_PARAMS = {hpRescan, hpClear, hpRequestFlush};

void hlChanged(const clap_host_t *) {}  // read again at the next activation
const clap_host_latency_t HOST_LATENCY = {hlChanged};

void hsDirty(const clap_host_t *) {}
const clap_host_state_t HOST_STATE = {hsDirty};

const void *hostExt(const clap_host_t *, const char *id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &HOST_PARAMS;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &HOST_LATENCY;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &HOST_STATE;
    return nullptr;
}

void requestRestart(const clap_host_t *) {}
void requestProcess(const clap_host_t *) {}  // LV2 hosts run whenever they run
void requestCallback(const clap_host_t *h) {
    if (Instance *in = of(h)) in->callbackWanted.store(true);
}

}  // namespace

Instance *of(const clap_host_t *h) { return h ? static_cast<Instance *>(h->host_data) : nullptr; }

void initHost(Instance &in) {
    in.host.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    in.host.host_data = &in;
    in.host.name = "LV2 host";
    in.host.vendor = "";
    in.host.url = "";
    in.host.version = "1";
    in.host.get_extension = hostExt;
    in.host.request_restart = requestRestart;
    in.host.request_process = requestProcess;
    in.host.request_callback = requestCallback;
}

void runChores(Instance &in) {
    if (!in.plugin) return;
    if (in.renderWanted.exchange(false) && in.render)
        in.render->set(in.plugin, in.offlineWanted.load() ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
    if (in.callbackWanted.exchange(false)) in.plugin->on_main_thread(in.plugin);
}

}  // namespace lv2
