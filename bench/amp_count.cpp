// Runs the engine alone on a stretch of the bundled clip, for counting
// instructions from outside (callgrind on x86-64, an emulator's trace on
// aarch64): two runs that differ only in the number of frames processed
// differ in the instructions of those frames alone, whatever building and
// settling the engine took. `isa 0` runs the baseline build of the kernels
// (on x86-64 the one without AVX2: 128-bit vectors, as NEON has).
//
//   amp_count CLIP FACTOR FRAMES [hot] [isa N] [bass X] [treble X] [power N] [noise]
//                   [jtol V] [lin V] [accept V] [jmax N] [preamp T] [v1 T] [tubes T] [rectifier]
//                   [blocks] [careful] [fx]
//
// bass and treble set the tone controls (0 to 1), which move the solve's work;
// power N runs the power section at N times the host rate; noise replaces
// the clip by the worst case found: white noise of +-0.5 into the normal
// channel with Crunch, Preamp Normal 9.65 and Master Normal 7.6; jtol and
// preamp, v1 and tubes fit the preamp tubes, V1 alone and the power tubes of
// type T (zrv/inside.h's numbering); jtol and
// lin set the fast solve's tolerance and its linear finish (volts), accept
// and jmax the residual it may end on after jmax iterations.
// rectifier runs the supply on the tube rectifier. blocks prints the
// solver's work in each 64-frame block (Newton iterations, evaluations and
// factorisations of the fast solve, its fallbacks and the reference solve's
// device evaluations), and under callgrind dumps the counts after each
// block (callgrind --combine-dumps=yes: each part's totals are one block's
// instructions). careful gives the halves' fallback its careful restart
// back (dk::Runner::boundedFallback off), the engine before the bound.
// fx splits the preamplifier at the effects loop (Amp::fxSplit).
// The frames start 2 s into the clip; they run in 64-frame blocks with
// flush-to-zero on, as the audio thread runs them. Plain C++ (no benchmark
// library), so that it builds wherever the engine does.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define AMP_COUNT_DUMP() CALLGRIND_DUMP_STATS
#else
#define AMP_COUNT_DUMP() ((void)0)
#endif

#include "dk/mat.h"
#include "zrv/amp.h"

