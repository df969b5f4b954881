// Instance lifecycle and the small host-facing extensions: audio ports,
// configurable ports, port configurations, latency, tail, render mode, remote
// controls and the timer tick.
#include "shell/lifecycle.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/bypass.h"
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

// The presets program changes select from are parsed here, ahead of the
// first block.
bool pl_init(const clap_plugin_t *p) {
    rescanPresets(*self(p));
    return true;
}

bool pl_activate(const clap_plugin_t *p, double rate, uint32_t, uint32_t maxFrames) {
    Plugin &pl = *self(p);
    pl.joinWorker();
    dropPark(pl);
    pl.sampleRate = rate;
    newEngines(pl, pl.cfgWant());
    pl.bufL.assign(static_cast<size_t>(maxFrames) + 16, 0.0f);
    pl.bufR.assign(static_cast<size_t>(maxFrames) + 16, 0.0f);
    pl.dryL.assign(static_cast<size_t>(maxFrames) + 16, 0.0f);
    pl.dryR.assign(static_cast<size_t>(maxFrames) + 16, 0.0f);
    clearDry(pl);
    bypassJump(pl);  // fresh engines are at rest already: no crossover at the start
    rig::gateSetup(pl.gate, rate);
    resetGate(pl);
    cabinetActivate(pl, maxFrames);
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
    clearDry(*self(p));
    resetGate(*self(p));
    return true;
}

void pl_stop(const clap_plugin_t *) {}

void pl_reset(const clap_plugin_t *p) {
    self(p)->resync.exchange(true);
    clearDry(*self(p));
    resetGate(*self(p));
}

void pl_destroy(const clap_plugin_t *p) {
    Plugin *pl = self(p);
    pl->joinWorker();
    cabinetDestroy(*pl);
    programsDestroy(*pl);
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

// The one main port of each direction with `ch` channels.
bool portInfo(uint32_t index, bool isInput, int ch, clap_audio_port_info_t *info) {
    if (index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = static_cast<uint32_t>(ch);
    info->port_type = ch == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

bool ap_get(const clap_plugin_t *p, uint32_t index, bool isInput, clap_audio_port_info_t *info) {
    const Plugin &pl = *self(p);
    return portInfo(index, isInput, isInput ? pl.inChannels.load() : pl.outChannels.load(), info);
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

// ---------------------------------------------------------------- port configurations

// The two layouts of the configurable ports under names for a host's port
// menu: configuration id k has k + 1 channels in and out.
constexpr uint32_t PORT_CONFIGS = 2;

bool pc_get(const clap_plugin_t *, uint32_t index, clap_audio_ports_config_t *config) {
    if (index >= PORT_CONFIGS || !config) return false;
    std::memset(config, 0, sizeof *config);
    const uint32_t ch = index + 1;
    const char *type = ch == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    config->id = index;
    std::snprintf(config->name, sizeof config->name, "%s", ch == 1 ? "Mono" : "Stereo");
    config->input_port_count = config->output_port_count = 1;
    config->has_main_input = config->has_main_output = true;
    config->main_input_channel_count = config->main_output_channel_count = ch;
    config->main_input_port_type = config->main_output_port_type = type;
    return true;
}

uint32_t pc_count(const clap_plugin_t *) { return PORT_CONFIGS; }

bool pc_select(const clap_plugin_t *p, clap_id id) {
    if (id >= PORT_CONFIGS) return false;
    const uint32_t ch = id + 1;
    const clap_audio_port_configuration_request_t reqs[2] = {{true, 0, ch, nullptr, nullptr},
                                                             {false, 0, ch, nullptr, nullptr}};
    return cap_apply(p, reqs, 2);
}

clap_id pc_current(const clap_plugin_t *p) {
    const Plugin &pl = *self(p);
    const int in = pl.inChannels.load(), out = pl.outChannels.load();
    return in == out && (in == 1 || in == 2) ? static_cast<clap_id>(in - 1) : CLAP_INVALID_ID;
}

bool pc_port(const clap_plugin_t *, clap_id id, uint32_t index, bool isInput, clap_audio_port_info_t *info) {
    return id < PORT_CONFIGS && portInfo(index, isInput, static_cast<int>(id) + 1, info);
}

// ---------------------------------------------------------------- latency, tail, remote controls

uint32_t g_latency(const clap_plugin_t *) { return LATENCY; }

// The impulse response rings for its length after the amplifier fell silent.
uint32_t g_tail(const clap_plugin_t *p) {
    const Plugin &pl = *self(p);
    return static_cast<uint32_t>(std::lround(TAIL_SECONDS * pl.sampleRate)) + LATENCY + pl.cab.length.load();
}

uint32_t rc_count(const clap_plugin_t *) { return 1; }

// The eight knobs in their order on the front panel.
bool rc_get(const clap_plugin_t *, uint32_t index, clap_remote_controls_page_t *page) {
    if (index != 0 || !page) return false;
    std::memset(page, 0, sizeof *page);
    std::snprintf(page->section_name, sizeof page->section_name, "%s", "Amplifier");
    page->page_id = 0;
    std::snprintf(page->page_name, sizeof page->page_name, "%s", "Front panel");
    for (uint32_t k = 0; k < CLAP_REMOTE_CONTROLS_COUNT; ++k) page->param_ids[k] = k;
    page->is_for_preset = false;
    return true;
}

bool rn_hard(const clap_plugin_t *) { return false; }

bool rn_set(const clap_plugin_t *p, clap_plugin_render_mode mode) {
    self(p)->offline.exchange(mode == CLAP_RENDER_OFFLINE);
    return true;
}

}  // namespace

const clap_plugin_audio_ports_t EXT_PORTS = {ap_count, ap_get};
const clap_plugin_configurable_audio_ports_t EXT_CAP = {cap_can, cap_apply};
const clap_plugin_audio_ports_config_t EXT_PORTS_CONFIG = {pc_count, pc_get, pc_select};
const clap_plugin_audio_ports_config_info_t EXT_PORTS_CONFIG_INFO = {pc_current, pc_port};
const clap_plugin_latency_t EXT_LATENCY = {g_latency};
const clap_plugin_tail_t EXT_TAIL = {g_tail};
const clap_plugin_remote_controls_t EXT_REMOTE_CONTROLS = {rc_count, rc_get};
const clap_plugin_render_t EXT_RENDER = {rn_hard, rn_set};
const clap_plugin_timer_support_t EXT_TIMER = {on_timer};

}  // namespace shell
