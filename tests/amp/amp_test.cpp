#include "zrv/amp.h"

#include "alloc_counter.h"
#include "dk/mat.h"
#include "zrv/readouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <utility>
#include <vector>


namespace {

using zrv::Amp;
using zrv::Core;

constexpr double FS = 48000;

// Settled default engines, built once per factor (and power-section rate:
// -1 the whole circuit at once) for the whole run; tests work on copies
// (copying a settled engine is exactly what the plug-in does).
const Amp& settled(int factor, int powerRate = 0) {
  static std::map<std::pair<int, int>, Amp> cache;
  auto it = cache.find({factor, powerRate});
  if (it == cache.end()) {
    it = cache.emplace(std::make_pair(factor, powerRate), Amp{}).first;
    it->second.powerRate = powerRate;
    it->second.init(FS, factor, zrv::Parts{}, zrv::Setting{}, nullptr);
  }
  return it->second;
}

std::vector<float> sine(int n, double freq, double amp, int start = 0) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] =
        static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * (i + start) / FS));
  return v;
}

std::vector<float> run(Amp& a, std::vector<float> buf, int block = 256) {
  for (std::size_t i = 0; i < buf.size(); i += static_cast<std::size_t>(block)) {
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), buf.size() - i));
    a.process(buf.data() + i, n);
  }
  return buf;
}

double peak(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  double m = 0;
  for (std::size_t i = from; i < std::min(to, v.size()); ++i) m = std::max(m, std::fabs(static_cast<double>(v[i])));
  return m;
}

// Complex amplitude of the freq component over [from, from + n).
std::complex<double> component(const std::vector<float>& v, double freq, std::size_t from, std::size_t n) {
  std::complex<double> s = 0;
  for (std::size_t i = from; i < from + n; ++i)
    s += static_cast<double>(v[i]) * std::polar(1.0, -2 * std::numbers::pi * freq * static_cast<double>(i) / FS);
  return s * (2.0 / static_cast<double>(n));
}

// ------------------------------------------------------------------- tests

TEST(Amp, SilentFromTheFirstSampleAtEveryFactor) {
  for (int f : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(f);
    Amp a = settled(f);
    ASSERT_TRUE(a.ready);
    EXPECT_EQ(a.split, f <= 4);
    const std::vector<float> out = run(a, std::vector<float>(2400, 0.0f));
    // 1e-4 is 10 mV at the speaker: far below anything audible from a
    // 100 W amplifier; an unsettled coupling capacitor gives volts.
    EXPECT_LT(peak(out), 1e-4);
    for (double d : a.dcBias) EXPECT_LT(d, 0.0);  // every metered grid sits below its cathode
  }
}

TEST(Amp, FilterLengthsAndSplitRates) {
  struct Case {
    int factor, upLen, downLen, midLen, powerFactor;
  };
  for (const Case& c : {Case{1, 0, 0, 1, 1}, Case{2, 63, 127, 13, 2}, Case{4, 127, 127, 25, 2}}) {
    SCOPED_TRACE(c.factor);
    const Amp& a = settled(c.factor);
    EXPECT_EQ(a.upLen, c.upLen);
    EXPECT_EQ(a.downLen, c.downLen);
    EXPECT_EQ(a.midLen, c.midLen);
    EXPECT_EQ(a.powerFactor, c.powerFactor);
    EXPECT_EQ(a.main.fs, c.factor * FS);
    if (a.split) {
      EXPECT_EQ(a.power.fs, c.powerFactor * FS);
      EXPECT_EQ(a.main.mode, 1);
      EXPECT_EQ(a.power.mode, 2);
    }
  }
}

TEST(Amp, SplitYieldsOnePowerSamplePerPreampPair) {
  Amp a = settled(4);
  // Each host sample calls runSplit factor times and must see exactly
  // powerFactor power-section samples, the decimation taking one of them.
  for (int host = 0; host < 50; ++host) {
    int produced = 0;
    for (int j = 0; j < a.factor; ++j) {
      double y;
      if (a.runSplit(0.0, y)) ++produced;
    }
    ASSERT_EQ(produced, a.powerFactor) << host;
    ASSERT_EQ(a.midCount, 0);
  }
}

TEST(Amp, SmallSignalGainAndLatencyAcrossFactors) {
  // 0.1 mV at the input: the circuit is linear there at the default setting.
  const int n = 7200;
  const std::vector<float> in = sine(n, 1000, 0.001);
  std::complex<double> ref;
  // Factors with the standard plan (power section rate 0), the whole circuit
  // at once at 1x and 2x (-1), and the power section at the host rate (1).
  struct Form {
    int f, powerRate;
  };
  for (const Form& form : {Form{1, 0}, Form{2, 0}, Form{4, 0}, Form{8, 0}, Form{16, 0}, Form{1, -1}, Form{2, -1}, Form{2, 1}, Form{4, 1}}) {
    const int f = form.f;
    SCOPED_TRACE(testing::Message() << f << "x, power section rate " << form.powerRate);
    Amp a;
    if (form.powerRate == 0) {
      a = settled(f);
    } else {
      a.powerRate = form.powerRate;
      a.init(FS, f, zrv::Parts{}, zrv::Setting{}, nullptr);
    }
    const std::vector<float> out = run(a, in);
    const std::complex<double> h = component(out, 1000, n - 2400, 2400) / 0.001;
    if (f == 1 && form.powerRate == 0) {
      ref = h;
      EXPECT_GT(std::abs(h), 1.0);
      continue;
    }
    EXPECT_NEAR(20 * std::log10(std::abs(h) / std::abs(ref)), 0.0, 0.5);
    // The resampling filters add 51 f - 2 simulation samples and the
    // decimation is taken f - 2 samples into the host sample: 50 host samples.
    // Without oversampling the engine has no delay (the plug-in adds it).
    const double want = f == 1 ? 0.0 : -2 * std::numbers::pi * 1000 * 50 / FS;
    const double got = std::arg(h / ref);
    EXPECT_NEAR(std::remainder(got - want, 2 * std::numbers::pi), 0.0, 0.02);  // ~0.15 sample
  }
}

