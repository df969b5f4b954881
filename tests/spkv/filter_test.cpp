#include "spkv/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

double dB(std::complex<double> h) { return 20 * std::log10(std::abs(h)); }

spkv::Filter designed(double fs, const spkv::Params& p = spkv::Params{}) {
  spkv::Filter f;
  f.design(p, fs);
  return f;
}

// Analog prototype evaluated at s, ascending powers.
std::complex<double> analog(const double* num, const double* den, int n, std::complex<double> s) {
  std::complex<double> nn = num[n], dd = den[n];
  for (int i = n - 1; i >= 0; --i) {
    nn = nn * s + num[i];
    dd = dd * s + den[i];
  }
  return nn / dd;
}

TEST(Bilinear, DigitalResponseEqualsAnalogAtWarpedFrequency) {
  // Without pre-warping the digital response at f is the analog one at
  // 2 fs tan(pi f / fs); checks every expansion coefficient at once.
  const double fs = 48000;
  const double num3[4] = {0.3, -2e3, 5e-2, 7e-6}, den3[4] = {4e6, 9e3, 1.5, 2e-4};
  const double num2[3] = {1e6, 0, 1}, den2[3] = {2e7, 3e3, 1};
  struct Case { const double* num; const double* den; int n; };
  for (const Case& c : {Case{num3, den3, 3}, Case{num2, den2, 2}}) {
    spkv::IIR s;
    s.order = c.n;
    spkv::bilinear(c.num, c.den, c.n, fs, s.b, s.a);
    EXPECT_DOUBLE_EQ(s.a[0], 1.0);
    for (double f : {10.0, 440.0, 5000.0, 20000.0}) {
      const std::complex<double> want = analog(c.num, c.den, c.n, {0, 2 * fs * std::tan(kPi * f / fs)});
      const std::complex<double> got = s.response(f, fs);
      EXPECT_NEAR(std::abs(got - want), 0, 1e-9 * std::abs(want)) << "n=" << c.n << " f=" << f;
    }
  }
}

TEST(Filter, ZeroDecibelsAtOneKilohertzAtEveryRate) {
  spkv::Params noEq;
  noEq.eq.clear();
  for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
    EXPECT_NEAR(std::abs(designed(fs).response(1000)), 1.0, 1e-12) << fs;
    EXPECT_NEAR(std::abs(designed(fs, noEq).response(1000)), 1.0, 1e-12) << fs;
    EXPECT_TRUE(designed(fs, noEq).peaks.empty());
  }
}

TEST(Filter, ShapeSlopesAndBreakUpPeak) {
  const spkv::Filter f = designed(192000);
  // Second-order high-pass well below the 75 Hz resonance.
  EXPECT_NEAR(dB(f.response(5)) - dB(f.response(2.5)), 12.0, 1.0);
  // Second-order roll-off above the break-up peak.
  const double hi = dB(f.response(16000)) - dB(f.response(32000));
  EXPECT_GT(hi, 10.0);
  EXPECT_LT(hi, 14.0);
  // The break-up resonance, seen without the curve-shaping sections.
  spkv::Params p;
  p.eq.clear();
  const spkv::Filter bare = designed(192000, p);
  double best = 0, at = 0;
  for (double fr = 2000; fr <= 10000; fr += 10) {
    const double m = std::abs(bare.response(fr));
    if (m > best) best = m, at = fr;
  }
  EXPECT_GT(at, 4200);
  EXPECT_LT(at, 4800);
  EXPECT_GT(20 * std::log10(best), 5.0);
}

TEST(Filter, SectionOrdersAndPassThrough) {
  spkv::Params p;
  p.lpFreq = 0;
  p.hpFreq = 0;
  spkv::Filter f = designed(48000, p);
  EXPECT_EQ(f.body.order, 3);
  EXPECT_EQ(f.lowpass.order, 0);
  EXPECT_EQ(f.highpass.order, 0);
  EXPECT_EQ(f.lowpass.response(1234, 48000), std::complex<double>(1.0));
  for (double x : {0.5, -3.0, 1e-9}) EXPECT_EQ(f.highpass.process(x), x);
  EXPECT_NEAR(std::abs(f.response(1000)), 1.0, 1e-12);

  p.hpFreq = 80;
  f = designed(48000, p);
  EXPECT_EQ(f.highpass.order, 2);
  EXPECT_LT(std::abs(f.highpass.response(10, 48000)), 0.02);
  ASSERT_EQ(f.peaks.size(), 7u);
  for (const spkv::IIR& s : f.peaks) EXPECT_EQ(s.order, 2);
}

