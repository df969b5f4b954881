#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "circuits.h"
#include "dk/compiler.h"
#include "dk/runner.h"

using dktest::Circuit;

namespace {

dk::Runner makeRunner(const Circuit& c, double fs, dk::Sys* sysOut = nullptr, bool reference = false) {
    dk::Runner r;
    r.reference = reference;
    r.devs = c.devs;
    r.devGroup = c.groups;
    r.fn = dktest::devFn;
    const dk::Sys s = dk::Compiler().compile(c.net, fs);
    EXPECT_TRUE(s.ready);
    r.set(s);
    if (sysOut) *sysOut = s;
    return r;
}

// Source behind 1 k into node a, 10 nF from a to ground, diode pair across it.
Circuit clipper() {
    Circuit c;
    c.net.src("a", 1e3, 0);
    c.net.c("a", "0", 10e-9);
    c.net.out("a", "0");
    c.addDev(dktest::kDiodes, 1e-9, 0, {{"a", "0"}});
    return c;
}

// Largest violation of the network equations vP = Zps x + Zpu u + Zpp iP.
double networkResidual(const dk::Runner& r, const std::vector<double>& xBefore, const double* u) {
    const dk::Sys& s = r.sys;
    double worst = 0.0;
    for (int k = 0; k < s.np; ++k) {
        double v = 0.0;
        for (int j = 0; j < s.ns; ++j) v += s.Zps(k, j) * xBefore[j];
        for (int j = 0; j < s.nu; ++j) v += s.Zpu(k, j) * u[j];
        for (int j = 0; j < s.np; ++j) v += s.Zpp(k, j) * r.iP[j];
        worst = std::max(worst, std::abs(r.vP[k] - v));
    }
    return worst;
}

}  // namespace

// The clipper reduces to one implicit equation per sample, solved here by
// bisection with the trapezoidal capacitor companion written out by hand.
TEST(Runner, DiodeClipperMatchesScalarReference) {
    const double fs = 48000, R = 1e3, C = 10e-9, Is = 1e-9, vt = 0.05;
    const double gc = 2 * C * fs;
    dk::Runner r = makeRunner(clipper(), fs);
    double h = 0.0, worst = 0.0, peak = 0.0;
    int maxPasses = 0;
    for (int n = 0; n < 480; ++n) {
        const double u = 5.0 * std::sin(2 * M_PI * 1000.0 * n / fs);
        double lo = -10, hi = 10;
        for (int it = 0; it < 200; ++it) {
            const double v = 0.5 * (lo + hi);
            const double f = (u - v) / R - Is * (std::exp(v / vt) - std::exp(-v / vt)) - (gc * v + h);
            (f > 0 ? lo : hi) = v;
        }
        const double v = 0.5 * (lo + hi);
        h = -(2 * gc * v + h);
        double out;
        r.step(&u, &out);
        worst = std::max(worst, std::abs(out - v));
        peak = std::max(peak, std::abs(v));
        maxPasses = std::max(maxPasses, r.passes);
    }
    EXPECT_EQ(r.fails, 0);
    EXPECT_LT(maxPasses, r.maxSweeps);  // every sample converged in the sweeps
    EXPECT_LT(worst, 2e-5);
    EXPECT_LT(peak, 1.0);  // it really clips a 5 V sine
    EXPECT_GT(peak, 0.5);
}