TEST(Amp, KnobApproachesGeometricallyThenSnaps) {
  Amp a = settled(1);
  a.target.bass = 0.0;  // a step of 0.5
  const double r = std::exp(-64.0 / (0.015 * FS));
  std::vector<float> buf(64, 0.0f);
  int snapBlock = -1;
  for (int block = 1; block <= 120 && snapBlock < 0; ++block) {
    a.process(buf.data(), 64);
    const double d = a.main.setting.bass - a.target.bass;
    if (d == 0) {
      snapBlock = block;
      break;
    }
    ASSERT_NEAR(d, 0.5 * std::pow(r, block), 1e-12) << block;
    EXPECT_EQ(a.tap.setting.bass, 0.5);  // the tap is idle and left alone
  }
  // The first block at which the remaining distance is <= 1e-4 snaps.
  int want = 1;
  while (0.5 * std::pow(r, want - 1) > 1e-4) ++want;
  EXPECT_EQ(snapBlock, want);
  EXPECT_NEAR(snapBlock * 64 / FS, 0.13, 0.01);
  // Other knobs and the flags were not touched.
  EXPECT_EQ(a.main.setting.treble, 0.5);
  EXPECT_EQ(a.main.setting.overdrive, 1);
}

TEST(Amp, KnobMovesBothCoresWhileCrossfading) {
  Amp a = settled(4);
  a.tapOn = true;
  a.target.treble = 0.9;
  std::vector<float> buf(128, 0.0f);
  a.process(buf.data(), 128);  // two control blocks, tapMix in (0, 1)
  ASSERT_GT(a.tapMix, 0.0);
  ASSERT_LT(a.tapMix, 1.0);
  EXPECT_GT(a.main.setting.treble, 0.5);
  EXPECT_EQ(a.power.setting.treble, a.main.setting.treble);
  EXPECT_EQ(a.tap.setting.treble, a.main.setting.treble);
}

TEST(Amp, SwitchThroughActiveCoreKeepsAudioContinuous) {
  // The plug-in applies switches straight to the active core; the circuit
  // keeps its state, so there is no restart transient.
  for (int f : {1, 4}) {
    SCOPED_TRACE(f);
    Amp a = settled(f);
    const std::vector<float> in = sine(4800, 220, 0.02);
    std::vector<float> out = run(a, std::vector<float>(in.begin(), in.begin() + 2400));
    const double before = peak(out, 1200);
    zrv::Setting s = a.main.setting;
    s.overdrive = 0;
    a.main.apply(s);
    if (a.split) a.power.apply(s);
    out = run(a, std::vector<float>(in.begin() + 2400, in.end()));
    EXPECT_EQ(a.main.setting.overdrive, 0);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(peak(out), 2 * before);
    EXPECT_EQ(a.holdoff, 0);  // no overload reset happened
  }
}

// Which signal is heard: with the mixes at their ends, the output is the
// chosen core output scaled, computed here from a parallel copy of the core.
TEST(Amp, PathSelectionAtFactorOne) {
  struct Case {
    bool tapOn, fxTap;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(c.tapOn * 2 + c.fxTap);
    Amp a = settled(1, -1);  // the whole circuit at once
    a.tapOn = c.tapOn;
    a.fxTap = c.fxTap;
    a.settle(nullptr);
    const std::vector<float> in = sine(300, 440, 0.05);
    run(a, std::vector<float>(in.begin(), in.begin() + 200));
    Core shadow = c.tapOn ? a.tap : a.main;
    std::vector<float> tail(in.begin() + 200, in.end());
    const std::vector<float> out = run(a, tail);
    for (std::size_t i = 0; i < tail.size(); ++i) {
      const double v = tail[i] * a.inputGain;
      double y[4];
      double want;
      if (c.tapOn) {
        const double u[3] = {v, a.tapB2, a.tapI};
        shadow.runner.step(u, y);
        want = c.fxTap ? 11.6549 * y[1] : 9.0799 * y[3];
      } else {
        const double u[3] = {v, shadow.parts[82] - 0.62, shadow.parts[94]};
        shadow.runner.step(u, y);
        want = y[0];
      }
      ASSERT_EQ(out[i], static_cast<float>(want / 100)) << i;
    }
  }
}

