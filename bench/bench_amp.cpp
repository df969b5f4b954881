// The amplifier engine: processing cost per second of audio on a guitar-like
// riff, build-and-settle time, copy cost, and the aliasing of a loud 5 kHz
// sine at each oversampling factor (reported as counters, not judged).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ctime>
#include <cstdint>
#include <map>
#include <utility>
#include <numbers>
#include <random>
#include <vector>

#include "zrv/amp.h"

namespace {

constexpr double FS = 48000;

double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Settled engines per factor, stepping with the fast solve or (reference)
// with the group sweeps it is nulled against.
const zrv::Amp& settled(int factor, bool reference = false) {
  static std::map<std::pair<int, bool>, zrv::Amp> cache;
  auto it = cache.find({factor, reference});
  if (it == cache.end()) {
    it = cache.emplace(std::make_pair(factor, reference), zrv::Amp{}).first;
    it->second.referenceSolve = reference;
    it->second.init(FS, factor, zrv::Parts{}, zrv::Setting{}, nullptr);
  }
  return it->second;
}

// Solver work per simulated sample over a run, summed over the cores.
struct Work {
  std::uint64_t steps = 0, iters = 0, factors = 0;
  static Work of(const zrv::Amp& a) {
    Work w;
    for (const zrv::Core* c : {&a.main, &a.power, &a.tap}) {
      w.steps += c->runner.nSteps;
      w.iters += c->runner.nIters;
      w.factors += c->runner.nFactor;
    }
    return w;
  }
};
void countWork(benchmark::State& state, const Work& a, const Work& b) {
  const double n = static_cast<double>(b.steps - a.steps);
  if (n <= 0) return;
  state.counters["newton_per_step"] = static_cast<double>(b.iters - a.iters) / n;
  state.counters["lu_per_step"] = static_cast<double>(b.factors - a.factors) / n;
}

// A plucked-string riff in volts at the amplifier input: single notes and
// three-note chords, plucks of 0.1 to 1 V peak decaying over about a second,
// heard through a pickup-like resonant low-pass (4 kHz, Q 1.5), as a guitar
// cable delivers it.
std::vector<float> riff(double seconds) {
  const int n = static_cast<int>(seconds * FS);
  std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const double roots[] = {82.41, 110.0, 146.83, 98.0, 123.47, 82.41, 164.81, 110.0};
  const double step = 0.25;  // seconds between plucks
  int k = 0;
  for (double t0 = 0; t0 < seconds; t0 += step, ++k) {
    const bool chord = k % 4 == 3;
    const double level = 0.1 + 0.9 * (0.5 + 0.5 * std::sin(0.7 * k));
    const int voices = chord ? 3 : 1;
    for (int v = 0; v < voices; ++v) {
      const double f = roots[k % 8] * (v == 1 ? 1.4983 : v == 2 ? 2.0 : 1.0);
      // Karplus-Strong string: a softened noise burst in a delay line with a
      // damped two-point average.
      const int len = std::max(2, static_cast<int>(FS / f));
      std::vector<double> line(static_cast<std::size_t>(len));
      double lp = 0;
      for (double& s : line) s = lp = 0.5 * lp + 0.5 * u(rng);
      const int start = static_cast<int>(t0 * FS) + v * 240;  // strum
      const int dur = std::min(n - start, static_cast<int>(1.5 * FS));
      std::size_t p = 0;
      for (int i = 0; i < dur; ++i) {
        const std::size_t q = (p + 1) % line.size();
        const double s = line[p];
        line[p] = 0.4985 * (s + line[q]);
        p = q;
        sum[static_cast<std::size_t>(start + i)] += level / voices * s;
      }
    }
  }
  // Pickup and cable: second-order low-pass by the bilinear transform.
  const double w = std::tan(std::numbers::pi * 4000 / FS), q = 1.5;
  const double a0 = 1 + w / q + w * w;
  const double b0 = w * w / a0, a1 = 2 * (w * w - 1) / a0, a2 = (1 - w / q + w * w) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, top = 0;
  for (double& x : sum) {
    const double y = b0 * (x + 2 * x1 + x2) - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    x = y;
    top = std::max(top, std::fabs(y));
  }
  std::vector<float> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(sum[static_cast<std::size_t>(i)] / top);
  return out;
}

// Args: factor, seconds, reference solve (1) or fast solve (0).
void BM_Process(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const double seconds = static_cast<double>(state.range(1));
  const std::vector<float> in = riff(seconds);
  const zrv::Amp& proto = settled(factor, state.range(2) != 0);
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zrv::Amp a = proto;
    a.inputGain = 1.0;  // the riff is in volts already
    std::vector<float> buf = in;
    const Work w0 = Work::of(a);
    state.ResumeTiming();
    const double c0 = threadCpu();
    for (std::size_t i = 0; i < buf.size(); i += 256)
      a.process(buf.data() + i, static_cast<int>(std::min<std::size_t>(256, buf.size() - i)));
    cpu += threadCpu() - c0;
    audio += seconds;
    benchmark::DoNotOptimize(buf.data());
    countWork(state, w0, Work::of(a));
  }
  state.counters["cpu_s_per_audio_s"] = cpu / audio;
}

