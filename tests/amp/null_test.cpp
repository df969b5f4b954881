// The fast solve against the reference solve: the same engine built and run
// both ways on the bundled guitar clip, at the default level and driven hot.
// Asked for the reference solve's own tolerance the fast solve must find the
// same solution, to a whisper far below the output: two independent solvers
// agreeing is the regression test of the solution itself. At the tolerance
// it ships with (its budget is what the rate leaves the ear, judged by the
// speed gate against the 16x render) it stays well clear of audible. Both
// settle to the same operating point and small-signal response.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zrv/amp.h"
#include "../common/sound_file.h"

namespace {

constexpr double FS = 48000;

std::vector<float> clip(double seconds) {
  return testhost::readFirstChannel(ZRV_CLIP_PATH, 0, static_cast<std::size_t>(seconds * FS));
}

struct Rendered {
  std::vector<float> out;
  double itersPerStep = 0;
  double factorsPerStep = 0;
  double evalsPerStep = 0;
  double fallbackShare = 0;  // steps the fast solve left to the reference solve
  zrv::Amp amp;
};

std::uint64_t steps(const zrv::Amp& a, std::uint64_t dk::Runner::*field) {
  return a.main.runner.*field + (a.split ? a.power.runner.*field : 0);
}

// A case of the table: the level, and the tone controls (bass down and
// treble up drive the output tubes hardest into their knees).
struct Case {
  int factor;
  bool hot;
  double bass = 0.5, treble = 0.5;
  zrv::Inside inside{};
};

// The fast solve held to the reference solve's tolerance.
void tight(zrv::Amp& a) {
  for (zrv::Core* c : {&a.main, &a.power}) {
    c->runner.jointTol = c->runner.tol;
    c->runner.tolLinear = 1e-2;
    c->runner.tolLinearFresh = 3e-2;
  }
}

Rendered render(const Case& c, bool reference, const std::vector<float>& in, bool tightFast = false) {
  Rendered r;
  const int factor = c.factor;
  const bool hot = c.hot;
  zrv::Setting s;
  if (hot) s.preampOverdrive = 0.9;
  s.bass = c.bass;
  s.treble = c.treble;
  s.inside = c.inside;
  r.amp.referenceSolve = reference;
  r.amp.quickSettle = false;  // both start from the same kind of settling
  r.amp.init(FS, factor, zrv::Parts{}, s, nullptr);
  r.amp.inputGain = hot ? 1.0 : 0.1;
  if (tightFast) tight(r.amp);
  const std::uint64_t s0 = steps(r.amp, &dk::Runner::nSteps), i0 = steps(r.amp, &dk::Runner::nIters),
                      f0 = steps(r.amp, &dk::Runner::nFactor), e0 = steps(r.amp, &dk::Runner::nEvals),
                      b0 = steps(r.amp, &dk::Runner::nFallbacks);
  r.out = in;
  for (std::size_t i = 0; i < r.out.size(); i += 64)
    r.amp.process(r.out.data() + i, static_cast<int>(std::min<std::size_t>(64, r.out.size() - i)));
  r.itersPerStep = static_cast<double>(steps(r.amp, &dk::Runner::nIters) - i0) /
                   static_cast<double>(steps(r.amp, &dk::Runner::nSteps) - s0);
  r.factorsPerStep = static_cast<double>(steps(r.amp, &dk::Runner::nFactor) - f0) /
                     static_cast<double>(steps(r.amp, &dk::Runner::nSteps) - s0);
  r.evalsPerStep = static_cast<double>(steps(r.amp, &dk::Runner::nEvals) - e0) /
                   static_cast<double>(steps(r.amp, &dk::Runner::nSteps) - s0);
  r.fallbackShare = static_cast<double>(steps(r.amp, &dk::Runner::nFallbacks) - b0) /
                    static_cast<double>(steps(r.amp, &dk::Runner::nSteps) - s0);
  return r;
}

// ZRV_NULL_QUICK=1 keeps the live default (2x) on the first 1.5 s: under an
// emulator the whole table takes most of half an hour.
bool quick() {
  const char* q = std::getenv("ZRV_NULL_QUICK");
  return q && *q && std::string(q) != "0";
}

TEST(NullTest, FastSolveMatchesTheReferenceOnTheClip) {
  const std::vector<float> in = clip(quick() ? 1.5 : 3.0);
  ASSERT_GT(in.size(), 48000u);
  std::vector<Case> cases = {{2, false}, {2, true}};
  if (!quick()) {
    cases = {{1, false}, {1, true}, {2, false}, {2, true}, {4, false}, {4, true}};
    // Where the output tubes' knees used to make the fast solve alternate
    // (about 9 % of the steps at 1x, 4 % at 2x and 3 % of the 4x power
    // amplifier's went to the reference solve).
    for (int factor : {1, 2, 4}) cases.push_back({factor, true, 0.0, 1.0});
  }
  for (const Case& c : cases) {
    char name[64];
    std::snprintf(name, sizeof name, "%dx %s%s", c.factor, c.hot ? "hot" : "default",
                  c.bass != 0.5 || c.treble != 0.5 ? " bass 0 treble 10" : "");
    SCOPED_TRACE(name);
    const Rendered ref = render(c, true, in);
    for (const bool t : {true, false}) {
      const Rendered fast = render(c, false, in, t);
      double e = 0, y = 0;
      for (std::size_t i = 0; i < in.size(); ++i) {
        const double d = static_cast<double>(fast.out[i]) - ref.out[i];
        e += d * d;
        y += static_cast<double>(ref.out[i]) * ref.out[i];
      }
      const double dB = 10 * std::log10(e / y + 1e-300);
      std::printf("%-24s %-7s: difference %7.1f dB re output; iterations per step %.2f (reference %.2f), factorisations %.2f (%.2f), "
                  "evaluations %.2f, %.2f %% of the steps to the reference\n",
                  name, t ? "tight" : "shipped", dB, fast.itersPerStep, ref.itersPerStep, fast.factorsPerStep, ref.factorsPerStep,
                  fast.evalsPerStep, 100 * fast.fallbackShare);
      EXPECT_GT(y, 0);
      EXPECT_LT(dB, t ? -90 : -60) << (t ? "tight" : "shipped");
      EXPECT_LT(fast.fallbackShare, 0.02);
    }
  }
}

// Every other tube type (their own batch of laws, the preamp types' plates
// followed along their law near 0 V): hot at 2x, on 1 s of the clip, the
// same bounds as the stock amplifier's.
TEST(NullTest, EveryTubeTypeMatchesTheReference) {
  const std::vector<float> in = clip(1.0);
  std::vector<Case> cases;
  for (int t = 1; t < zrv::PREAMP_TUBE_COUNT; ++t) {
    Case c{2, true};
    c.inside.preampTube = static_cast<std::uint8_t>(t);
    cases.push_back(c);
  }
  for (int t = 1; t < zrv::POWER_TUBE_COUNT; ++t) {
    Case c{2, true};
    c.inside.powerTube = static_cast<std::uint8_t>(t);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const std::string name = c.inside.powerTube ? zrv::POWER_TUBE_NAMES[c.inside.powerTube]
                                                : zrv::PREAMP_TUBE_NAMES[c.inside.preampTube];
    SCOPED_TRACE(name);
    const Rendered ref = render(c, true, in);
    for (const bool t : {true, false}) {
      const Rendered fast = render(c, false, in, t);
      double e = 0, y = 0;
      for (std::size_t i = 0; i < in.size(); ++i) {
        const double d = static_cast<double>(fast.out[i]) - ref.out[i];
        e += d * d;
        y += static_cast<double>(ref.out[i]) * ref.out[i];
      }
      const double dB = 10 * std::log10(e / y + 1e-300);
      std::printf("%-9s 2x hot %-7s: difference %7.1f dB re output; iterations per step %.2f (reference %.2f), "
                  "%.2f %% of the steps to the reference\n",
                  name.c_str(), t ? "tight" : "shipped", dB, fast.itersPerStep, ref.itersPerStep, 100 * fast.fallbackShare);
      EXPECT_GT(y, 0);
      EXPECT_LT(dB, t ? -90 : -60) << (t ? "tight" : "shipped");
      EXPECT_LT(fast.fallbackShare, 0.02);
    }
  }
}

TEST(NullTest, SettledResponseIsTheReferences) {
  for (int factor : {1, 2}) {
    zrv::Amp ref, fast;
    ref.referenceSolve = true;
    ref.init(FS, factor, zrv::Parts{}, zrv::Setting{}, nullptr);
    fast.init(FS, factor, zrv::Parts{}, zrv::Setting{}, nullptr);
    for (double f : {40.0, 110.0, 440.0, 1000.0, 3000.0, 8000.0}) {
      const double a = std::abs(ref.main.response(f)), b = std::abs(fast.main.response(f));
      EXPECT_NEAR(20 * std::log10(b / a), 0.0, 0.01) << factor << "x at " << f << " Hz";
    }
  }
}

}  // namespace
