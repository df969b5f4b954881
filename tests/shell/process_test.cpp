// The plug-in sounding: the processing loop and its engines, driven through
// the plug-in interface the way a host drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "rig.h"
#include "shell/engines.h"
#include "shell/fpmode.h"
#include "shell/params.h"
#include "zrv/amp.h"

using namespace testhost;

namespace {

bool allFinite(const std::vector<float> &y) {
    for (float v : y)
        if (!std::isfinite(v)) return false;
    return true;
}

// Lag of b against a at the cross-correlation peak, searched within ±maxLag.
int bestLag(const std::vector<float> &a, const std::vector<float> &b, int maxLag) {
    double best = -1e300;
    int lag = 0;
    for (int l = -maxLag; l <= maxLag; ++l) {
        double s = 0;
        for (size_t i = static_cast<size_t>(maxLag); i + maxLag < a.size(); ++i) s += double(a[i]) * b[i + l];
        if (s > best) {
            best = s;
            lag = l;
        }
    }
    return lag;
}

}  // namespace

// At 1x the engine has no delay of its own, so the 50-sample line must make
// the output exactly the engine's output 50 samples later.
TEST(Process, FactorOneIsTheEngineDelayedByTheReportedLatency) {
    Rig r;
    r.set({{12, 0}, {14, 1}});
    ASSERT_TRUE(r.activate(48000, 256));
    auto x = guitarClip(48000, 0.3);
    auto y = r.runMono(x);

    zrv::Amp *e = shell::newAmp(48000, 1, nullptr);
    r.pl.applyTo(*e, false);  // as the first block's re-synchronisation does
    std::vector<float> z = x;
    shell::DenormalGuard ftz;  // as the audio callback runs
    for (size_t i = 0; i < z.size(); i += 256) e->process(z.data() + i, static_cast<int>(std::min<size_t>(256, z.size() - i)));
    shell::freeAmp(e);

    for (int i = 0; i < 50; ++i) ASSERT_EQ(y[i], 0.0f) << i;
    for (size_t i = 50; i < y.size(); ++i) ASSERT_EQ(y[i], z[i - 50]) << i;
    EXPECT_GT(rms(y), 1e-3);
}

TEST(Process, GuitarThroughEveryLiveFactorAndRate) {
    for (double rate : {44100.0, 48000.0}) {
        for (int choice : {0, 1, 2}) {
            Rig r;
            r.set({{12, double(choice)}});
            ASSERT_TRUE(r.activate(rate, 512));
            auto y = r.runMono(guitarClip(rate, 0.4));
            EXPECT_TRUE(allFinite(y)) << rate << " " << choice;
            EXPECT_GT(rms(y, y.size() / 2), 1e-3) << rate << " " << choice;
        }
    }
}

// The reported latency holds at every factor: at a low level the outputs line
// up with the 1x output within a sample.
TEST(Process, EveryFactorLinesUpWithTheReportedLatency) {
    auto x = guitarClip(48000, 0.25, 0.02);
    auto render = [&](double live, double offlineChoice) {
        Rig r;
        r.set({{12, live}, {15, offlineChoice}, {14, 1}, {11, 20}});
        if (offlineChoice > 0) r.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(r.in.p, CLAP_RENDER_OFFLINE);
        EXPECT_TRUE(r.activate(48000, 256));
        return r.runMono(x);
    };
    auto ref = render(0, 0);
    struct Case {
        double live, off;
        const char *name;
    } cases[] = {{1, 0, "2x"}, {2, 0, "4x split"}, {0, 1, "8x"}, {0, 2, "16x"}};
    for (auto &c : cases) {
        auto y = render(c.live, c.off);
        EXPECT_LE(std::abs(bestLag(ref, y, 20)), 1) << c.name;
    }
}

