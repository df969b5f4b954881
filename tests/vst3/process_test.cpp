// Processing through the VST3 face: audio, parameter points, the transport,
// state, and hosts that call in the wrong order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "alloc_counter.h"
#include "fixture.h"

using namespace vhost;
using testhost::AllocCounter;

namespace {

constexpr ParamID OUTPUT_LEVEL = 13;  // -36..24 dB
constexpr ParamID BASS = 2;           // 0..10

void sine(Block &b, int64_t &phase, int32 frames) {
    for (int32 i = 0; i < frames; ++i, ++phase) {
        float v = 0.1f * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(phase) / 48000.0));
        b.in[0][static_cast<size_t>(i)] = b.in[1][static_cast<size_t>(i)] = v;
    }
}

double rms(const std::vector<float> &x) {
    double s = 0;
    for (float v : x) s += static_cast<double>(v) * v;
    return std::sqrt(s / static_cast<double>(x.size()));
}

std::string stateLine(const std::string &state, ParamID id) {
    std::string key = std::to_string(id) + "=";
    size_t at = state.rfind("\n" + key);
    at = state.rfind(key, 0) == 0 ? 0 : at + 1;
    return state.substr(at, state.find('\n', at) - at);
}

// A host's event list for the event bus.
class Events final : public Obj<IEventList> {
public:
    std::vector<Event> ev;
    const Iid &myIid() const override { return IID_IEventList; }
    int32 getEventCount() override { return static_cast<int32>(ev.size()); }
    tresult getEvent(int32 i, Event &e) override {
        if (i < 0 || static_cast<size_t>(i) >= ev.size()) return kInvalidArgument;
        e = ev[static_cast<size_t>(i)];
        return kResultOk;
    }
    tresult addEvent(Event &e) override {
        ev.push_back(e);
        return kResultOk;
    }
};

// Two presets of the player's own, A (bass 1.5) and B (bass 8.5), the last
// two programs of the list an instance made meanwhile reads.
struct UserPresets {
    std::filesystem::path data;
    UserPresets() {
        char tmpl[] = "/tmp/zrv-vst3-program-XXXXXX";
        data = mkdtemp(tmpl);
        const std::filesystem::path user = data / "zrv100" / "presets";
        std::filesystem::create_directories(user);
        std::ofstream(user / "a.zrvpreset") << "# name: A\n2=1.5\n";
        std::ofstream(user / "b.zrvpreset") << "# name: B\n2=8.5\n";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~UserPresets() {
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(data);
    }
};

}  // namespace

