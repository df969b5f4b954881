// The per-instance record shared by the host callbacks, the audio thread, the
// engine workers and the editor, and the engine node in which engines travel
// between those threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/ext.h"
#include "rig/gate.h"
#include "rig/tuner.h"
#include "shell/cabinet.h"
#include "shell/compare.h"
#include "shell/history.h"
#include "shell/library.h"
#include "shell/programs.h"
#include "zrv/inside.h"
#include "zrv/parts.h"

namespace zrv {
struct Amp;
struct Core;
struct Setting;
}  // namespace zrv
namespace zgui {
struct Gui;
}
struct _XDisplay;

namespace shell {

constexpr int NP = 36;            // parameter count; id = row of PD
constexpr int LATENCY = 50;       // reported latency in samples
using Vals = std::array<double, NP>;

// A node owns the engines it points to; deleting it deletes them.
struct EngineNode {
    zrv::Amp *live = nullptr;
    zrv::Amp *ref = nullptr;
    // With a new factor, a second engine of that factor for the right channel:
    // the audio thread then never copies between engines of different shapes,
    // which would allocate.
    zrv::Amp *right = nullptr;
    EngineNode *next = nullptr;
    Vals vals{};
    int32_t factor = 0;  // the engines' form (formKey)

    EngineNode() = default;
    EngineNode(const EngineNode &) = delete;
    EngineNode &operator=(const EngineNode &) = delete;
    ~EngineNode();
};

struct Plugin {
    struct GuiEv {
        int32_t id = 0;
        double value = 0;
        int32_t kind = 0;  // 0 value, 1 gesture begin, 2 gesture end
    };

