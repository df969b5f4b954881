// One LV2 plug-in instance around one CLAP plug-in instance. The bridge is
// the CLAP host of that instance and knows the plug-in only through its CLAP
// interfaces.
//
// Ports, in this order (tools/zrv-lv2 writes the same order into the bundle):
//   0                    latency (control output, samples)
//   1                    free-wheeling (control input, the host's designation)
//   2 ..                 audio inputs, then audio outputs, `channels` each
//   then                 one control input per CLAP parameter, in its order
//
// Threads: LV2 calls instantiate, activate, deactivate, cleanup and the state
// interface from the host's instantiation thread, run from the audio thread,
// and the worker's work from a thread of its own. The CLAP main-thread calls
// the bridge makes from any of these hold `mainMu`, so they never overlap:
// to the plug-in they are one main thread. run takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "clap/ext.h"

namespace lv2 {

constexpr uint32_t PORT_LATENCY = 0;
constexpr uint32_t PORT_FREEWHEEL = 1;
constexpr uint32_t PORT_AUDIO = 2;
constexpr uint32_t MAX_CHANNELS = 2;
// Without the host's announced maximum, run splits longer blocks into these.
constexpr uint32_t DEFAULT_MAX_BLOCK = 4096;

struct Instance {
    clap_host_t host{};
    const clap_plugin_t *plugin = nullptr;
    const clap_plugin_params_t *params = nullptr;
    const clap_plugin_latency_t *latency = nullptr;
    const clap_plugin_render_t *render = nullptr;
    const clap_plugin_state_t *state = nullptr;
    const clap_plugin_gui_t *gui = nullptr;
    const clap_plugin_timer_support_t *timers = nullptr;

    uint32_t channels = 2;
    double rate = 48000;
    uint32_t maxBlock = DEFAULT_MAX_BLOCK;
    LV2_URID_Map *map = nullptr;
    LV2_Worker_Schedule *schedule = nullptr;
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
    clap_input_events_t inEvents{};
    clap_output_events_t outEvents{};
    std::vector<float> scratch;  // inputs copied aside when the host processes in place; silence
    bool active = false;
    bool started = false;
    bool freewheel = false;
    uint32_t latencyValue = 0;
    // LV2 runs are consecutive blocks: the sample clock the plug-in sees.
    int64_t clock = 0;

    // Main-thread chores asked for from any thread, run under mainMu by the
    // worker or at the next main-thread entry.
    std::mutex mainMu;
    std::atomic<bool> callbackWanted{false}, renderWanted{false}, workScheduled{false};
    std::atomic<bool> offlineWanted{false};
};

Instance *of(const clap_host_t *h);
// Host side (host.cpp).
void initHost(Instance &in);
// The chores, under mainMu (taken by the caller).
void runChores(Instance &in);

// The LV2 entry points (instance.cpp).
LV2_Handle instantiate(const LV2_Descriptor *d, double rate, const char *bundle, const LV2_Feature *const *features);
void connectPort(LV2_Handle h, uint32_t port, void *data);
void activate(LV2_Handle h);
void run(LV2_Handle h, uint32_t n);
void deactivate(LV2_Handle h);
void cleanup(LV2_Handle h);
const void *extensionData(const char *uri);

}  // namespace lv2
