#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "rig/gate.h"

namespace {

constexpr double RATE = 48000.0;

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-300)); }

double rms(const std::vector<float> &x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

// Plucked notes (a few harmonics, a fast rise and an exponential decay that
// ends in the noise) over Gaussian noise of the given level.
std::vector<float> plucks(double f0, double peakDb, double noiseDb, const std::vector<double> &onsets, double seconds,
                          std::vector<float> *noteOnly = nullptr) {
    const size_t n = static_cast<size_t>(seconds * RATE);
    std::vector<float> x(n), note(n, 0.0f);
    const double a = std::pow(10.0, peakDb / 20.0) / 1.5;
    for (double t0 : onsets) {
        for (size_t i = static_cast<size_t>(t0 * RATE); i < n; ++i) {
            const double t = i / RATE - t0;
            const double env = (1.0 - std::exp(-t / 0.001)) * std::exp(-t / 0.35);
            double s = 0;
            for (int h = 1; h <= 4; ++h) s += std::sin(2 * M_PI * f0 * h * t) / h;
            note[i] += static_cast<float>(a * env * s);
        }
    }
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss(0.0, std::pow(10.0, noiseDb / 20.0));
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(note[i] + gauss(rng));
    if (noteOnly) *noteOnly = note;
    return x;
}

struct GateRun {
    std::vector<float> out;
    int opens = 0;
    int closes = 0;
    std::vector<size_t> openAt;  // first sample of each opening
};

GateRun gateRun(const std::vector<float> &in, double thresholdDb, double releaseMs, uint32_t block) {
    rig::Gate g;
    rig::gateSetup(g, RATE);
    rig::gateSet(g, thresholdDb, releaseMs);
    rig::gateReset(g, true);
    GateRun r{in, 0, 0, {}};
    bool was = g.open;
    for (size_t i = 0; i < in.size(); i += block) {
        const uint32_t len = static_cast<uint32_t>(std::min<size_t>(block, in.size() - i));
        rig::gateProcess(g, r.out.data() + i, nullptr, len, true);
        if (g.open != was) {
            (g.open ? r.opens : r.closes)++;
            if (g.open) r.openAt.push_back(i);
        }
        was = g.open;
    }
    EXPECT_EQ(static_cast<int>(g.closes), r.closes);
    return r;
}

}  // namespace

// Notes from a bass's lowest string to a guitar's high register, loud and
// near the threshold: the noise between the notes falls by far more than
// 40 dB, the notes pass untouched but for the first fraction of a
// millisecond, and each note closes the gate exactly once.
TEST(Gate, PluckedNotesOverANoiseFloor) {
    struct Case {
        double f0, peakDb;
    };
    for (const Case c : {Case{41.2, -12}, Case{82.4, -12}, Case{330, -6}, Case{110, -40}}) {
        SCOPED_TRACE(testing::Message() << c.f0 << " Hz at " << c.peakDb << " dBFS");
        std::vector<float> note;
        const std::vector<float> in = plucks(c.f0, c.peakDb, -70, {0.5, 4.5}, 8.0, &note);
        const GateRun r = gateRun(in, -60, 80, 1);
        EXPECT_EQ(r.opens, 2);
        EXPECT_EQ(r.closes, 2);
        // The noise before, between (once the first note has died away) and after.
        for (auto [from, to] : {std::pair{0.0, 0.5}, std::pair{3.8, 4.5}, std::pair{7.5, 8.0}}) {
            const size_t a = static_cast<size_t>(from * RATE), b = static_cast<size_t>(to * RATE);
            EXPECT_LT(db(rms(r.out, a, b)), db(rms(in, a, b)) - 40) << from << " s";
        }
        for (double onset : {0.5, 4.5}) {
            const size_t at = static_cast<size_t>(onset * RATE);
            // Opens well within a millisecond of the note's start...
            ASSERT_FALSE(r.openAt.empty());
            size_t delay = SIZE_MAX;
            for (size_t o : r.openAt)
                if (o >= at) delay = std::min(delay, o - at);
            EXPECT_LT(delay / RATE, 0.0005) << onset;
            // ...so that its first 5 ms keep their energy...
            const size_t e = at + static_cast<size_t>(0.005 * RATE);
            EXPECT_NEAR(db(rms(r.out, at, e)), db(rms(in, at, e)), 0.15) << onset;
            // ...and from its first millisecond on the note is unchanged to the bit.
            const size_t one = at + static_cast<size_t>(0.001 * RATE);
            // (until it has fallen to 10 dB above the close threshold)
            const double rings = 0.35 * std::log(std::pow(10.0, (c.peakDb + 50) / 20));
            const size_t end = at + static_cast<size_t>(std::min(1.5, rings) * RATE);
            size_t differ = 0;
            for (size_t i = one; i < end; ++i) differ += r.out[i] != in[i];
            EXPECT_EQ(differ, 0u) << onset;
        }
    }
}