    std::atomic<double> inPeak{0.0};
    std::atomic<bool> inPeakReset{false};
    std::atomic<EngineNode *> retired{nullptr};
    EngineNode *pending = nullptr;
    int32_t fadeLen = 0;
    int32_t fadePos = 0;
    int32_t fadeDir = 0;
    int32_t fadeHold = 0;
    Vals appliedVals{};
    bool switchFade = false;
    Vals seenVals{};
    int64_t stableSamples = 0;
    std::atomic<bool> rebuildWanted{false};
    std::atomic<bool> rebuildBusy{false};
    std::atomic<EngineNode *> rebuilt{nullptr};
    std::atomic<int32_t> inChannels{2};
    std::atomic<int32_t> outChannels{2};
    clap_plugin_t plugin{};
    const clap_host_t *host = nullptr;
    double sampleRate = 48000.0;
    zrv::Amp *eng[2] = {nullptr, nullptr};
    std::atomic<double> param[NP];
    // The host's modulation of each parameter (CLAP_EVENT_PARAM_MOD), an
    // offset on top of `param` that the sound follows and nothing stores:
    // written by the audio thread, read wherever the sound is computed.
    std::atomic<double> mod[NP] = {};
    double value(int id) const;  // param and mod, within the parameter's range
    std::atomic<bool> paramsDirty{true};
    std::atomic<double> cpuLoad{0.0};
    std::atomic<double> meters[7] = {};
    // The live engine's plate supply (zrv::bPlusOf), V, published with the
    // meters; 0 while the engines rest (idle, bypassed).
    std::atomic<double> bPlus{0.0};
    // The inside face's readings at rest (main thread): the setting they
    // were computed for, whether there is one yet, and the editor ticks
    // since (a drag of the bias knob solves at most every few ticks).
    zrv::Setting restSetting;
    bool restKnown = false;
    int32_t restTicks = 0;
    // Largest input and output sample magnitudes since the editor's last
    // timer tick: the audio thread raises them, the tick takes them with
    // exchange(0).
    std::atomic<float> inLevel{0.0f};
    std::atomic<float> outLevel{0.0f};
    std::vector<float> bufL;
    std::vector<float> bufR;
    double outGain = 1.0;
    double outGainNow = -1.0;
    bool inSame = true;
    bool rightStale = true;
    float ring[2][LATENCY] = {};
    int32_t ringPos[2] = {0, 0};
    // Bypass (audio thread; bypass.cpp): the input delayed by the latency,
    // the state acted on, the share of the delayed input in the output, the
    // samples the crossover waits for resumed engines, and the position of
    // their input's fade-in (-1 none).
    std::vector<float> dryL;
    std::vector<float> dryR;
    float dryRing[2][LATENCY] = {};
    int32_t dryPos = 0;
    bool bypassOn = false;
    double bypassMix = 0.0;
    int32_t bypassHold = 0;
    int32_t resumePos = -1;
    // Noise gate before the amplifier (audio thread; process.cpp), and
    // whether it is open, for the editor's lamp.
    rig::Gate gate;
    std::atomic<bool> gateOpen{false};
    // The cabinet impulse response after the amplifier (cabinet.h).
    Cabinet cab;
    // The preset loaded last and the list the editor shows (library.h).
    PresetMemory presets;
    // The last program change received (audio thread writes, editor reads),
    // and the presets it selects from (programs.h).
    std::atomic<int32_t> lastProgram{-1};
    Programs programs;
    // A/B and the editor's undo history (main thread).
    Compare compare;
    History history;
    // The tuner: while the editor shows it (`tunerOn`) the audio thread
    // copies the raw input into the ring, and mutes the output when asked
    // (`tunerMute`); the editor's timer analyses it. The reference and the
    // mute option are the player's and go into the state (main thread).
    rig::TunerRing tunerRing;
    std::atomic<bool> tunerOn{false};
    std::atomic<bool> tunerMute{false};
    double tunerA4 = 440.0;
    bool tunerMuteOption = false;
    std::vector<float> tunerBuf;
    std::vector<double> tunerScratch;
    int32_t meterSamples = 0;
    int64_t silentSamples = 0;
    std::atomic<bool> idle{false};
    std::atomic<int32_t> osFactor{2};  // the live engines' form (formKey)
    std::atomic<EngineNode *> factorNode{nullptr};
    std::thread worker;
    std::mutex workerMu;
    std::atomic<bool> workerBusy{false};
    std::atomic<bool> mainAsked{false};
    std::atomic<bool> active{false};
    std::atomic<bool> resync{true};
    // Pause detection (audio thread): the host's sample clock at the last block
    // and the one expected at the next (-1: not known), and the wall-clock end
    // of the last block for hosts without a sample clock (0: none).
    int64_t lastSteadyTime = -1;
    int64_t nextSteadyTime = -1;
    int64_t lastProcessNs = 0;
    zrv::Amp *ref = nullptr;
    zgui::Gui *gui = nullptr;
    _XDisplay *guiDisplay = nullptr;
    uint32_t timerId = CLAP_INVALID_ID;
    std::mutex guiEvMu;
    std::recursive_mutex guiMu;
    // First-in-first-out queue of editor events. The audio thread drains it
    // whole and clear() keeps the capacity, so only the editor side (push)
    // can allocate and nothing is freed on the audio thread.
    std::vector<GuiEv> guiEvents;
    int32_t gestureParam = -1;
    double guiWidth = 1200.0;
    double guiHeight = 0.0;
    double guiScale = 1.0;  // the host's last set_scale; guiWidth is in physical pixels
    bool guiShown = false;  // between the host's show and hide, whether or not a parent is known yet
    std::string cpuTail;
    int32_t cpuTick = 0;
    std::string cpuText;
    // Frequency-response plot job of the editor.
    // The cores are of one rate and one inside (its zrv::insideKey).
    zrv::Core *plotCore[2] = {nullptr, nullptr};
    double plotCoreRate = 0.0;
    int32_t plotCoreInside = 0;
    zrv::Core *pendingPlotCore[2] = {nullptr, nullptr};
    double pendingPlotRate = 0.0;
    int32_t pendingPlotInside = 0;
    std::mutex plotMutex;
    std::thread plotThread;
    std::atomic<bool> plotJobRunning{false};
    std::atomic<bool> plotJobDone{false};
    std::atomic<bool> plotStop{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> offline{false};
    // Fallback for hosts that never answer request_callback: a slow timer of
    // our own, apart from the editor's, runs pl_main once a request has been
    // pending for a while.
    uint32_t engineTimerId = CLAP_INVALID_ID;
    std::atomic<int64_t> mainAskedNs{0};
    zrv::Amp *park[3] = {nullptr, nullptr, nullptr};
    std::atomic<zrv::Amp *> trash[3] = {};

    Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // Derived views of the parameters, callable from any thread.
    zrv::Setting target() const;
    Vals circuitVals() const;
    int cfgWant() const;   // the form the engines should have now (formKey)
    int liveForm() const;  // the form chosen for playing
    int insideKey() const;  // zrv::insideKey of the inside the parameters choose

    // Engine management (main thread unless noted).
    void joinWorker();
    // Writes the parameters into an engine: switches at once, knobs as target;
    // `full` also sets the path mixes and applies the whole target now.
    void applyTo(zrv::Amp &e, bool full) const;
};

// An engine's form in one int, so that every hand-over compares one key: the
// oversampling factor plus FORM_INSIDE times the inside's code
// (zrv::insideKey, 0 for the stock amplifier: its forms are the plain
// factors), negated when the power section runs at the host rate beside an
// oversampled preamplifier (at 1x the two halves share that rate anyway, so
// that form is positive). A change of the inside is thus a change of form,
// built on the worker and swapped behind the output fades like a factor.
constexpr int FORM_INSIDE = 32;  // above every factor (16 at most)
constexpr int formKey(int factor, bool powerAtHostRate, int inside = 0) {
    const int k = factor + FORM_INSIDE * inside;
    return powerAtHostRate && factor > 1 ? -k : k;
}
constexpr int formFactor(int key) { return (key < 0 ? -key : key) % FORM_INSIDE; }
constexpr bool formPowerAtHostRate(int key) { return key < 0; }
constexpr int formInsideKey(int key) { return (key < 0 ? -key : key) / FORM_INSIDE; }
// The inside a form was built for (the inverse of zrv::insideKey).
zrv::Inside formInside(int key);

inline Plugin *self(const clap_plugin_t *p) { return static_cast<Plugin *>(p->plugin_data); }

// Asks the host for a main-thread callback unless one is already pending.
void ask_main(Plugin &pl);
// Host extension lookup that tolerates hosts offering none.
const void *host_ext(const Plugin &pl, const char *id);
// The host's timer support, only when it offers both calls.
const clap_host_timer_support_t *hostTimers(const Plugin &pl);
// Asks the host to flush parameters soon (editor edits while not processing).
void requestFlush(Plugin &pl);

}  // namespace shell