TEST(Amp, TapSwitchRestartsTheRightCoreAndFades) {
  // 1x: the whole circuit at once, its tap a core of its own; 4x: the halves.
  for (int f : {1, 4}) {
    SCOPED_TRACE(f);
    Amp a = f == 1 ? settled(1, -1) : settled(f);
    const int fadeLen = static_cast<int>(0.02 * FS);
    const double v = 0.0;
    std::vector<float> buf(1, 0.0f);

    // On: the tap restarts from its settled copy with main's setting.
    a.tapOn = true;
    const std::vector<double> mainX = a.main.runner.x;
    Core want = a.tapSaved;
    want.apply(a.main.setting);
    a.process(buf.data(), 1);
    EXPECT_NEAR(a.tapMix, 1.0 / fadeLen, 1e-15);
    if (f == 1) {
      const double u[3] = {v, a.tapB2, a.tapI};
      double y[4];
      want.runner.step(u, y);
      EXPECT_EQ(a.tap.runner.x, want.runner.x);
    }
    std::vector<float> fade(static_cast<std::size_t>(fadeLen), 0.0f);
    a.process(fade.data(), fadeLen);
    EXPECT_EQ(a.tapMix, 1.0);
    EXPECT_LT(peak(fade), 1e-4);

    // Tap alone: main (and power) stand still.
    const std::vector<double> mainHeld = a.main.runner.x;
    const std::vector<double> powerHeld = a.power.runner.x;
    run(a, std::vector<float>(500, 0.0f));
    EXPECT_EQ(a.main.runner.x, mainHeld);
    EXPECT_EQ(a.power.runner.x, powerHeld);
    EXPECT_NE(a.main.runner.x, mainX);  // it did run during the fade

    // Off: main restarts from its settled copy; split also restores the
    // coupling state.
    a.tapOn = false;
    Core wantMain = a.mainSaved;
    wantMain.apply(a.tap.setting);
    buf[0] = 0.0f;
    a.process(buf.data(), 1);
    EXPECT_NEAR(a.tapMix, 1.0 - 1.0 / fadeLen, 1e-12);
    if (f == 1) {
      const double u[3] = {v, wantMain.parts[82] - 0.62, wantMain.parts[94]};
      double y[3];
      wantMain.runner.step(u, y);
      EXPECT_EQ(a.main.runner.x, wantMain.runner.x);
    }
    a.process(fade.data(), fadeLen);
    EXPECT_EQ(a.tapMix, 0.0);
    EXPECT_LT(peak(fade), 1e-4);
    const std::vector<double> tapHeld = a.tap.runner.x;
    run(a, std::vector<float>(200, 0.0f));
    EXPECT_EQ(a.tap.runner.x, tapHeld);
  }
}

TEST(Amp, MixRamps) {
  Amp a = settled(1);
  const int fadeLen = static_cast<int>(0.02 * FS);
  std::vector<float> buf(static_cast<std::size_t>(fadeLen + 1), 0.0f);

  // fx jumps while the tap is silent, ramps while it is heard.
  a.fxTap = true;
  a.process(buf.data(), 1);
  EXPECT_EQ(a.fxMix, 1.0);
  a.tapOn = true;
  a.process(buf.data(), fadeLen + 1);
  ASSERT_EQ(a.tapMix, 1.0);
  a.fxTap = false;
  a.process(buf.data(), fadeLen / 2);
  EXPECT_NEAR(a.fxMix, 0.5, 1e-9);

  // The speaker crossfade is linear both ways.
  a.speakerOn = true;
  a.process(buf.data(), fadeLen / 4);
  EXPECT_NEAR(a.speakerMix, 0.25, 1e-9);
  a.speakerOn = false;
  a.process(buf.data(), fadeLen / 8);
  EXPECT_NEAR(a.speakerMix, 0.125, 1e-9);
}

TEST(Amp, SpeakerFilterRunsWarmAndMixes) {
  Amp dry = settled(1);
  Amp wet = dry;
  wet.speakerOn = true;
  wet.speakerMix = 1;
  spkv::Filter f = dry.speaker;
  const std::vector<float> in = sine(2000, 330, 0.05);
  const std::vector<float> a = run(dry, in);
  const std::vector<float> b = run(wet, in);
  // dry's filter ran along unheard; it must match a fresh copy fed dry's output.
  double err = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double g = f.process(a[i]);
    err = std::max(err, std::fabs(g - b[i]));
  }
  EXPECT_LT(err, 1e-6 * std::max(1.0, peak(b)));
  EXPECT_GT(peak(b), 0.0);
  for (int k = 0; k < 3; ++k) EXPECT_NE(dry.speaker.body.z[k], 0.0);
}