namespace {

void flushToZero() {
#if defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() | 0x8040);
#elif defined(__aarch64__)
  unsigned long fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (1ul << 24)));
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: amp_count CLIP FACTOR FRAMES [hot] [isa N] [bass X] [treble X] [power N] [noise]\n");
    return 2;
  }
  const int factor = std::atoi(argv[2]);
  const long frames = std::atol(argv[3]);
  bool hot = false, noise = false, fx = false, blocks = false, careful = false;
  int powerRate = 0;
  double jtol = -1, lin = -1, accept = -1;
  int jmax = 0;
  zrv::Setting s;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "hot") == 0) hot = true;
    if (std::strcmp(argv[i], "isa") == 0 && i + 1 < argc) dk::forceKernelIsa(std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "bass") == 0 && i + 1 < argc) s.bass = std::atof(argv[++i]);
    if (std::strcmp(argv[i], "treble") == 0 && i + 1 < argc) s.treble = std::atof(argv[++i]);
    if (std::strcmp(argv[i], "power") == 0 && i + 1 < argc) powerRate = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "noise") == 0) noise = true;
    if (std::strcmp(argv[i], "fx") == 0) fx = true;
    if (std::strcmp(argv[i], "blocks") == 0) blocks = true;
    if (std::strcmp(argv[i], "careful") == 0) careful = true;
    if (std::strcmp(argv[i], "rectifier") == 0) s.inside.rectifier = zrv::RECT_TUBE;
    if (std::strcmp(argv[i], "jtol") == 0 && i + 1 < argc) jtol = std::atof(argv[++i]);
    if (std::strcmp(argv[i], "lin") == 0 && i + 1 < argc) lin = std::atof(argv[++i]);
    if (std::strcmp(argv[i], "accept") == 0 && i + 1 < argc) accept = std::atof(argv[++i]);
    if (std::strcmp(argv[i], "jmax") == 0 && i + 1 < argc) jmax = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "preamp") == 0 && i + 1 < argc) s.inside.preampTube = static_cast<std::uint8_t>(std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "v1") == 0 && i + 1 < argc) s.inside.v1Tube = static_cast<std::int8_t>(std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "tubes") == 0 && i + 1 < argc) s.inside.powerTube = static_cast<std::uint8_t>(std::atoi(argv[++i]));
  }
  constexpr double FS = 48000;
  constexpr long kStart = 2 * 48000;

  SF_INFO info{};
  SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
  if (!f || info.samplerate != FS || info.frames < kStart + frames) {
    std::fprintf(stderr, "amp_count: %s is no 48 kHz clip of %ld frames\n", argv[1], kStart + frames);
    return 2;
  }
  std::vector<float> all(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  sf_readf_float(f, all.data(), info.frames);
  sf_close(f);
  std::vector<float> x(static_cast<std::size_t>(frames));
  for (long i = 0; i < frames; ++i) x[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>((kStart + i) * info.channels)];

  if (noise) {
    std::uint32_t seed = 1;
    for (float& v : x) {
      seed = seed * 1664525u + 1013904223u;
      // +-0.5 as played, +-1 after the automatic input reference.
      v = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    }
    s.overdrive = 0;
    s.crunch = 1;
    s.preampNormal = 0.965;
    s.masterNormal = 0.76;
  }

  flushToZero();
  zrv::Amp amp;
  amp.powerRate = powerRate;
  amp.fxSplit = fx;
  if (hot) s.preampOverdrive = 0.9;
  amp.init(FS, factor, zrv::Parts{}, s, nullptr);
  amp.inputGain = hot ? 1.0 : 0.1;
  // The saved copies too: an overload restarts the cores from them.
  for (zrv::Core* c : {&amp.main, &amp.power, &amp.tap, &amp.back, &amp.mainSaved, &amp.powerSaved,
                       &amp.tapSaved, &amp.backSaved}) {
    if (jtol >= 0) c->runner.jointTol = jtol;
    if (lin >= 0) c->runner.tolLinear = c->runner.tolLinearFresh = lin;
    if (accept >= 0) c->runner.jointAccept = accept;
    if (jmax > 0) c->runner.jointMaxIter = jmax;
    if (careful) c->runner.boundedFallback = false;
  }
  // blocks: the solver's work in each block, one line a block, and under
  // callgrind a dump of the counts after each block (its totals are the
  // block's instructions).
  auto work = [&](std::uint64_t out[5]) {
    for (int k = 0; k < 5; ++k) out[k] = 0;
    for (const zrv::Core* c : {&amp.main, &amp.power}) {
      const dk::Runner& r = c->runner;
      out[0] += r.nIters, out[1] += r.nEvals, out[2] += r.nFactor, out[3] += r.nFallbacks, out[4] += r.nRefEvals;
    }
  };
  std::uint64_t w0[5], w1[5];
  work(w0);
  AMP_COUNT_DUMP();
  for (long i = 0; i < frames; i += 64) {
    amp.process(x.data() + i, static_cast<int>(frames - i < 64 ? frames - i : 64));
    if (!blocks) continue;
    AMP_COUNT_DUMP();
    work(w1);
    std::printf("block %ld iters %llu evals %llu factors %llu fallbacks %llu refevals %llu\n", i / 64,
                static_cast<unsigned long long>(w1[0] - w0[0]), static_cast<unsigned long long>(w1[1] - w0[1]),
                static_cast<unsigned long long>(w1[2] - w0[2]), static_cast<unsigned long long>(w1[3] - w0[3]),
                static_cast<unsigned long long>(w1[4] - w0[4]));
    for (int k = 0; k < 5; ++k) w0[k] = w1[k];
  }
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  std::printf("frames %ld, factor %d%s, output power %.6g\n", frames, factor, hot ? " hot" : "",
              frames > 0 ? sum / static_cast<double>(frames) : 0.0);
  // The solver's work per step of each core that ran, settling included
  // (it is the same in both runs of a pair).
  const struct { const char* name; const zrv::Core* core; } cores[] = {{"main", &amp.main}, {"power", &amp.power}, {"tap", &amp.tap}, {"back", &amp.back}};
  for (const auto& c : cores) {
    const dk::Runner& r = c.core->runner;
    if (r.nSteps == 0) continue;
    const double n = static_cast<double>(r.nSteps);
    std::printf("%s: %llu steps, per step %.3f iterations, %.3f evaluations, %.3f factorisations; "
                "%llu left to the reference solve (%llu careful of up to %d iterations, %llu held, %llu failed), %llu ended above tolerance\n",
                c.name, static_cast<unsigned long long>(r.nSteps), static_cast<double>(r.nIters) / n,
                static_cast<double>(r.nEvals) / n, static_cast<double>(r.nFactor) / n,
                static_cast<unsigned long long>(r.nFallbacks), static_cast<unsigned long long>(r.nCareful), r.carefulItersMax, static_cast<unsigned long long>(r.nHeld),
                static_cast<unsigned long long>(r.fails), static_cast<unsigned long long>(r.nAccepted));
  }
  return 0;
}
