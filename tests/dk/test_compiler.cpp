#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "circuits.h"
#include "dk/compiler.h"
#include "linear.h"

using dktest::Model;
using dktest::Signal;

namespace {

struct LinearCase {
    const char* name;
    dk::Net net;
    Model model;
    Signal input;
};

Signal stepInput(int n, int channels) { return Signal(n, std::vector<double>(channels, 1.0)); }

LinearCase rcLowPass() {
    const double R = 1e3, C = 100e-9;
    LinearCase c{"RC low-pass", {}, {}, stepInput(300, 1)};
    c.net.src("a", R, 0);
    c.net.c("a", "0", C);
    c.net.out("a", "0");
    c.model = {1, 1, 1, {-1 / (R * C)}, {1 / (R * C)}, {1.0}, {0.0}};
    return c;
}

// Source behind Rs into a tank C1 || primary; secondary loaded by C2 || RL.
LinearCase transformerRlc() {
    const double Rs = 100, C1 = 1e-6, C2 = 0.1e-6, RL = 1e3, L1 = 0.5, L2 = 0.02, M = 0.9 * std::sqrt(L1 * L2);
    LinearCase c{"RLC with a coupled pair", {}, {}, {}};
    c.net.src("p", Rs, 0);
    c.net.c("p", "0", C1);
    dk::Mat L(2, 2);
    L.v = {L1, M, M, L2};
    c.net.coupled({{"p", "0"}, {"s", "0"}}, L);
    c.net.c("s", "0", C2);
    c.net.r("s", "0", RL);
    c.net.out("s", "0");
    c.net.out("p", "0");
    // States v1, v2, i1, i2 (winding currents from start to end).
    const double det = L1 * L2 - M * M;
    const double a = L2 / det, b = -M / det, d = L1 / det;
    c.model.nx = 4;
    c.model.nu = 1;
    c.model.ny = 2;
    c.model.A = {-1 / (Rs * C1), 0, -1 / C1, 0,   //
                 0, -1 / (RL * C2), 0, -1 / C2,   //
                 a, b, 0, 0,                      //
                 b, d, 0, 0};
    c.model.B = {1 / (Rs * C1), 0, 0, 0};
    c.model.C = {0, 1, 0, 0, 1, 0, 0, 0};
    c.model.D = {0, 0};
    for (int n = 0; n < 600; ++n) c.input.push_back({std::sin(2 * M_PI * 300.0 * n / 48000.0)});
    return c;
}

// An input current source into x, and a transconductance driven by x into y.
LinearCase transconductance() {
    const double gin = 1e-3, R1 = 10e3, C1 = 10e-9, gm = 2e-3, R2 = 47e3, C2 = 1e-9;
    LinearCase c{"transconductance and input current source", {}, {}, stepInput(300, 1)};
    const int x = c.net.n("x"), y = c.net.n("y");
    c.net.iss.push_back({0, x, 0, gin});
    c.net.r("x", "0", R1);
    c.net.c("x", "0", C1);
    c.net.vcs.push_back({y, 0, x, 0, gm});
    c.net.r("y", "0", R2);
    c.net.c("y", "0", C2);
    c.net.out("y", "0");
    c.model = {2, 1, 1, {-1 / (R1 * C1), 0, -gm / C2, -1 / (R2 * C2)}, {gin / C1, 0}, {0, 1}, {0}};
    return c;
}

}  // namespace

TEST(Compiler, LinearCircuitsMatchTrapezoidalDiscretisation) {
    const double fs = 48000;
    for (const LinearCase& c : {rcLowPass(), transformerRlc(), transconductance()}) {
        SCOPED_TRACE(c.name);
        dk::Compiler comp;
        const dk::Sys s = comp.compile(c.net, fs);
        ASSERT_TRUE(s.ready);
        EXPECT_EQ(s.nu, 1);
        const Signal ref = dktest::trapezoidal(c.model, 1 / fs, c.input);
        const Signal got = dktest::runLinear(s, c.input);
        EXPECT_LT(dktest::relErr(got, ref), 1e-9);
        // The response must actually move, or the comparison proves nothing.
        EXPECT_GT(std::abs(ref.back()[0]) + std::abs(ref[ref.size() / 3][0]), 1e-3);
    }
}