TEST(Amp, NonFiniteInputIsSilenceAndInputIsClamped) {
  for (int f : {1, 2}) {
    SCOPED_TRACE(f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> in = sine(600, 500, 0.1);
    std::vector<float> bad = in, zero = in;
    for (std::size_t i : {10u, 11u, 200u, 401u}) {
      bad[i] = i == 200 ? -inf : (i == 401 ? inf : nan);
      zero[i] = 0.0f;
    }
    Amp a = settled(f), b = a;
    EXPECT_EQ(run(a, bad), run(b, zero));

    // 1e6 and 200 both reach the clamp (x 0.1 V), so they sound the same.
    std::vector<float> big = in, edge = in;
    for (std::size_t i = 100; i < 110; ++i) {
      big[i] = i % 2 ? 1e6f : -1e6f;
      edge[i] = i % 2 ? 200.0f : -200.0f;
    }
    Amp c = settled(f), d = c;
    EXPECT_EQ(run(c, big), run(d, edge));
  }
}

TEST(Amp, OverloadSilencesRestartsAndRecovers) {
  for (int f : {1, 4}) {
    SCOPED_TRACE(f);
    Amp a = settled(f);
    const double peakBefore = a.peakOut;
    run(a, std::vector<float>(100, 0.0f));
    // Blow the circuit up: a huge charge on every capacitor of the last stage.
    Core& victim = a.split ? a.power : a.main;
    for (double& x : victim.runner.x) x *= 1e9;
    // The blow-up reaches the output through the decimation filter's delay.
    int reset = -1;
    std::vector<float> one(1);
    for (int i = 0; i < 200 && reset < 0; ++i) {
      one[0] = 0.0f;
      a.process(one.data(), 1);
      if (a.holdoff > 0) reset = i;
    }
    ASSERT_GE(reset, 0);
    EXPECT_EQ(one[0], 0.0f);
    // Restarted from the settled copies: clean again within 0.1 s.
    const std::vector<float> out = run(a, std::vector<float>(static_cast<std::size_t>(0.1 * FS), 0.0f), 64);
    EXPECT_LT(peak(out), 1e-4);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(a.peakOut, peakBefore);  // meters keep what they saw
  }
}

TEST(Amp, OverloadHoldoffLimitsResets) {
  Amp a = settled(1);
  for (double& x : a.main.runner.x) x *= 1e9;
  std::vector<float> one(1, 0.0f);
  a.process(one.data(), 1);
  ASSERT_EQ(one[0], 0.0f);
  const int hold = a.holdoff;
  EXPECT_EQ(hold, static_cast<int>(0.1 * FS) - 1);
  // A second blow-up inside the hold-off is silenced but not reset.
  for (double& x : a.main.runner.x) x *= 1e9;
  a.process(one.data(), 1);
  EXPECT_EQ(one[0], 0.0f);
  EXPECT_EQ(a.holdoff, hold - 1);
}

// The kernels' AVX2 build does the baseline's operations in the baseline's
// order: a hard-driven engine with a knob in flight gives the same bits on
// both. The FMA build rounds its multiply-adds once and stays within rounding
// of them; its AVX-512 products give its own bits. The live solve's stacked
// S and O product runs in single precision, so that rounding is a float's
// (6e-8 of the swing about its anchor) times the preamp's gain: 1e-4 of the
// peak (-80 dB; measured 2e-5 at 1x).
TEST(Amp, KernelBuildsAgree) {
  struct Restore {
    int isa = dk::kernelIsa();
    ~Restore() { dk::forceKernelIsa(isa); }
  } restore;
  if (dk::forceKernelIsa(1) != 1) GTEST_SKIP() << "this processor has no AVX2";
  for (int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    std::vector<float> out[4];
    for (int isa : {0, 1, 2, 3}) {
      if (dk::forceKernelIsa(isa) != isa) continue;
      Amp a = settled(factor);
      a.target.bass = 0.9;
      out[isa] = run(a, sine(4000, 196, 1.0));
    }
    EXPECT_EQ(out[0], out[1]);
    if (!out[3].empty()) {
      EXPECT_EQ(out[3], out[2]);
    }
    EXPECT_GT(peak(out[1]), 0.1);
    if (!out[2].empty()) {
      double worst = 0;
      for (std::size_t k = 0; k < out[1].size(); ++k) worst = std::max(worst, std::fabs(double(out[2][k]) - out[1][k]));
      EXPECT_LT(worst, 1e-4 * peak(out[1]));
    }
  }
}

TEST(Amp, CopyMidStreamContinuesBitIdentically) {
  struct Case {
    int factor;
    bool tapSwitch;
  };
  for (const Case& c : {Case{1, true}, Case{2, false}, Case{4, true}}) {
    SCOPED_TRACE(c.factor);
    Amp a = settled(c.factor);
    a.target.middle = 0.8;  // knob smoothing in flight
    a.speakerOn = true;
    const std::vector<float> in = sine(3000, 196, 0.3);
    run(a, std::vector<float>(in.begin(), in.begin() + 1000));
    if (c.tapSwitch) a.tapOn = true;  // and a crossfade
    run(a, std::vector<float>(in.begin() + 1000, in.begin() + 1300));
    Amp b = a;           // copy construction
    Amp d;
    d = a;               // copy assignment
    const std::vector<float> rest(in.begin() + 1300, in.end());
    const std::vector<float> oa = run(a, rest), ob = run(b, rest, 100), od = run(d, rest, 37);
    EXPECT_EQ(oa, ob);
    EXPECT_EQ(oa, od);
    EXPECT_EQ(a.peakOut, b.peakOut);
    EXPECT_EQ(a.sumSq, b.sumSq);
  }
}

TEST(Amp, ProcessDoesNotAllocate) {
  if (!testhost::AllocCounter::active()) GTEST_SKIP() << "allocation counting is off under sanitizers";
  struct Case {
    int factor;
    bool tapOn, speakerOn, fxTap;
  };
  for (const Case& c : {Case{1, false, true, false}, Case{1, true, false, true}, Case{2, false, true, false},
                        Case{4, false, true, false}, Case{4, true, true, false}}) {
    SCOPED_TRACE(c.factor);
    Amp a = settled(c.factor);
    a.tapOn = c.tapOn;
    a.speakerOn = c.speakerOn;
    a.fxTap = c.fxTap;
    // Steady state: the path fades are over before counting starts.
    run(a, sine(2048, 100, 0.2));
    std::vector<float> in = sine(2048, 110, 0.5), nan(64, std::numeric_limits<float>::quiet_NaN());
    testhost::AllocCounter count;
    a.process(in.data(), 2048);
    a.process(nan.data(), 64);
    count.stop();
    EXPECT_EQ(count.allocs(), 0u);
    EXPECT_EQ(count.frees(), 0u);
  }
}

TEST(Amp, KnobMovesPathSwitchesAndRestartsDoNotAllocate) {
  // The cores recompile in place for a knob turn, and restarting one from
  // its settled copy copies into storage of the same shape.
  if (!testhost::AllocCounter::active()) GTEST_SKIP() << "allocation counting is off under sanitizers";
  for (int f : {1, 4}) {
    SCOPED_TRACE(f);
    Amp a = settled(f);
    std::vector<float> in = sine(4096, 150, 0.3);
    a.process(in.data(), 64);
    a.target.bass = 0.9;
    a.target.treble = 0.1;
    a.target.presence = 0.8;
    testhost::AllocCounter count;
    a.process(in.data(), 1024);  // knobs moving
    a.tapOn = true;
    a.process(in.data(), 2048);  // tap restarted, crossfade, knobs still moving
    a.tapOn = false;
    a.process(in.data(), 2048);  // main restarted
    for (double& x : (a.split ? a.power : a.main).runner.x) x *= 1e9;
    a.process(in.data(), 512);   // overload restart
    count.stop();
    EXPECT_EQ(count.allocs(), 0u);
    EXPECT_EQ(count.frees(), 0u);
    EXPECT_GT(a.holdoff, 0);
    EXPECT_NE(a.main.setting.bass, 0.5);
  }
}

// An engine initialised in place, as the shell's worker builds one, with the
// power section at the host rate (whose output matrix is sparse there) or the
// preamplifier in two blocks at the effects loop, and another preamp tube
// type: it starts at rest, plays, turns its knobs, switches to the tap and
// back and recovers from an overload without touching the heap (restarts
// copy the saved cores into the running ones).
TEST(Amp, EnginesBuiltInPlaceRestartWithoutAllocating) {
  for (bool fx : {false, true})
    for (int f : {1, 2}) {
      SCOPED_TRACE(testing::Message() << f << (fx ? "x, effects-loop split" : "x"));
      zrv::Setting s;
      s.inside.preampTube = zrv::TUBE_12AT7;
      Amp a;
      a.fxSplit = fx;
      a.init(FS, f, zrv::Parts{}, s, nullptr);
      ASSERT_EQ(a.back.mode, fx ? 4 : 0);
      std::vector<float> quiet(4800, 0.0f);
      a.process(quiet.data(), 4800);
      for (float v : quiet) ASSERT_LT(std::fabs(v), 1e-6f);
      std::vector<float> in = sine(4096, 150, 0.3);
      const bool counting = testhost::AllocCounter::active();
      testhost::AllocCounter count;
      a.process(in.data(), 64);
      a.target.bass = 0.9;
      a.target.presence = 0.8;
      a.process(in.data(), 2048);  // knobs moving
      a.tapOn = true;
      a.process(in.data(), 2048);
      a.tapOn = false;
      a.process(in.data(), 2048);  // main restarted
      for (double& x : (fx ? a.back : a.power).runner.x) x *= 1e9;
      a.process(in.data(), 512);  // overload restart
      count.stop();
      if (counting) {
        EXPECT_EQ(count.allocs(), 0u);
        EXPECT_EQ(count.frees(), 0u);
      }
      EXPECT_GT(a.holdoff, 0);
      if (fx) {
        EXPECT_EQ(a.back.setting.bass, a.main.setting.bass);
      }
      std::vector<float> out = sine(4096, 110, 0.3);
      a.process(out.data(), 4096);
      float peak = 0;
      for (float x : out) {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::abs(x));
      }
      EXPECT_GT(peak, 1e-3f);
    }
}

