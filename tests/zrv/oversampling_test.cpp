#include "zrv/oversampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using zrv::OsPlan;

// Magnitude in dB of an FIR at f cycles per sample.
double gainDb(const std::vector<double>& h, double f) {
  std::complex<double> s = 0;
  for (std::size_t k = 0; k < h.size(); ++k)
    s += h[k] * std::polar(1.0, -2 * std::numbers::pi * f * static_cast<double>(k));
  return 20 * std::log10(std::abs(s));
}

double sum(const std::vector<double>& h) {
  double s = 0;
  for (double v : h) s += v;
  return s;
}

// Linear phase, to rounding (the window and sinc are evaluated from each end).
void expectSymmetric(const std::vector<double>& h) {
  for (std::size_t k = 0; k < h.size(); ++k) ASSERT_NEAR(h[k], h[h.size() - 1 - k], 1e-15) << k;
}

TEST(OsPlan, LengthsPerFactor) {
  struct Case {
    int factor;
    bool split;
    int powerFactor;
    int upLen, downLen, midLen, ratio;
  };
  const Case cases[] = {
      {1, false, 1, 0, 0, 0, 1},      {2, false, 1, 63, 139, 0, 1},     {4, true, 2, 127, 127, 25, 2},
      {4, false, 1, 127, 279, 0, 1},  {8, false, 1, 255, 559, 0, 1},    {16, false, 1, 511, 1119, 0, 1},
      {8, true, 4, 255, 255, 49, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    const OsPlan p = zrv::osPlan(c.factor, c.split, c.powerFactor);
    EXPECT_EQ(p.upLen, c.upLen);
    EXPECT_EQ(p.downLen, c.downLen);
    EXPECT_EQ(p.midLen, c.midLen);
    EXPECT_EQ(p.ratio, c.ratio);
    if (!c.split && c.factor > 1) {
      // Up- and down-filter delays add to 51*factor - 2 simulation samples,
      // which with the decimation point puts the output 50 host samples late.
      EXPECT_EQ((p.upLen - 1) / 2 + (p.downLen - 1) / 2, 51 * c.factor - 2);
    }
  }
}

TEST(OsPlan, PowerFactor) {
  EXPECT_EQ(zrv::powerFactorFor(4, 0), 2);
  EXPECT_EQ(zrv::powerFactorFor(8, 0), 4);
  EXPECT_EQ(zrv::powerFactorFor(16, 0), 4);
  EXPECT_EQ(zrv::powerFactorFor(4, 1), 1);
}

TEST(Kaiser, BesselSeriesMatchesLibrary) {
  for (double x : {0.0, 0.5, 1.0, 3.0, 9.0, 20.0})
    EXPECT_NEAR(zrv::besselI0(x), std::cyl_bessel_i(0.0, x), 1e-14 * std::cyl_bessel_i(0.0, x)) << x;
}

TEST(Kaiser, LowpassShape) {
  // The decimation filters as the engine designs them.
  struct Case {
    int N;
    double fc;
  };
  const Case cases[] = {{139, 0.4583333333333333 / 2}, {127, 0.4583333333333333 / 2}, {25, 0.9583333333333334 / 4},
                        {1119, 0.4583333333333333 / 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    std::vector<double> h;
    zrv::kaiser(h, c.N, c.fc, 9);
    ASSERT_EQ(static_cast<int>(h.size()), c.N);
    EXPECT_NEAR(sum(h), 1.0, 1e-12);
    expectSymmetric(h);
    EXPECT_NEAR(gainDb(h, 0.2 * c.fc), 0.0, 0.01);
    // beta 9 gives about 90 dB; the transition is about 12 / N wide.
    EXPECT_LT(gainDb(h, c.fc + 6.5 / c.N), -80.0);
    EXPECT_LT(gainDb(h, 0.5), -80.0);
  }
}

TEST(Kaiser, DegenerateLengths) {
  std::vector<double> h;
  zrv::kaiser(h, 1, 0.25, 9);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_DOUBLE_EQ(h[0], 1.0);
  zrv::kaiser(h, 0, 0.25, 9);
  EXPECT_TRUE(h.empty());
}

TEST(Upsampler, FilterKeepsAudioBandAndRejectsImages) {
  for (int f : {2, 4, 8, 16}) {
    SCOPED_TRACE(f);
    std::vector<double> h;
    zrv::blackmanLowpass(h, 32 * f - 1, 0.458 / f);
    EXPECT_NEAR(sum(h), 1.0, 1e-12);
    expectSymmetric(h);
    // Host-rate frequencies r (cycles per host sample) sit at r / f here.
    EXPECT_NEAR(gainDb(h, 1000.0 / 48000 / f), 0.0, 0.01);
    EXPECT_GT(gainDb(h, 15000.0 / 48000 / f), -1.0);
    // The first image of 1 kHz lies at 47 kHz.
    EXPECT_LT(gainDb(h, 47000.0 / 48000 / f), -70.0);
  }
}

TEST(Upsampler, PolyphaseEqualsZeroStuffedConvolution) {
  const int f = 4;
  std::vector<double> h, poly;
  zrv::blackmanLowpass(h, 32 * f - 1, 0.458 / f);
  zrv::polyphase(h, f, poly);
  ASSERT_EQ(poly.size(), static_cast<std::size_t>(32 * f));

  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(100);
  for (double& v : x) v = u(rng);

  std::vector<double> ring(64, 0.0);
  int pos = 0;
  for (int n = 0; n < 100; ++n) {
    zrv::ringPush(ring.data(), 32, pos, x[static_cast<std::size_t>(n)]);
    for (int j = 0; j < f; ++j) {
      const double got = zrv::dot(ring.data() + pos, poly.data() + 32 * j, 32);
      // Direct form: stuffed[m] = x[m / f] when m % f == 0.
      const int m = n * f + j;
      double want = 0;
      for (int k = 0; k < static_cast<int>(h.size()); ++k) {
        const int i = m - k;
        if (i >= 0 && i % f == 0) want += h[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(i / f)];
      }
      ASSERT_NEAR(got, want, 1e-15) << n << " " << j;
    }
  }
}

TEST(Ring, NewestFirstAcrossWrapAndUnroll) {
  const int L = 5;
  std::vector<double> ring(2 * L, 0.0);
  int pos = 0;
  for (int v = 1; v <= 13; ++v) {
    zrv::ringPush(ring.data(), L, pos, v);
    for (int k = 0; k < L; ++k) ASSERT_EQ(ring[static_cast<std::size_t>(pos + k)], v - k > 0 ? v - k : 0);
  }
  std::vector<double> flat;
  zrv::ringUnroll(ring, L, pos, flat);
  ASSERT_EQ(flat.size(), ring.size());
  int p0 = 0;
  for (int k = 0; k < L; ++k) EXPECT_EQ(flat[static_cast<std::size_t>(p0 + k)], 13 - k);
  // Pushing into the unrolled copy from position 0 keeps the history order.
  zrv::ringPush(flat.data(), L, p0, 14);
  for (int k = 0; k < L; ++k) EXPECT_EQ(flat[static_cast<std::size_t>(p0 + k)], 14 - k);
}

}  // namespace
