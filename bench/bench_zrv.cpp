// Costs of the amplifier model: one device evaluation, one simulation step of
// the whole amplifier, and re-applying a setting.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "zrv/core.h"
#include "zrv/devices.h"

namespace {

// Operating points a Newton solve visits: bias, signal swing, grid conduction.
void BM_devFnTriode(benchmark::State& st) {
  dk::Dev d;
  d.kind = 0;
  d.nPorts = 2;
  d.scale = 1.0;
  const double pts[4][2] = {{-1.465, 172.2}, {-0.4, 120.0}, {0.3, 60.0}, {-3.5, 250.0}};
  double i[2], J[4];
  int k = 0;
  for (auto _ : st) {
    zrv::devFn(d, pts[k++ & 3], i, J);
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(J);
  }
}
BENCHMARK(BM_devFnTriode);

void BM_devFnOutputPair(benchmark::State& st) {
  dk::Dev d;
  d.kind = 1;
  d.nPorts = 3;
  d.scale = 2.0;
  const double pts[4][3] = {{-58.1, 494.1, 495.2}, {-30.0, 490.0, 300.0}, {-70.0, 494.0, 700.0}, {-5.0, 480.0, 80.0}};
  double i[3], J[9];
  int k = 0;
  for (auto _ : st) {
    zrv::devFn(d, pts[k++ & 3], i, J);
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(J);
  }
}
BENCHMARK(BM_devFnOutputPair);

zrv::Core settledCore(double fs) {
  zrv::Core c;
  c.init(fs, zrv::Parts{}, zrv::Setting{});
  const double in[3] = {0.0, c.parts[82] - 0.62, c.parts[94]};
  std::vector<double> out(3);
  for (int k = 0; k < static_cast<int>(fs / 4); ++k) c.runner.step(in, out.data());
  return c;
}

// Whole amplifier at 96 kHz with a 1 kHz, 0.1 V sine; 10 s of signal.
void BM_coreStep96k(benchmark::State& st) {
  zrv::Core c = settledCore(96000);
  const int failsBefore = c.runner.fails;
  double in[3] = {0.0, c.parts[82] - 0.62, c.parts[94]};
  std::vector<double> out(3);
  long n = 0;
  double iters = 0;
  for (auto _ : st) {
    in[0] = 0.1 * std::sin(2 * 3.141592653589793 * 1000.0 * static_cast<double>(n % 96) / 96000.0);
    c.runner.step(in, out.data());
    iters += c.runner.iters;
    ++n;
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["newton/step"] = iters / static_cast<double>(n);
  st.counters["fails"] = c.runner.fails - failsBefore;
  st.counters["factorisations"] = static_cast<double>(c.runner.nFactor);
}
BENCHMARK(BM_coreStep96k)->Iterations(960000)->Unit(benchmark::kNanosecond);

// apply() alternating between two settings; kind 0 a knob, 1 the channel
// switch (contact resistors only), 2 the bass modification (capacitors).
void BM_apply(benchmark::State& st) {
  zrv::Core c = settledCore(96000);
  zrv::Setting a = c.setting, b = a;
  switch (st.range(0)) {
    case 0: b.treble = 0.6; break;
    case 1: b.overdrive = 0; break;
    default: b.bassMod = 1; break;
  }
  const auto full0 = c.compiler.nFull, incr0 = c.compiler.nIncr;
  bool flip = false;
  for (auto _ : st) {
    // Measure each change on its own: without this every 17th knob change
    // would be a periodic full inversion.
    st.PauseTiming();
    c.compiler.incr = 0;
    st.ResumeTiming();
    c.apply(flip ? a : b);
    flip = !flip;
  }
  st.counters["full"] = static_cast<double>(c.compiler.nFull - full0);
  st.counters["incremental"] = static_cast<double>(c.compiler.nIncr - incr0);
}
BENCHMARK(BM_apply)->Arg(0)->Arg(1)->Arg(2)->ArgName("knob0_channel1_bassmod2")->Unit(benchmark::kMicrosecond);

}  // namespace