TEST(Process, IdenticalStereoRunsOneEngine) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    auto x = guitarClip(48000, 0.2);
    auto x2 = x;
    for (size_t i = 0; i < x2.size(); ++i) x2[i] *= 0.5f;
    std::vector<float> oL(256), oR(256);
    size_t blocks = x.size() / 256;
    // Identical channels: the right engine never runs, the outputs match exactly.
    for (size_t b = 0; b < blocks; ++b) {
        r.block(x.data() + b * 256, x.data() + b * 256, oL.data(), oR.data(), 256);
        ASSERT_EQ(oL, oR);
        ASSERT_TRUE(r.pl.rightStale);
    }
    // Differing channels: two engines.
    for (size_t b = 0; b < blocks; ++b) r.block(x.data() + b * 256, x2.data() + b * 256, oL.data(), oR.data(), 256);
    EXPECT_FALSE(r.pl.rightStale);
    EXPECT_NE(oL, oR);
    // Identical again: the right engine runs until the outputs agree, then stops.
    std::vector<float> quiet(256, 0.0f);
    bool dropped = false;
    for (int b = 0; b < 2000 && !dropped; ++b) {
        r.block(quiet.data(), quiet.data(), oL.data(), oR.data(), 256);
        dropped = r.pl.rightStale;
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(r.pl.inSame);
}

// A switch change fades out over 3 ms, mutes 50 samples and fades in over 4 ms.
TEST(Process, SwitchChangeFadesAroundTheChange) {
    Rig r;
    const uint32_t B = 512;
    ASSERT_TRUE(r.activate(48000, B));
    std::vector<float> sine(B), out(B);
    double ph = 0;
    auto fill = [&] {
        for (auto &s : sine) {
            s = static_cast<float>(0.3 * std::sin(ph));
            ph += 2 * M_PI * 220 / 48000;
        }
    };
    for (int b = 0; b < 40; ++b) {
        fill();
        r.block(sine.data(), nullptr, out.data(), nullptr, B);
    }
    std::vector<float> before = out;
    InEvents ev;
    ev.param(8, 0);  // to the normal channel
    fill();
    r.block(sine.data(), nullptr, out.data(), nullptr, B, &ev);
    const int fadeOut = 144, mute = 50;
    // Fade-out: the gain falls as a raised cosine to (almost) zero.
    double peakEarly = 0, peakLate = 0;
    for (int i = 0; i < 40; ++i) peakEarly = std::max(peakEarly, double(std::fabs(out[i])));
    for (int i = fadeOut - 10; i < fadeOut; ++i) peakLate = std::max(peakLate, double(std::fabs(out[i])));
    EXPECT_GT(peakEarly, 10 * peakLate);
    for (int i = fadeOut; i < fadeOut + mute; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NE(out[fadeOut + mute + 20], 0.0f);
    EXPECT_EQ(r.pl.appliedVals[8], 0);
    // No step anywhere larger than the largest step of the undisturbed signal.
    double maxStep = 0, maxStepBefore = 0;
    for (uint32_t i = 1; i < B; ++i) {
        maxStep = std::max(maxStep, double(std::fabs(out[i] - out[i - 1])));
        maxStepBefore = std::max(maxStepBefore, double(std::fabs(before[i] - before[i - 1])));
    }
    EXPECT_LE(maxStep, 1.5 * maxStepBefore + 1e-4);
}

TEST(Process, IdleAfterTwoSecondsOfSilenceAndBackOnTheFirstSound) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 480));
    std::vector<float> zeros(480, 0.0f), out(480, 1.0f);
    for (int b = 0; b < 201 && !r.pl.idle.load(); ++b) r.block(zeros.data(), nullptr, out.data(), nullptr, 480);
    ASSERT_TRUE(r.pl.idle.load());
    EXPECT_EQ(r.pl.cpuLoad.load(), 0.0);
    out.assign(480, 1.0f);
    r.block(zeros.data(), nullptr, out.data(), nullptr, 480);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(r.outConstant, ~uint64_t{0});  // the host may skip what follows
    std::vector<float> ping = zeros;
    ping[100] = 0.5f;
    r.block(ping.data(), nullptr, out.data(), nullptr, 480);
    EXPECT_FALSE(r.pl.idle.load());
    EXPECT_EQ(r.outConstant, 0u);
}

