#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "circuits.h"
#include "dk/compiler.h"
#include "dk/runner.h"

namespace {

// One-port devices, each on its own node fed by its own input through 1 ohm,
// so that Zpp = -I and the Newton matrix is 1 + (reported Jacobian).
dk::Runner onePorts(const std::vector<std::pair<int, double>>& kindScale, const std::vector<int>& groups) {
    dktest::Circuit c;
    for (std::size_t k = 0; k < kindScale.size(); ++k) {
        const std::string a = dktest::node("a", static_cast<int>(k));
        c.net.src(a, 1.0, static_cast<int>(k));
        c.net.out(a, "0");
        c.addDev(kindScale[k].first, kindScale[k].second, groups[k], {{a, "0"}});
    }
    dk::Runner r;
    r.devs = c.devs;
    r.devGroup = c.groups;
    r.fn = dktest::devFn;
    r.set(dk::Compiler().compile(c.net, 48000));
    return r;
}

}  // namespace

TEST(Solver, StepLimitScalesTheWholeGroup) {
    dk::Runner r = onePorts({{dktest::kFake, 0.0}, {dktest::kFake, 0.0}}, {0, 0});
    r.w = {300.0, 20.0};
    r.maxIter = 1;
    EXPECT_EQ(r.solveGroup(0), 300.0);
    EXPECT_DOUBLE_EQ(r.vP[0], 30.0);
    EXPECT_DOUBLE_EQ(r.vP[1], 2.0);
    EXPECT_EQ(r.iters, 1);
}

// A device that draws no current but reports Jacobian c leaves the residual
// linear in the step, so each outcome is known exactly.
TEST(Solver, NewtonVariantsOnOneStep) {
    struct Case {
        const char* name;
        double jac, w;
        bool lineSearch, chord;
        double vAfter, ret;
        int fails;
    };
    const Case cases[] = {
        {"exact Newton step", 0.0, 5.0, false, false, 5.0, 5.0, 0},
        {"step away from the solution", -2.0, 5.0, false, false, -5.0, 5.0, 0},
        {"line search ends at 1/32 of the step", -2.0, 5.0, true, false, -5.0 / 32, 5.0, 0},
        {"singular Newton matrix", -1.0, 5.0, false, false, 0.0, 5.0, 1},
        {"diverged residual", 0.0, 1e31, false, false, 0.0, 1e31, 1},
        {"chord: exact step", 0.0, 5.0, false, true, 5.0, 5.0, 0},
        {"chord: singular factorisation", -1.0, 5.0, false, true, 0.0, 5.0, 1},
        {"chord: diverged residual", 0.0, 1e31, false, true, 0.0, 1e31, 1},
        // The line search forces the full variant even when reuse is asked for.
        {"line search beats reuse", -2.0, 5.0, true, true, -5.0 / 32, 5.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dk::Runner r = onePorts({{dktest::kFake, c.jac}}, {0});
        const double zero = 0.0;
        double y;
        r.step(&zero, &y);  // evaluates the device once: its Jacobian is now known
        ASSERT_EQ(r.vP[0], 0.0);
        r.w = {c.w};
        r.maxIter = 1;
        r.lsActive = c.lineSearch;
        r.reuseAlways = c.chord;
        r.luOk[0] = 0;
        if (c.chord && c.w > 1e30) r.luOk[0] = 1;
        EXPECT_EQ(r.solveGroup(0), c.ret);
        EXPECT_EQ(r.vP[0], c.vAfter);
        EXPECT_EQ(r.fails, c.fails);
        if (c.chord && !c.lineSearch) {
            EXPECT_EQ(r.luOk[0] != 0, c.fails == 0);
        }
    }
}

TEST(Solver, CallsThatMustNotTouchAnything) {
    // Device 0 sits in group 1, so local group 0 has no ports.
    dk::Runner r = onePorts({{dktest::kLinear, 1.0}}, {1});
    ASSERT_EQ(r.localGroups(), 2);
    r.vP = {0.25};
    r.w = {0.75};
    dktest::calls() = 0;
    EXPECT_EQ(r.solveGroup(0), 0.0);  // empty group
    r.maxIter = 0;
    EXPECT_EQ(r.solveGroup(1), 0.0);  // no iterations allowed
    EXPECT_EQ(r.vP[0], 0.25);
    r.maxIter = 12;
    r.w = {0.25 + 4e-6};
    EXPECT_NEAR(r.solveGroup(1), 4e-6, 1e-15);  // already within tol
    EXPECT_EQ(r.vP[0], 0.25);
    r.sweepIdx = 1;  // later sweeps use the looser threshold
    r.w = {0.25 + 4e-5};
    EXPECT_NEAR(r.solveGroup(1), 4e-5, 1e-15);
    EXPECT_EQ(dktest::calls(), 0);
    EXPECT_EQ(r.iters, 0);
}

// A linear device through 1 ohm: the chord step with the right Jacobian is
// exact, so a factor made once serves every later sample. Raising the device
// conductance makes the stored factor wrong by a known amount: the residual
// then falls by |1 - (1 + g) / 2| per iteration.
TEST(Solver, ChordKeepsFactorsUntilConvergenceStalls) {
    struct Case {
        double g;
        bool refactorInSample;
    };
    for (const Case& c : {Case{3.0, true}, Case{1.3, false}}) {
        SCOPED_TRACE(c.g);
        dk::Runner r = onePorts({{dktest::kLinear, 1.0}}, {0});
        r.reference = true;
        r.reuseLU = true;
        r.reuseMin = 1;
        r.set(r.sys);
        double y;
        int n = 0;
        auto step = [&] {
            const double u = std::sin(0.1 * n++);
            r.step(&u, &y);
        };
        for (int k = 0; k < 50; ++k) step();
        EXPECT_EQ(r.nFactor, 1u);
        EXPECT_GE(r.nReuse, 45u);
        EXPECT_EQ(r.iters, 1);
        EXPECT_EQ(r.fails, 0);

        r.devs[0].scale = c.g;
        const auto f0 = r.nFactor;
        step();
        EXPECT_EQ(r.nFactor - f0, c.refactorInSample ? 1u : 0u);
        EXPECT_GT(r.iters, 1);
        EXPECT_NEAR(y, std::sin(0.1 * (n - 1)) / (1 + c.g), 1e-5);
        // That sample was expensive, so the next one starts with fresh factors.
        step();
        EXPECT_EQ(r.nFactor - f0, c.refactorInSample ? 2u : 1u);
        EXPECT_EQ(r.iters, 1);
    }
}
