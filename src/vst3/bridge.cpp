// Object identity, lifecycle, buses, set-up and state of the bridge.
#include "vst3/bridge.h"

#include <cstring>

#include "vst3/guard.h"
#include "vst3/stream.h"
#include "vst3/text.h"
#include "vst3/timers.h"
#include "vst3/view.h"

namespace vst3 {

Bridge::Bridge(const clap_plugin_factory_t *factory, const clap_plugin_descriptor_t *desc)
    : factory_(factory), desc_(desc) {
    host_.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    host_.host_data = this;
    host_.name = hostName_;
    host_.vendor = "";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = hostExt;
    host_.request_restart = hostRequestRestart;
    host_.request_process = hostRequestProcess;
    host_.request_callback = hostRequestCallback;
}

Bridge::~Bridge() {
    // A host that releases without terminate still gets the plug-in torn down.
    initCount_ = initCount_ > 0 ? 1 : 0;
    terminate();
}

tresult Bridge::queryInterface(const TUID iid, void **obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IPluginBase) || iidEqual(iid, IID_IComponent))
        *obj = static_cast<IComponent *>(this);
    else if (iidEqual(iid, IID_IAudioProcessor))
        *obj = static_cast<IAudioProcessor *>(this);
    else if (iidEqual(iid, IID_IEditController))
        *obj = static_cast<IEditController *>(this);
    else if (iidEqual(iid, IID_IProcessContextRequirements))
        *obj = static_cast<IProcessContextRequirements *>(this);
    else if (iidEqual(iid, IID_IUnitInfo))
        *obj = static_cast<IUnitInfo *>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Bridge::addRef() { return ++refs_; }

uint32 Bridge::release() {
    uint32 r = --refs_;
    if (r == 0) delete this;
    return r;
}

// Hosts initialise the component and the controller face separately, so
// the one object counts its initialisations.
tresult Bridge::initialize(FUnknown *context) {
    if (initCount_ > 0) {
        ++initCount_;
        return kResultOk;
    }
    if (context) {
        IHostApplication *app = nullptr;
        if (context->queryInterface(reinterpret_cast<const int8 *>(IID_IHostApplication.b),
                                    reinterpret_cast<void **>(&app)) == kResultOk && app) {
            String128 name{};
            if (app->getName(name) == kResultOk) toUtf8(name, hostName_, sizeof hostName_);
            app->release();
        }
        IRunLoop *rl = nullptr;
        if (context->queryInterface(reinterpret_cast<const int8 *>(IID_IRunLoop.b), reinterpret_cast<void **>(&rl)) ==
                kResultOk && rl)
            contextLoop_ = rl;
    }
    mainThread_ = std::this_thread::get_id();
    plugin_ = factory_->create_plugin(factory_, &host_, desc_->id);
    if (!plugin_) return kInternalError;
    if (!plugin_->init(plugin_)) {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        return kInternalError;
    }
    auto ext = [this](const char *id) { return plugin_->get_extension(plugin_, id); };
    params_ = static_cast<const clap_plugin_params_t *>(ext(CLAP_EXT_PARAMS));
    ports_ = static_cast<const clap_plugin_audio_ports_t *>(ext(CLAP_EXT_AUDIO_PORTS));
    cap_ = static_cast<const clap_plugin_configurable_audio_ports_t *>(ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS));
    if (!cap_)
        cap_ = static_cast<const clap_plugin_configurable_audio_ports_t *>(ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT));
    latency_ = static_cast<const clap_plugin_latency_t *>(ext(CLAP_EXT_LATENCY));
    render_ = static_cast<const clap_plugin_render_t *>(ext(CLAP_EXT_RENDER));
    tail_ = static_cast<const clap_plugin_tail_t *>(ext(CLAP_EXT_TAIL));
    state_ = static_cast<const clap_plugin_state_t *>(ext(CLAP_EXT_STATE));
    gui_ = static_cast<const clap_plugin_gui_t *>(ext(CLAP_EXT_GUI));
    timerExt_ = static_cast<const clap_plugin_timer_support_t *>(ext(CLAP_EXT_TIMER_SUPPORT));
    if (auto *np = static_cast<const clap_plugin_note_ports_t *>(ext(CLAP_EXT_NOTE_PORTS)); np && np->count(plugin_, true)) {
        clap_note_port_info_t info{};
        midiIn_ = np->get(plugin_, 0, true, &info) && (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI);
    }
    readParams();
    initCount_ = 1;
    installTimers();
    return kResultOk;
}