// The program-change parameter comes after the plug-in's own, whose indices
// and ids stay, with one step per entry of the root unit's program list (the
// plug-in's presets in its Program Change order, the player's own last). A
// host's program selection (its point at an offset) reaches the plug-in as a
// MIDI Program Change and selects the preset the list names, once: a point
// that repeats it changes nothing the player has set since. Notes on the
// event bus beside it, well formed or not, disturb nothing.
TEST(Process, ProgramParameterSelectsAPresetBesideTheEventBus) {
    UserPresets presets;
    {
        Instance in;
        auto *units = query<IUnitInfo>(in.ctrl, IID_IUnitInfo);
        ASSERT_TRUE(units);
        ASSERT_EQ(units->getUnitCount(), 1);
        UnitInfo unit{};
        ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
        EXPECT_EQ(unit.id, kRootUnitId);
        ASSERT_EQ(units->getProgramListCount(), 1);
        ProgramListInfo list{};
        ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
        EXPECT_EQ(unit.programListId, list.id);
        ASSERT_GE(list.programCount, 2);
        // An installed tree's module (see fixture.cpp) lists the factory
        // presets it was installed with before the player's two.
        if (const char *want = std::getenv("ZRV_EXPECT_PROGRAMS")) {
            EXPECT_EQ(list.programCount, std::atoi(want));
        }
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, list.programCount - 2, name), kResultOk);
        EXPECT_EQ(utf8(name), "A");
        ASSERT_EQ(units->getProgramName(list.id, list.programCount - 1, name), kResultOk);
        EXPECT_EQ(utf8(name), "B");
        EXPECT_EQ(units->getProgramName(list.id, list.programCount, name), kInvalidArgument);
        units->release();

        const int32 count = in.ctrl->getParameterCount();
        ParameterInfo info{};
        ASSERT_EQ(in.ctrl->getParameterInfo(count - 1, info), kResultOk);
        EXPECT_TRUE(info.flags & ParameterInfo::kIsProgramChange);
        EXPECT_EQ(info.stepCount, list.programCount - 1);
        EXPECT_EQ(info.unitId, kRootUnitId);
        const ParamID program = info.id;
        const int32 last = list.programCount - 1;
        for (int32 i = 0; i < count - 1; ++i) {
            ASSERT_EQ(in.ctrl->getParameterInfo(i, info), kResultOk);
            EXPECT_EQ(info.id, static_cast<ParamID>(i)) << "index " << i;
            EXPECT_FALSE(info.flags & ParameterInfo::kIsProgramChange);
        }
        in.start();
        Block b(256);
        Events events;
        b.data.inputEvents = &events;
        Event on{};
        on.type = Event::kNoteOnEvent;
        on.sampleOffset = 3;
        on.noteOn.pitch = 64;
        on.noteOn.velocity = 0.5f;
        events.ev.push_back(on);
        on.noteOn.pitch = 300;  // no MIDI note
        events.ev.push_back(on);
        on.busIndex = 4;  // no such bus
        events.ev.push_back(on);
        Event sysex{};
        sysex.type = Event::kDataEvent;
        events.ev.push_back(sysex);
        const double norm = in.ctrl->plainParamToNormalized(program, last);
        EXPECT_EQ(norm, 1.0);
        b.changes.add(program, 100, norm);
        ASSERT_EQ(in.proc->process(b.data), kResultOk);
        b.changes.clear();
        EXPECT_EQ(stateLine(in.state(), BASS), "2=8.5");
        EXPECT_EQ(in.ctrl->normalizedParamToPlain(program, norm), last);

        b.changes.add(BASS, 0, 0.2);
        ASSERT_EQ(in.proc->process(b.data), kResultOk);
        b.changes.clear();
        b.changes.add(program, 0, norm);
        ASSERT_EQ(in.proc->process(b.data), kResultOk);
        EXPECT_EQ(stateLine(in.state(), BASS), "2=2");
        b.changes.clear();
        b.changes.add(program, 0, in.ctrl->plainParamToNormalized(program, last - 1));
        ASSERT_EQ(in.proc->process(b.data), kResultOk);
        EXPECT_EQ(stateLine(in.state(), BASS), "2=1.5");
    }
}

// Notes on the event bus, parameter points and program changes in every
// block: the face builds the plug-in's events in the lists it sized when it
// was activated, and nothing on the audio thread touches the heap.
TEST(Process, NoHeapTrafficWithEventsAndPrograms) {
    if (!AllocCounter::active()) GTEST_SKIP() << "sanitizer runtimes own operator new";
    UserPresets presets;
    Instance in;
    const int32 count = in.ctrl->getParameterCount();
    ParameterInfo info{};
    ASSERT_EQ(in.ctrl->getParameterInfo(count - 1, info), kResultOk);
    const ParamID program = info.id;
    in.start();
    Block b(256);
    Events events;
    b.data.inputEvents = &events;
    for (int16 k = 0; k < 8; ++k) {
        Event e{};
        e.type = k % 2 ? Event::kNoteOffEvent : Event::kNoteOnEvent;
        e.sampleOffset = 30 * k;
        e.noteOn.pitch = static_cast<int16>(40 + k);
        e.noteOn.velocity = 0.8f;
        events.ev.push_back(e);
    }
    int64_t phase = 0;
    size_t allocs = 0, frees = 0;
    for (int k = 0; k < 200; ++k) {
        sine(b, phase, 256);
        b.changes.clear();
        b.changes.add(BASS, 10, (k % 10) / 10.0);
        if (k % 20 == 0) b.changes.add(program, 100, (k / 20) % 2 ? 1.0 : 0.0);
        {
            AllocCounter c;
            ASSERT_EQ(in.proc->process(b.data), kResultOk);
            allocs += c.allocs();
            frees += c.frees();
        }
    }
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(frees, 0u);
}