namespace {

// The triode chain plus a transformer, a transconductance and an input current
// source: every element kind the compiler knows.
dk::Net mixedNet() {
    dk::Net n = dktest::triodeChain().net;
    dk::Mat L(2, 2);
    L.v = {2.0, 0.19, 0.19, 0.02};
    n.coupled({{"p12", "0"}, {"sec", "0"}}, L);
    n.r("sec", "0", 100.0);
    n.vcs.push_back({n.n("sec"), 0, n.n("g3"), 0, 1e-3});
    n.iss.push_back({0, n.n("c5"), 2, 1e-4});
    n.out("sec", "0");
    return n;
}

int resistorNear(const dk::Net& n, double v, int skip = 0) {
    for (std::size_t k = 0; k < n.rs.size(); ++k)
        if (n.rs[k].v == v && skip-- == 0) return static_cast<int>(k);
    return -1;
}

// Largest difference of the nine projections relative to each matrix's size.
double zErr(const dk::Sys& a, const dk::Sys& b) {
    double e = 0.0;
    auto cmp = [&](const dk::Mat& x, const dk::Mat& y) {
        if (x.rows != y.rows || x.cols != y.cols) {
            e = INFINITY;
            return;
        }
        double m = 0.0, d = 0.0;
        for (std::size_t k = 0; k < y.v.size(); ++k) {
            m = std::max(m, std::abs(y.v[k]));
            d = std::max(d, std::abs(x.v[k] - y.v[k]));
        }
        e = std::max(e, d / (m > 0 ? m : 1.0));
    };
    cmp(a.Zss, b.Zss);
    cmp(a.Zsu, b.Zsu);
    cmp(a.Zsp, b.Zsp);
    cmp(a.Zps, b.Zps);
    cmp(a.Zpu, b.Zpu);
    cmp(a.Zpp, b.Zpp);
    cmp(a.Zos, b.Zos);
    cmp(a.Zou, b.Zou);
    cmp(a.Zop, b.Zop);
    return e;
}

}  // namespace

TEST(Compiler, IncrementalRecompileAndItsFallbacks) {
    struct Case {
        const char* name;
        std::function<void(dk::Net&, double&)> change;
        bool full;
    };
    // Halves the first `count` resistors of at least 1 k.
    auto halve = [](int count) {
        return [count](dk::Net& n, double&) {
            int done = 0;
            for (auto& r : n.rs)
                if (r.v >= 1e3 && done < count) {
                    r.v *= 0.5;
                    ++done;
                }
        };
    };
    const Case cases[] = {
        {"nothing changed", [](dk::Net&, double&) {}, false},
        {"one resistor", halve(1), false},
        {"twelve resistors", halve(12), false},
        {"thirteen resistors", halve(13), true},
        {"100 ohm to 5 ohm", [](dk::Net& n, double&) { n.rs[resistorNear(n, 100.0)].v = 5.0; }, true},
        {"100 ohm to 20 ohm", [](dk::Net& n, double&) { n.rs[resistorNear(n, 100.0)].v = 20.0; }, false},
        {"capacitor value", [](dk::Net& n, double&) { n.cs[3].v *= 2; }, true},
        {"source resistance", [](dk::Net& n, double&) { n.srcs[2].R *= 2; }, true},
        {"inductance", [](dk::Net& n, double&) { n.cpls[0].L.v[0] *= 2; }, true},
        {"transconductance", [](dk::Net& n, double&) { n.vcs[0].g *= 2; }, true},
        {"sample rate", [](dk::Net&, double& fs) { fs *= 2; }, true},
        {"extra resistor", [](dk::Net& n, double&) { n.r("g0", "0", 1e6); }, true},
    };
    const dk::Net base = mixedNet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dk::Compiler comp;
        double fs = 48000;
        ASSERT_TRUE(comp.compile(base, fs).ready);
        const dk::Mat minvBefore = comp.Minv;
        dk::Net changed = base;
        c.change(changed, fs);
        const dk::Sys got = comp.compile(changed, fs);
        ASSERT_TRUE(got.ready);
        EXPECT_EQ(comp.nFull, c.full ? 2u : 1u);
        EXPECT_EQ(comp.nIncr, c.full ? 0u : 1u);
        EXPECT_EQ(comp.incr, c.full ? 0 : 1);
        dk::Compiler fresh;
        EXPECT_LT(zErr(got, fresh.compile(changed, fs)), 1e-9);
        if (&c == &cases[0]) {
            EXPECT_EQ(comp.Minv.v, minvBefore.v);
        }
    }
}

