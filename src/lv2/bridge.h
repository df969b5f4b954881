// One LV2 plug-in instance around one CLAP plug-in instance. The bridge is
// the CLAP host of that instance and knows the plug-in only through its CLAP
// interfaces.
//
// Ports, in this order (tools/zrv-lv2 writes the same order into the bundle):
//   0                    latency (control output, samples)
//   1                    free-wheeling (control input, the host's designation)
//   2 ..                 audio inputs, then audio outputs, `channels` each
//   then                 one control input per CLAP parameter, in its order,
//                        up to clapfaces::LV2_PARAMS_BEFORE_ATOMS of them
//   then                 an atom input (a sequence): on the plug-ins with MIDI
//                        (clap/lv2_layout.h), when the CLAP plug-in has a
//                        note input taking MIDI, its MIDI events, passed
//                        on at their frames, and with the cabinet file as a
//                        path parameter, its patch:Set and patch:Get
//   then                 with the cabinet file: an atom output, `notify`
//   then                 the control inputs of the remaining parameters, so
//                        that no port of a saved session moves (clap/lv2_layout.h)
//
// Threads: LV2 calls instantiate, activate, deactivate, cleanup and the state
// interface from the host's instantiation thread, run from the audio thread,
// the worker's work from a thread of its own, and the UI (lv2/ui.h) from the
// host's GUI thread. The CLAP main-thread calls the bridge makes from any of
// these hold `mainMu`, so they never overlap: to the plug-in they are one
// main thread. It is recursive because the plug-in's editor may ask for a
// resize from inside a call the UI made. run takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <string>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "clap/ext.h"
#include "clap/lv2_layout.h"
#include "lv2/pathbox.h"
#include "lv2/reports.h"

namespace lv2 {

constexpr uint32_t PORT_LATENCY = 0;
constexpr uint32_t PORT_FREEWHEEL = 1;
constexpr uint32_t PORT_AUDIO = 2;
constexpr uint32_t MAX_CHANNELS = 2;
// Without the host's announced maximum, run splits longer blocks into these.
constexpr uint32_t DEFAULT_MAX_BLOCK = 4096;

struct Ui;

// A CLAP timer the plug-in registered; the UI's idle calls drive them.
struct Timer {
    clap_id id;
    uint32_t periodMs;
    int64_t dueNs;
    bool dead;
};

// The audio thread's record of a parameter the editor holds: while held (a
// gesture) and until the host's port shows the value the editor last set
// (the UI's write has gone round through the host), the port's older values
// are the host repeating what the plug-in already had, not news.
struct Hold {
    bool held = false;
    bool settling = false;
    float settle = 0;
    uint64_t settleLeft = 0;  // frames; a host that never writes back is given up on
};

struct Instance {
    clap_host_t host{};
    const clap_plugin_t *plugin = nullptr;
    const clap_plugin_params_t *params = nullptr;
    const clap_plugin_latency_t *latency = nullptr;
    const clap_plugin_render_t *render = nullptr;
    const clap_plugin_state_t *state = nullptr;
    const clap_plugin_gui_t *gui = nullptr;
    const clap_plugin_timer_support_t *timersExt = nullptr;

    uint32_t channels = 2;
    double rate = 48000;
    uint32_t maxBlock = DEFAULT_MAX_BLOCK;
    LV2_URID_Map *map = nullptr;
    LV2_Worker_Schedule *schedule = nullptr;
    const LV2_State_Map_Path *mapPath = nullptr;
    const LV2_State_Free_Path *freePath = nullptr;
    LV2_URID stateKey = 0, chunkType = 0;

    // Ports as the host connected them (null until then).
    float *latencyOut = nullptr;
    const float *freewheelIn = nullptr;
    const float *audioIn[MAX_CHANNELS] = {};
    float *audioOut[MAX_CHANNELS] = {};
    std::vector<const float *> control;     // one per parameter
    std::vector<clap_param_info_t> info;    // the parameters, in port order
    std::vector<float> sent;                // the value each port last passed on