tresult Bridge::terminate() {
    if (initCount_ == 0) return kResultFalse;
    if (--initCount_ > 0) return kResultOk;
    if (View *v = view_) {
        v->detachBridge();
        viewGone(v);
    }
    if (active_) setActive(false);
    if (plugin_) plugin_->destroy(plugin_);
    plugin_ = nullptr;
    uninstallTimers();
    timers_.clear();
    if (handler_) handler_->release();
    handler_ = nullptr;
    if (contextLoop_) contextLoop_->release();
    contextLoop_ = nullptr;
    paramList_.clear();
    norm_.clear();
    midiIn_ = false;
    setupDone_ = false;
    lastLatency_ = 0;
    return kResultOk;
}

// ---------------------------------------------------------------- buses

uint32_t Bridge::portCount(bool input) const {
    if (!plugin_ || !ports_) return 0;
    uint32_t n = ports_->count(plugin_, input);
    return n > 16 ? 16 : n;
}

bool Bridge::portInfo(bool input, uint32_t index, clap_audio_port_info_t &info) const {
    if (!plugin_ || !ports_ || index >= portCount(input)) return false;
    std::memset(&info, 0, sizeof info);
    return ports_->get(plugin_, index, input, &info);
}

tresult Bridge::getControllerClassId(TUID) { return kNotImplemented; }  // one object: no separate controller class

tresult Bridge::setIoMode(IoMode) { return kNotImplemented; }

int32 Bridge::getBusCount(MediaType type, BusDirection dir) {
    if (type == kEvent) return dir == kInput && midiIn_ ? 1 : 0;
    if (type != kAudio || (dir != kInput && dir != kOutput)) return 0;
    return static_cast<int32>(portCount(dir == kInput));
}

tresult Bridge::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo &bus) {
    if (!plugin_) return kNotInitialized;
    if (!isNullRef(bus) && type == kEvent && dir == kInput && index == 0 && midiIn_) {
        std::memset(&bus, 0, sizeof bus);
        bus.mediaType = kEvent;
        bus.direction = kInput;
        bus.channelCount = 16;  // MIDI channels
        toUtf16("MIDI In", bus.name, 128);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    if (isNullRef(bus) || type != kAudio || (dir != kInput && dir != kOutput) || index < 0) return kInvalidArgument;
    clap_audio_port_info_t info;
    if (!portInfo(dir == kInput, static_cast<uint32_t>(index), info)) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = static_cast<int32>(info.channel_count);
    toUtf16(info.name, bus.name, 128);
    bus.busType = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) ? kMain : kAux;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Bridge::getRoutingInfo(RoutingInfo &, RoutingInfo &) { return kNotImplemented; }

tresult Bridge::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    if (!plugin_) return kNotInitialized;
    if (type == kEvent && dir == kInput && index == 0 && midiIn_) return kResultOk;
    if (type != kAudio || index < 0 || static_cast<uint32_t>(index) >= portCount(dir == kInput)) return kInvalidArgument;
    return kResultOk;  // inactive buses get silence or a scratch buffer in process
}

namespace {
int32 channelsOf(SpeakerArrangement a) {
    int32 n = 0;
    for (; a; a &= a - 1) ++n;
    return n;
}
}  // namespace