TEST(Process, AmplifiesAndFollowsParameterPoints) {
    Instance in;
    in.start();
    EXPECT_EQ(in.proc->getLatencySamples(), 50u);
    EXPECT_GT(in.proc->getTailSamples(), 0u);

    Block b(256);
    ProcessContext ctx{};
    ctx.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    ctx.sampleRate = 48000;
    ctx.tempo = 120;
    b.data.processContext = &ctx;
    int64_t phase = 0;
    // The output level of the last of `blocks` blocks, or -1 when one failed.
    auto run = [&](int blocks) -> double {
        double level = -1;
        for (int k = 0; k < blocks; ++k) {
            sine(b, phase, 256);
            ctx.projectTimeSamples = phase;
            if (in.proc->process(b.data) != kResultOk) return -1;
            b.changes.clear();
            for (auto &ch : b.out)
                for (float v : ch)
                    if (!std::isfinite(v)) return -1;
            level = rms(b.out[0]);
        }
        return level;
    };
    run(40);
    const double loud = run(8);
    EXPECT_GT(loud, 0.0);

    // Points in a block: the later one wins; offsets outside the block are
    // pulled into it rather than dropped.
    b.changes.add(OUTPUT_LEVEL, 10, 0.5);
    b.changes.add(OUTPUT_LEVEL, 9999, 0.0);  // -36 dB
    b.changes.add(BASS, -5, 0.3);
    EXPECT_GE(run(1), 0.0);
    const double quiet = run(30);
    EXPECT_GT(quiet, 0.0);
    EXPECT_LT(quiet, loud * 0.05);  // 36 dB down is a factor of 63

    const std::string s = in.state();
    EXPECT_EQ(stateLine(s, OUTPUT_LEVEL), "13=-36");
    EXPECT_EQ(stateLine(s, BASS), "2=3");
}

// Hosts fill in the context fields a processor asks for: exactly those the
// face passes on in the plug-in's transport, none it ignores.
TEST(Process, AsksForTheContextFieldsTheTransportCarries) {
    Instance in;
    auto *req = query<IProcessContextRequirements>(in.proc, IID_IProcessContextRequirements);
    ASSERT_NE(req, nullptr);
    using R = IProcessContextRequirements;
    struct Case {
        uint32 flag;
        bool asked;
    };
    const uint32 got = req->getProcessContextRequirements();
    uint32 all = 0;
    for (Case c : {Case{R::kNeedSystemTime, false}, Case{R::kNeedContinousTimeSamples, true},
                   Case{R::kNeedProjectTimeMusic, true}, Case{R::kNeedBarPositionMusic, true},
                   Case{R::kNeedCycleMusic, true}, Case{R::kNeedSamplesToNextClock, false}, Case{R::kNeedTempo, true},
                   Case{R::kNeedTimeSignature, true}, Case{R::kNeedChord, false}, Case{R::kNeedFrameRate, false},
                   Case{R::kNeedTransportState, true}}) {
        EXPECT_EQ((got & c.flag) != 0, c.asked) << "flag " << c.flag;
        all |= c.flag;
    }
    EXPECT_EQ(got & ~all, 0u);  // no bits beyond the published ones
    req->release();
}

