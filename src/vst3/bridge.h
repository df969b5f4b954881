// One VST3 object (component, audio processor and edit controller in one, as
// a single-component effect) around one CLAP plug-in instance. It acts as the
// CLAP host of that instance and knows the plug-in only through its CLAP
// interfaces.
//
// Threads: the VST3 host calls everything but process (and a zero-frame
// process) from its main/UI thread; process runs on the audio thread and
// touches only the preallocated lists below plus atomics.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap/ext.h"
#include "vst3/abi.h"
#include "vst3/events.h"

namespace vst3 {

class View;
class LoopTimer;

// The one program list of the root unit (units.cpp).
inline constexpr ProgramListID PROGRAM_LIST = 1;

// The two IPluginBase faces share initialize/terminate, but getState/setState
// mean different things on each; these shims give each face its own slot.
class ComponentFace : public IComponent {
public:
    tresult setState(IBStream *s) final { return componentSetState(s); }
    tresult getState(IBStream *s) final { return componentGetState(s); }
    virtual tresult componentSetState(IBStream *s) = 0;
    virtual tresult componentGetState(IBStream *s) = 0;
};

class ControllerFace : public IEditController {
public:
    tresult setState(IBStream *s) final { return controllerSetState(s); }
    tresult getState(IBStream *s) final { return controllerGetState(s); }
    virtual tresult controllerSetState(IBStream *s) = 0;
    virtual tresult controllerGetState(IBStream *s) = 0;
};

struct Param {
    clap_param_info_t info;
    int32 steps;  // 0 for continuous
    char unit[32];  // the unit the plug-in's text shows after the number ("dB"), or empty
};

class Bridge final : public ComponentFace,
                     public IAudioProcessor,
                     public ControllerFace,
                     public IProcessContextRequirements,
                     public IUnitInfo {
public:
    Bridge(const clap_plugin_factory_t *factory, const clap_plugin_descriptor_t *desc);
    ~Bridge();

    // FUnknown
    tresult queryInterface(const TUID iid, void **obj) override;
    uint32 addRef() override;
    uint32 release() override;
    // IPluginBase (both faces)
    tresult initialize(FUnknown *context) override;
    tresult terminate() override;
    // IComponent
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo &bus) override;
    tresult getRoutingInfo(RoutingInfo &inInfo, RoutingInfo &outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult componentSetState(IBStream *s) override;
    tresult componentGetState(IBStream *s) override;
    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement *inputs, int32 numIns, SpeakerArrangement *outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement &arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(ProcessSetup &setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData &data) override;
    uint32 getTailSamples() override;
    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override;
    // IEditController
    tresult setComponentState(IBStream *s) override;
    tresult controllerSetState(IBStream *s) override;
    tresult controllerGetState(IBStream *s) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, ParameterInfo &info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar *string, ParamValue &valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler *handler) override;
    IPlugView *createView(FIDString name) override;
    // IUnitInfo (units.cpp): one root unit with the program list
    int32 getUnitCount() override;
    tresult getUnitInfo(int32 unitIndex, UnitInfo &info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo &info) override;
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                           String128 attributeValue) override;
    tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) override;
    UnitID getSelectedUnit() override;
    tresult selectUnit(UnitID unitId) override;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID &unitId) override;
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream *data) override;

    // Main-thread chores the CLAP plug-in asked for from any thread: its
    // main-thread callback, a parameter flush, values and gestures to pass on
    // to the VST3 host, a rescan, a latency change. Run from the host's run
    // loop when it offers one, and at every main-thread entry otherwise;
    // a host calling an entry from another thread gets nothing done there.
    void pump();

    // Used by the view and the CLAP host callbacks.
    const clap_plugin_t *plugin() const { return plugin_; }
    const clap_plugin_gui_t *gui() const { return gui_; }
    void viewGone(View *v);
    void setFrameRunLoop(IRunLoop *loop);  // the view's frame offers one (or nullptr when it leaves)
    bool requestResize(uint32_t w, uint32_t h);

    // CLAP host side (clap_host.cpp).
    static const void *hostExt(const clap_host_t *h, const char *id);
    static void hostRequestRestart(const clap_host_t *h);
    static void hostRequestProcess(const clap_host_t *h);
    static void hostRequestCallback(const clap_host_t *h);
    bool registerTimer(uint32_t periodMs, clap_id *id);
    bool unregisterTimer(clap_id id);
    void onTimer(clap_id id);
    void rescan() { rescanWanted_.store(true); }
    void latencyChanged() { latencyWanted_.store(true); }
    void flushWanted() { flushWanted_.store(true); }
    void restartWanted() { restartWanted_.store(true); }
    void programsChanged();