// The distribution of the cost of 64-frame blocks at 2x on the riff, as a
// share of the block's own duration: what decides whether a live host ever
// misses a deadline. Args: reference solve (1) or fast solve (0).
void BM_BlockTimes(benchmark::State& state) {
  constexpr int kBlock = 64;
  const std::vector<float> in = riff(10);
  const zrv::Amp& proto = settled(2, state.range(0) != 0);
  std::vector<double> t;
  for (auto _ : state) {
    zrv::Amp a = proto;
    a.inputGain = 1.0;
    std::vector<float> buf = in;
    t.clear();
    for (std::size_t i = 0; i + kBlock <= buf.size(); i += kBlock) {
      const double c0 = threadCpu();
      a.process(buf.data() + i, kBlock);
      t.push_back(threadCpu() - c0);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  std::sort(t.begin(), t.end());
  const double block = kBlock / FS;
  auto q = [&](double p) { return t[std::min(t.size() - 1, static_cast<std::size_t>(p * static_cast<double>(t.size())))] / block; };
  state.counters["median"] = q(0.5);
  state.counters["p99"] = q(0.99);
  state.counters["p99_9"] = q(0.999);
  state.counters["max"] = t.back() / block;
}

// The worst case found from outside: white noise of +-0.5 (+-1 after the
// automatic input reference), left and right different, into the normal
// channel with Crunch, Preamp Normal 9.65 and Master Normal 7.6, at 2x: two
// engines, as a stereo track runs them; 64-frame blocks of both as shares of
// the block's duration, 5 s of it. Arg: the power section's rate (0
// standard, -1 the whole circuit at once, 1 the host rate).
void BM_WorstCaseNoise(benchmark::State& state) {
  constexpr int kBlock = 64;
  std::vector<float> in[2];
  std::uint32_t seed = 1;
  for (auto& ch : in) {
    ch.resize(static_cast<std::size_t>(5 * FS));
    for (float& v : ch) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    }
  }
  zrv::Setting s;
  s.overdrive = 0;
  s.crunch = 1;
  s.preampNormal = 0.965;
  s.masterNormal = 0.76;
  zrv::Amp proto;
  proto.powerRate = static_cast<int>(state.range(0));
  proto.init(FS, 2, zrv::Parts{}, s, nullptr);
  std::vector<double> t;
  for (auto _ : state) {
    zrv::Amp a[2] = {proto, proto};
    std::vector<float> buf[2] = {in[0], in[1]};
    t.clear();
    for (std::size_t i = 0; i + kBlock <= buf[0].size(); i += kBlock) {
      const double c0 = threadCpu();
      for (int c = 0; c < 2; ++c) a[c].process(buf[c].data() + i, kBlock);
      t.push_back(threadCpu() - c0);
    }
    benchmark::DoNotOptimize(buf[0].data());
    benchmark::DoNotOptimize(buf[1].data());
  }
  std::sort(t.begin(), t.end());
  const double block = kBlock / FS;
  auto q = [&](double p) { return t[std::min(t.size() - 1, static_cast<std::size_t>(p * static_cast<double>(t.size())))] / block; };
  state.counters["median"] = q(0.5);
  state.counters["p99"] = q(0.99);
  state.counters["p99_9"] = q(0.999);
  state.counters["max"] = t.back() / block;
}

// The same riff while two knobs sweep end to end: every control block then
// recompiles the active cores.
void BM_ProcessKnobSweep(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const double seconds = 2;
  const std::vector<float> in = riff(seconds);
  const zrv::Amp& proto = settled(factor);
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    zrv::Amp a = proto;
    a.inputGain = 1.0;
    std::vector<float> buf = in;
    const double c0 = threadCpu();
    for (std::size_t i = 0; i < buf.size(); i += 256) {
      const double x = static_cast<double>(i) / static_cast<double>(buf.size());
      a.target.bass = x;
      a.target.treble = 1 - x;
      a.process(buf.data() + i, static_cast<int>(std::min<std::size_t>(256, buf.size() - i)));
    }
    cpu += threadCpu() - c0;
    audio += seconds;
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["cpu_s_per_audio_s"] = cpu / audio;
}

// Building and settling an engine: what the first activation at a new rate
// costs. Args: factor, reference solve (1) or fast solve (0).
void BM_Init(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  for (auto _ : state) {
    zrv::Amp a;
    a.referenceSolve = state.range(1) != 0;
    a.init(FS, factor, zrv::Parts{}, zrv::Setting{}, nullptr);
    benchmark::DoNotOptimize(a.ready);
  }
}

void BM_Copy(benchmark::State& state) {
  const zrv::Amp& proto = settled(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zrv::Amp a = proto;
    benchmark::DoNotOptimize(&a);
  }
}

// Strongest component of the output that is not a harmonic of 5 kHz, in dB
// below the fundamental. Every harmonic of 5 kHz that folds back lands on a
// whole kilohertz, and the settled output repeats every 48 samples, so a
// rectangular DFT over a multiple of 48 samples separates them exactly.
void BM_Alias(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const double f0 = 5000;
  const int settle = static_cast<int>(0.3 * FS), len = 9600;
  double worst = 0, at = 0;
  const zrv::Amp& proto = settled(factor);
  for (auto _ : state) {
    zrv::Amp a = proto;
    a.inputGain = 1.0;
    std::vector<float> buf(static_cast<std::size_t>(settle + len));
    for (std::size_t i = 0; i < buf.size(); ++i)
      buf[i] = static_cast<float>(std::sin(2 * std::numbers::pi * f0 * static_cast<double>(i) / FS));
    for (std::size_t i = 0; i < buf.size(); i += 256)
      a.process(buf.data() + i, static_cast<int>(std::min<std::size_t>(256, buf.size() - i)));
    auto bin = [&](double f) {
      std::complex<double> s = 0;
      for (int i = 0; i < len; ++i)
        s += static_cast<double>(buf[static_cast<std::size_t>(settle + i)]) *
             std::polar(1.0, -2 * std::numbers::pi * f * i / FS);
      return std::abs(s);
    };
    const double fund = bin(f0);
    worst = 0;
    for (int k = 1; k <= 24; ++k) {
      if (k % 5 == 0) continue;  // 5, 10, 15, 20 kHz: fundamental and true harmonics
      const double m = bin(1000.0 * k);
      if (m > worst) {
        worst = m;
        at = 1000.0 * k;
      }
    }
    state.counters["alias_dB"] = 20 * std::log10(worst / fund);
    state.counters["alias_at_Hz"] = at;
  }
}

}  // namespace

BENCHMARK(BM_Process)->ArgsProduct({{1, 2, 4, 8, 16}, {10}, {1, 0}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BlockTimes)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WorstCaseNoise)->Arg(0)->Arg(-1)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProcessKnobSweep)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Init)->ArgsProduct({{1, 2, 4, 8, 16}, {1, 0}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Copy)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Alias)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);