// An engine with other tube types (their own batch of device laws) plays,
// turns its knobs and recovers from an overload without touching the heap.
TEST(Amp, OtherTubeTypesPlayWithoutAllocating) {
  if (!testhost::AllocCounter::active()) GTEST_SKIP() << "allocation counting is off under sanitizers";
  zrv::Setting s;
  s.inside.preampTube = zrv::TUBE_12AT7;
  s.inside.v1Tube = zrv::TUBE_12AY7;
  s.inside.powerTube = zrv::TUBE_EL34;
  Amp a;
  a.init(FS, 2, zrv::Parts{}, s, nullptr);
  std::vector<float> in = sine(4096, 150, 0.3);
  testhost::AllocCounter count;  // from the first call after init
  a.process(in.data(), 64);
  a.target.bass = 0.9;
  a.target.presence = 0.8;
  a.process(in.data(), 2048);  // knobs moving
  for (double& x : (a.split ? a.power : a.main).runner.x) x *= 1e9;
  a.process(in.data(), 512);  // overload restart
  count.stop();
  EXPECT_EQ(count.allocs(), 0u);
  EXPECT_EQ(count.frees(), 0u);
  std::vector<float> out = sine(2048, 110, 0.3);
  a.process(out.data(), 2048);
  float peak = 0;
  for (float x : out) {
    ASSERT_TRUE(std::isfinite(x));
    peak = std::max(peak, std::abs(x));
  }
  EXPECT_GT(peak, 1e-3f);
}

