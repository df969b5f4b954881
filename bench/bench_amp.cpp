// The amplifier engine: processing cost per second of audio on a guitar-like
// riff, build-and-settle time, copy cost, and the aliasing of a loud 5 kHz
// sine at each oversampling factor (reported as counters, not judged).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ctime>
#include <map>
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

const zrv::Amp& settled(int factor) {
  static std::map<int, zrv::Amp> cache;
  auto it = cache.find(factor);
  if (it == cache.end()) {
    it = cache.emplace(factor, zrv::Amp{}).first;
    it->second.init(FS, factor, zrv::Parts{}, zrv::Setting{}, nullptr);
  }
  return it->second;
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

void BM_Process(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const double seconds = static_cast<double>(state.range(1));
  const std::vector<float> in = riff(seconds);
  const zrv::Amp& proto = settled(factor);
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zrv::Amp a = proto;
    a.inputGain = 1.0;  // the riff is in volts already
    std::vector<float> buf = in;
    state.ResumeTiming();
    const double c0 = threadCpu();
    for (std::size_t i = 0; i < buf.size(); i += 256)
      a.process(buf.data() + i, static_cast<int>(std::min<std::size_t>(256, buf.size() - i)));
    cpu += threadCpu() - c0;
    audio += seconds;
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["cpu_s_per_audio_s"] = cpu / audio;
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

void BM_Init(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  for (auto _ : state) {
    zrv::Amp a;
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

BENCHMARK(BM_Process)->ArgsProduct({{1, 2, 4, 8, 16}, {10}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProcessKnobSweep)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Init)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Copy)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Alias)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);
