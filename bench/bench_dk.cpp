// Per-sample cost of the circuit simulator. Each benchmark iteration is one
// Runner::step; "newton/step" is the average number of Newton iterations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/dk/circuits.h"
#include "dk/compiler.h"
#include "dk/runner.h"

namespace {

constexpr double kFs = 48000.0;

void runSteps(benchmark::State& state, const dktest::Circuit& c, bool reuse) {
    dk::Runner r;
    r.devs = c.devs;
    r.devGroup = c.groups;
    r.fn = dktest::devFn;
    r.reuseLU = reuse;
    r.set(dk::Compiler().compile(c.net, kFs));
    // One second of a 2 V, 440 Hz sine, looped; the supply is input 1.
    const int period = static_cast<int>(kFs);
    std::vector<double> in(2 * static_cast<std::size_t>(period));
    for (int n = 0; n < period; ++n) {
        in[2 * n] = 2.0 * std::sin(2 * M_PI * 440.0 * n / kFs);
        in[2 * n + 1] = 300.0;
    }
    std::vector<double> out(r.sys.no);
    // Let the coupling capacitors charge before measuring.
    for (int n = 0; n < period / 4; ++n) r.step(&in[2 * n], out.data());
    long n = 0, iters = 0;
    const int failsBefore = r.fails;
    for (auto _ : state) {
        r.step(&in[2 * (n % period)], out.data());
        benchmark::DoNotOptimize(out.data());
        iters += r.iters;
        ++n;
    }
    state.counters["newton/step"] = benchmark::Counter(static_cast<double>(iters) / static_cast<double>(n));
    state.counters["fails"] = r.fails - failsBefore;
    if (reuse) state.counters["factor/step"] = static_cast<double>(r.nFactor) / static_cast<double>(n + period / 4);
}

void BM_Step2Port(benchmark::State& state) { runSteps(state, dktest::triodeStage(), false); }
void BM_Step26Port50State(benchmark::State& state) { runSteps(state, dktest::triodeChain(), false); }
void BM_Step26Port50StateChord(benchmark::State& state) { runSteps(state, dktest::triodeChain(), true); }

// A knob turn: one resistor changed, recompiled through the cached inverse.
void BM_RecompileOneResistor(benchmark::State& state) {
    dktest::Circuit c = dktest::triodeChain();
    dk::Compiler comp;
    comp.compile(c.net, kFs);
    int k = 0;
    for (auto _ : state) {
        c.net.rs[3].v = (k++ % 2) ? 470e3 : 400e3;
        benchmark::DoNotOptimize(comp.compile(c.net, kFs));
    }
}

}  // namespace

BENCHMARK(BM_Step2Port);
BENCHMARK(BM_Step26Port50State);
BENCHMARK(BM_Step26Port50StateChord);
BENCHMARK(BM_RecompileOneResistor);