// The block size changes nothing.
TEST(Gate, BlockSizeDoesNotMatter) {
    const std::vector<float> in = plucks(110, -20, -70, {0.2}, 3.0);
    const GateRun one = gateRun(in, -60, 80, 1);
    for (uint32_t block : {64u, 97u, 1024u}) EXPECT_EQ(gateRun(in, -60, 80, block).out, one.out) << block;
}

// The release takes the set time from open to closed, on a curve whose
// steps are far too small to click; opening is as smooth.
TEST(Gate, ReleaseTimeAndSmoothCurve) {
    for (double ms : {5.0, 80.0, 500.0}) {
        SCOPED_TRACE(ms);
        rig::Gate g;
        rig::gateSetup(g, RATE);
        rig::gateSet(g, -60, ms);
        rig::gateReset(g, true);
        std::vector<float> x(static_cast<size_t>(2.0 * RATE), 0.0f);
        for (size_t i = 0; i < 4800; ++i) x[i] = 0.5f;  // 100 ms of a constant, then silence
        std::vector<float> ones(x.size(), 1.0f);
        double last = 0, worst = 0;
        size_t closedAt = 0, zeroAt = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const bool was = g.open;
            float s = x[i];
            rig::gateProcess(g, &s, nullptr, 1, true);
            const double gain = rig::gateGain(g);
            worst = std::max(worst, std::fabs(gain - last));
            last = gain;
            if (was && !g.open) closedAt = i;
            if (closedAt && !zeroAt && g.phase == 0.0) zeroAt = i;
        }
        ASSERT_GT(closedAt, 0u);
        EXPECT_NEAR((zeroAt - closedAt) / RATE * 1000.0, ms, 0.05);
        // The steepest step of a raised cosine over the attack (0.3 ms).
        EXPECT_LT(worst, M_PI / 2 / (rig::GATE_ATTACK * RATE) * 1.01);
    }
}

// A gate that is off passes every sample as it came; switched off while
// closed it reopens on the attack's curve and then is idle.
TEST(Gate, OffPassesTheInputUntouched) {
    const std::vector<float> in = plucks(82.4, -12, -70, {0.2}, 2.0);
    rig::Gate g;
    rig::gateSetup(g, RATE);
    rig::gateSet(g, -30, 5);
    rig::gateReset(g, false);
    EXPECT_TRUE(rig::gateIdle(g, false));
    std::vector<float> out = in;
    rig::gateProcess(g, out.data(), nullptr, static_cast<uint32_t>(out.size()), false);
    EXPECT_EQ(out, in);

    rig::gateReset(g, true);
    EXPECT_FALSE(rig::gateIdle(g, false));
    out = in;
    rig::gateProcess(g, out.data(), nullptr, 64, false);
    EXPECT_TRUE(rig::gateIdle(g, false));
    EXPECT_LE(std::fabs(out[0]), 0.02 * std::fabs(in[0]));
    EXPECT_EQ(out[63], in[63]);
}

// The key is the louder channel; both channels get the same gain.
TEST(Gate, StereoKeyIsTheLouderChannel) {
    rig::Gate g;
    rig::gateSetup(g, RATE);
    rig::gateSet(g, -60, 80);
    rig::gateReset(g, true);
    std::vector<float> l(480, 0.0f), r(480);
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * i / RATE));
    rig::gateProcess(g, l.data(), r.data(), 480, true);
    EXPECT_TRUE(g.open);
    EXPECT_EQ(r.back(), static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * 479 / RATE)));
}