    // Audio-thread storage, sized at instantiation.
    std::vector<clap_event_param_value_t> events;
    uint32_t eventCount = 0;
    // MIDI from the atom port, per run (sized at instantiation; more in one
    // run than it holds are dropped) and the part of it in the block now
    // processed, with times relative to that block.
    bool midiIn = false;
    const void *midiPort = nullptr;  // the atom input's LV2_Atom_Sequence
    LV2_URID midiType = 0;
    std::vector<clap_event_midi_t> midi;
    uint32_t midiCount = 0, midiFirst = 0, midiEnd = 0, midiOffset = 0;
    clap_event_midi_t midiNow{};  // the one handed out, with its block time
    clap_input_events_t inEvents{};
    clap_output_events_t outEvents{};
    std::vector<Hold> holds;                // one per parameter
    Reports reports;                        // the plug-in's own changes, for the UI
    std::vector<float> scratch;  // inputs copied aside when the host processes in place; silence
    bool active = false;
    bool started = false;
    bool freewheel = false;
    uint32_t latencyValue = 0;
    // LV2 runs are consecutive blocks: the sample clock the plug-in sees.
    int64_t clock = 0;

    // Main-thread chores asked for from any thread, run under mainMu by the
    // worker or at the next main-thread entry.
    std::recursive_mutex mainMu;
    std::atomic<bool> callbackWanted{false}, renderWanted{false}, workScheduled{false}, flushWanted{false};
    // Under mainMu: the plug-in's timers and the open UI.
    std::vector<Timer> timers;
    clap_id nextTimer = 1;
    Ui *ui = nullptr;
    bool resizeWanted = false;  // the editor asked for this size
    uint32_t wantW = 0, wantH = 0;
    std::atomic<bool> offlineWanted{false};

    // The cabinet file as the host's path parameter (lv2/patch.cpp): with
    // it, the atom input takes patch messages and `notify` reports the path.
    bool fileParam = false;
    // The plug-in keeps a cabinet file, so the Turtle gives it the patch
    // ports (fileParam: and the host lets us use them).
    bool filePorts = false;
    void *notifyPort = nullptr;  // LV2_Atom_Sequence
    LV2_URID fileKey = 0, patchSet = 0, patchGet = 0, patchProperty = 0, patchValue = 0, atomPath = 0, atomUrid = 0,
             atomObject = 0, atomSequence = 0;
    PathBox fileBox;             // main thread to audio thread
    bool fileGetWanted = false;  // audio thread: a patch:Get to answer
    // Main thread, under mainMu: the path last passed on, and when to look again.
    std::string fileNow;
    bool fileKnown = false;
    int64_t fileCheckNs = 0;
};

Instance *of(const clap_host_t *h);
const void *feature(const LV2_Feature *const *features, const char *uri);
// The number of atom ports: the input, then `notify`.
// Counted as the Turtle declares them (filePorts), whatever the host offers:
// a host without the URID map still connects every port where the Turtle
// puts it.
inline uint32_t atomPorts(const Instance &in) { return (in.midiIn || in.filePorts ? 1u : 0u) + (in.filePorts ? 1u : 0u); }
// The port of parameter `index`.
inline uint32_t paramPort(const Instance &in, uint32_t index) {
    return PORT_AUDIO + 2 * in.channels + clapfaces::lv2ParamOffset(index, atomPorts(in));
}
// Host side (host.cpp).
void initHost(Instance &in);
// The chores, under mainMu (taken by the caller).
void runChores(Instance &in);
// The timers due at `nowNs`, under mainMu.
void runTimers(Instance &in, int64_t nowNs);
int64_t steadyNowNs();

// The cabinet file (patch.cpp). Main thread, under mainMu: find out whether
// the plug-in keeps one (its state has the line) and set up for it; pass the
// path it plays on to the audio thread when it changed (after a state
// restore, and at most every quarter second from `checkFile`); set it.
void initFileParam(Instance &in, const char *pluginId);
void publishFile(Instance &in);
void checkFile(Instance &in, int64_t nowNs);
bool setFile(Instance &in, const std::string &path);
// Audio thread: one patch message of the atom input; the run's report on
// `notify` (an empty sequence when there is nothing to say).
void readPatch(Instance &in, const LV2_Atom *msg);
void writeNotify(Instance &in);

// The LV2 entry points (instance.cpp).
LV2_Handle instantiate(const LV2_Descriptor *d, double rate, const char *bundle, const LV2_Feature *const *features);
void connectPort(LV2_Handle h, uint32_t port, void *data);
void activate(LV2_Handle h);
void run(LV2_Handle h, uint32_t n);
void deactivate(LV2_Handle h);
void cleanup(LV2_Handle h);
const void *extensionData(const char *uri);

}  // namespace lv2
