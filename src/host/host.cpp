#include "host/host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/events.h"

namespace zhost {

Host::Host(const char *name, bool offline)
    : name_(name), offline_(offline), mainThread_(std::this_thread::get_id()) {
    host_.clap_version = clap_version_t{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    host_.host_data = this;
    host_.name = name_.c_str();
    host_.vendor = "zrv100";
    host_.url = "";
    host_.version = "1.0.0";
    host_.get_extension = &Host::getExtension;
    host_.request_restart = &Host::requestRestart;
    host_.request_process = &Host::requestProcess;
    host_.request_callback = &Host::requestCallback;
}

void Host::attach(const clap_plugin_t *plugin) {
    plugin_ = plugin;
    params_ = static_cast<const clap_plugin_params_t *>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    timerExt_ =
        static_cast<const clap_plugin_timer_support_t *>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
}

void Host::detach() {
    plugin_ = nullptr;
    params_ = nullptr;
    timerExt_ = nullptr;
    timers_.clear();
}

void Host::flush() {
    if (!params_ || !params_->flush) return;
    InputEvents in;
    OutputSink out;
    params_->flush(plugin_, in.list(), out.list());
}

void Host::serviceMainThread() {
    if (!plugin_) return;
    if (callbackRequested_.exchange(false)) plugin_->on_main_thread(plugin_);
    // The ABI wants flush on the main thread only while the plug-in is
    // inactive; an active plug-in gets it on the audio thread.
    if (!active_.load() && flushRequested_.exchange(false)) flush();

    if (timers_.empty() || !timerExt_ || !timerExt_->on_timer) return;
    const auto now = std::chrono::steady_clock::now();
    // on_timer may register or unregister timers, so walk a copy of the ids
    // and look each one up again before firing it.
    std::vector<clap_id> due;
    for (const Timer &t : timers_)
        if (t.due <= now) due.push_back(t.id);
    for (clap_id id : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer &t) { return t.id == id; });
        if (it == timers_.end()) continue;
        // Keep the cadence, but after a long stall fire once, not a burst.
        it->due += it->period;
        if (it->due <= now) it->due = now + it->period;
        timerExt_->on_timer(plugin_, id);
    }
}

void Host::serviceAudioThread() {
    if (plugin_ && flushRequested_.exchange(false)) flush();
}

void Host::idle(std::chrono::milliseconds maxWait) const {
    auto until = std::chrono::steady_clock::now() + maxWait;
    for (const Timer &t : timers_) until = std::min(until, t.due);
    std::this_thread::sleep_until(until);
}

std::vector<std::string> Host::warnings() const {
    static const struct {
        Misuse bit;
        const char *text;
    } kTexts[] = {
        {kTimerOffMain, "the plug-in (un)registered a timer off the main thread; refused"},
        {kParamsOffMain, "the plug-in called the host's params rescan/clear off the main thread"},
        {kFlushOnAudio, "the plug-in called the host's params request_flush on the audio thread"},
        {kLatencyOffMain, "the plug-in called the host's latency changed off the main thread"},
        {kStateOffMain, "the plug-in called the host's state mark_dirty off the main thread"},
        {kRestart, "the plug-in asked for a restart, which an offline render does not do"},
    };
    std::vector<std::string> lines;
    const uint32_t m = misuse_.load();
    for (const auto &t : kTexts)
        if (m & t.bit) lines.emplace_back(t.text);
    return lines;
}

const void *Host::getExtension(const clap_host_t *h, const char *id) {
    static const clap_host_params_t kParams = {&Host::paramsRescan, &Host::paramsClear, &Host::paramsRequestFlush};
    static const clap_host_timer_support_t kTimers = {&Host::registerTimer, &Host::unregisterTimer};
    static const clap_host_latency_t kLatency = {&Host::latencyChanged};
    static const clap_host_state_t kState = {&Host::stateMarkDirty};
    static const clap_host_log_t kLog = {&Host::log};
    static const clap_host_preset_load_t kPresetLoad = {&Host::presetOnError, &Host::presetLoaded};
    static const clap_host_thread_check_t kThreads = {&Host::isMainThread, &Host::isAudioThread};
    static const clap_host_gui_t kGui = {&Host::guiResizeHintsChanged, &Host::guiRequestResize,
                                         &Host::guiRequestShow, &Host::guiRequestHide, &Host::guiClosed};
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &kTimers;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &kLatency;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &kState;
    if (!std::strcmp(id, CLAP_EXT_LOG)) return &kLog;
    if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return &kThreads;
    if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD) || !std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT)) return &kPresetLoad;
    // Only a program with a window to embed an editor in offers the GUI.
    if (!std::strcmp(id, CLAP_EXT_GUI) && self(h)->gui_.requestResize) return &kGui;
    return nullptr;
}

void Host::requestRestart(const clap_host_t *h) {
    if (self(h)->offline_) self(h)->note(kRestart);
    else self(h)->restartRequested_.store(true);
}

// Every block is processed anyway; nothing to wake.
void Host::requestProcess(const clap_host_t *) {}

// Any thread. The main thread polls the flag every few milliseconds.
void Host::requestCallback(const clap_host_t *h) { self(h)->callbackRequested_.store(true); }

