// The noise gate in front of the amplifier: off it changes no bit of the
// output; on it removes the noise between notes at the amplifier's output,
// and the editor's lamp follows it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "rig.h"
#include "shell/params.h"

using namespace testhost;

namespace {

// A plucked note at 0.5 s over a noise floor at -70 dBFS.
std::vector<float> pluckOverNoise() {
    const size_t n = 3 * 48000;
    std::vector<float> x(n);
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0.0, std::pow(10.0, -70 / 20.0));
    for (size_t i = 0; i < n; ++i) {
        const double t = i / 48000.0 - 0.5;
        const double note = t < 0 ? 0 : 0.25 * (1 - std::exp(-t / 0.001)) * std::exp(-t / 0.25) *
                                              (std::sin(2 * M_PI * 110 * t) + 0.5 * std::sin(2 * M_PI * 220 * t));
        x[i] = static_cast<float>(note + gauss(rng));
    }
    return x;
}

struct Played {
    std::vector<float> y;
    std::vector<bool> lamp;  // per block
};

Played play(const std::vector<float> &x, std::initializer_list<std::pair<uint32_t, double>> vals) {
    Rig r;
    r.set(vals);
    EXPECT_TRUE(r.activate(48000, 256));
    Played p{std::vector<float>(x.size()), {}};
    for (size_t i = 0; i < x.size(); i += 256) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(256, x.size() - i));
        r.block(x.data() + i, nullptr, p.y.data() + i, nullptr, n);
        r.serviceMain();
        p.lamp.push_back(r.pl.gateOpen.load());
    }
    return p;
}

}  // namespace

TEST(Gate, OffChangesNothingOnRemovesTheNoiseAfterTheNote) {
    const std::vector<float> x = pluckOverNoise();
    const Played plain = play(x, {});
    // Off, its other settings do not matter: every bit as without it.
    const Played off = play(x, {{shell::P_GATE_THRESHOLD, -30}, {shell::P_GATE_RELEASE, 5}});
    EXPECT_EQ(off.y, plain.y);
    for (bool l : off.lamp) EXPECT_FALSE(l);

    const Played on = play(x, {{shell::P_GATE, 1}});
    const size_t a = static_cast<size_t>(2.5 * 48000), b = x.size();
    const double noise = rms(plain.y, a, b);
    ASSERT_GT(noise, 0.0);
    EXPECT_LT(20 * std::log10(std::max(rms(on.y, a, b), 1e-30) / noise), -40.0);
    // The note itself comes through as without the gate.
    const size_t n0 = static_cast<size_t>(0.51 * 48000), n1 = static_cast<size_t>(1.0 * 48000);
    EXPECT_NEAR(rms(on.y, n0, n1) / rms(plain.y, n0, n1), 1.0, 0.01);
    // The lamp: dark before the note, lit while it rings, dark once it died away.
    EXPECT_FALSE(on.lamp[static_cast<size_t>(0.4 * 48000 / 256)]);
    EXPECT_TRUE(on.lamp[static_cast<size_t>(0.8 * 48000 / 256)]);
    EXPECT_FALSE(on.lamp.back());
}
