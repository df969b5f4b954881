// The tube types: each law against its data sheet's typical operating points
// and its closed form, the bias each power type is set to, the choice of law
// per device, and the stock inside as today's amplifier.
#include "zrv/tubes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dk/dc.h"
#include "dk/mat.h"
#include "zrv/amp.h"
#include "zrv/core.h"
#include "zrv/devices.h"
#include "zrv/netlist.h"
#include "zrv/spice.h"

namespace {

double sp(double t) { return t > 30 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t)); }

double gridLaw(double x) { return 9.901 * x < -20 ? 0 : 0.0006177 * std::pow(sp(9.901 * x) / 9.901, 1.314); }

// A section of preamp type t: {grid, plate}, as tubes.h writes the law.
void triodeLaw(int t, const double* v, double* i) {
  const zrv::TriodeLaw& L = zrv::TRIODE_LAWS[t];
  const double d = L.kd * (v[0] + v[1] / L.mu);
  i[0] = gridLaw(v[0]);
  i[1] = (v[1] <= 0 || d < -40) ? 0 : L.K * std::pow(sp(d) / L.kd, L.x) * -std::expm1(-v[1]);
}

// One output tube of power type t: {grid, screen, plate}.
void tubeLaw(int t, const double* v, double* i) {
  const zrv::PowerLaw& L = zrv::POWER_LAWS[t];
  const double vg = v[0], S = std::max(1.0, v[1]), va = v[2];
  i[0] = 0.486 * gridLaw(vg);
  const double u = L.kU * (vg / std::sqrt(S * S + L.kvb) + L.b);
  if (u < -40) {
    i[1] = i[2] = 0;
    return;
  }
  const double P = std::pow(S / L.kU * sp(u), L.ex);
  double H = 9.1, E = 0, G = 0;
  if (va > 0) {
    const double X = std::exp(-std::pow(L.knee * va, 1.5));
    E = L.kE * va * (1 - std::tanh(0.017 * (va - (S / 14.66 - 3.08 * vg + 5))));
    H = 1 + 8.1 * X;
    G = L.kLin * va + L.kSat * (1 - X) - E / L.kC;
  }
  i[1] = P * (H + E) / L.kC;
  i[2] = P * G;
}

dk::Dev device(int kind, int ports, double scale) {
  dk::Dev d;
  d.kind = kind;
  d.nPorts = ports;
  d.scale = scale;
  return d;
}

// The plate current of one section or one tube at a point, A.
double triodePlate(int t, double vg, double va) {
  const dk::Dev d = device(zrv::triodeKind(t), 2, 1);
  double v[2] = {vg, va}, i[2], J[4];
  zrv::devFn(d, v, i, J);
  return i[1];
}
void tubeCurrents(int t, double vg, double vs, double va, double& ia, double& is) {
  const dk::Dev d = device(zrv::powerKind(t), 3, 1);
  double v[3] = {vg, vs, va}, i[3], J[9];
  zrv::devFn(d, v, i, J);
  is = i[1];
  ia = i[2];
}