tresult Bridge::setBusArrangements(SpeakerArrangement *inputs, int32 numIns, SpeakerArrangement *outputs,
                                   int32 numOuts) {
    if (!plugin_) return kNotInitialized;
    if (active_) return kResultFalse;
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    if (static_cast<uint32_t>(numIns) != portCount(true) || static_cast<uint32_t>(numOuts) != portCount(false))
        return kResultFalse;
    clap_audio_port_configuration_request_t req[32];
    uint32_t n = 0;
    bool same = true;
    for (int dirIn = 1; dirIn >= 0; --dirIn) {
        int32 count = dirIn ? numIns : numOuts;
        SpeakerArrangement *arr = dirIn ? inputs : outputs;
        for (int32 i = 0; i < count; ++i) {
            int32 ch = channelsOf(arr[i]);
            if (arr[i] != kArrMono && arr[i] != kArrStereo) return kResultFalse;
            clap_audio_port_info_t info;
            if (!portInfo(dirIn, static_cast<uint32_t>(i), info)) return kResultFalse;
            if (info.channel_count != static_cast<uint32_t>(ch)) same = false;
            req[n++] = {static_cast<bool>(dirIn), static_cast<uint32_t>(i), static_cast<uint32_t>(ch),
                        ch == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO, nullptr};
        }
    }
    if (same) return kResultTrue;
    if (!cap_ || !cap_->can_apply_configuration(plugin_, req, n)) return kResultFalse;
    return cap_->apply_configuration(plugin_, req, n) ? kResultTrue : kResultFalse;
}

tresult Bridge::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement &arr) {
    if (!plugin_) return kNotInitialized;
    if (isNullRef(arr) || index < 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    clap_audio_port_info_t info;
    if (!portInfo(dir == kInput, static_cast<uint32_t>(index), info)) return kInvalidArgument;
    if (info.channel_count == 1) arr = kArrMono;
    else if (info.channel_count == 2) arr = kArrStereo;
    else arr = info.channel_count >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << info.channel_count) - 1;
    return kResultOk;
}

// ---------------------------------------------------------------- set-up

tresult Bridge::canProcessSampleSize(int32 size) {
    if (size == kSample32) return kResultTrue;
    if (size != kSample64 || !plugin_) return kResultFalse;
    for (int dirIn = 0; dirIn < 2; ++dirIn)
        for (uint32_t i = 0; i < portCount(dirIn); ++i) {
            clap_audio_port_info_t info;
            if (!portInfo(dirIn, i, info) || !(info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS)) return kResultFalse;
        }
    return kResultTrue;
}

// A CLAP plug-in may be asked its latency only while active, and it may
// change it only while being activated. Hosts ask after setActive(true) (and
// again after kLatencyChanged, which needs a reactivation); one that asks while
// the plug-in is inactive gets what the last activation reported, 0 before any.
uint32 Bridge::getLatencySamples() {
    if (plugin_ && latency_ && active_) lastLatency_ = latency_->get(plugin_);
    return lastLatency_;
}

// The plug-in's own tail when it tells one (it may depend on the sample rate,
// so only while active); otherwise a tenth of a second, which covers the
// filters of an effect that says nothing. A CLAP tail of INT32_MAX or more is
// forever, which VST3 spells kInfiniteTail.
uint32 Bridge::getTailSamples() {
    if (plugin_ && tail_ && active_) {
        uint32_t t = tail_->get(plugin_);
        return t >= 0x7FFFFFFFu ? kInfiniteTail : t;
    }
    double rate = setupDone_ ? setup_.sampleRate : 48000.0;
    return static_cast<uint32>(rate / 10);
}

