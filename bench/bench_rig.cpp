// The rig's convolver on a cabinet-length response: share of a core at
// 48 kHz ("core": seconds of work per second of audio) per host block size,
// and the cost of the one-sample block that completes a partition, the most
// any sample costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "rig/convolver.h"

namespace {

constexpr double RATE = 48000.0;

std::vector<float> cabinet(size_t len) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> h(len);
    for (size_t k = 0; k < len; ++k) h[k] = u(rng) * std::exp(-6.0f * k / len);
    return h;
}

void BM_Convolver500ms(benchmark::State &state) {
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    const std::vector<float> h = cabinet(static_cast<size_t>(0.5 * RATE));
    rig::Convolver c;
    rig::convolverPrepare(c, h.data(), h.size());
    std::vector<float> x(block), y(block);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (float &s : x) s = u(rng);
    for (auto _ : state) {
        rig::convolverProcess(c, x.data(), y.data(), block);
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["core"] = benchmark::Counter(double(state.iterations()) * block / RATE,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Convolver500ms)->Arg(1)->Arg(64)->Arg(256)->Arg(1024);

void BM_ConvolverBoundarySample(benchmark::State &state) {
    const std::vector<float> h = cabinet(static_cast<size_t>(0.5 * RATE));
    rig::Convolver c;
    rig::convolverPrepare(c, h.data(), h.size());
    std::vector<float> x(static_cast<size_t>(c.part), 0.1f), y(x.size());
    for (auto _ : state) {
        state.PauseTiming();
        rig::convolverProcess(c, x.data(), y.data(), static_cast<uint32_t>(c.part - 1));
        state.ResumeTiming();
        rig::convolverProcess(c, x.data(), y.data(), 1);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_ConvolverBoundarySample)->Unit(benchmark::kMicrosecond);

}  // namespace