TEST(Runner, TriodeChainConvergesEverySample) {
    struct Case {
        const char* name;
        bool reference;
        bool reuse;
        double pivotMin = 1e-3;
    };
    for (const Case& c : {Case{"group sweeps, full Newton", true, false}, Case{"group sweeps, chord Newton", true, true},
                          Case{"whole-circuit chord Newton", false, false},
                          Case{"whole-circuit chord Newton, row exchanges", false, false, 1e300}}) {
        SCOPED_TRACE(c.name);
        dk::Runner r;
        r.reference = c.reference;
        r.devs = dktest::triodeChain().devs;
        r.devGroup = dktest::triodeChain().groups;
        r.fn = dktest::devFn;
        r.reuseLU = c.reuse;
        r.jointPivotMin = c.pivotMin;
        r.set(dk::Compiler().compile(dktest::triodeChain().net, 48000));
        ASSERT_EQ(r.sys.np, 26);
        ASSERT_EQ(r.sys.ns, 50);
        ASSERT_EQ(r.localGroups(), 2);
        double worst = 0.0, lo = 1e9, hi = -1e9;
        int columnFactors = 0;
        for (int n = 0; n < 7200; ++n) {
            const double u[2] = {2.0 * std::sin(2 * M_PI * 440.0 * n / 48000), 300.0};
            const std::vector<double> x = r.x;
            double out;
            r.step(u, &out);
            columnFactors += r.jS > 0;
            worst = std::max(worst, networkResidual(r, x, u));
            if (n > 4800) {  // the coupling capacitors have charged
                lo = std::min(lo, r.vP[25]);
                hi = std::max(hi, r.vP[25]);
            }
        }
        EXPECT_EQ(r.fails, 0);
        EXPECT_LT(worst, 1e-4);
        EXPECT_GT(hi - lo, 20.0);  // the last stage is driven hard
        if (c.reuse) {
            EXPECT_GT(r.nReuse, 0u);
        }
        if (!c.reference) {
            // Factors outlive samples, and the solve ends in few evaluations.
            EXPECT_LT(r.nFactor, r.nSteps);
            EXPECT_LT(r.nEvals, 3 * r.nSteps);
            // Without exchanges unless told otherwise.
            if (c.pivotMin < 1) {
                EXPECT_GT(columnFactors, 3600);
            } else {
                EXPECT_EQ(columnFactors, 0);
            }
        }
    }
}

TEST(Runner, LinearCasesWithoutDevices) {
    // ns = np = 0: inputs map straight to outputs through Zou.
    dk::Net div;
    div.src("a", 1e3, 0);
    div.r("a", "0", 3e3);
    div.src("b", 1e3, 1);
    div.out("a", "0");
    div.out("a", "b");
    dk::Runner r;
    r.set(dk::Compiler().compile(div, 48000));
    const double u[2] = {4.0, 2.0};
    double y[2];
    r.step(u, y);
    EXPECT_NEAR(y[0], 3.0, 1e-12);
    EXPECT_NEAR(y[1], 1.0, 1e-12);
    EXPECT_EQ(r.iters, 0);
    EXPECT_EQ(r.passes, 0);
    EXPECT_EQ(r.fails, 0);
}

