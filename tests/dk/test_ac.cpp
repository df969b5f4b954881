#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "dk/ac.h"

using cd = std::complex<double>;

namespace {

const double kTwoPi = 6.283185307179586;

dk::Net divider() {
    dk::Net n;
    n.src("a", 1e3, 0);
    n.r("a", "0", 1e3);
    return n;
}

}  // namespace

TEST(SmallSignal, DividerAndOutputSelection) {
    const dk::Net n = divider();
    const int a = 1;
    for (double f : {1.0, 1e3, 1e5}) EXPECT_NEAR(std::abs(dk::acResponse(n, {}, {}, f, 0, a, 0) - 0.5), 0.0, 1e-15);
    EXPECT_EQ(dk::acResponse(n, {}, {}, 1e3, 1, a, 0), cd(0.0));   // input nobody uses
    EXPECT_EQ(dk::acResponse(n, {}, {}, 1e3, 0, a, a), cd(0.0));   // same node twice
    EXPECT_NEAR(dk::acResponse(n, {}, {}, 1e3, 0, 0, a).real(), -0.5, 1e-15);
}

TEST(SmallSignal, RcLowPass) {
    const double R = 4.7e3, C = 22e-9;
    dk::Net n;
    n.src("a", R, 0);
    n.c("a", "0", C);
    for (double f : {10.0, 1539.0, 20e3}) {
        const cd want = 1.0 / (1.0 + cd(0, kTwoPi * f * R * C));
        EXPECT_LT(std::abs(dk::acResponse(n, {}, {}, f, 0, 1, 0) - want), 1e-12) << f;
    }
}

// Primary behind Rs, secondary loaded by RL: solved from the winding
// equations V = jw L I with the secondary current I2 = -V2 / RL.
TEST(SmallSignal, TransformerRatio) {
    const double Rs = 10, RL = 1e4, L1 = 10, L2 = 0.1, M = 0.995 * std::sqrt(L1 * L2);
    dk::Net n;
    n.src("p", Rs, 0);
    dk::Mat L(2, 2);
    L.v = {L1, M, M, L2};
    n.coupled({{"p", "0"}, {"s", "0"}}, L);
    n.r("s", "0", RL);
    // Input current sources take no part in the small-signal analysis.
    n.iss.push_back({0, n.n("s"), 0, 1.0});
    const int s = n.n("s");
    for (double f : {100.0, 1e3, 10e3}) {
        const cd jw(0, kTwoPi * f);
        // (Rs + jwL1) I1 + jwM I2 = 1;  jwM I1 + (jwL2 + RL) I2 = 0
        const cd a = Rs + jw * L1, b = jw * M, c = jw * M, d = jw * L2 + RL;
        const cd I2 = -c / (a * d - b * c);
        const cd want = -RL * I2;
        const cd got = dk::acResponse(n, {}, {}, f, 0, s, 0);
        EXPECT_LT(std::abs(got - want), 1e-9 * std::abs(want)) << f;
        if (f >= 1e3) {
            EXPECT_NEAR(got.real(), 0.0995, 0.002);  // about M / L1, in phase
        }
    }
}

TEST(SmallSignal, DeviceBlockActsAsConductance) {
    dk::Net n = divider();
    n.ports.push_back({1, 0});
    const double g = 3e-3;  // parallel with 1 k: 250 ohm to ground
    const cd got = dk::acResponse(n, {{g}}, {{0, 1}}, 1e3, 0, 1, 0);
    EXPECT_NEAR(got.real(), 250.0 / 1250.0, 1e-15);
    EXPECT_EQ(got.imag(), 0.0);
    // A two-port block with only a transfer term is a transconductance.
    dk::Net t = divider();
    t.r("y", "0", 2e3);
    t.ports.push_back({1, 0});
    t.ports.push_back({t.n("y"), 0});
    const cd gain = dk::acResponse(t, {{0, 0, 1e-3, 0}}, {{0, 2}}, 1e3, 0, t.n("y"), 0);
    EXPECT_NEAR(gain.real(), -0.5 * 1e-3 * 2e3, 1e-12);
}
