// Instance lifecycle and the small host-facing extensions: audio ports,
// configurable ports, latency, render mode and the timer tick.
#include "shell/lifecycle.h"

#include <cstdio>
#include <cstring>

#include "shell/engines.h"
#include "shell/handover.h"
#include "shell/params.h"

namespace shell {

const void *host_ext(const Plugin &pl, const char *id) {
    // Scanners create throw-away instances with hosts that offer nothing.
    if (!pl.host || !pl.host->get_extension) return nullptr;
    return pl.host->get_extension(pl.host, id);
}

const clap_host_timer_support_t *hostTimers(const Plugin &pl) {
    auto *ts = static_cast<const clap_host_timer_support_t *>(host_ext(pl, CLAP_EXT_TIMER_SUPPORT));
    return ts && ts->register_timer && ts->unregister_timer ? ts : nullptr;
}

void requestFlush(Plugin &pl) {
    auto *hp = static_cast<const clap_host_params_t *>(host_ext(pl, CLAP_EXT_PARAMS));
    if (hp && hp->request_flush) hp->request_flush(pl.host);
}

void ask_main(Plugin &pl) {
    if (pl.mainAsked.exchange(true)) return;
    pl.mainAskedNs.exchange(steadyNs());
    if (pl.host && pl.host->request_callback) pl.host->request_callback(pl.host);
}

namespace {

constexpr uint32_t ENGINE_TIMER_MS = 250;
constexpr int64_t UNANSWERED_NS = 500'000'000;

void startEngineTimer(Plugin &pl) {
    if (pl.engineTimerId != CLAP_INVALID_ID) return;
    if (auto *ts = hostTimers(pl)) {
        clap_id id = CLAP_INVALID_ID;
        if (ts->register_timer(pl.host, ENGINE_TIMER_MS, &id)) pl.engineTimerId = id;
    }
}

void stopEngineTimer(Plugin &pl) {
    if (pl.engineTimerId == CLAP_INVALID_ID) return;
    if (auto *ts = hostTimers(pl)) ts->unregister_timer(pl.host, pl.engineTimerId);
    pl.engineTimerId = CLAP_INVALID_ID;
}

}  // namespace

bool engineTimerTick(Plugin &pl, clap_id timerId) {
    if (timerId != pl.engineTimerId || timerId == CLAP_INVALID_ID) return false;
    if (pl.mainAsked.load() && steadyNs() - pl.mainAskedNs.load() > UNANSWERED_NS) pl_main_now(pl);
    return true;
}

Plugin::Plugin() {
    for (int i = 0; i < NP; ++i) param[i].store(PD[i].def);
}

// ---------------------------------------------------------------- lifecycle

bool pl_init(const clap_plugin_t *) { return true; }

bool pl_activate(const clap_plugin_t *p, double rate, uint32_t, uint32_t maxFrames) {
    Plugin &pl = *self(p);
    pl.joinWorker();
    dropPark(pl);
    pl.sampleRate = rate;
    newEngines(pl, pl.cfgWant());
    pl.bufL.assign(static_cast<size_t>(maxFrames) + 16, 0.0f);
    pl.bufR.assign(static_cast<size_t>(maxFrames) + 16, 0.0f);
    startEngineTimer(pl);
    pl.active.exchange(true);
    return true;
}

void pl_deactivate(const clap_plugin_t *p) {
    Plugin &pl = *self(p);
    pl.active.exchange(false);
    pl.joinWorker();
    for (auto *&e : pl.eng) {
        freeAmp(e);
        e = nullptr;
    }
    freeAmp(pl.ref);
    pl.ref = nullptr;
    dropPark(pl);
    stopEngineTimer(pl);
}

bool pl_start(const clap_plugin_t *p) {
    self(p)->resync.exchange(true);
    return true;
}

void pl_stop(const clap_plugin_t *) {}

void pl_reset(const clap_plugin_t *p) { self(p)->resync.exchange(true); }

void pl_destroy(const clap_plugin_t *p) {
    Plugin *pl = self(p);
    pl->joinWorker();
    pl->plotStop.exchange(true);
    if (pl->plotThread.joinable()) pl->plotThread.join();
    stopEngineTimer(*pl);
    if (pl->timerId != CLAP_INVALID_ID) {
        if (auto *ts = hostTimers(*pl)) ts->unregister_timer(pl->host, pl->timerId);
        pl->timerId = CLAP_INVALID_ID;
    }
    destroyEditor(*pl);
    for (auto *&e : pl->eng) {
        freeAmp(e);
        e = nullptr;
    }
    freeAmp(pl->ref);
    pl->ref = nullptr;
    dropPark(*pl);
    freePlotCores(*pl);
    delete pl;
}

void pl_main(const clap_plugin_t *p) { pl_main_now(*self(p)); }

// ---------------------------------------------------------------- audio ports

namespace {

uint32_t ap_count(const clap_plugin_t *, bool) { return 1; }

bool ap_get(const clap_plugin_t *p, uint32_t index, bool isInput, clap_audio_port_info_t *info) {
    if (index != 0 || !info) return false;
    Plugin &pl = *self(p);
    std::memset(info, 0, sizeof *info);
    int ch = isInput ? pl.inChannels.load() : pl.outChannels.load();
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = static_cast<uint32_t>(ch);
    info->port_type = ch == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

bool capValid(const clap_audio_port_configuration_request_t &r) {
    if (r.port_index != 0) return false;
    if (r.channel_count != 1 && r.channel_count != 2) return false;
    if (r.port_type) {
        const char *want = r.channel_count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        if (std::strcmp(r.port_type, want) != 0) return false;
    }
    return true;
}

bool cap_can(const clap_plugin_t *, const clap_audio_port_configuration_request_t *reqs, uint32_t count) {
    if (count > 0 && !reqs) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!capValid(reqs[i])) return false;
    return true;
}

bool cap_apply(const clap_plugin_t *p, const clap_audio_port_configuration_request_t *reqs, uint32_t count) {
    if (count == 0) return true;
    if (!cap_can(p, reqs, count)) return false;
    Plugin &pl = *self(p);
    for (uint32_t i = 0; i < count; ++i)
        (reqs[i].is_input ? pl.inChannels : pl.outChannels).exchange(static_cast<int32_t>(reqs[i].channel_count));
    return true;
}

uint32_t g_latency(const clap_plugin_t *) { return LATENCY; }

bool rn_hard(const clap_plugin_t *) { return false; }

bool rn_set(const clap_plugin_t *p, clap_plugin_render_mode mode) {
    self(p)->offline.exchange(mode == CLAP_RENDER_OFFLINE);
    return true;
}

}  // namespace

const clap_plugin_audio_ports_t EXT_PORTS = {ap_count, ap_get};
const clap_plugin_configurable_audio_ports_t EXT_CAP = {cap_can, cap_apply};
const clap_plugin_latency_t EXT_LATENCY = {g_latency};
const clap_plugin_render_t EXT_RENDER = {rn_hard, rn_set};
const clap_plugin_timer_support_t EXT_TIMER = {on_timer};

}  // namespace shell