// The tuner's mute holds from the first sample: muted during silence, the
// note that wakes the amplifier is not heard at all; muted while playing,
// the sound is gone within about ten milliseconds.
TEST(Process, TunerMuteFromTheFirstSample) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    std::vector<float> x(256), y(256);
    uint64_t t = 0;
    auto play = [&](double seconds, double amp, size_t skip = 0) {
        float peak = 0;
        for (size_t i = 0; i < static_cast<size_t>(seconds * 48000); i += 256) {
            for (auto &v : x) v = static_cast<float>(amp * std::sin(2 * M_PI * 110 * (t++ / 48000.0)));
            r.block(x.data(), nullptr, y.data(), nullptr, 256);
            for (size_t k = 0; k < 256; ++k)
                if (i + k >= skip) peak = std::max(peak, std::fabs(y[k]));
        }
        return peak;
    };
    for (int b = 0; b < 500 && !r.pl.idle.load(); ++b) play(256 / 48000.0, 0);
    ASSERT_TRUE(r.pl.idle.load());
    r.pl.tunerMute.store(true);
    EXPECT_LT(play(0.2, 0.2), 1e-5f);
    r.pl.tunerMute.store(false);
    const float heard = play(0.3, 0.2);
    EXPECT_GT(heard, 0.01f);
    r.pl.tunerMute.store(true);
    EXPECT_LT(play(0.1, 0.2, 480), 1e-3f * heard);
}

TEST(Process, OddHostsGetSoundOrSilenceNeverACrash) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 64));
    // Longer than the declared maximum, NaN and infinite samples.
    auto x = guitarClip(48000, 0.05);
    x[100] = NAN;
    x[200] = INFINITY;
    x[300] = -INFINITY;
    std::vector<float> y(x.size());
    r.block(x.data(), nullptr, y.data(), nullptr, static_cast<uint32_t>(x.size()));
    EXPECT_TRUE(allFinite(y));
    EXPECT_GE(r.pl.bufL.size(), x.size());
    // 64-bit buffers in and out.
    std::vector<double> i64(64, 0.1), o64(64, 7.0);
    double *ip[1] = {i64.data()}, *op[1] = {o64.data()};
    clap_audio_buffer_t ib{nullptr, ip, 1, 0, 0}, ob{nullptr, op, 1, 0, 0};
    clap_process_t pr{};
    pr.frames_count = 64;
    pr.audio_inputs = &ib;
    pr.audio_outputs = &ob;
    pr.audio_inputs_count = pr.audio_outputs_count = 1;
    EXPECT_EQ(r.in.p->process(r.in.p, &pr), CLAP_PROCESS_TAIL);
    for (double v : o64) EXPECT_TRUE(std::isfinite(v) && v != 7.0);
}

TEST(Process, AutomaticInputReference) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 64));
    std::vector<float> x(64, 0.0f), y(64);
    // One sample per block; what the learned peak is after it. Non-finite
    // samples and anything beyond +12 dBFS are glitches, never playing.
    struct Case {
        float sample;
        double peak;
    };
    for (Case c : {Case{0.5f, 0.5}, Case{0.25f, 0.5}, Case{5000.0f, 0.5}, Case{1e6f, 0.5},
                   Case{-1e30f, 0.5}, Case{INFINITY, 0.5}, Case{NAN, 0.5}, Case{4.0f, 0.5},
                   Case{-2.0f, 2.0}, Case{3.98f, double(3.98f)}}) {
        x[10] = c.sample;
        r.block(x.data(), nullptr, y.data(), nullptr, 64);
        EXPECT_EQ(r.pl.inPeak.load(), c.peak) << c.sample;
        EXPECT_TRUE(allFinite(y)) << c.sample;
    }
    r.pl.inPeakReset = true;
    x[10] = 0.001f;
    r.block(x.data(), nullptr, y.data(), nullptr, 64);
    EXPECT_EQ(r.pl.inPeak.load(), double(0.001f));
}

