// The bridge as the CLAP plug-in's host: the extensions it offers, the
// plug-in's timers, and the main-thread chores the plug-in asks for from any
// thread.
#include <chrono>
#include <cstring>

#include "lv2/bridge.h"

namespace lv2 {

namespace {

void hpRescan(const clap_host_t *, clap_param_rescan_flags) {}  // LV2 ports keep their own values
void hpClear(const clap_host_t *, clap_id, clap_param_clear_flags) {}
// While active the next run carries the flush; inactive, the UI's next idle
// flushes, so that the editor's edits still reach the host.
void hpRequestFlush(const clap_host_t *h) {
    if (Instance *in = of(h)) in->flushWanted.store(true);
}
const clap_host_params_t HOST_PARAMS = {hpRescan, hpClear, hpRequestFlush};

void hlChanged(const clap_host_t *) {}  // read again at the next activation
const clap_host_latency_t HOST_LATENCY = {hlChanged};

void hsDirty(const clap_host_t *) {}
const clap_host_state_t HOST_STATE = {hsDirty};

// Timers are registered and served on the plug-in's main thread, so under
// mainMu: by the UI's idle, which is the only caller of their callbacks.
// Without a UI they wait, as the plug-in's chores do not depend on them.
bool htRegister(const clap_host_t *h, uint32_t ms, clap_id *id) {
    Instance *in = of(h);
    if (!in || !id) return false;
    const uint32_t period = ms < 1 ? 1 : ms;
    in->timers.push_back({in->nextTimer, period, steadyNowNs() + int64_t{period} * 1000000, false});
    *id = in->nextTimer++;
    return true;
}
bool htUnregister(const clap_host_t *h, clap_id id) {
    Instance *in = of(h);
    if (!in) return false;
    for (Timer &t : in->timers)
        if (t.id == id && !t.dead) {
            t.dead = true;  // removed after the round that may be calling it
            return true;
        }
    return false;
}
const clap_host_timer_support_t HOST_TIMERS = {htRegister, htUnregister};

void hgHints(const clap_host_t *) {}
bool hgResize(const clap_host_t *h, uint32_t w, uint32_t hgt) {
    Instance *in = of(h);
    if (!in || !in->ui || !w || !hgt) return false;
    in->resizeWanted = true;  // the UI's next idle applies it and tells the host
    in->wantW = w;
    in->wantH = hgt;
    return true;
}
bool hgShow(const clap_host_t *) { return false; }
bool hgHide(const clap_host_t *) { return false; }
void hgClosed(const clap_host_t *, bool) {}
const clap_host_gui_t HOST_GUI = {hgHints, hgResize, hgShow, hgHide, hgClosed};

const void *hostExt(const clap_host_t *, const char *id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &HOST_PARAMS;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &HOST_LATENCY;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &HOST_STATE;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &HOST_TIMERS;
    if (!std::strcmp(id, CLAP_EXT_GUI)) return &HOST_GUI;
    return nullptr;
}

void requestRestart(const clap_host_t *) {}
void requestProcess(const clap_host_t *) {}  // LV2 hosts run whenever they run
void requestCallback(const clap_host_t *h) {
    if (Instance *in = of(h)) in->callbackWanted.store(true);
}

}  // namespace

Instance *of(const clap_host_t *h) { return h ? static_cast<Instance *>(h->host_data) : nullptr; }

const void *feature(const LV2_Feature *const *features, const char *uri) {
    for (auto f = features; f && *f; ++f)
        if ((*f)->URI && !std::strcmp((*f)->URI, uri)) return (*f)->data;
    return nullptr;
}

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void runTimers(Instance &in, int64_t nowNs) {
    if (!in.plugin || !in.timersExt) return;
    // By index and up to the count at the start: a callback may register
    // another timer, which the vector then grows by.
    const size_t n = in.timers.size();
    for (size_t i = 0; i < n; ++i) {
        if (in.timers[i].dead || in.timers[i].dueNs > nowNs) continue;
        const int64_t period = int64_t{in.timers[i].periodMs} * 1000000;
        // A late round does not queue up the missed ones.
        in.timers[i].dueNs = nowNs - in.timers[i].dueNs >= period ? nowNs + period : in.timers[i].dueNs + period;
        in.timersExt->on_timer(in.plugin, in.timers[i].id);
    }
    std::erase_if(in.timers, [](const Timer &t) { return t.dead; });
}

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