private:
    int paramIndex(ParamID id) const;
    double toPlain(const Param &p, double norm) const;
    double toNorm(const Param &p, double plain) const;
    void readParams();
    void unitOf(clap_id id, double value, char *unit, size_t size) const;
    void refreshValues();
    uint32_t portCount(bool input) const;
    bool portInfo(bool input, uint32_t index, clap_audio_port_info_t &info) const;
    bool prepareBuffers();
    void installTimers();
    void uninstallTimers();
    IRunLoop *loop() const { return frameLoop_ ? frameLoop_ : contextLoop_; }
    void passOn(const OutMsg &m);
    void flushOnMain();

    std::atomic<uint32> refs_{1};
    const clap_plugin_factory_t *factory_;
    const clap_plugin_descriptor_t *desc_;
    clap_host_t host_{};
    char hostName_[256] = "VST3 host";
    const clap_plugin_t *plugin_ = nullptr;
    int initCount_ = 0;

    const clap_plugin_params_t *params_ = nullptr;
    const clap_plugin_audio_ports_t *ports_ = nullptr;
    const clap_plugin_configurable_audio_ports_t *cap_ = nullptr;
    const clap_plugin_latency_t *latency_ = nullptr;
    const clap_plugin_render_t *render_ = nullptr;
    const clap_plugin_tail_t *tail_ = nullptr;
    const clap_plugin_state_t *state_ = nullptr;
    const clap_plugin_gui_t *gui_ = nullptr;
    const clap_plugin_timer_support_t *timerExt_ = nullptr;

    std::vector<Param> paramList_;
    std::vector<double> norm_;  // the controller's view of each parameter, normalised

    // With a CLAP note input taking MIDI: one VST3 event input bus, whose
    // notes reach the note port as MIDI at their sample offsets, and a
    // program-change parameter after the plug-in's own (so that their
    // indices stay), which the host's program menu and its MIDI Program
    // Change set and which reaches the plug-in as a MIDI Program Change.
    bool midiIn_ = false;
    ParamID programId_ = 0;
    // The program list: the plug-in's program names where it gives them
    // (clap/ext.h, CLAP_EXT_PROGRAM_NAMES), read at initialisation and again
    // when the plug-in says they changed (the host is told: its unit handler's
    // notifyProgramListChange, and the parameter's new step count), and the
    // parameter's steps (one per program; the 128 MIDI programs without),
    // which the audio thread reads too.
    std::vector<std::string> programNames_;
    std::atomic<int32> programSteps_{127};
    void readProgramNames();
    void tellProgramsChanged();
    int32 programOf(double norm) const;
    double programNorm_ = 0;     // the controller's view of it
    int32 programSent_ = -1;     // audio thread: the program last passed on
    bool hasProgram() const { return midiIn_; }
    void readEvents(IEventList *list, uint32_t n);
    void passProgram(IParamValueQueue *queue, uint32_t n);

    ProcessSetup setup_{};
    bool setupDone_ = false;
    bool active_ = false;
    uint32 lastLatency_ = 0;  // as the plug-in reported it at its last activation
    std::atomic<bool> processing_{false};
    std::atomic<bool> started_{false};

    // Audio-thread storage, sized in setActive.
    InEvents inEvents_;
    OutRing out_;
    InEvents flushIn_;  // always empty: the main-thread flush has nothing to send
    std::vector<clap_audio_buffer_t> clapIn_, clapOut_;
    std::vector<uint32_t> inCh_, outCh_;  // channels of each port, read on the main thread
    std::vector<float> scratch32_;
    std::vector<double> scratch64_;
    std::vector<float *> ptr32_;
    std::vector<double *> ptr64_;
    clap_event_transport_t transport_{};

    std::atomic<bool> callbackWanted_{false}, flushWanted_{false}, rescanWanted_{false}, latencyWanted_{false},
        restartWanted_{false}, programsWanted_{false};
    bool pumping_ = false;
    std::thread::id mainThread_;  // the thread that initialised us: the host's main thread
    int timerDepth_ = 0;

    IComponentHandler *handler_ = nullptr;
    IRunLoop *contextLoop_ = nullptr;
    IRunLoop *frameLoop_ = nullptr;
    std::vector<std::unique_ptr<LoopTimer>> timers_;  // the plug-in's timers, and our pump as id CLAP_INVALID_ID
    clap_id nextTimer_ = 1;
    View *view_ = nullptr;
};

}  // namespace vst3