TEST(Amp, KnobGlidesAndResistorSwitchesRecompileWithoutHeapTraffic) {
  // Every control block of a glide recompiles the cores: mostly by rank-one
  // updates, by a full inversion after sixteen of those and whenever a pot
  // section reaches its 1 ohm stop. Switches that change resistors only are
  // applied to the cores as the plug-in does. Nothing of it may allocate or
  // free on the audio thread.
  if (!testhost::AllocCounter::active()) GTEST_SKIP() << "allocation counting is off under sanitizers";
  for (int f : {1, 4}) {
    SCOPED_TRACE(f);
    Amp a = settled(f);
    const std::vector<float> in0 = sine(1024, 220, 0.3);
    std::vector<float> in = in0;
    const std::uint64_t full = a.main.compiler.nFull, incr = a.main.compiler.nIncr;
    testhost::AllocCounter count;
    a.target.bass = 0.85;
    a.target.treble = 1.0;  // these two glide to their stops
    a.target.middle = 0.0;
    a.process(in.data(), 1024);
    for (int k = 1; k <= 5; ++k) {  // further steps
      a.target.bass = 0.85 - 0.17 * k;
      in = in0;
      a.process(in.data(), 1024);
    }
    zrv::Setting s = a.main.setting;
    s.overdrive = 0;
    s.crunch = s.bright = 1;
    a.main.apply(s);
    if (a.split) a.power.apply(s);
    a.target.masterNormal = 0.8;
    in = in0;
    a.process(in.data(), 1024);
    count.stop();
    EXPECT_EQ(count.allocs(), 0u);
    EXPECT_EQ(count.frees(), 0u);
    EXPECT_GT(a.main.compiler.nIncr - incr, 50u);
    EXPECT_GT(a.main.compiler.nFull - full, 3u);
    EXPECT_EQ(a.main.setting.treble, 1.0);
    for (float v : in) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(Amp, UnreadyEngineIsSilent) {
  Amp a;
  std::vector<float> buf = sine(64, 1000, 0.5);
  a.process(buf.data(), 64);
  EXPECT_EQ(peak(buf), 0.0);
}

TEST(Amp, SettleTakesNewSettingAndHonoursCancel) {
  Amp a = settled(1);
  a.target.overdrive = 0;
  a.target.masterNormal = 0.7;
  std::atomic<bool> cancel{true};
  const std::vector<double> before = a.main.runner.x;
  a.settle(&cancel);  // applies, then stops before the first step
  EXPECT_EQ(a.main.setting.masterNormal, 0.7);
  EXPECT_EQ(a.main.runner.x.size(), before.size());

  cancel = false;
  a.settle(&cancel);
  EXPECT_EQ(a.mainSaved.setting.overdrive, 0);
  EXPECT_EQ(a.dcBias[1], a.main.runner.vP[static_cast<std::size_t>(a.main.built.portV1A)]);
  const std::vector<float> out = run(a, std::vector<float>(1200, 0.0f));
  EXPECT_LT(peak(out), 1e-4);
}

// The split engine goes straight to its halves' joint operating point and
// settles only briefly: it must start where silence leaves it, also with a
// sagging supply, far from the typical operating point the halves are built
// around. 1 mV is well above what the fast solve's Newton tolerance lets a
// rested engine wander (microvolts) and below the tens of millivolts a whole
// second of settling from the typical point still leaves; a wrong exchanged
// value moves B3 and every plate by volts, as the supply filter's 0.4 s time
// constant lets it.
TEST(Amp, SplitInitStartsAtRest) {
  struct Case {
    const char* name;
    double supply;  // Parts[82]
  };
  for (const Case& c : {Case{"typical", zrv::Parts{}[82]}, Case{"sagging supply", 440.0}}) {
    SCOPED_TRACE(c.name);
    zrv::Parts parts;
    parts[82] = c.supply;
    Amp a;
    a.init(FS, 4, parts, zrv::Setting{}, nullptr);
    ASSERT_TRUE(a.split);
    // A tenth of a second of steps at most: no second-long settle ran.
    EXPECT_LT(a.main.runner.nSteps, static_cast<std::uint64_t>(0.1 * a.main.fs));
    Amp b = a;
    double out;
    for (int i = 0; i < static_cast<int>(0.5 * b.main.fs); ++i) b.runSplit(0.0, out);
    for (const auto& [from, to] : {std::pair{&a.main, &b.main}, std::pair{&a.power, &b.power}})
      for (std::size_t k = 0; k < from->runner.vP.size(); ++k)
        EXPECT_NEAR(from->runner.vP[k], to->runner.vP[k], 1e-3) << (from == &a.main ? "preamplifier" : "power") << " port " << k;
    EXPECT_NEAR(a.fromPower[0], b.fromPower[0], 1e-3);
    EXPECT_NEAR(a.fromPower[1], b.fromPower[1], 1e-8);  // 1 mV across the inverter's plate resistors
  }
}

TEST(Amp, CancelledInitStillCompletes) {
  // Cancellation only cuts the settling short: the engine is whole (the
  // factory throws it away) and nothing was stepped.
  std::atomic<bool> cancel{true};
  Amp a;
  a.init(FS, 16, zrv::Parts{}, zrv::Setting{}, &cancel);
  EXPECT_TRUE(a.ready);
  EXPECT_EQ(a.upLen, 511);
  EXPECT_EQ(a.downLen, 1119);
  EXPECT_EQ(a.tap.fs, 16 * FS);
  Core fresh;
  fresh.init(16 * FS, zrv::Parts{}, zrv::Setting{});
  EXPECT_EQ(a.mainSaved.runner.x, fresh.runner.x);
}

TEST(Amp, SameAll) {
  zrv::Setting a, b;
  EXPECT_TRUE(Amp::sameAll(a, b));
  b.presence = std::nextafter(0.5, 1.0);
  EXPECT_FALSE(Amp::sameAll(a, b));
  b = a;
  b.bright = 1;
  EXPECT_FALSE(Amp::sameAll(a, b));
}

// The output transformer's primary halves hang between two current sources
// (the output tubes' plates) and the supply: their common mode sees only the
// leakage inductance, and the trapezoidal rule leaves it a mode near z = -1
// that only the plates' own resistance damps (not at all while a tube is
// cut off). Driven into clipping and cut off at a peak, the plates' sum does
// carry it (tenths of a volt while playing, millivolts after the cut), but
// the transformer passes the difference: there, and at the output, the
// component at the simulation's Nyquist frequency stays 60 dB below the
// swing (at 1x, where it is also the host's: above 1x the down filter
// removes it whole).
TEST(Amp, PrimaryNyquistModeStaysOffTheOutput) {
  Amp a;
  zrv::Setting s;
  s.preampOverdrive = 0.9;
  a.init(FS, 1, zrv::Parts{}, s, nullptr);
  a.inputGain = 1.0;
  const int kPlate = a.main.built.port6L6a + 2, kPlateB = a.main.built.port6L6b + 2;
  std::vector<float> in = sine(9600, 110, 0.3);
  in.resize(in.size() + 4800, 0.0f);
  for (std::size_t i = 9600 - 109; i < 9600; ++i) in[i] = 0;  // cut at a peak
  std::vector<double> sum, diff, out;
  for (float x : in) {
    a.process(&x, 1);
    out.push_back(x);
    const double va = a.main.runner.vP[static_cast<std::size_t>(kPlate)], vb = a.main.runner.vP[static_cast<std::size_t>(kPlateB)];
    sum.push_back(va + vb), diff.push_back(va - vb);
  }
  for (const auto* v : {&sum, &diff, &out}) {
    double worst = 0;
    for (std::size_t w = 0; w + 2400 <= v->size(); w += 1200) {
      double alt = 0, mean = 0, ac = 0;
      for (std::size_t i = w; i < w + 2400; ++i) alt += ((i & 1) ? -1 : 1) * (*v)[i], mean += (*v)[i];
      mean /= 2400;
      for (std::size_t i = w; i < w + 2400; ++i) ac += ((*v)[i] - mean) * ((*v)[i] - mean);
      worst = std::max(worst, std::fabs(alt) / 2400 / std::sqrt(ac / 2400 + 1e-30));
    }
    std::printf("%s: Nyquist component at most %.2e of the swing\n", v == &sum ? "sum of the plates" : v == &diff ? "difference of the plates" : "output", worst);
    if (v != &sum) {
      EXPECT_LT(worst, 1e-3);
    }
  }
}

}  // namespace

namespace {

// FNV-1a over the bits of a render.
std::uint64_t fnv(const std::vector<float>& v) {
  std::uint64_t h = 1469598103934665603ull;
  for (float x : v) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    for (int k = 0; k < 4; ++k) h = (h ^ ((b >> (8 * k)) & 0xffu)) * 1099511628211ull;
  }
  return h;
}

// The stock amplifier renders exactly as it did before the inside became a
// choice: a chord through settled default engines, with every control of the
// inside at its default, on the baseline kernels (whose bits do not depend on
// the processor), against the hashes that render gave then. (Retaken once
// since, when the live solve's stacked products moved to single precision,
// a change of the engine the speed gate accepted, not of the inside; x86-64
// only: on aarch64 the ports' products run in single precision as well.)
TEST(Amp, StockInsideRendersAsStored) {
#if defined(__aarch64__)
  GTEST_SKIP() << "the hashes are the x86-64 build's";
#endif
  struct Restore {
    int isa = dk::kernelIsa();
    ~Restore() { dk::forceKernelIsa(isa); }
  } restore;
  dk::forceKernelIsa(0);
  struct Case {
    int factor;
    std::uint64_t hash;
  };
  for (const Case& c : {Case{1, 0xf8e633e243daa905ull}, Case{2, 0xcb392e307f949176ull}}) {
    SCOPED_TRACE(c.factor);
    zrv::Setting s;
    s.bias = 0;
    s.sag = 1;
    s.mains = 1;
    s.inside = zrv::Inside{};
    Amp a;
    a.init(FS, c.factor, zrv::Parts{}, s, nullptr);
    std::vector<float> in = sine(9600, 110, 0.3), fifth = sine(9600, 164.8, 0.2);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] += fifth[i];
    a.target.bass = 0.7;  // a knob in flight
    const std::vector<float> out = run(a, in);
    EXPECT_GT(peak(out), 0.1);
    std::printf("factor %d: render hash 0x%016llxull\n", c.factor, static_cast<unsigned long long>(fnv(out)));
    EXPECT_EQ(fnv(out), c.hash);
  }
}

}  // namespace