// A stray spike on the input bus between two notes: the second note sounds
// as loud as the first, and what is saved is the playing's peak. A state
// saved by a version that learnt such a spike plays the next note as loud.
TEST(Process, ASpikeNeitherSilencesTheNextNoteNorSurvivesASave) {
    const auto note = guitarClip(48000, 0.4, 0.3);
    const clap_plugin_state_t *st = nullptr;
    double first = 0, playing = 0;
    std::string saved;
    {
        Rig r;
        ASSERT_TRUE(r.activate(48000, 256));
        st = r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
        first = rms(r.runMono(note), 4800);
        playing = r.pl.inPeak.load();
        std::vector<float> spike(256, 0.0f);
        for (size_t i = 0; i < spike.size(); i += 2) spike[i] = 1e6f;
        r.runMono(spike);
        const double second = rms(r.runMono(note), 4800);
        EXPECT_NEAR(20 * std::log10(second / first), 0.0, 1.0);
        EXPECT_EQ(r.pl.inPeak.load(), playing);
        OStream o;
        ASSERT_TRUE(st->save(r.in.p, &o.s));
        saved = o.data;
    }
    char line[64];
    std::snprintf(line, sizeof line, "\n999=%.17g\n", playing);
    EXPECT_NE(saved.find(line), std::string::npos) << saved;

    const std::string old = saved.substr(0, saved.find("999=")) + "999=1000\n";
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    IStream s(old);
    ASSERT_TRUE(st->load(r.in.p, &s.s));
    EXPECT_EQ(r.pl.inPeak.load(), 0.0);
    EXPECT_NEAR(20 * std::log10(rms(r.runMono(note), 4800) / first), 0.0, 1.0);
}

// The editor's level meters: the largest input sample (either channel, as the
// host delivered it, before the automatic reference scales it) and the
// largest output sample, held until the editor's tick takes them.
TEST(Process, LevelsForTheEditor) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 64));
    std::vector<float> xL(64, 0.0f), xR(64, 0.0f), yL(64), yR(64);
    auto outPeak = [&] {
        float m = 0;
        for (int i = 0; i < 64; ++i) m = std::max({m, std::fabs(yL[i]), std::fabs(yR[i])});
        return m;
    };
    xL[3] = 0.25f;
    xR[9] = -0.5f;
    r.block(xL.data(), xR.data(), yL.data(), yR.data(), 64);
    EXPECT_EQ(r.pl.inLevel.load(), 0.5f);
    float out = outPeak();
    EXPECT_EQ(r.pl.outLevel.load(), out);
    // A quieter block before the tick does not lower what the tick will see.
    xR[9] = 0.0f;
    r.block(xL.data(), xR.data(), yL.data(), yR.data(), 64);
    EXPECT_EQ(r.pl.inLevel.load(), 0.5f);
    EXPECT_EQ(r.pl.outLevel.load(), std::max(out, outPeak()));
    // Taken by the tick: the next block starts afresh.
    r.pl.inLevel.exchange(0.0f);
    r.pl.outLevel.exchange(0.0f);
    r.block(xL.data(), xR.data(), yL.data(), yR.data(), 64);
    EXPECT_EQ(r.pl.inLevel.load(), 0.25f);
    EXPECT_EQ(r.pl.outLevel.load(), outPeak());
}