TEST(Process, ZeroFrameCallsCarryParametersAndMissingBusesGetScratch) {
    Instance in;
    in.start();
    Block b(64);
    b.data.numSamples = 0;
    b.changes.add(BASS, 0, 1.0);
    EXPECT_EQ(in.proc->process(b.data), kResultOk);
    EXPECT_EQ(stateLine(in.state(), BASS), "2=10");

    // A host that deactivated the buses passes none.
    Block none(64);
    none.data.numInputs = none.data.numOutputs = 0;
    none.data.inputs = none.data.outputs = nullptr;
    EXPECT_EQ(in.proc->process(none.data), kResultOk);
    // A host that keeps a stereo output bus for a mono port gets silence on
    // the extra channel, not what was in its buffer.
    SpeakerArrangement mono = kArrMono;
    ASSERT_EQ(in.comp->setActive(false), kResultOk);
    ASSERT_EQ(in.proc->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    ASSERT_EQ(in.comp->setActive(true), kResultOk);
    Block wide(64);
    std::fill(wide.out[1].begin(), wide.out[1].end(), 0.5f);
    EXPECT_EQ(in.proc->process(wide.data), kResultOk);
    EXPECT_EQ(*std::max_element(wide.out[1].begin(), wide.out[1].end()), 0.0f);
    EXPECT_EQ(wide.outBus.silenceFlags & 2, 2u);
    // And one that passes null channel pointers.
    Block holes(64);
    holes.inPtr[1] = nullptr;
    holes.outPtr[0] = nullptr;
    EXPECT_EQ(in.proc->process(holes.data), kResultOk);
}

// Silence flags both ways: a host's silent input channels are silence to
// the plug-in whatever their buffers hold after the first sample, and output
// channels of exact zeros are flagged, so that hosts can skip work after us.
TEST(Process, SilenceFlagsBothWays) {
    Instance flagged, zero;
    flagged.start();
    zero.start();
    Block a(256), z(256);
    uint32_t seed = 1;
    for (int k = 0; k < 4; ++k) {
        for (auto &ch : a.in)
            for (size_t i = 1; i < ch.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                ch[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            }
        a.inBus.silenceFlags = 3;
        ASSERT_EQ(flagged.proc->process(a.data), kResultOk);
        ASSERT_EQ(zero.proc->process(z.data), kResultOk);
        for (int c = 0; c < 2; ++c) ASSERT_EQ(a.out[c], z.out[c]) << "block " << k << " channel " << c;
    }

    // Sound, then silence until the plug-in idles: flags 0 while it sounds
    // (whatever the host left in them), both channels flagged once it idles.
    Block b(256);
    int64_t phase = 0;
    for (int k = 0; k < 20; ++k) {
        sine(b, phase, 256);
        b.outBus.silenceFlags = ~uint64{0};
        ASSERT_EQ(flagged.proc->process(b.data), kResultOk);
        EXPECT_EQ(b.outBus.silenceFlags, 0u) << k;
    }
    std::fill(b.in[0].begin(), b.in[0].end(), 0.0f);
    std::fill(b.in[1].begin(), b.in[1].end(), 0.0f);
    bool flaggedOnce = false;
    for (int k = 0; k < 2 * 48000 / 256 + 50; ++k) {
        ASSERT_EQ(flagged.proc->process(b.data), kResultOk);
        const bool zeros = std::all_of(b.out[0].begin(), b.out[0].end(), [](float v) { return v == 0.0f; }) &&
                           std::all_of(b.out[1].begin(), b.out[1].end(), [](float v) { return v == 0.0f; });
        ASSERT_EQ(b.outBus.silenceFlags, zeros ? 3u : 0u) << k;
        flaggedOnce = flaggedOnce || zeros;
    }
    EXPECT_TRUE(flaggedOnce);
}

TEST(Process, WrongOrderAndBadBlocksGetErrorCodes) {
    Instance in;
    Block b(64);
    EXPECT_EQ(in.proc->process(b.data), kNotInitialized);     // before set-up
    EXPECT_EQ(in.comp->setActive(true), kNotInitialized);     // before set-up
    EXPECT_EQ(in.proc->setProcessing(true), kNotInitialized); // before activation
    ASSERT_EQ(in.setup(64), kResultOk);
    EXPECT_EQ(in.proc->process(b.data), kNotInitialized);     // before activation
    ProcessSetup bad{kRealtime, kSample32, 0, 48000};
    EXPECT_EQ(in.proc->setupProcessing(bad), kInvalidArgument);
    bad = {kRealtime, kSample32, 64, 0};
    EXPECT_EQ(in.proc->setupProcessing(bad), kInvalidArgument);
    ASSERT_EQ(in.comp->setActive(true), kResultOk);
    EXPECT_EQ(in.setup(128), kResultFalse);  // no set-up change while active

    Block longer(65);
    EXPECT_EQ(in.proc->process(longer.data), kInvalidArgument);
    b.data.numSamples = -1;
    EXPECT_EQ(in.proc->process(b.data), kInvalidArgument);
    b.data.numSamples = 64;
    b.data.symbolicSampleSize = kSample64;
    EXPECT_EQ(in.proc->process(b.data), kInvalidArgument);
    b.data.symbolicSampleSize = kSample32;
    b.data.inputs = nullptr;
    EXPECT_EQ(in.proc->process(b.data), kInvalidArgument);
    b.data.inputs = &b.inBus;
    EXPECT_EQ(in.proc->process(b.data), kResultOk);  // processing without setProcessing, as some hosts do

    EXPECT_EQ(in.comp->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(in.comp->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(in.ctrl->setComponentState(nullptr), kInvalidArgument);
    SpeakerArrangement mono = kArrMono;
    EXPECT_EQ(in.proc->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);  // not while active
    EXPECT_EQ(in.comp->setActive(false), kResultOk);
    EXPECT_EQ(in.comp->setActive(false), kResultOk);
}

TEST(Process, UninitialisedObjectRefusesEverything) {
    PClassInfo info{};
    ASSERT_EQ(module().factory()->getClassInfo(0, &info), kResultOk);
    void *obj = nullptr;
    ASSERT_EQ(module().factory()->createInstance(reinterpret_cast<const char *>(info.cid),
                                                 reinterpret_cast<const char *>(IID_IAudioProcessor.b), &obj),
              kResultOk);
    auto *proc = static_cast<IAudioProcessor *>(obj);
    auto *comp = query<IComponent>(proc, IID_IComponent);
    Block b(16);
    ProcessSetup s{kRealtime, kSample32, 16, 48000};
    MemStream st;
    BusInfo bus{};
    EXPECT_EQ(proc->setupProcessing(s), kNotInitialized);
    EXPECT_EQ(proc->process(b.data), kNotInitialized);
    EXPECT_EQ(comp->setActive(true), kNotInitialized);
    EXPECT_EQ(comp->getState(&st), kNotInitialized);
    EXPECT_EQ(comp->getBusInfo(kAudio, kInput, 0, bus), kNotInitialized);
    EXPECT_EQ(comp->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(comp->terminate(), kResultFalse);
    comp->release();
    proc->release();  // the last reference: gone without ever being initialised
}

// The state is the plug-in's own text, unchanged, and moves between instances.
TEST(State, RoundTripsAndTellsTheController) {
    std::string saved;
    {
        Instance a;
        a.start();
        Block b(32);
        b.changes.add(BASS, 0, 0.9);
        b.changes.add(8, 0, 0.0);  // Channel: Normal
        ASSERT_EQ(a.proc->process(b.data), kResultOk);
        saved = a.state();
    }
    EXPECT_EQ(stateLine(saved, BASS), "2=9");
    EXPECT_EQ(stateLine(saved, 8), "8=0");

    Instance c;
    c.start();
    MemStream s;
    s.data = saved;
    ASSERT_EQ(c.comp->setState(&s), kResultOk);
    s.pos = 0;
    ASSERT_EQ(c.ctrl->setComponentState(&s), kResultOk);
    EXPECT_EQ(c.state(), saved);
    EXPECT_NEAR(c.ctrl->getParamNormalized(BASS), 0.9, 1e-12);
    EXPECT_EQ(c.ctrl->getParamNormalized(8), 0.0);
    bool told = false;
    for (auto &call : c.handler.calls) told |= call.kind == 'r' && (static_cast<int>(call.value) & kParamValuesChanged);
    EXPECT_TRUE(told);

    // The controller keeps no state of its own, and a stream that is no
    // state at all leaves everything as it was.
    MemStream ctl;
    EXPECT_EQ(c.ctrl->getState(&ctl), kResultOk);
    EXPECT_TRUE(ctl.data.empty());
    MemStream junk;
    junk.data = std::string("\x01\x02\x03garbage", 10);
    EXPECT_NE(c.comp->setState(&junk), kResultOk);
    EXPECT_EQ(c.state(), saved);
}
