// The bridge as the CLAP plug-in's host: the host extensions it offers,
// timers served by the VST3 host's run loop, and the main-thread chores.
#include <cstring>

#include "vst3/bridge.h"
#include "vst3/timers.h"
#include "vst3/view.h"

namespace vst3 {

namespace {

Bridge *of(const clap_host_t *h) { return h ? static_cast<Bridge *>(h->host_data) : nullptr; }

void hpRescan(const clap_host_t *h, clap_param_rescan_flags) {
    if (Bridge *b = of(h)) b->rescan();
}
void hpClear(const clap_host_t *, clap_id, clap_param_clear_flags) {}
void hpRequestFlush(const clap_host_t *h) {
    if (Bridge *b = of(h)) b->flushWanted();
}
const clap_host_params_t HOST_PARAMS = {hpRescan, hpClear, hpRequestFlush};

void hlChanged(const clap_host_t *h) {
    if (Bridge *b = of(h)) b->latencyChanged();
}
const clap_host_latency_t HOST_LATENCY = {hlChanged};

void hsDirty(const clap_host_t *) {}
const clap_host_state_t HOST_STATE = {hsDirty};

bool htRegister(const clap_host_t *h, uint32_t ms, clap_id *id) {
    Bridge *b = of(h);
    return b && id && b->registerTimer(ms, id);
}
bool htUnregister(const clap_host_t *h, clap_id id) {
    Bridge *b = of(h);
    return b && b->unregisterTimer(id);
}
const clap_host_timer_support_t HOST_TIMERS = {htRegister, htUnregister};

void hgHints(const clap_host_t *) {}
bool hgResize(const clap_host_t *h, uint32_t w, uint32_t hgt) {
    Bridge *b = of(h);
    return b && b->requestResize(w, hgt);
}
bool hgShow(const clap_host_t *) { return false; }
bool hgHide(const clap_host_t *) { return false; }
void hgClosed(const clap_host_t *, bool) {}
const clap_host_gui_t HOST_GUI = {hgHints, hgResize, hgShow, hgHide, hgClosed};

void hpnChanged(const clap_host_t *h) {
    if (Bridge *b = of(h)) b->programsChanged();
}
const clap_host_program_names_t HOST_PROGRAM_NAMES = {hpnChanged};

constexpr uint32_t PUMP_MS = 30;

}  // namespace

void LoopTimer::onTimer() {
    if (!dead && bridge) bridge->onTimer(id);
}

const void *Bridge::hostExt(const clap_host_t *, const char *id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &HOST_PARAMS;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &HOST_LATENCY;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &HOST_STATE;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &HOST_TIMERS;
    if (!std::strcmp(id, CLAP_EXT_GUI)) return &HOST_GUI;
    if (!std::strcmp(id, CLAP_EXT_PROGRAM_NAMES)) return &HOST_PROGRAM_NAMES;
    return nullptr;
}

void Bridge::hostRequestRestart(const clap_host_t *h) {
    if (Bridge *b = of(h)) b->restartWanted();
}
void Bridge::hostRequestProcess(const clap_host_t *) {}  // VST3 hosts process whenever they run
void Bridge::hostRequestCallback(const clap_host_t *h) {
    if (Bridge *b = of(h)) b->callbackWanted_.store(true);
}

// ---------------------------------------------------------------- timers

bool Bridge::registerTimer(uint32_t periodMs, clap_id *id) {
    if (timerDepth_ == 0)
        std::erase_if(timers_, [](const std::unique_ptr<LoopTimer> &t) { return t->dead; });
    auto t = std::make_unique<LoopTimer>(this, nextTimer_++, periodMs < 1 ? 1 : periodMs);
    *id = t->id;
    timers_.push_back(std::move(t));
    installTimers();
    return true;
}

bool Bridge::unregisterTimer(clap_id id) {
    for (auto &t : timers_) {
        if (t->id != id || t->dead) continue;
        if (t->installed && loop()) loop()->unregisterTimer(t.get());
        t->installed = false;
        t->dead = true;
        return true;
    }
    return false;
}

void Bridge::installTimers() {
    IRunLoop *rl = loop();
    if (!rl || !plugin_) return;
    bool pump = false;
    for (auto &t : timers_) pump = pump || t->id == CLAP_INVALID_ID;
    if (!pump) timers_.push_back(std::make_unique<LoopTimer>(this, CLAP_INVALID_ID, PUMP_MS));
    for (auto &t : timers_)
        if (!t->installed && !t->dead) t->installed = rl->registerTimer(t.get(), t->periodMs) == kResultOk;
}

void Bridge::uninstallTimers() {
    IRunLoop *rl = loop();
    for (auto &t : timers_) {
        if (t->installed && rl) rl->unregisterTimer(t.get());
        t->installed = false;
    }
}

void Bridge::setFrameRunLoop(IRunLoop *rl) {
    if (rl == frameLoop_) {
        if (rl) rl->release();  // the caller's reference; we hold one already
        return;
    }
    uninstallTimers();
    if (frameLoop_) frameLoop_->release();
    frameLoop_ = rl;
    installTimers();
}

void Bridge::onTimer(clap_id id) {
    ++timerDepth_;
    if (id != CLAP_INVALID_ID && plugin_ && timerExt_) timerExt_->on_timer(plugin_, id);
    pump();
    --timerDepth_;
}

// ---------------------------------------------------------------- chores

void Bridge::flushOnMain() {
    // While the host processes, the next process call carries the flush.
    if (!plugin_ || !params_ || !params_->flush || started_.load()) return;
    flushIn_.clear();
    params_->flush(plugin_, flushIn_.api(), out_.api());
}

void Bridge::passOn(const OutMsg &m) {
    int i = paramIndex(m.id);
    if (i < 0) return;
    if (m.type == CLAP_EVENT_PARAM_VALUE) {
        double n = toNorm(paramList_[static_cast<size_t>(i)], m.value);
        norm_[static_cast<size_t>(i)] = n;
        if (handler_) handler_->performEdit(m.id, n);
    } else if (handler_) {
        if (m.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) handler_->beginEdit(m.id);
        else handler_->endEdit(m.id);
    }
}

void Bridge::pump() {
    if (pumping_ || !plugin_ || std::this_thread::get_id() != mainThread_) return;
    pumping_ = true;
    if (callbackWanted_.exchange(false)) plugin_->on_main_thread(plugin_);
    if (flushWanted_.exchange(false)) flushOnMain();
    OutMsg m;
    while (out_.pop(m)) passOn(m);
    if (rescanWanted_.exchange(false)) {
        refreshValues();
        if (handler_) handler_->restartComponent(kParamValuesChanged);
    }
    if (latencyWanted_.exchange(false) && handler_) handler_->restartComponent(kLatencyChanged);
    if (restartWanted_.exchange(false) && handler_) handler_->restartComponent(kReloadComponent);
    if (programsWanted_.exchange(false)) tellProgramsChanged();
    pumping_ = false;
}

// From the plug-in's main thread (its editor), often inside one of its own
// calls: the host hears of it from the next pump, at once when none runs.
void Bridge::programsChanged() {
    programsWanted_.store(true);
    pump();
}

bool Bridge::requestResize(uint32_t w, uint32_t h) { return view_ && view_->requestResize(w, h); }

}  // namespace vst3