TEST(Tubes, LawsMeetTheirDataSheetPoints) {
  int triodes = 0, powers = 0;
  for (int k = 0; k < zrv::TUBE_POINT_COUNT; ++k) {
    const zrv::TubePoint& p = zrv::TUBE_POINTS[k];
    if (!p.power) {
      ++triodes;
      const double ma = 1e3 * triodePlate(p.type, p.vg, p.va);
      EXPECT_NEAR(ma / p.ma, 1, 0.05) << zrv::PREAMP_TUBE_NAMES[p.type] << " at " << p.va << " V, " << p.vg << " V";
      std::printf("%-9s %4.0f V %5.1f V: %7.3f mA (data sheet %5.2f, %+5.1f %%)\n", zrv::PREAMP_TUBE_NAMES[p.type],
                  p.va, p.vg, ma, p.ma, 100 * (ma / p.ma - 1));
      continue;
    }
    ++powers;
    double ia, is;
    tubeCurrents(p.type, p.vg, p.vs, p.va, ia, is);
    EXPECT_NEAR(1e3 * ia / p.ma, 1, 0.05) << zrv::POWER_TUBE_NAMES[p.type] << " at " << p.va << " V";
    // The screen current is fitted with less weight (and the stock law, kept
    // as it was, is 30 % above the 6L6GC's 2.5 mA at 350 V): within a third.
    if (p.screenMa > 0) {
      EXPECT_NEAR(1e3 * is / p.screenMa, 1, 1.0 / 3) << zrv::POWER_TUBE_NAMES[p.type] << " screen";
    }
    std::printf("%-9s %4.0f V %4.0f V %5.1f V: plate %6.2f mA (data sheet %5.1f, %+5.1f %%), screen %5.2f mA (%4.1f)\n",
                zrv::POWER_TUBE_NAMES[p.type], p.va, p.vs, p.vg, 1e3 * ia, p.ma, 100 * (1e3 * ia / p.ma - 1), 1e3 * is,
                p.screenMa);
  }
  // Every type has its points.
  for (int t = 0; t < int{zrv::PREAMP_TUBE_COUNT} + int{zrv::POWER_TUBE_COUNT}; ++t) {
    const bool power = t >= zrv::PREAMP_TUBE_COUNT;
    const int type = power ? t - zrv::PREAMP_TUBE_COUNT : t;
    EXPECT_TRUE(std::any_of(zrv::TUBE_POINTS, zrv::TUBE_POINTS + zrv::TUBE_POINT_COUNT,
                            [&](const zrv::TubePoint& p) { return p.power == power && p.type == type; }))
        << t;
  }
  EXPECT_GT(triodes, 0);
  EXPECT_GT(powers, 0);
}

// Every type's device, stock kinds included, follows the law tubes.h writes
// with its constants, and its Jacobian the law's slopes: so the constants
// listed for the stock types describe the stock code, and the other types'
// code is the same law.
TEST(Tubes, EachLawIsItsClosedFormWithItsJacobian) {
  auto check = [](const dk::Dev& d, auto law, std::vector<double> v, const std::string& what) {
    const int n = d.nPorts;
    double i[3], J[9], w[3];
    zrv::devFn(d, v.data(), i, J);
    law(v.data(), w);
    // (The grid law is tabulated, to about 1e-8.)
    for (int r = 0; r < n; ++r) EXPECT_NEAR(i[r], w[r], 1e-8 * std::abs(w[r]) + 1e-15) << what << " current " << r;
    for (int c = 0; c < n; ++c) {
      const double h = 1e-5 * std::max(1.0, std::abs(v[c]));
      std::vector<double> a = v, b = v;
      a[c] += h;
      b[c] -= h;
      double ia[3], ib[3];
      law(a.data(), ia);
      law(b.data(), ib);
      for (int r = 0; r < n; ++r) {
        const double fd = (ia[r] - ib[r]) / (2 * h);
        EXPECT_NEAR(J[r * n + c], fd, 1e-5 * std::abs(fd) + 1e-11) << what << " dI" << r << "/dV" << c;
      }
    }
  };
  for (int t = 0; t < zrv::PREAMP_TUBE_COUNT; ++t)
    for (const std::vector<double>& v : {std::vector<double>{-1.5, 180}, {0.4, 60}, {-4, 300}, {-0.2, 20}, {2, 150}})
      check(device(zrv::triodeKind(t), 2, 1), [t](const double* x, double* i) { triodeLaw(t, x, i); }, v,
            std::string(zrv::PREAMP_TUBE_NAMES[t]));
  for (int t = 0; t < zrv::POWER_TUBE_COUNT; ++t)
    for (const std::vector<double>& v :
         {std::vector<double>{-58, 494, 495}, {-20, 480, 120}, {-5, 470, 40}, {0.5, 460, 25}, {-70, 494, 700}})
      check(device(zrv::powerKind(t), 3, 1), [t](const double* x, double* i) { tubeLaw(t, x, i); }, v,
            std::string(zrv::POWER_TUBE_NAMES[t]));
}

