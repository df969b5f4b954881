// The worst input found for the solver's work: white noise at +-0.5 into the
// normal channel with Crunch and the normal preamp and master near full, at
// 2x. Its work per 64-frame block is counted (never timed): the fast solve's
// iterations are capped per sample, and its fallback stops short of the
// careful restart, so that no block can take many times a usual one's work.
// Before that bound a few samples a second went through the careful restart
// (up to 1,640 device evaluations in a block) and some of them failed, which
// muted the output for 0.1 s and restarted the engine. The output stays at
// the level the exact solve gives the same noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zrv/amp.h"

namespace {

constexpr double FS = 48000;
constexpr int kBlock = 64;

std::vector<float> noise(double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * FS));
  std::uint32_t seed = 1;
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
  }
  return x;
}

zrv::Setting crunch() {
  zrv::Setting s;
  s.overdrive = 0;
  s.crunch = 1;
  s.preampNormal = 0.965;
  s.masterNormal = 0.76;
  return s;
}

struct Work {
  std::uint64_t iters = 0, refEvals = 0, careful = 0;
  int fails = 0;
};

Work work(const zrv::Amp& a) {
  Work w;
  for (const zrv::Core* c : {&a.main, &a.power}) {
    w.iters += c->runner.nIters;
    w.refEvals += c->runner.nRefEvals;
    w.careful += c->runner.nCareful;
    w.fails += c->runner.fails;
  }
  return w;
}

double rms(const std::vector<float>& x, std::size_t from) {
  double s = 0;
  for (std::size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(x.size() - from));
}

}  // namespace

TEST(WorstCase, NoiseWorkPerBlockIsBoundedAndTheOutputKeepsItsLevel) {
  // 0.6 s holds two samples the careful restart failed on before the bound.
  const std::vector<float> in = noise(0.6);
  zrv::Amp amp;
  amp.init(FS, 2, zrv::Parts{}, crunch(), nullptr);
  std::vector<float> out = in;
  Work before = work(amp);
  std::uint64_t maxIters = 0, maxRefEvals = 0;
  for (std::size_t i = 0; i + kBlock <= out.size(); i += kBlock) {
    amp.process(out.data() + i, kBlock);
    const Work now = work(amp);
    // A sample without a solution restarts the engine from its settled
    // copies, whose counters are those of the settling.
    ASSERT_EQ(now.fails, before.fails) << "the solver failed in block " << i / kBlock;
    ASSERT_GE(now.iters, before.iters) << "the engine restarted in block " << i / kBlock;
    maxIters = std::max(maxIters, now.iters - before.iters);
    maxRefEvals = std::max(maxRefEvals, now.refEvals - before.refEvals);
    EXPECT_EQ(now.careful, before.careful) << "block " << i / kBlock;
    before = now;
  }
  // Two cores of 128 steps a block: a usual block takes about 1,130 Newton
  // iterations and no reference solve, the heaviest about 1,300 and one to
  // two fallbacks of up to 1,400 device evaluations (a held sample).
  EXPECT_LT(maxIters, 2u * 128u * 8u);
  EXPECT_LT(maxRefEvals, 2000u);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));

  zrv::Amp exact;
  exact.referenceSolve = true;
  exact.init(FS, 2, zrv::Parts{}, crunch(), nullptr);
  std::vector<float> ref = in;
  for (std::size_t i = 0; i + kBlock <= ref.size(); i += kBlock) exact.process(ref.data() + i, kBlock);
  const std::size_t settle = static_cast<std::size_t>(0.05 * FS);
  EXPECT_NEAR(20 * std::log10(rms(out, settle) / rms(ref, settle)), 0.0, 0.5);
}