// Real-time blocks allocate and free nothing, including the blocks that adopt
// a worker's result (the engines arrive ready-made).
TEST(Process, NoHeapTrafficOnTheAudioThread) {
    if (!AllocCounter::active()) GTEST_SKIP() << "sanitizer runtimes own operator new";
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    auto x = guitarClip(48000, 0.5);
    std::vector<float> oL(256), oR(256);
    auto x2 = x;
    for (auto &v : x2) v *= 0.7f;
    size_t allocs = 0, frees = 0;
    int played = 0;
    auto blocks = [&](int count, bool stereoDiff, InEvents *ev = nullptr) {
        for (int b = 0; b < count; ++b, ++played) {
            size_t i = (played * 256) % (x.size() - 256);
            {
                AllocCounter c;
                r.block(x.data() + i, (stereoDiff ? x2 : x).data() + i, oL.data(), oR.data(), 256,
                        b == 0 ? ev : nullptr);
                allocs += c.allocs();
                frees += c.frees();
            }
            r.serviceMain();
        }
    };
    blocks(100, false);
    EXPECT_EQ(allocs, 0u) << "mono";
    blocks(100, true);
    EXPECT_EQ(allocs, 0u) << "stereo";
    InEvents os;
    os.param(12, 2);  // a new factor: built by the worker, adopted here
    os.get();
    blocks(1, false, &os);
    for (int b = 0; b < 100000 && r.pl.osFactor.load() != 4; ++b) blocks(1, false);
    blocks(100, false);
    EXPECT_EQ(r.pl.osFactor.load(), 4);
    EXPECT_EQ(allocs, 0u) << "factor change";
    EXPECT_EQ(frees, 0u) << "factor change";
    // The right channel's engine takes the new factor too: differing inputs
    // then copy between engines of one shape.
    blocks(100, true);
    EXPECT_EQ(allocs, 0u) << "stereo after the factor change";
    EXPECT_EQ(frees, 0u) << "stereo after the factor change";
    // Other power tubes: new engines of that inside, adopted here like a
    // factor; then the bias and the sag move within them like knobs.
    InEvents tubes;
    tubes.param(shell::P_POWER_TUBES, 2);
    tubes.get();
    blocks(1, true, &tubes);
    for (int b = 0; b < 100000 && shell::formInsideKey(r.pl.osFactor.load()) == 0; ++b) blocks(1, true);
    EXPECT_NE(shell::formInsideKey(r.pl.osFactor.load()), 0);
    blocks(50, true);
    InEvents supply;
    supply.param(shell::P_BIAS, 4);
    supply.param(shell::P_SAG, 150);
    supply.get();
    blocks(1, true, &supply);
    blocks(100, true);
    EXPECT_EQ(allocs, 0u) << "inside change";
    EXPECT_EQ(frees, 0u) << "inside change";
    // Into the bypass and back: the engines resume from the reference engine.
    for (double v : {1.0, 0.0}) {
        InEvents by;
        by.param(19, v);
        by.get();
        blocks(1, true, &by);
        blocks(50, true);
    }
    EXPECT_EQ(allocs, 0u) << "bypass";
    EXPECT_EQ(frees, 0u) << "bypass";
    // The cabinet impulse response: adopted, turned on, replaced by a stereo
    // one (a crossfade), turned off; the retired ones are freed by pl_main.
    TempDir dir;
    std::vector<float> h(2 * 24000);
    for (size_t k = 0; k < h.size(); ++k) h[k] = std::exp(-double(k) / 4000) * (static_cast<int>(k * 7919 % 13) - 6) / 6.0f;
    ASSERT_TRUE(writeSound(dir.file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, h));
    ASSERT_TRUE(writeSound(dir.file("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, h));
    shell::cabinetChoose(r.pl, dir.file("mono.wav"));
    ASSERT_TRUE(irSettled(r.pl));
    InEvents on;
    on.param(shell::P_IR, 1);
    on.get();
    blocks(1, true, &on);
    blocks(50, true);
    shell::cabinetChoose(r.pl, dir.file("stereo.wav"));
    ASSERT_TRUE(irSettled(r.pl));
    blocks(50, true);
    blocks(50, false);
    InEvents off;
    off.param(shell::P_IR, 0);
    off.get();
    blocks(1, true, &off);
    blocks(20, true);
    EXPECT_EQ(allocs, 0u) << "cabinet IR";
    EXPECT_EQ(frees, 0u) << "cabinet IR";
}

namespace {

void modEvent(std::vector<clap_event_param_mod_t> &mods, uint32_t id, double amount) {
    clap_event_param_mod_t m{};
    m.header = {sizeof m, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    m.param_id = id;
    m.note_id = -1;
    m.port_index = m.channel = m.key = -1;
    m.amount = amount;
    mods.push_back(m);
}

std::string saved(Rig &r) {
    OStream os;
    EXPECT_TRUE(r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(r.in.p, &os.s));
    return os.data;
}

}  // namespace

// The continuous parameters are modulatable, switches and steps are not. A
// host's modulation is an offset on the value it automates: the output
// level modulated by -12 dB plays 12 dB lower, while the value the host
// reads and the state it saves stay those of an unmodulated twin; a switch's
// modulation is ignored, and an amount of 0 ends the modulation.
TEST(Process, ModulationMovesTheSoundNotTheStoredValue) {
    Rig a, b;
    for (uint32_t i = 0; i < a.params->count(a.in.p); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(a.params->get_info(a.in.p, i, &info));
        const bool continuous = !(info.flags & (CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS));
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_MODULATABLE) != 0, continuous) << info.name;
    }
    const uint32_t B = 256;
    ASSERT_TRUE(a.activate(48000, B) && b.activate(48000, B));
    std::vector<float> sine(B), outA(B), outB(B);
    double ph = 0;
    double ea = 0, eb = 0;
    auto run = [&](int blocks, InEvents *ev) {
        ea = eb = 0;
        for (int k = 0; k < blocks; ++k) {
            for (auto &s : sine) {
                s = static_cast<float>(0.2 * std::sin(ph));
                ph += 2 * M_PI * 196 / 48000;
            }
            a.block(sine.data(), nullptr, outA.data(), nullptr, B, k == 0 ? ev : nullptr);
            b.block(sine.data(), nullptr, outB.data(), nullptr, B);
        }
        for (uint32_t i = 0; i < B; ++i) ea += double(outA[i]) * outA[i], eb += double(outB[i]) * outB[i];
    };
    run(40, nullptr);
    ASSERT_GT(eb, 0.0);

    // The host's list of modulations for one block.
    struct ModList {
        std::vector<clap_event_param_mod_t> mods;
        clap_input_events_t list{this, [](const clap_input_events_t *l) {
                                     return static_cast<uint32_t>(static_cast<const ModList *>(l->ctx)->mods.size());
                                 },
                                 [](const clap_input_events_t *l, uint32_t i) {
                                     return &static_cast<const ModList *>(l->ctx)->mods[i].header;
                                 }};
    };
    ModList ml;
    modEvent(ml.mods, 13, -12.0);  // output level, dB
    modEvent(ml.mods, 8, -1.0);    // the channel switch: not modulatable
    auto blockWith = [&](const clap_input_events_t *ev) {
        float *ins[1] = {sine.data()}, *outs[1] = {outA.data()};
        clap_audio_buffer_t ib{ins, nullptr, 1, 0, 0}, ob{outs, nullptr, 1, 0, 0};
        clap_process_t pr{};
        pr.steady_time = -1;
        pr.frames_count = B;
        pr.audio_inputs = &ib;
        pr.audio_outputs = &ob;
        pr.audio_inputs_count = pr.audio_outputs_count = 1;
        pr.in_events = ev;
        a.in.p->process(a.in.p, &pr);
        b.block(sine.data(), nullptr, outB.data(), nullptr, B);
    };
    blockWith(&ml.list);
    run(60, nullptr);
    EXPECT_NEAR(10 * std::log10(ea / eb), -12.0, 0.05);
    double v = 1;
    ASSERT_TRUE(a.params->get_value(a.in.p, 13, &v));
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(saved(a), saved(b));

    ml.mods.clear();
    modEvent(ml.mods, 13, 0.0);
    blockWith(&ml.list);
    run(60, nullptr);
    EXPECT_NEAR(10 * std::log10(ea / eb), 0.0, 1e-3);
}

// A host's modulation or value inside a block acts from its frame on, not
// before: the output equals an untouched twin's up to the event's frame and
// departs from it soon after (at once for the output level, which follows
// per sample; within the engine's 64-sample knob reading and the latency for
// a knob of the circuit). A modulation leaves the value the host reads and
// the state as they were; a value changes them. A second event nearer than
// the plug-in cuts a block waits, but never acts before its own frame. The
// blocks allocate nothing.
TEST(Process, ParameterEventsActFromTheirFrame) {
    struct Case {
        const char *what;
        bool mod;
        uint32_t id;
        double amount;
        uint32_t frame, within;
    };
    const uint32_t knob = 64 + shell::LATENCY + 16;
    const Case cases[] = {
        {"output level modulated", true, shell::P_OUTPUT, -12.0, 100, 1},
        {"bass modulated", true, 2, 4.0, 100, knob},
        {"output level set", false, shell::P_OUTPUT, -12.0, 100, 1},
        {"treble set", false, 4, 9.0, 37, knob},
        {"output level modulated near the block's end", true, shell::P_OUTPUT, -12.0, 250, 1},
    };
    struct Timed {
        std::vector<clap_event_param_mod_t> mods;
        std::vector<clap_event_param_value_t> values;
        std::vector<const clap_event_header_t *> all;
        clap_input_events_t list{this,
                                 [](const clap_input_events_t *l) {
                                     return static_cast<uint32_t>(static_cast<const Timed *>(l->ctx)->all.size());
                                 },
                                 [](const clap_input_events_t *l, uint32_t i) {
                                     return static_cast<const Timed *>(l->ctx)->all[i];
                                 }};
    };
    const uint32_t B = 256;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig a, b;
        ASSERT_TRUE(a.activate(48000, B) && b.activate(48000, B));
        std::vector<float> sine(B), outA(B), outB(B);
        double ph = 0;
        size_t allocs = 0;
        auto block = [&](const clap_input_events_t *ev) {
            for (auto &s : sine) {
                s = static_cast<float>(0.2 * std::sin(ph));
                ph += 2 * M_PI * 196 / 48000;
            }
            float *ins[1] = {sine.data()}, *outs[1] = {outA.data()};
            clap_audio_buffer_t ib{ins, nullptr, 1, 0, 0}, ob{outs, nullptr, 1, 0, 0};
            clap_process_t pr{};
            pr.steady_time = -1;
            pr.frames_count = B;
            pr.audio_inputs = &ib;
            pr.audio_outputs = &ob;
            pr.audio_inputs_count = pr.audio_outputs_count = 1;
            pr.in_events = ev;
            {
                AllocCounter count;
                a.in.p->process(a.in.p, &pr);
                allocs += count.allocs() + count.frees();
            }
            b.block(sine.data(), nullptr, outB.data(), nullptr, B);
        };
        for (int k = 0; k < 40; ++k) block(nullptr);
        ASSERT_EQ(std::memcmp(outA.data(), outB.data(), B * sizeof(float)), 0);

        // The event, and the same again 5 frames later (it waits for the
        // part the plug-in cuts no sooner than its minimum after the first).
        Timed t;
        t.mods.reserve(2);
        t.values.reserve(2);
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t at = std::min(c.frame + 5 * k, B - 1);
            if (c.mod) {
                modEvent(t.mods, c.id, c.amount);
                t.mods.back().header.time = at;
                t.all.push_back(&t.mods.back().header);
            } else {
                clap_event_param_value_t e{};
                e.header = {sizeof e, at, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                e.param_id = c.id;
                e.note_id = -1;
                e.port_index = e.channel = e.key = -1;
                e.value = c.amount;
                t.values.push_back(e);
                t.all.push_back(&t.values.back().header);
            }
        }
        // The first sample that differs, counted from the event's block.
        block(&t.list);
        uint32_t seen = 0;
        for (int k = 0; k < 3; ++k) {
            if (k > 0) block(nullptr);
            uint32_t d = 0;
            while (d < B && outA[d] == outB[d]) ++d;
            seen += d;
            if (d < B) break;
        }
        EXPECT_GE(seen, c.frame) << "heard before its frame";
        EXPECT_LT(seen, c.frame + c.within) << "the event at " << c.frame << " heard from " << seen;
        double va = 0, vb = 0;
        ASSERT_TRUE(a.params->get_value(a.in.p, c.id, &va) && b.params->get_value(b.in.p, c.id, &vb));
        EXPECT_EQ(va == vb, c.mod);
        EXPECT_EQ(saved(a) == saved(b), c.mod);
        // The parts are ranges of the host's list: nothing allocated.
        if (AllocCounter::active()) {
            EXPECT_EQ(allocs, 0u);
        }
    }
}