namespace {

// The plate current of one output side, at the core that runs the power section.
double plateCurrent(const Amp& a) {
  const Core& c = a.split ? a.power : a.main;
  return c.runner.iP[static_cast<std::size_t>(c.built.port6L6a) + 2];
}

// The bias and the mains reach the circuit as supply values: they glide like
// knobs without a recompile, and move the idle current and the plate supply
// as they would. The sag glides like a knob's resistor, recompiled in place.
// None of it allocates on the audio thread.
TEST(Amp, InsideControlsGlideWithoutHeapTraffic) {
  if (!testhost::AllocCounter::active()) GTEST_SKIP() << "allocation counting is off under sanitizers";
  for (int f : {1, 2}) {
    SCOPED_TRACE(f);
    Amp a = settled(f);
    std::vector<float> quiet(24064, 0.0f);
    const double idle0 = plateCurrent(a), b0 = zrv::bPlusOf(a), tapSupply0 = a.tapB2;
    EXPECT_NEAR(b0, 496.996, 0.05);
    Core& supply = a.split ? a.power : a.main;
    const std::uint64_t full = supply.compiler.nFull, incr = supply.compiler.nIncr;
    std::vector<float> chord = sine(12032, 110, 0.4);
    auto play = [&a](std::vector<float>& buf) {
      for (std::size_t i = 0; i < buf.size(); i += 256) a.process(buf.data() + i, 256);
    };
    testhost::AllocCounter count;
    a.target.bias = 5;
    play(quiet);
    const double idle1 = plateCurrent(a);
    a.target.mains = 0.9;
    play(quiet);
    EXPECT_EQ(supply.compiler.nFull, full);
    EXPECT_EQ(supply.compiler.nIncr, incr);
    EXPECT_EQ(supply.setting.bias, 5);
    EXPECT_EQ(supply.setting.mains, 0.9);
    const double b1 = zrv::bPlusOf(a);
    a.target.sag = 3;
    play(chord);
    count.stop();
    EXPECT_EQ(count.allocs(), 0u);
    EXPECT_EQ(count.frees(), 0u);
    EXPECT_GT(supply.compiler.nFull + supply.compiler.nIncr, full + incr);
    EXPECT_EQ(supply.setting.sag, 3);
    std::printf("factor %d: B+ %.2f V, at mains 90 %% %.2f V; idle %.2f mA, hotter by 5 V %.2f mA\n", f, b0, b1,
                500 * idle0, 500 * idle1);
    EXPECT_NEAR(b1 / b0, 0.9, 0.01);
    EXPECT_NEAR(a.tapB2 / tapSupply0, 0.9, 1e-12);  // the signal tap's supply follows
    EXPECT_GT(idle1, 1.2 * idle0);
  }
}

// Under a loud chord the supply sinks by the drop of the tubes' extra current
// across its source: more sag, more of it; a tube rectifier adds its own.
TEST(Amp, SupplySinksMoreUnderAChordWithSagAndATubeRectifier) {
  struct Case {
    const char* name;
    double sag;
    std::uint8_t rectifier;
  };
  double drop[3] = {};
  int k = 0;
  for (const Case& c : {Case{"stock", 1, zrv::RECT_SOLID}, Case{"sag 400 %", 4, zrv::RECT_SOLID},
                        Case{"tube rectifier", 1, zrv::RECT_TUBE}}) {
    zrv::Setting s;
    s.preampOverdrive = 0.8;
    s.masterOverdrive = 0.8;
    s.sag = c.sag;
    s.inside.rectifier = c.rectifier;
    Amp a;
    a.init(FS, 1, zrv::Parts{}, s, nullptr);
    const double rest = zrv::bPlusOf(a);
    std::vector<float> in = sine(24000, 82.4, 0.5), third = sine(24000, 123.5, 0.4);
    double low = rest;
    for (std::size_t i = 0; i < in.size(); i += 64) {
      for (std::size_t j = i; j < i + 64; ++j) in[j] += third[j];
      a.process(in.data() + i, 64);
      low = std::min(low, zrv::bPlusOf(a));
    }
    drop[k++] = rest - low;
    std::printf("%s: B+ %.2f V at rest, sinks by %.2f V\n", c.name, rest, rest - low);
  }
  EXPECT_GT(drop[0], 2.0);
  EXPECT_GT(drop[1], 2.0 * drop[0]);
  EXPECT_GT(drop[2], 1.2 * drop[0]);
}

}  // namespace