namespace {

// Every number of two systems, compared exactly.
void expectSameSys(const dk::Sys& a, const dk::Sys& b) {
    EXPECT_EQ(a.n, b.n);
    EXPECT_EQ(a.ns, b.ns);
    EXPECT_EQ(a.np, b.np);
    EXPECT_EQ(a.nu, b.nu);
    EXPECT_EQ(a.no, b.no);
    EXPECT_EQ(a.nc, b.nc);
    EXPECT_EQ(a.T, b.T);
    EXPECT_EQ(a.ready, b.ready);
    for (auto m : {&dk::Sys::Zss, &dk::Sys::Zsu, &dk::Sys::Zsp, &dk::Sys::Zps, &dk::Sys::Zpu, &dk::Sys::Zpp,
                   &dk::Sys::Zos, &dk::Sys::Zou, &dk::Sys::Zop, &dk::Sys::ZppT}) {
        EXPECT_EQ((a.*m).rows, (b.*m).rows);
        EXPECT_EQ((a.*m).cols, (b.*m).cols);
        EXPECT_EQ((a.*m).v, (b.*m).v);
    }
    EXPECT_EQ(a.gc, b.gc);
    EXPECT_EQ(a.cplStart, b.cplStart);
    ASSERT_EQ(a.gam.size(), b.gam.size());
    for (std::size_t k = 0; k < a.gam.size(); ++k) EXPECT_EQ(a.gam[k].v, b.gam[k].v);
    for (auto c : {&dk::Sys::P, &dk::Sys::K, &dk::Sys::S, &dk::Sys::O}) {
        EXPECT_EQ((a.*c).rp, (b.*c).rp);
        EXPECT_EQ((a.*c).ci, (b.*c).ci);
        EXPECT_EQ((a.*c).vals, (b.*c).vals);
        EXPECT_EQ((a.*c).ncols, (b.*c).ncols);
    }
}

}  // namespace

TEST(Compiler, CompileIntoAUsedSystemGivesTheBitsOfAFreshOne) {
    // The base netlist is compiled into a system, then the changed one into
    // the same system: the result must be exactly what a copy of the compiler
    // returns in a new system, and after a full inversion exactly what the
    // separate steps give.
    struct Case {
        const char* name;
        std::function<void(dk::Net&)> change;
        bool full;
    };
    const Case cases[] = {
        {"one resistor", [](dk::Net& n) { n.rs[resistorNear(n, 470e3)].v = 200e3; }, false},
        {"resistor below 10 ohm", [](dk::Net& n) { n.rs[resistorNear(n, 100.0)].v = 5.0; }, true},
        {"capacitor value", [](dk::Net& n) { n.cs[3].v *= 2; }, true},
        {"inductance", [](dk::Net& n) { n.cpls[0].L.v[0] *= 2; }, true},
        {"one output fewer", [](dk::Net& n) { n.outs.pop_back(); }, true},
        {"one port more", [](dk::Net& n) { n.ports.push_back({n.n("sec"), 0}); }, true},
    };
    const dk::Net base = mixedNet();
    const double fs = 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dk::Net changed = base;
        c.change(changed);
        dk::Compiler comp;
        dk::Sys sys;
        comp.compileInto(base, fs, sys);
        dk::Compiler twin = comp;
        comp.compileInto(changed, fs, sys);
        EXPECT_EQ(comp.nFull, c.full ? 2u : 1u);
        expectSameSys(sys, twin.compile(changed, fs));
        if (c.full) {
            dk::Sys ref;
            dk::Branches br;
            dk::Mat M;
            dk::compileHead(changed, fs, ref, br, M);
            ASSERT_TRUE(dk::invert(M));
            dk::compileTail(changed, ref, br, M);
            expectSameSys(sys, ref);
        }
    }

    // A singular netlist leaves no projections behind, as in a new system.
    dk::Net singular;
    singular.r("x", "0", 1.0);
    singular.r("y", "0", 1.0);
    singular.vcs.push_back({singular.n("x"), 0, singular.n("y"), 0, 1.0});
    singular.vcs.push_back({singular.n("y"), 0, singular.n("x"), 0, 1.0});
    dk::Compiler comp;
    dk::Sys sys;
    comp.compileInto(base, fs, sys);
    comp.compileInto(singular, fs, sys);
    EXPECT_FALSE(sys.ready);
    expectSameSys(sys, dk::Compiler().compile(singular, fs));
}

