// The host's bypass: the input delayed by the latency, crossed over without a
// step, engines at rest meanwhile and back from rest without a thump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "rig.h"
#include "shell/params.h"
#include "zrv/amp.h"

using namespace testhost;

namespace {

constexpr uint32_t B = 128;  // shorter than the crossover
constexpr int LAT = 50;
constexpr int FADE = 240;  // 5 ms at 48 kHz

// A stereo stream played block by block, with the bypass set at chosen blocks.
struct Stream {
    Rig r;
    std::vector<float> xL, xR, yL, yR;
    uint64_t engineSamples = 0;

    explicit Stream(size_t blocks) : xL(blocks * B), xR(blocks * B), yL(blocks * B), yR(blocks * B) {}

    void play(size_t from, size_t to, int bypass = -1) {
        for (size_t b = from; b < to; ++b) {
            InEvents ev;
            if (bypass >= 0 && b == from) ev.param(shell::P_BYPASS, bypass);
            size_t i = b * B;
            r.block(xL.data() + i, xR.data() + i, yL.data() + i, yR.data() + i, B, &ev);
            r.serviceMain();
        }
    }
};

void sine(std::vector<float> &x, double f, double a) {
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(a * std::sin(2 * M_PI * f * i / 48000.0));
}

double maxStep(const std::vector<float> &y, size_t from, size_t to) {
    double m = 0;
    for (size_t i = from + 1; i < to; ++i) m = std::max(m, double(std::fabs(y[i] - y[i - 1])));
    return m;
}

double peak(const std::vector<float> &y, size_t from, size_t to) {
    double m = 0;
    for (size_t i = from; i < to; ++i) m = std::max(m, double(std::fabs(y[i])));
    return m;
}

}  // namespace

// Bypassed, each channel is its own input 50 samples late, bit for bit, from
// the end of the crossover on; the engines do no work meanwhile.
TEST(Bypass, OutputIsTheInputDelayedByTheLatencyAndTheEnginesRest) {
    Stream s(120);
    sine(s.xL, 220, 0.3);
    sine(s.xR, 331, 0.2);
    ASSERT_TRUE(s.r.activate(48000, B));
    s.play(0, 40);
    const size_t on = 40 * B;
    s.play(40, 43, 1);
    const uint64_t count = s.r.pl.eng[0]->sumCount;
    s.r.pl.outLevel = 0;
    s.play(43, 120);
    for (size_t i = on + FADE + 1; i < s.xL.size(); ++i) {
        ASSERT_EQ(s.yL[i], s.xL[i - LAT]) << i;
        ASSERT_EQ(s.yR[i], s.xR[i - LAT]) << i;
    }
    // The amplifier's output before is no copy of the input.
    EXPECT_GT(std::fabs(s.yL[on - 1] - s.xL[on - 1 - LAT]), 1e-3);
    EXPECT_EQ(s.r.pl.eng[0]->sumCount, count);
    EXPECT_EQ(s.r.pl.cpuLoad.load(), 0.0);
    EXPECT_EQ(s.r.pl.outLevel.load(), 0.3f);  // the editor's meters still move

    // Activated bypassed (a project saved so): the delayed input from the start.
    Stream t(8);
    sine(t.xL, 220, 0.3);
    t.xR = t.xL;
    t.r.set({{shell::P_BYPASS, 1}});
    ASSERT_TRUE(t.r.activate(48000, B));
    t.play(0, 8);
    for (size_t i = 0; i < t.xL.size(); ++i) ASSERT_EQ(t.yL[i], i < LAT ? 0.0f : t.xL[i - LAT]) << i;
}

