// Costs of the speaker filter: design at engine construction and the
// per-sample cascade.
#include <benchmark/benchmark.h>

#include "spkv/filter.h"

namespace {

void BM_design(benchmark::State& st) {
  const spkv::Params p;
  spkv::Filter f;
  for (auto _ : st) {
    f.design(p, 96000);
    benchmark::DoNotOptimize(f.gain);
  }
}
BENCHMARK(BM_design);

void BM_processSample(benchmark::State& st) {
  spkv::Filter f;
  f.design(spkv::Params{}, 96000);
  double x = 0.25, y = 0;
  for (auto _ : st) {
    y = f.process(x);
    x = -x;
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_processSample);

}  // namespace