// The batch evaluation gives devFn's bits for the other types' sections too
// (four of a type to a vector, mixed with 12AX7 sections and with each
// other, a type's last ones in a vector with repeated lanes): bit for bit in
// the baseline and AVX2 builds, to rounding in the FMA build.
TEST(Tubes, BatchEvaluationIsDevFnForEveryType) {
  struct Restore {
    int isa = dk::kernelIsa();
    ~Restore() { dk::forceKernelIsa(isa); }
  } restore;
  // 13 sections: 3 of the 12AX7, 4 of the 12AT7, 3 of the 12AU7, 2 of the
  // 5751, 1 of the 12AY7, interleaved.
  const int types[13] = {2, 0, 4, 2, 1, 0, 2, 4, 3, 2, 0, 1, 4};
  std::vector<dk::Dev> devs;
  for (int k = 0; k < 13; ++k) {
    dk::Dev d = device(zrv::triodeKind(types[k]), 2, 1);
    d.port0 = 2 * k;
    devs.push_back(d);
  }
  const double grids[] = {-30, -8, -3.1, -1.7, -0.9, -0.2, 0, 0.3, 1.2, 3.5, -12};
  const double plates[] = {-5, 0, 0.5, 20, 39, 60, 150, 240, 310, 420};
  for (int isa = 0; isa <= 2; ++isa) {
    if (dk::forceKernelIsa(isa) != isa) continue;
    for (int shift = 0; shift < 60; ++shift) {
      std::vector<double> v(26);
      for (int k = 0; k < 13; ++k) {
        v[2 * k] = grids[(k + 3 * shift) % 11];
        v[2 * k + 1] = plates[(k * 7 + shift) % 10];
      }
      std::vector<double> iA(26, -1), iB(26, -1), jA(26 * 16, -1), jB(26 * 16, -1);
      zrv::devBatchTyped(devs.data(), 13, v.data(), iA.data(), jA.data());
      for (const dk::Dev& d : devs) {
        double J[4];
        zrv::devFn(d, v.data() + d.port0, iB.data() + d.port0, J);
        for (int r = 0; r < 2; ++r)
          for (int c = 0; c < 2; ++c) jB[static_cast<std::size_t>((d.port0 + r) * 16 + c)] = J[r * 2 + c];
      }
      auto same = [isa](double a, double b) {
        return isa == 2 ? std::abs(a - b) <= 1e-13 * std::abs(b) + 1e-300 : std::memcmp(&a, &b, sizeof a) == 0;
      };
      for (std::size_t k = 0; k < iA.size(); ++k)
        ASSERT_TRUE(same(iA[k], iB[k])) << "isa " << isa << " shift " << shift << " port " << k;
      for (std::size_t k = 0; k < jA.size(); ++k)
        ASSERT_TRUE(same(jA[k], jB[k])) << "isa " << isa << " shift " << shift << " entry " << k;
    }
  }
}

