// The host object handed to the plug-in, and the host's side of the
// callbacks the plug-in may make: request_callback, the host params
// extension (rescan, clear, request_flush), timer support, thread check,
// log, latency and state notifications, and the GUI extension for a program
// that embeds the plug-in's editor.
//
// The host's preset-load extension takes the plug-in's reason when a preset
// fails to load, so that the program can tell the player.
//
// Threads: the thread that constructs the Host is the main thread. One other
// thread, the audio thread, runs start_processing/process/stop_processing
// (zrv-render's render.h, the standalone's JACK callback) and announces
// itself with enterAudioThread(). The plug-in may ask for things from either
// thread; the asks are recorded in atomics
// and carried out later on the thread the plug-in ABI prescribes, never
// inside the callback itself (plug-ins do not expect re-entrant calls).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clap/core.h"
#include "clap/ext.h"

namespace zhost {

// What the program does when the plug-in's editor asks for something; every
// call comes on the main thread. Plain function pointers: the program's
// window object is `ctx`.
struct GuiHandlers {
    void *ctx = nullptr;
    bool (*requestResize)(void *ctx, uint32_t width, uint32_t height) = nullptr;
    void (*resizeHintsChanged)(void *ctx) = nullptr;
    void (*closed)(void *ctx, bool wasDestroyed) = nullptr;
};

class Host {
public:
    // `name` is what the plug-in sees as its host and what prefixes the lines
    // it logs. An offline host renders every block and cannot restart the
    // plug-in: a restart request is only reported among the warnings; a live
    // host takes it with takeRestartRequest().
    Host(const char *name, bool offline);
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    const clap_host_t *clapHost() const { return &host_; }

    // After the plug-in's init succeeded (before that the host must not call
    // on_main_thread or on_timer).
    void attach(const clap_plugin_t *plugin);
    void detach();

    // Kept up to date by the caller so that flush requests go to the right thread.
    void setActive(bool on) { active_.store(on); }
    void setProcessing(bool on) { processing_.store(on); }
    void enterAudioThread() { audioThread_.store(std::this_thread::get_id()); }
    void setGui(const GuiHandlers &g) { gui_ = g; }

    // Main thread: what the plug-in announced since the last call.
    bool takeStateDirty() { return stateDirty_.exchange(false); }
    bool takeLatencyChanged() { return latencyChanged_.exchange(false); }
    bool takeRestartRequest() { return restartRequested_.exchange(false); }

    // Main thread: run what the plug-in asked for: on_main_thread, a params
    // flush while inactive, and the timers that are due.
    void serviceMainThread();
    // Audio thread, while active but not processing: answer a pending flush
    // request. While processing, every process call drains the plug-in's
    // events, so a pending request is simply dropped (dropFlushRequest).
    void serviceAudioThread();
    void dropFlushRequest() { flushRequested_.store(false); }

    // Main thread: sleep until the next timer is due, at most maxWait.
    void idle(std::chrono::milliseconds maxWait) const;

    // Main thread: between these two, what the plug-in logs on the main
    // thread is held back. endLogCapture prints it when the call went well
    // (`print`), else hands it back unprinted for the caller's message.
    void beginLogCapture();
    std::vector<std::string> endLogCapture(bool print);

    // Main thread: the reason the plug-in gave, through the host's
    // preset-load extension, for the last preset it could not load ("" none).
    std::string takePresetError() { return std::exchange(presetError_, std::string()); }

    // Lines describing calls the plug-in made on a thread the ABI forbids, or
    // requests the tool cannot honour; printed as warnings at the end.
    std::vector<std::string> warnings() const;

private:
    struct Timer {
        clap_id id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    enum Misuse : uint32_t {
        kTimerOffMain = 1u << 0,
        kParamsOffMain = 1u << 1,
        kFlushOnAudio = 1u << 2,
        kLatencyOffMain = 1u << 3,
        kStateOffMain = 1u << 4,
        kRestart = 1u << 5,
    };

    static Host *self(const clap_host_t *h) { return static_cast<Host *>(h->host_data); }
    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
    void note(Misuse m) { misuse_.fetch_or(m); }
    void flush();

    static const void *getExtension(const clap_host_t *h, const char *id);
    static void requestRestart(const clap_host_t *h);
    static void requestProcess(const clap_host_t *h);
    static void requestCallback(const clap_host_t *h);
    static void paramsRescan(const clap_host_t *h, clap_param_rescan_flags flags);
    static void paramsClear(const clap_host_t *h, clap_id id, clap_param_clear_flags flags);
    static void paramsRequestFlush(const clap_host_t *h);
    static bool registerTimer(const clap_host_t *h, uint32_t periodMs, clap_id *id);
    static bool unregisterTimer(const clap_host_t *h, clap_id id);
    static void latencyChanged(const clap_host_t *h);
    static void stateMarkDirty(const clap_host_t *h);
    static bool isMainThread(const clap_host_t *h);
    static bool isAudioThread(const clap_host_t *h);
    static void guiResizeHintsChanged(const clap_host_t *h);
    static bool guiRequestResize(const clap_host_t *h, uint32_t width, uint32_t height);
    static bool guiRequestShow(const clap_host_t *h);
    static bool guiRequestHide(const clap_host_t *h);
    static void guiClosed(const clap_host_t *h, bool wasDestroyed);
    // What the plug-in logs goes to standard error, one line each, so that a
    // render or a headless run says what the plug-in would tell a player.
    static void log(const clap_host_t *h, clap_log_severity severity, const char *msg);
    void printLog(clap_log_severity severity, const char *msg) const;
    static void presetOnError(const clap_host_t *h, uint32_t kind, const char *location, const char *key,
                              int32_t osError, const char *msg);
    static void presetLoaded(const clap_host_t *h, uint32_t kind, const char *location, const char *key);

    clap_host_t host_{};
    const std::string name_;
    const bool offline_;
    GuiHandlers gui_;
    const std::thread::id mainThread_;
    std::atomic<std::thread::id> audioThread_{};
    const clap_plugin_t *plugin_ = nullptr;
    const clap_plugin_params_t *params_ = nullptr;
    const clap_plugin_timer_support_t *timerExt_ = nullptr;

    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<bool> callbackRequested_{false};
    std::atomic<bool> flushRequested_{false};
    std::atomic<bool> stateDirty_{false};
    std::atomic<bool> latencyChanged_{false};
    std::atomic<bool> restartRequested_{false};
    std::atomic<uint32_t> misuse_{0};

    // Touched on the main thread only (registerTimer refuses other threads).
    std::vector<Timer> timers_;
    clap_id nextTimerId_ = 1;
    // The main thread's alone: log() looks at it only there, and lines from
    // other threads are printed as ever.
    bool capturing_ = false;
    std::vector<std::pair<clap_log_severity, std::string>> captured_;  // main thread
    std::string presetError_;
};

}  // namespace zhost
