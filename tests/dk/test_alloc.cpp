// Replaces the global allocator of this test program to count heap
// allocations while the runner steps: after set(), step() must not allocate;
// nor may a recompile of the same circuit and its adoption by the runner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "circuits.h"
#include "dk/compiler.h"
#include "dk/runner.h"

namespace {
bool gCounting = false;
long gAllocs = 0;
long gFrees = 0;

// Out of line, so that the compiler does not pair malloc/free with new/delete
// at inlined call sites and warn about a mismatch.
[[gnu::noinline]] void* rawAlloc(std::size_t n) {
    if (gCounting) ++gAllocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void rawFree(void* p) noexcept {
    if (gCounting && p) ++gFrees;
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return rawAlloc(n); }
void* operator new[](std::size_t n) { return rawAlloc(n); }
void operator delete(void* p) noexcept { rawFree(p); }
void operator delete[](void* p) noexcept { rawFree(p); }
void operator delete(void* p, std::size_t) noexcept { rawFree(p); }
void operator delete[](void* p, std::size_t) noexcept { rawFree(p); }

TEST(RealTime, StepDoesNotAllocate) {
    struct Case {
        const char* name;
        dktest::Circuit circuit;
        bool reuse, lineSearch;
        double amp;
    };
    dktest::Circuit clip;
    clip.net.src("a", 1e3, 0);
    clip.net.c("a", "0", 10e-9);
    clip.net.out("a", "0");
    clip.addDev(dktest::kDiodes, 1e-9, 0, {{"a", "0"}});
    clip.devs[0].integ = true;
    clip.devs[0].nClamp = 1;
    clip.devs[0].limit[0] = 1e-3;
    dk::Mat L(2, 2);
    L.v = {1.0, 0.09, 0.09, 0.01};
    clip.net.coupled({{"a", "0"}, {"s", "0"}}, L);
    clip.net.r("s", "0", 100.0);
    dktest::Circuit atan;  // drives every sample into the recovery path
    atan.net.src("a", 1.0, 0);
    atan.net.out("a", "0");
    atan.addDev(dktest::kAtan, 1.0, 0, {{"a", "0"}});

    const Case cases[] = {
        {"triode chain, full Newton", dktest::triodeChain(), false, false, 2.0},
        {"triode chain, chord Newton", dktest::triodeChain(), true, false, 2.0},
        {"clipper with transformer, probe and integrator", clip, false, false, 5.0},
        {"recovery with line search", atan, false, true, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dk::Runner r;
        r.devs = c.circuit.devs;
        r.devGroup = c.circuit.groups;
        r.fn = dktest::devFn;
        r.reuseLU = c.reuse;
        r.lineSearch = c.lineSearch;
        r.single = r.singlePorts = c.reuse;  // the products in single precision
        const dk::Sys sys = dk::Compiler().compile(c.circuit.net, 48000);
        if (sys.nc > 0) r.probeCaps = {0};
        gAllocs = 0;
        gCounting = true;
        r.set(sys);
        gCounting = false;
        ASSERT_GT(gAllocs, 0);  // the counter does see allocations
        std::vector<double> out(r.sys.no);
        gAllocs = 0;
        gCounting = true;
        for (int n = 0; n < 500; ++n) {
            const double u[2] = {c.amp * std::sin(0.06 * n), 300.0};
            r.step(u, out.data());
        }
        gCounting = false;
        EXPECT_EQ(gAllocs, 0);
        EXPECT_GT(r.iters + r.passes, 0);  // the solver did work
    }
}

TEST(RealTime, RecompileIntoTheSameSystemAndSetDoNotAllocate) {
    // A knob turn: resistor values change, the compiler recompiles into the
    // system it filled before and the runner adopts it. Done on copies, as an
    // engine is copied before it reaches the audio thread. The 17th change in
    // a row inverts afresh, and so do taking a resistor below 10 ohm (20th)
    // and back (21st).
    dktest::Circuit c = dktest::triodeChain();
    dk::Mat L(2, 2);
    L.v = {1.0, 0.09, 0.09, 0.01};
    c.net.coupled({{"p12", "0"}, {"s", "0"}}, L);
    c.net.r("s", "0", 100.0);
    const int knob = 1, load = static_cast<int>(c.net.rs.size()) - 1;
    dk::Compiler comp0;
    dk::Sys sys0;
    dk::Runner r0;
    r0.devs = c.devs;
    r0.devGroup = c.groups;
    r0.fn = dktest::devFn;
    r0.reuseLU = true;
    r0.single = r0.singlePorts = true;  // each set() fills the single-precision copies
    comp0.compileInto(c.net, 48000, sys0);
    r0.set(sys0);
    dk::Compiler comp = comp0;
    dk::Sys sys = sys0;
    dk::Runner r = r0;
    double out[1];
    gAllocs = gFrees = 0;
    gCounting = true;
    for (int k = 1; k <= 24; ++k) {
        c.net.rs[knob].v = 33e3 * (1 + 0.05 * k);
        c.net.rs[load].v = k == 20 ? 5.0 : 100.0 + k;
        comp.compileInto(c.net, 48000, sys);
        r.set(sys);
        for (int n = 0; n < 8; ++n) {
            const double u[2] = {2.0 * std::sin(0.3 * (8 * k + n)), 300.0};
            r.step(u, out);
        }
    }
    gCounting = false;
    EXPECT_EQ(gAllocs, 0);
    EXPECT_EQ(gFrees, 0);
    EXPECT_EQ(comp.nFull, 1u + 3u);
    EXPECT_EQ(comp.nIncr, 21u);
    EXPECT_EQ(r.sys.Zpp.v, sys.Zpp.v);
}