// Both output sides of every other power type through the typed batch,
// against devFn's exact law to within their tables (1e-7 relative, 1e-9
// absolute, as the stock pair), at points across the range the amplifier
// uses, the tables' edges and NaN; the baseline and AVX2 builds bit for bit.
TEST(Tubes, BatchOutputStageFollowsDevFnForEveryType) {
  struct Restore {
    int isa = dk::kernelIsa();
    ~Restore() { dk::forceKernelIsa(isa); }
  } restore;
  auto close = [](double a, double b) {
    if (std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) return true;
    return std::abs(a - b) <= 1e-7 * std::max(std::abs(a), std::abs(b)) + 1e-9;
  };
  std::vector<std::array<double, 3>> points;
  for (double vg : {-150.0, -90.0, -58.1, -30.0, -2.02, 0.0, 1.5, 3.54, 6.0})
    for (double vs : {31.9, 32.0, 300.0, 494.1, 1056.0, 1056.1})
      for (double va : {-4.0, 0.0, 1e-9, 0.3, 60.0, 169.9, 172.0, 495.2, 940.0}) points.push_back({vg, vs, va});
  std::uint64_t seed = 11;
  auto uniform = [&seed](double lo, double hi) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(seed >> 11) * 0x1p-53;
  };
  for (int k = 0; k < 1500; ++k) points.push_back({uniform(-90, 5), uniform(250, 560), uniform(-20, 950)});
  points.push_back({NAN, 494.0, 495.0});
  for (int t = 1; t < zrv::POWER_TUBE_COUNT; ++t) {
    SCOPED_TRACE(zrv::POWER_TUBE_NAMES[t]);
    std::vector<dk::Dev> side(2, device(zrv::powerKind(t), 3, 2.0));
    side[1].port0 = 3;
    ASSERT_TRUE(zrv::hasTypedTubes(side));
    std::vector<double> byIsa[3];
    for (int isa : {0, 1, 2}) {
      if (dk::forceKernelIsa(isa) != isa) continue;
      for (std::size_t n = 0; n < points.size(); ++n) {
        const std::array<double, 3>& a = points[n];
        const std::array<double, 3>& b = points[(n * 7 + 3) % points.size()];
        const double v[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
        double iA[6], jA[6 * 16] = {}, iB[6], jB[6 * 16] = {};
        zrv::devBatchTyped(side.data(), 2, v, iA, jA);
        for (const dk::Dev& d : side) {
          double J[9];
          zrv::devFn(d, v + d.port0, iB + d.port0, J);
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) jB[(d.port0 + r) * 16 + c] = J[r * 3 + c];
        }
        for (int k = 0; k < 6; ++k) ASSERT_TRUE(close(iA[k], iB[k])) << "isa " << isa << " point " << n << " current " << k;
        for (int k = 0; k < 6 * 16; ++k) ASSERT_TRUE(close(jA[k], jB[k])) << "isa " << isa << " point " << n << " entry " << k;
        byIsa[isa].insert(byIsa[isa].end(), std::begin(iA), std::end(iA));
        byIsa[isa].insert(byIsa[isa].end(), std::begin(jA), std::end(jA));
      }
    }
    if (!byIsa[0].empty() && !byIsa[1].empty()) {
      EXPECT_EQ(std::memcmp(byIsa[0].data(), byIsa[1].data(), byIsa[0].size() * sizeof(double)), 0);
    }
  }
}

// One output tube's idle plate dissipation in the amplifier at rest, W.
double idleWatts(int type, double bias) {
  zrv::Setting s;
  s.inside.powerTube = static_cast<std::uint8_t>(type);
  zrv::Core c;
  c.init(96000, zrv::Parts{}, s);
  const double u[3] = {0, c.parts[82] - 0.62, bias};
  EXPECT_TRUE(dk::solveOperatingPoint(c.runner, u));
  for (const dk::Dev& d : c.runner.devs)
    if (d.port0 == c.built.port6L6a) {
      double i[3], J[9];
      zrv::devFn(d, c.runner.vP.data() + d.port0, i, J);
      return i[2] / d.scale * c.runner.vP[static_cast<std::size_t>(d.port0 + 2)];
    }
  return NAN;
}

// The nominal bias sets each power type to the share of its plate rating the
// stock 6L6GCs idle at (17.3 W of 30, 58 %), and the 6L6GC's is the part's.
TEST(Tubes, NominalBiasIdlesAtTheStockShareOfTheRating) {
  const zrv::Parts P;
  EXPECT_EQ(zrv::nominalBias(P, zrv::TUBE_6L6GC), P[94]);
  const double stock = idleWatts(zrv::TUBE_6L6GC, P[94]) / zrv::PLATE_RATING_W[zrv::TUBE_6L6GC];
  EXPECT_NEAR(stock, 0.578, 0.005);
  for (int t = 1; t < zrv::POWER_TUBE_COUNT; ++t) {
    const double bias = zrv::nominalBias(P, t);
    const double share = idleWatts(t, bias) / zrv::PLATE_RATING_W[t];
    EXPECT_NEAR(share / stock, 1, 0.005) << zrv::POWER_TUBE_NAMES[t];
    // Set once, it stays: a core built from parts that carry it keeps it.
    zrv::Parts Q = P;
    Q[94] = bias;
    EXPECT_EQ(zrv::nominalBias(Q, t), bias);
    std::printf("%-9s bias %.3f V: %.1f %% of its rating\n", zrv::POWER_TUBE_NAMES[t], bias, 100 * share);
  }
}