TEST(Filter, PeakingSectionGainAndTanClamp) {
  // A section at 4 kHz run at 9.6 kHz: pi f / fs = 1.309 < 1.5, ordinary pre-warp,
  // so the full gain lands exactly on the section frequency.
  spkv::Params p;
  p.lpFreq = 0;
  p.eq = {{4000, 2.0, 6.0}};
  spkv::Filter f = designed(9600, p);
  EXPECT_NEAR(dB(f.peaks[0].response(4000, 9600)), 6.0, 1e-9);

  // At 4.6 kHz and 9.6 kHz the half angle is 1.505: the tangent is replaced
  // by tan(1.5), which puts the centre at fs/pi * 1.5 instead.
  p.eq = {{4600, 2.0, 6.0}, {30000, 1.0, -6.0}};
  f = designed(9600, p);
  const double centre = 9600 / kPi * 1.5;
  EXPECT_NEAR(dB(f.peaks[0].response(centre, 9600)), 6.0, 1e-9);
  EXPECT_NEAR(dB(f.peaks[1].response(centre, 9600)), -6.0, 1e-9);  // far above fs: same clamp
  for (double fr : {100.0, 1000.0, 4000.0, 4799.0}) EXPECT_TRUE(std::isfinite(std::abs(f.response(fr))));
}

TEST(Filter, LowRateKeepsTheBreakUpLowPassFinite) {
  // Below twice the break-up frequency the pre-warp tangent would turn
  // negative and make the low-pass unstable; it is clamped like the peaks.
  for (double fs : {8000.0, 9000.0}) {
    spkv::Filter f = designed(fs);
    EXPECT_NEAR(std::abs(f.response(1000)), 1.0, 1e-12);
    double y = 0;
    for (int n = 0; n < 20000; ++n) y = f.process(n == 0 ? 1.0 : 0.0);
    EXPECT_LT(std::abs(y), 1e-6) << fs;
  }
}

TEST(Filter, ClosedBoxRaisesResonanceAndQByTheSameFactor) {
  // vb = vas gives k = sqrt(2); the body must equal the free-air driver with
  // resonance and both Qs scaled by k (motional resistance unchanged).
  spkv::Params box;
  box.vb = box.vas;
  spkv::Params open;
  const double k = std::sqrt(2.0);
  open.fres *= k;
  open.qes *= k;
  open.qms *= k;
  const spkv::Filter a = designed(48000, box), b = designed(48000, open);
  for (int i = 0; i <= 3; ++i) {
    EXPECT_NEAR(a.body.b[i], b.body.b[i], 1e-12 * (1 + std::abs(b.body.b[i])));
    EXPECT_NEAR(a.body.a[i], b.body.a[i], 1e-12 * (1 + std::abs(b.body.a[i])));
  }
}

TEST(Filter, ProcessingMatchesResponseAndCopiesCarryState) {
  // The impulse response's DFT must reproduce the designed response: catches
  // any fault in section order, state recursion or the gain.
  const double fs = 48000;
  spkv::Filter f = designed(fs);
  const int N = 1 << 15;
  std::vector<double> h(N);
  for (int n = 0; n < N; ++n) h[n] = f.process(n == 0 ? 1.0 : 0.0);
  for (double fr : {93.75, 1000.0, 3000.0, 4593.75, 12000.0}) {
    std::complex<double> acc = 0;
    for (int n = 0; n < N; ++n) acc += h[n] * std::polar(1.0, -2 * kPi * fr * n / fs);
    const std::complex<double> want = f.response(fr);
    EXPECT_NEAR(std::abs(acc - want), 0, 1e-6 * std::abs(want)) << fr;
  }

  // A copy taken mid-stream continues identically; design clears the state.
  f.design(spkv::Params{}, fs);
  for (int n = 0; n < 100; ++n) f.process(std::sin(0.1 * n));
  spkv::Filter g = f;
  for (int n = 100; n < 200; ++n) EXPECT_EQ(f.process(std::sin(0.1 * n)), g.process(std::sin(0.1 * n)));
  g.design(g.params, fs);
  spkv::Filter fresh = designed(fs);
  for (int n = 0; n < 50; ++n) EXPECT_EQ(g.process(n == 0), fresh.process(n == 0));
}

}  // namespace