TEST(Runner, SetKeepsStateWhenSizesMatch) {
    struct Case {
        const char* name;
        std::function<void(dk::Net&)> change;
        bool keepX, keepPorts;
    };
    const Case cases[] = {
        {"resistor value", [](dk::Net& n) { n.srcs[0].R = 2e3; }, true, true},
        {"extra capacitor", [](dk::Net& n) { n.c("a", "0", 1e-9); }, false, true},
        {"extra port", [](dk::Net& n) { n.ports.push_back({1, 0}); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Circuit ck = clipper();
        dk::Runner r = makeRunner(ck, 48000);
        for (int n = 0; n < 30; ++n) {
            const double u = std::sin(0.3 * n) * 3, out = 0;
            double y = out;
            r.step(&u, &y);
        }
        const auto x = r.x, vP = r.vP, iP = r.iP;
        c.change(ck.net);
        r.set(dk::Compiler().compile(ck.net, 48000));
        if (c.keepX) {
            EXPECT_EQ(r.x, x);
        } else {
            EXPECT_EQ(r.x, std::vector<double>(r.sys.ns, 0.0));
        }
        if (c.keepPorts) {
            EXPECT_EQ(r.vP, vP);
            EXPECT_EQ(r.iP, iP);
        } else {
            EXPECT_EQ(r.vP, std::vector<double>(r.sys.np, 0.0));
        }
        EXPECT_EQ(r.vPrevStep, r.vP);
    }
}

TEST(Runner, ProbesRecordCapacitorCurrents) {
    const double Rs = 1e3, R2 = 2.2e3;
    dk::Net n;
    n.src("a", Rs, 0);
    n.c("a", "0", 47e-9);
    n.r("a", "b", R2);
    n.c("b", "0", 22e-9);
    n.out("a", "0");
    n.out("b", "0");
    dk::Runner r;
    r.probeCaps = {1, 0};
    r.set(dk::Compiler().compile(n, 48000));
    for (int k = 0; k < 100; ++k) {
        const double u = k < 50 ? 1.0 : -0.5;
        double y[2];
        r.step(&u, y);
        // Kirchhoff at b and at a, from the node voltages of the same sample.
        const double ib = (y[0] - y[1]) / R2;
        const double ia = (u - y[0]) / Rs - ib;
        ASSERT_EQ(r.probeI.size(), 2u);
        EXPECT_NEAR(r.probeI[0], ib, 1e-12);
        EXPECT_NEAR(r.probeI[1], ia, 1e-12);
    }
}

TEST(Runner, IntegratorsAccumulateAndClamp) {
    for (double v : {1000.0, -1000.0}) {
        SCOPED_TRACE(v);
        Circuit c;
        c.net.src("a", 1.0, 0);
        c.addDev(dktest::kFake, 0.0, 0, {{"a", "0"}});  // draws no current
        c.devs[0].integ = true;
        c.devs[0].nClamp = 2;
        c.devs[0].limit[0] = 1.0;
        c.devs[0].limit[1] = 2.0;
        c.devs[0].limit[2] = 0.5;  // beyond nClamp: untouched
        const double fs = 1000.0;   // v * T = 1 per sample
        dk::Runner r = makeRunner(c, fs);
        EXPECT_EQ(r.devs[0].halfT, 0.5e-3);
        const int N = 6;
        for (int k = 0; k < N; ++k) {
            double y;
            r.step(&v, &y);
            ASSERT_NEAR(r.vP[0], v, 1e-9);
        }
        const dk::Dev& d = r.devs[0];
        // The first sample integrates from 0 V, each later one a full v * T.
        EXPECT_NEAR(d.acc, v / fs * (N - 0.5), 1e-9);
        EXPECT_EQ(d.clamp[0], std::copysign(1.0, v));
        EXPECT_EQ(d.clamp[1], std::copysign(2.0, v));
        EXPECT_EQ(d.clamp[2], 0.0);
        EXPECT_NEAR(d.vPrev, v, 1e-9);
    }
}

// Through a 1 ohm source, the atan device makes the port equation atan(v) = u:
// Newton from far away falls into a two-cycle under the 30 V step limit, and
// for |u| >= pi/2 there is no solution at all.
TEST(Runner, RecoveryAfterFailedSweepsAndFallback) {
    struct Case {
        const char* name;
        std::vector<double> input;
        int fails;
        int minPasses, maxPasses;
        double vFinal;  // NaN: do not check
    };
    const Case cases[] = {
        // The jump back to 0 after 14.1 V makes the predictor guess 28 V.
        {"recovers from the previous solution", {0, 0, 0, 1.5, 0}, 0, 11, 14, 0.0},
        {"no solution exists", {2.0}, 1, 14, 14, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Circuit ck;
        ck.net.src("a", 1.0, 0);
        ck.net.out("a", "0");
        ck.addDev(dktest::kAtan, 1.0, 0, {{"a", "0"}});
        dk::Runner r = makeRunner(ck, 48000, nullptr, true);
        double y = 0;
        for (std::size_t k = 0; k + 1 < c.input.size(); ++k) r.step(&c.input[k], &y);
        ASSERT_EQ(r.fails, 0);
        r.step(&c.input.back(), &y);
        EXPECT_EQ(r.fails, c.fails);
        EXPECT_GE(r.passes, c.minPasses);
        EXPECT_LE(r.passes, c.maxPasses);
        EXPECT_FALSE(r.lsActive);
        EXPECT_EQ(r.maxIter, 12);
        EXPECT_EQ(r.maxStep, 30.0);
        if (!std::isnan(c.vFinal)) {
            EXPECT_NEAR(y, c.vFinal, 1e-5);
        }
    }
}

// The whole-circuit solve on the same circuit: a wild jump is solved or handed
// to the careful restart, an impossible sample counts one failure, and the
// solve picks up again with the next sample.
TEST(Runner, FastSolveRecoversAfterJumpsAndImpossibleSamples) {
    Circuit ck;
    ck.net.src("a", 1.0, 0);
    ck.net.out("a", "0");
    ck.addDev(dktest::kAtan, 1.0, 0, {{"a", "0"}});
    dk::Runner r = makeRunner(ck, 48000);
    double y = 0;
    for (double u : {0.0, 0.0, 0.0, 1.5, 0.0}) r.step(&u, &y);
    EXPECT_EQ(r.fails, 0);
    EXPECT_NEAR(y, 0.0, 1e-5);
    const double impossible = 2.0;
    r.step(&impossible, &y);
    EXPECT_EQ(r.fails, 1);
    EXPECT_FALSE(r.jValid);  // nothing of the failed sample is trusted
    for (double u : {0.5, 0.5, 0.5}) r.step(&u, &y);
    EXPECT_EQ(r.fails, 1);
    EXPECT_NEAR(y, std::tan(0.5), 1e-5);  // atan(v) = u
}

// Without the careful restart the same impossible sample is held: the
// previous solution's voltages and the devices' currents there, no failure;
// only a run of heldMax held samples counts one, for the caller's restart.
TEST(Runner, BoundedFallbackHoldsAnImpossibleSample) {
    Circuit ck;
    ck.net.src("a", 1.0, 0);
    ck.net.out("a", "0");
    ck.addDev(dktest::kAtan, 1.0, 0, {{"a", "0"}});
    dk::Runner r = makeRunner(ck, 48000);
    r.boundedFallback = true;
    r.heldMax = 4;
    double y = 0;
    for (double u : {0.0, 0.5, 0.5}) r.step(&u, &y);
    const double v = r.vP[0], i = r.iP[0], yPrev = y;
    const double impossible = 2.0;
    r.step(&impossible, &y);
    EXPECT_EQ(r.fails, 0);
    EXPECT_EQ(r.nCareful, 0u);
    EXPECT_EQ(r.nHeld, 1u);
    EXPECT_EQ(r.vP[0], v);
    EXPECT_NEAR(r.iP[0], i, 1e-9);
    // The network sees the held current: the source's step shows in full.
    EXPECT_NEAR(y, yPrev + (impossible - 0.5), 1e-9);
    for (int k = 0; k < 3; ++k) r.step(&impossible, &y);
    EXPECT_EQ(r.fails, 1);
    EXPECT_EQ(r.nHeld, 4u);
    for (double u : {0.5, 0.5, 0.5}) r.step(&u, &y);
    EXPECT_EQ(r.fails, 1);
    EXPECT_EQ(r.nHeld, 4u);
    EXPECT_NEAR(y, std::tan(0.5), 1e-5);
}

TEST(Runner, CopyCarriesCompleteState) {
    Circuit ck = dktest::triodeChain();
    dk::Runner a;
    a.devs = ck.devs;
    a.devGroup = ck.groups;
    a.fn = dktest::devFn;
    a.reuseLU = true;
    a.set(dk::Compiler().compile(ck.net, 48000));
    auto input = [](int n) { return std::array<double, 2>{std::sin(0.05 * n), 300.0}; };
    double y;
    for (int n = 0; n < 300; ++n) a.step(input(n).data(), &y);
    dk::Runner b = a;
    for (int n = 300; n < 400; ++n) {
        double ya, yb;
        a.step(input(n).data(), &ya);
        b.step(input(n).data(), &yb);
        ASSERT_EQ(ya, yb) << n;
    }
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.nFactor, b.nFactor);
    EXPECT_EQ(a.nReuse, b.nReuse);
}