// V1 (V1B and V1A) takes its own type, the other preamp sections and the
// phase inverter the preamp type, the output sides the power type; the
// stock types keep the stock kinds and the parts' capacitances.
TEST(Tubes, InsideChoosesTheLawPerDevice) {
  zrv::Setting s;
  s.inside.preampTube = zrv::TUBE_12AY7;
  s.inside.v1Tube = zrv::TUBE_12AT7;
  s.inside.powerTube = zrv::TUBE_EL34;
  const zrv::Built b = zrv::build(zrv::Parts{}, s, nullptr, 0, false);
  int v1 = 0, pre = 0, power = 0;
  for (const dk::Dev& d : b.devs) {
    if (d.nPorts == 3) {
      EXPECT_EQ(d.kind, zrv::powerKind(zrv::TUBE_EL34));
      ++power;
    } else if (d.port0 == b.portV1B || d.port0 == b.portV1A) {
      EXPECT_EQ(d.kind, zrv::triodeKind(zrv::TUBE_12AT7));
      ++v1;
    } else {
      EXPECT_EQ(d.kind, zrv::triodeKind(zrv::TUBE_12AY7));
      ++pre;
    }
  }
  EXPECT_EQ(v1, 2);
  EXPECT_EQ(pre, 8);
  EXPECT_EQ(power, 2);
  int caps = 0;
  for (const auto& c : b.net.cs) caps += c.v == zrv::TRIODE_LAWS[zrv::TUBE_12AT7].cgk;
  EXPECT_EQ(caps, 2);  // V1's two input capacitances

  const zrv::Built stock = zrv::build(zrv::Parts{}, zrv::Setting{}, nullptr, 0, false);
  for (const dk::Dev& d : stock.devs) EXPECT_EQ(d.kind, d.nPorts == 3 ? zrv::KIND_POWER : zrv::KIND_TRIODE);
}

// The stock inside, however it is spelled, is today's amplifier: the same
// deck, the same devices and, through the engine at 2x, the same bits.
TEST(Tubes, StockInsideIsTodaysAmplifier) {
  zrv::Setting explicitV1;
  explicitV1.inside.v1Tube = zrv::TUBE_12AX7;
  const zrv::Parts P;
  const std::string deck = zrv::spiceCircuit(P, zrv::Setting{}, {});
  EXPECT_EQ(zrv::spiceCircuit(P, explicitV1, {}), deck);
  EXPECT_EQ(deck.find("iplate1"), std::string::npos);
  EXPECT_EQ(deck.find("otpow1"), std::string::npos);

  std::vector<float> in(4800);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.4 * std::sin(0.0575 * i) * std::exp(-1e-3 * i));
  auto render = [&](const zrv::Setting& s) {
    zrv::Amp a;
    a.init(48000, 2, P, s, nullptr);
    std::vector<float> buf = in;
    for (std::size_t i = 0; i < buf.size(); i += 480) a.process(buf.data() + i, 480);
    return buf;
  };
  const std::vector<float> stock = render(zrv::Setting{});
  const std::vector<float> again = render(explicitV1);
  ASSERT_EQ(stock.size(), again.size());
  EXPECT_EQ(0, std::memcmp(stock.data(), again.data(), stock.size() * sizeof(float)));
  float peak = 0;
  for (float x : stock) peak = std::max(peak, std::abs(x));
  EXPECT_GT(peak, 0.01f);
}

}  // namespace