TEST(Compiler, SeventeenthIncrementalCompileInvertsAfresh) {
    dk::Compiler comp;
    dk::Net net = mixedNet();
    comp.compile(net, 48000);
    const int k = resistorNear(net, 470e3);
    dk::Sys s;
    for (int i = 1; i <= 16; ++i) {
        net.rs[k].v = (i % 2 ? 200e3 : 470e3) * (1 + 0.01 * i);
        s = comp.compile(net, 48000);
        EXPECT_EQ(comp.incr, i);
    }
    EXPECT_EQ(comp.nFull, 1u);
    // Sixteen rank-one updates in a row still agree with a fresh inversion.
    EXPECT_LT(zErr(s, dk::Compiler().compile(net, 48000)), 1e-9);
    net.rs[k].v = 300e3;
    comp.compile(net, 48000);
    EXPECT_EQ(comp.nFull, 2u);
    EXPECT_EQ(comp.incr, 0);
    EXPECT_EQ(comp.nIncr, 16u);
}

TEST(Compiler, DegenerateNetlists) {
    {
        // A node seen only by a device port (its diagonal is empty and gets
        // the 1e-12 tie to ground), a port and a state branch with both nodes
        // on ground, and no inputs at all.
        dk::Net n;
        n.r("a", "0", 1e3);
        n.c("a", "0", 1e-9);
        n.c("0", "0", 1e-9);
        n.ports.push_back({0, 0});
        n.ports.push_back({n.n("a"), 0});
        n.ports.push_back({n.n("lonely"), 0});
        n.out("a", "0");
        const dk::Sys s = dk::Compiler().compile(n, 48000);
        ASSERT_TRUE(s.ready);
        EXPECT_EQ(s.nu, 0);
        EXPECT_EQ(s.Zsu.cols, 0);
        EXPECT_EQ(s.Zpu.cols, 0);
        EXPECT_EQ(s.Zou.cols, 0);
        EXPECT_EQ(s.Zsu.rows, 2);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(s.Zss(1, j), 0.0);
            EXPECT_EQ(s.Zss(j, 1), 0.0);
        }
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(s.Zpp(0, j), 0.0);
            EXPECT_EQ(s.Zpp(j, 0), 0.0);
        }
        EXPECT_EQ(s.Zpp(2, 2), -1e12);
        EXPECT_EQ(s.Zpp(1, 2), 0.0);
    }
    {
        // Two transconductances that make the nodal matrix exactly singular.
        dk::Net n;
        n.r("x", "0", 1.0);
        n.r("y", "0", 1.0);
        n.vcs.push_back({n.n("x"), 0, n.n("y"), 0, 1.0});
        n.vcs.push_back({n.n("y"), 0, n.n("x"), 0, 1.0});
        dk::Compiler comp;
        const dk::Sys s = comp.compile(n, 48000);
        EXPECT_FALSE(s.ready);
        EXPECT_FALSE(comp.valid);
        EXPECT_EQ(s.Zpp.rows, 0);
        EXPECT_TRUE(s.P.rp.empty());
    }
}

TEST(Compiler, SameTopoIgnoresOnlyResistorValuesAndNames) {
    const dk::Net a = mixedNet();
    struct Case {
        const char* name;
        std::function<void(dk::Net&)> change;
        bool same;
    };
    const Case cases[] = {
        {"resistor value", [](dk::Net& n) { n.rs[0].v = 1; }, true},
        {"name table", [](dk::Net& n) { n.names.clear(); }, true},
        {"resistor node", [](dk::Net& n) { n.rs[1].b = 0; }, false},
        {"output probe", [](dk::Net& n) { n.outs[0].a = 1; }, false},
        {"port", [](dk::Net& n) { n.ports[0].b = 1; }, false},
        {"input number", [](dk::Net& n) { n.srcs[0].in = 3; }, false},
        {"current source gain", [](dk::Net& n) { n.iss[0].g = 1; }, false},
        {"winding", [](dk::Net& n) { n.cpls[0].w[1].second = 1; }, false},
        {"node count", [](dk::Net& n) { n.n("new"); }, false},
    };
    for (const Case& c : cases) {
        dk::Net b = a;
        c.change(b);
        EXPECT_EQ(dk::Compiler::sameTopo(a, b), c.same) << c.name;
    }
}