// In and out again, with a tone playing: no step anywhere larger than the
// steps of the amplifier's or the input's own signal, both ways, whether the
// engines came to rest in between or not.
TEST(Bypass, CrossesOverWithoutAStep) {
    for (size_t restBlocks : {size_t{0}, size_t{10}}) {
        SCOPED_TRACE(restBlocks);
        Stream s(160);
        sine(s.xL, 220, 0.3);
        s.xR = s.xL;
        ASSERT_TRUE(s.r.activate(48000, B));
        s.play(0, 80);
        const double ampStep = maxStep(s.yL, 40 * B, 80 * B);
        const double dryStep = maxStep(s.xL, 0, 80 * B);
        // The bypass for one block (still crossing over) or for ten (at rest).
        s.play(80, 81, 1);
        EXPECT_LT(s.r.pl.bypassMix, 1.0);
        s.play(81, 81 + restBlocks);
        EXPECT_EQ(s.r.pl.bypassMix == 1.0, restBlocks > 0);
        const size_t off = (81 + restBlocks) * B;
        s.play(81 + restBlocks, 160, 0);
        EXPECT_LE(maxStep(s.yL, 80 * B - 1, 160 * B), 1.5 * std::max(ampStep, dryStep));
        // The amplifier is back: its output, not the input.
        double apart = 0;
        for (size_t i = 150 * B; i < 160 * B; ++i) apart = std::max(apart, double(std::fabs(s.yL[i] - s.xL[i - LAT])));
        EXPECT_GT(apart, 0.05);
        if (restBlocks) {
            // The crossover back waits the latency for the resumed engines.
            for (size_t i = off; i < off + LAT; ++i) ASSERT_EQ(s.yL[i], s.xL[i - LAT]) << i;
        }
    }
}

// Bypassed in the middle of loud low notes, the engines stop with their
// capacitors charged. Back in silence, the amplifier must start from rest:
// what it held when it stopped would come out as a thump.
TEST(Bypass, ResumesFromRestWithoutAThump) {
    Stream s(240);
    auto riff = guitarClip(48000, 1.0, 1.0);
    std::copy(riff.begin(), riff.begin() + 80 * B, s.xL.begin());
    s.xR = s.xL;
    s.r.set({{shell::P_CHANNEL, 1}, {1, 10}, {6, 10}, {shell::P_BASSMOD, 1}});
    ASSERT_TRUE(s.r.activate(48000, B));
    s.play(0, 78);
    ASSERT_GT(peak(s.yL, 60 * B, 78 * B), 0.05);
    s.play(78, 120, 1);  // the input falls silent at block 80, while bypassed
    s.play(120, 240, 0);
    EXPECT_LT(peak(s.yL, 120 * B, 240 * B), 1e-6);
}

// A new oversampling factor chosen while bypassed is built and taken over
// meanwhile (the delayed input goes on untouched), not left until the
// bypass ends.
TEST(Bypass, TakesANewFactorWhileBypassed) {
    Rig r;
    r.set({{shell::P_BYPASS, 1}});
    ASSERT_TRUE(r.activate(48000, B));
    std::vector<float> x(B), y(B), last(LAT, 0.0f);
    size_t played = 0;
    auto block = [&](InEvents *ev) {
        for (uint32_t i = 0; i < B; ++i) x[i] = static_cast<float>(0.3 * std::sin(0.05 * double(played + i)));
        r.block(x.data(), nullptr, y.data(), nullptr, B, ev);
        for (uint32_t i = 0; i < B; ++i) {
            const float want = i < LAT ? last[i] : x[i - LAT];
            if (y[i] != want) return false;
        }
        std::copy(x.end() - LAT, x.end(), last.begin());
        played += B;
        r.serviceMain();
        return true;
    };
    ASSERT_TRUE(block(nullptr));
    InEvents os;
    os.param(12, 2);
    ASSERT_TRUE(block(&os));
    bool exact = true;
    EXPECT_TRUE(r.waitFor([&] {
        exact = exact && block(nullptr);
        return !exact || r.pl.osFactor.load() == 4;
    }));
    ASSERT_TRUE(exact);
    EXPECT_EQ(r.pl.osFactor.load(), 4);
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(block(nullptr)) << k;
}