// The tool shows parameter values only in --list, which reads them afresh, so
// a rescan needs no work.
void Host::paramsRescan(const clap_host_t *h, clap_param_rescan_flags) {
    if (!self(h)->onMainThread()) self(h)->note(kParamsOffMain);
}

// No automation or modulation is stored, so there is nothing to clear.
void Host::paramsClear(const clap_host_t *h, clap_id, clap_param_clear_flags) {
    if (!self(h)->onMainThread()) self(h)->note(kParamsOffMain);
}

void Host::paramsRequestFlush(const clap_host_t *h) {
    Host *host = self(h);
    if (std::this_thread::get_id() == host->audioThread_.load()) host->note(kFlushOnAudio);
    host->flushRequested_.store(true);
}

bool Host::registerTimer(const clap_host_t *h, uint32_t periodMs, clap_id *id) {
    Host *host = self(h);
    if (!id) return false;
    if (!host->onMainThread()) {
        host->note(kTimerOffMain);
        *id = CLAP_INVALID_ID;
        return false;
    }
    // A zero period would spin the main loop; the ABI lets the host adjust it.
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(periodMs, 1));
    *id = host->nextTimerId_++;
    host->timers_.push_back(Timer{*id, period, std::chrono::steady_clock::now() + period});
    return true;
}

bool Host::unregisterTimer(const clap_host_t *h, clap_id id) {
    Host *host = self(h);
    if (!host->onMainThread()) {
        host->note(kTimerOffMain);
        return false;
    }
    auto &ts = host->timers_;
    auto it = std::find_if(ts.begin(), ts.end(), [&](const Timer &t) { return t.id == id; });
    if (it == ts.end()) return false;
    ts.erase(it);
    return true;
}

// Recorded for a program that shows the latency; an offline render writes
// its output without compensation and never asks.
void Host::latencyChanged(const clap_host_t *h) {
    if (!self(h)->onMainThread()) self(h)->note(kLatencyOffMain);
    self(h)->latencyChanged_.store(true);
}

// Recorded for a program that saves the state after a change; zrv-render's
// --state-out saves regardless.
void Host::stateMarkDirty(const clap_host_t *h) {
    if (!self(h)->onMainThread()) self(h)->note(kStateOffMain);
    self(h)->stateDirty_.store(true);
}

bool Host::isMainThread(const clap_host_t *h) { return self(h)->onMainThread(); }

bool Host::isAudioThread(const clap_host_t *h) {
    return std::this_thread::get_id() == self(h)->audioThread_.load();
}

void Host::guiResizeHintsChanged(const clap_host_t *h) {
    const GuiHandlers &g = self(h)->gui_;
    if (g.resizeHintsChanged) g.resizeHintsChanged(g.ctx);
}

bool Host::guiRequestResize(const clap_host_t *h, uint32_t width, uint32_t height) {
    const GuiHandlers &g = self(h)->gui_;
    return g.requestResize && g.requestResize(g.ctx, width, height);
}

// The editor is embedded and shown for the whole run.
bool Host::guiRequestShow(const clap_host_t *) { return true; }
bool Host::guiRequestHide(const clap_host_t *) { return false; }

void Host::guiClosed(const clap_host_t *h, bool wasDestroyed) {
    const GuiHandlers &g = self(h)->gui_;
    if (g.closed) g.closed(g.ctx, wasDestroyed);
}

void Host::log(const clap_host_t *h, clap_log_severity severity, const char *msg) {
    Host *host = self(h);
    if (host->onMainThread() && host->capturing_) {
        host->captured_.emplace_back(severity, msg ? msg : "");
        return;
    }
    host->printLog(severity, msg);
}

void Host::printLog(clap_log_severity severity, const char *msg) const {
    static const char *const kinds[] = {"debug",          "info",          "warning",
                                        "error",          "fatal",         "host misbehaving",
                                        "plug-in misbehaving"};
    const char *kind = severity >= 0 && severity <= CLAP_LOG_PLUGIN_MISBEHAVING ? kinds[severity] : "message";
    // One write per line, so that lines from the audio thread and the main
    // thread do not interleave.
    std::fprintf(stderr, "%s: plug-in %s: %s\n", name_.c_str(), kind, msg ? msg : "");
}

void Host::beginLogCapture() {
    capturing_ = true;
    captured_.clear();
}

std::vector<std::string> Host::endLogCapture(bool print) {
    capturing_ = false;
    std::vector<std::string> lines;
    for (const auto &[severity, msg] : captured_) {
        if (print) printLog(severity, msg.c_str());
        else lines.push_back(msg);
    }
    captured_.clear();
    return lines;
}

// Presets load on the main thread, and the reason is kept there only (what
// comes from another thread the ABI forbids, and is not waited for).
void Host::presetOnError(const clap_host_t *h, uint32_t, const char *, const char *, int32_t, const char *msg) {
    if (self(h)->onMainThread()) self(h)->presetError_ = msg && *msg ? msg : "no reason given";
}

void Host::presetLoaded(const clap_host_t *h, uint32_t, const char *, const char *) {
    if (self(h)->onMainThread()) self(h)->presetError_.clear();
}

}  // namespace zhost