tresult Bridge::setupProcessing(ProcessSetup &setup) {
    if (!plugin_) return kNotInitialized;
    if (isNullRef(setup)) return kInvalidArgument;
    if (active_) return kResultFalse;
    if (!(setup.sampleRate >= 1.0 && setup.sampleRate <= 1e7) || setup.maxSamplesPerBlock <= 0 ||
        setup.maxSamplesPerBlock > (1 << 20))
        return kInvalidArgument;
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kInvalidArgument;
    setup_ = setup;
    setupDone_ = true;
    if (render_) render_->set(plugin_, setup.processMode == kOffline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
    pump();
    return kResultOk;
}

// Everything process needs is sized here, on the main thread.
bool Bridge::prepareBuffers() {
    const uint32_t frames = static_cast<uint32_t>(setup_.maxSamplesPerBlock);
    uint32_t channels = 0;
    inCh_.assign(portCount(true), 0);
    outCh_.assign(portCount(false), 0);
    for (int dirIn = 0; dirIn < 2; ++dirIn)
        for (uint32_t i = 0; i < portCount(dirIn); ++i) {
            clap_audio_port_info_t info;
            if (!portInfo(dirIn, i, info) || info.channel_count > 64) return false;
            (dirIn ? inCh_ : outCh_)[i] = info.channel_count;
            channels += info.channel_count;
        }
    clapIn_.assign(portCount(true), clap_audio_buffer_t{});
    clapOut_.assign(portCount(false), clap_audio_buffer_t{});
    // Each channel gets its own scratch column, and a host channel pointer
    // table of the same size, so process only fills in pointers.
    scratch32_.assign(static_cast<size_t>(channels) * frames, 0.0f);
    scratch64_.assign(setup_.symbolicSampleSize == kSample64 ? static_cast<size_t>(channels) * frames : 0, 0.0);
    ptr32_.assign(channels, nullptr);
    ptr64_.assign(channels, nullptr);
    inEvents_.reserve(4096);
    return true;
}

tresult Bridge::setActive(TBool state) {
    if (!plugin_) return kNotInitialized;
    if (state && !active_) {
        if (!setupDone_) return kNotInitialized;
        if (!prepareBuffers()) return kInternalError;
        if (!plugin_->activate(plugin_, setup_.sampleRate, 1, static_cast<uint32_t>(setup_.maxSamplesPerBlock)))
            return kResultFalse;
        active_ = true;
        if (latency_) lastLatency_ = latency_->get(plugin_);
    } else if (!state && active_) {
        if (started_.exchange(false)) plugin_->stop_processing(plugin_);
        processing_.store(false);
        plugin_->deactivate(plugin_);
        active_ = false;
    }
    pump();
    return kResultOk;
}

tresult Bridge::setProcessing(TBool state) {
    if (!plugin_) return kNotInitialized;
    if (!active_) return state ? kNotInitialized : kResultOk;
    processing_.store(state != 0);
    programSent_ = -1;  // the host runs no process meanwhile
    // Starting happens on the audio thread in the first process call;
    // stopping here is safe because the host runs no process meanwhile.
    if (!state && started_.exchange(false)) plugin_->stop_processing(plugin_);
    return kResultOk;
}

// ---------------------------------------------------------------- state

tresult Bridge::componentGetState(IBStream *s) {
    if (!plugin_) return kNotInitialized;
    if (!s) return kInvalidArgument;
    if (!state_) return kResultOk;
    clap_ostream_t os{s, streamWrite};
    return state_->save(plugin_, &os) ? kResultOk : kResultFalse;
}

tresult Bridge::componentSetState(IBStream *s) {
    if (!plugin_) return kNotInitialized;
    if (!s) return kInvalidArgument;
    if (!state_) return kResultOk;
    clap_istream_t is{s, streamRead};
    bool ok = state_->load(plugin_, &is);
    rescanWanted_.store(true);
    pump();
    return ok ? kResultOk : kResultFalse;
}

// One object: the component's state is already in; only refresh the view.
tresult Bridge::setComponentState(IBStream *s) {
    if (!plugin_) return kNotInitialized;
    if (!s) return kInvalidArgument;
    refreshValues();
    return kResultOk;
}

// The controller has no state of its own; everything is in the component's.
tresult Bridge::controllerSetState(IBStream *s) { return !plugin_ ? kNotInitialized : !s ? kInvalidArgument : kResultOk; }
tresult Bridge::controllerGetState(IBStream *s) { return !plugin_ ? kNotInitialized : !s ? kInvalidArgument : kResultOk; }

}  // namespace vst3
