#include "zrv/devices.h"

#include "dk/mat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// ---- Closed-form laws, written independently of the tables -------------

double sp(double t) { return t > 30 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t)); }

double gridLaw(double x) {
  if (9.901 * x < -20) return 0;
  return 0.0006177 * std::pow(sp(9.901 * x) / 9.901, 1.314);
}

// Triode: {grid, plate}.
void triodeLaw(const double* v, double* i) {
  const double vgk = v[0], vpk = v[1];
  i[0] = gridLaw(vgk);
  const double d = 2.02928 * (vgk + vpk / 100);
  i[1] = (vpk <= 0 || d < -40) ? 0 : 0.002019059 * std::pow(sp(d) / 2.02928, 1.26) * -std::expm1(-vpk);
}

// One output tube (scale 1): {grid, screen, plate}.
void tubeLaw(const double* v, double* i) {
  const double vg = v[0], vs = v[1], va = v[2];
  i[0] = 0.486 * gridLaw(vg);
  const double S = std::max(1.0, vs);
  const double q = std::sqrt(S * S + 3205.1);
  const double u = 38.95452056 * (vg / q + 0.12154050423755479);
  if (u < -40) {
    i[1] = i[2] = 0;
    return;
  }
  const double P = std::pow(S / 38.95452056 * sp(u), 1.606514837);
  double H = 9.1, E = 0, G = 0;
  if (va > 0) {
    const double vk = S / 14.66 - 3.08 * vg + 5;
    const double X = std::exp(-std::pow(0.069 * va, 1.5));
    E = 0.031 * va * (1 - std::tanh(0.017 * (va - vk)));
    H = 1 + 8.1 * X;
    G = 0.00064963321 / 1447.297704 * va + 0.0006423308712868953 * (1 - X) - E / 20571.06154;
  }
  i[1] = P * (H + E) / 20571.06154;
  i[2] = P * G;
}

dk::Dev device(int kind, double scale) {
  dk::Dev d;
  d.kind = kind;
  d.nPorts = kind == 0 ? 2 : 3;
  d.scale = scale;
  return d;
}

using Law = std::function<void(const double*, double*)>;

// Currents within rel of the law, every Jacobian entry within rel of a
// central difference of the law (plus an absolute floor for entries near 0).
void checkAgainstLaw(const dk::Dev& dev, const Law& law, const std::vector<std::vector<double>>& points,
                     double relI, double relJ) {
  const int n = dev.nPorts;
  for (const std::vector<double>& p : points) {
    double v[3], i[3], J[9], ref[3];
    for (int c = 0; c < n; ++c) v[c] = p[c];
    zrv::devFn(dev, v, i, J);
    law(v, ref);
    for (int r = 0; r < n; ++r)
      EXPECT_NEAR(i[r], ref[r], relI * std::abs(ref[r]) + 1e-18)
          << "kind " << dev.kind << " current " << r << " at " << p[0] << "," << p[1] << "," << p.back();
    for (int c = 0; c < n; ++c) {
      const double h = 1e-5 * std::max(1.0, std::abs(v[c]));
      double vp[3], vm[3], ip[3], im[3];
      for (int k = 0; k < n; ++k) vp[k] = vm[k] = v[k];
      vp[c] += h;
      vm[c] -= h;
      law(vp, ip);
      law(vm, im);
      for (int r = 0; r < n; ++r) {
        const double fd = (ip[r] - im[r]) / (2 * h);
        EXPECT_NEAR(J[r * n + c], fd, relJ * std::abs(fd) + 1e-12)
            << "kind " << dev.kind << " J[" << r << "][" << c << "] at " << p[0] << "," << p[1] << ","
            << p.back();
      }
    }
  }
}

TEST(Devices, TriodeMatchesLawAndJacobianAcrossRegions) {
  // Cut-off grid (9.901 Vgk < -20), the bias region, grid conduction up to and
  // beyond the table end (9.901 Vgk > 35), plate beyond the soft start (> 38 V)
  // and inside it, deep plate cut-off (d < -40) and plate at or below 0.
  std::vector<std::vector<double>> pts;
  for (double vgk : {-30.0, -3.0, -2.5, -1.465, -0.5, 0.0, 0.3, 1.0, 3.0, 3.6, 6.0})
    for (double vpk : {-50.0, 0.3, 2.0, 20.0, 37.9, 38.1, 172.199, 350.0}) pts.push_back({vgk, vpk});
  pts.push_back({16.0, 100.0});  // plate law beyond its table (d > 35)
  checkAgainstLaw(device(0, 1.0), triodeLaw, pts, 2e-7, 2e-5);
}

TEST(Devices, OutputTubeMatchesLawAndJacobianAcrossRegions) {
  // Deep cut-off (u < -40), the bias point, conduction, u beyond 35, the
  // screen below 1 V, plate at or below 0, low plate (knee) and high plate.
  std::vector<std::vector<double>> pts;
  for (double vg : {-80.0, -58.103, -40.0, -20.0, -5.0, 0.0, 1.5})
    for (double vs : {0.5, 50.0, 300.0, 494.126})
      for (double va : {-20.0, 3.0, 40.0, 150.0, 495.248}) pts.push_back({vg, vs, va});
  pts.push_back({60.0, 494.0, 300.0});  // u > 35: softplus taken as its argument
  checkAgainstLaw(device(1, 1.0), tubeLaw, pts, 2e-7, 2e-5);
}

TEST(Devices, ExactZerosAtThresholds) {
  const dk::Dev tri = device(0, 1.0), tube = device(1, 2.0);
  double i[3], J[9];
  // Plate current and both derivatives vanish exactly at and below Vpk = 0 ...
  for (double vgk : {-2.0, 0.0, 2.0}) {
    for (double vpk : {0.0, -1e-300, -100.0}) {
      const double v[2] = {vgk, vpk};
      zrv::devFn(tri, v, i, J);
      EXPECT_EQ(i[1], 0.0);
      EXPECT_EQ(J[2], 0.0);
      EXPECT_EQ(J[3], 0.0);
      EXPECT_EQ(J[1], 0.0);
    }
  }
  // ... and grow as A (1 - e^-Vpk) just above it.
  {
    const double v[2] = {0.0, 1e-6};
    zrv::devFn(tri, v, i, J);
    double ref[2];
    triodeLaw(v, ref);
    EXPECT_NEAR(i[1], ref[1], 1e-6 * ref[1]);
    EXPECT_GT(i[1], 0.0);
  }
  // Grid current at Vgk = 0 and its exact cut-off.
  {
    const double v[2] = {0.0, 100.0};
    zrv::devFn(tri, v, i, J);
    EXPECT_NEAR(i[0], 3.0370735940579828e-05 * std::pow(std::log(2.0), 1.314), 1e-15);
    const double c[2] = {-20.0 / 9.901 - 1e-9, 100.0};
    zrv::devFn(tri, c, i, J);
    EXPECT_EQ(i[0], 0.0);
    EXPECT_EQ(J[0], 0.0);
  }
  // Output tube deep in cut-off: screen and plate rows all zero, grid still live.
  {
    const double v[3] = {-80.0, 0.5, 300.0};
    zrv::devFn(tube, v, i, J);
    EXPECT_EQ(i[1], 0.0);
    EXPECT_EQ(i[2], 0.0);
    for (int k = 1; k < 9; ++k) EXPECT_EQ(J[k], 0.0) << k;
    const double g[3] = {0.5, 0.5, 300.0};
    double ig[3], Jg[9];
    zrv::devFn(tube, g, ig, Jg);
    EXPECT_GT(ig[0], 0.0);
    EXPECT_GT(Jg[0], 0.0);
  }
  // Screen below 1 V acts as 1 V and has no screen derivative.
  {
    const double lo[3] = {-5.0, 0.2, 200.0}, one[3] = {-5.0, 1.0, 200.0};
    double il[3], Jl[9], io[3], Jo[9];
    zrv::devFn(tube, lo, il, Jl);
    zrv::devFn(tube, one, io, Jo);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(il[r], io[r]);
    EXPECT_EQ(Jl[4], 0.0);
    EXPECT_EQ(Jl[7], 0.0);
  }
  // Plate at or below 0: no plate current and no plate-row derivatives.
  {
    const double v[3] = {-5.0, 300.0, 0.0};
    zrv::devFn(tube, v, i, J);
    EXPECT_EQ(i[2], 0.0);
    EXPECT_EQ(J[6], 0.0);
    EXPECT_EQ(J[7], 0.0);
    EXPECT_EQ(J[8], 0.0);
    EXPECT_GT(i[1], 0.0);  // the screen takes the whole cathode current
  }
}

TEST(Devices, TableEndsJoinTheDirectFormulas) {
  // Grid law across 9.901 x = 35, triode plate law across d = 35.
  auto across = [](const std::function<double(double)>& f, double at) {
    const double lo = std::nextafter(at, -1e9), hi = std::nextafter(at, 1e9);
    const double a = f(std::nextafter(lo, -1e9)), b = f(std::nextafter(hi, 1e9));
    return std::abs(a - b) / std::abs(b);
  };
  const dk::Dev tri = device(0, 1.0);
  auto grid = [&](double x) { double v[2] = {x, 100.0}, i[2], J[4]; zrv::devFn(tri, v, i, J); return i[0]; };
  auto plate = [&](double vgk) { double v[2] = {vgk, 100.0}, i[2], J[4]; zrv::devFn(tri, v, i, J); return i[1]; };
  EXPECT_LT(across(grid, 35 / 9.901), 1e-14);
  EXPECT_LT(across(plate, 35 / 2.02928 - 1.0), 1e-14);
}

TEST(Devices, OutputPairScaleDoublesEverything) {
  const dk::Dev one = device(1, 1.0), two = device(1, 2.0);
  for (const std::vector<double>& p : {std::vector<double>{-58.103, 494.126, 495.248},
                                       std::vector<double>{0.5, 300.0, 40.0},
                                       std::vector<double>{-10.0, 0.5, -3.0}}) {
    double i1[3], J1[9], i2[3], J2[9];
    zrv::devFn(one, p.data(), i1, J1);
    zrv::devFn(two, p.data(), i2, J2);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(i2[r], 2 * i1[r]);
    for (int r = 0; r < 9; ++r) EXPECT_EQ(J2[r], 2 * J1[r]);
  }
  // The triode ignores its scale.
  dk::Dev t1 = device(0, 1.0), t3 = device(0, 3.0);
  const double v[2] = {-1.0, 200.0};
  double a[2], Ja[4], b[2], Jb[4];
  zrv::devFn(t1, v, a, Ja);
  zrv::devFn(t3, v, b, Jb);
  EXPECT_EQ(a[1], b[1]);
}

TEST(Devices, BiasPointsAgreeWithTheCircuitsResistorDrops) {
  // Quiescent currents read off resistor drops of the amplifier's own operating
  // point: an independent check of every scale constant in the laws.
  struct Case { int kind; double v0, v1, v2; int port; double amps; const char* what; };
  const Case cases[] = {
      {0, -1.465, 172.199, 0, 1, 1.465 / 1800, "V1B plate (cathode drop)"},
      {0, -2.012, 247.493, 0, 1, 2.012 / 1800, "V2A plate"},
      {0, -2.154, 252.728, 0, 1, 2.154 / 2200, "V1A plate"},
      {1, -58.103, 494.126, 495.248, 1, (495.053 - 494.126) / 235, "6L6 pair screen"},
      {1, -58.103, 494.126, 495.248, 2, (496.998 - 495.248) / 25, "6L6 pair plate"},
  };
  for (const Case& c : cases) {
    const dk::Dev d = device(c.kind, c.kind == 0 ? 1.0 : 2.0);
    const double v[3] = {c.v0, c.v1, c.v2};
    double i[3], J[9];
    zrv::devFn(d, v, i, J);
    EXPECT_NEAR(i[c.port], c.amps, 0.01 * c.amps) << c.what;
  }
}

TEST(Tables, ContentsInterpolationAndExtrapolation) {
  struct Case { const b15::Tab1* t; double x0; int n; double expo; };
  for (const Case& c : {Case{&b15::tabGrid(), -30, 2081, 1.314}, Case{&b15::tabPhi126(), -40, 2401, 1.26}}) {
    EXPECT_EQ(c.t->x0, c.x0);
    EXPECT_EQ(c.t->rate, 32);
    ASSERT_EQ(c.t->n, c.n);
    ASSERT_EQ(c.t->y.size(), static_cast<size_t>(c.n));
    EXPECT_NEAR(c.t->x0 + (c.n - 1) / c.t->rate, 35.0, 0);
    double y, dy;
    for (double x : {-29.0, -3.3, 0.0, 0.0157, 1.234, 10.01, 34.99}) {
      c.t->eval(x, y, dy);
      const double s = sp(x), sig = 1 / (1 + std::exp(-x));
      const double ref = std::pow(s, c.expo), dref = c.expo * sig * std::pow(s, c.expo - 1);
      EXPECT_NEAR(y, ref, 1e-8 * ref) << x;
      EXPECT_NEAR(dy, dref, 1e-6 * dref) << x;
    }
    // At a sample point the value and derivative are the stored ones.
    c.t->eval(c.t->x0 + 100 / c.t->rate, y, dy);
    EXPECT_EQ(y, c.t->y[100]);
    EXPECT_EQ(dy, c.t->dy[100]);
    // Beyond the upper end the last cubic extrapolates smoothly.
    c.t->eval(35.5, y, dy);
    EXPECT_NEAR(y, std::pow(35.5, c.expo), 1e-6 * y);
    // Arguments far outside, or beyond the integer range, stay inside the table.
    c.t->eval(-1e12, y, dy);
    EXPECT_TRUE(std::isfinite(y) && std::isfinite(dy));
    c.t->eval(std::numeric_limits<double>::quiet_NaN(), y, dy);
    EXPECT_TRUE(std::isnan(y));
  }
}

}  // namespace

namespace {

// The output stage's tables stay within 1e-7 of devFn's exact law, or 1e-9
// (A or S) where the value itself is that small (deep cut-off).
bool tubeClose(double a, double b) {
  if (std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) return true;
  return std::fabs(a - b) <= 1e-7 * std::max(std::fabs(a), std::fabs(b)) + 1e-9;
}

// The batch evaluation gives devFn's bits for every triode and the output
// stage to within its tables (tubeClose), the same bits on the baseline and
// AVX2 builds, and the same to rounding on the FMA build:
// operating points inside the tables, at their edges and
// beyond them, in cut-off, near 0 V plate voltage and NaN, mixed within one
// vector.
TEST(Devices, BatchEvaluationIsDevFn) {
  std::vector<dk::Dev> devs;
  int port = 0;
  for (int k = 0; k < 10; ++k) {  // the amplifier's order: triodes, then the output pairs among them
    dk::Dev d;
    d.kind = 0;
    d.port0 = port;
    d.nPorts = 2;
    port += 2;
    devs.push_back(d);
    if (k == 6 || k == 8) {
      dk::Dev o;
      o.kind = 1;
      o.port0 = port;
      o.nPorts = 3;
      o.scale = 2.0;
      port += 3;
      devs.push_back(o);
    }
  }
  const double grids[] = {-60, -4.2, -2.03, -2.0, -1.5, -0.3, 0.0, 0.7, 3.5, 3.6, 8, NAN};
  const double plates[] = {-5, 0, 1e-3, 20, 38, 38.001, 120, 250, 480, 900, NAN};
  struct Restore {
    int isa = dk::kernelIsa();
    ~Restore() { dk::forceKernelIsa(isa); }
  } restore;
  // Which entries belong to an output-tube side.
  std::vector<char> tube(static_cast<std::size_t>(port), 0);
  for (const dk::Dev& d : devs)
    if (d.kind == 1)
      for (int r = 0; r < d.nPorts; ++r) tube[static_cast<std::size_t>(d.port0 + r)] = 1;
  const auto same = [](double a, double b, bool tube, bool fma) {
    if (std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) return true;
    if (tube) return tubeClose(a, b);
    return fma && std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
  };
  std::vector<double> byIsa[3];
  for (int isa : {0, 1, 2}) {
    if (dk::forceKernelIsa(isa) != isa) continue;
    int checked = 0;
    for (int shift = 0; shift < 97; ++shift) {
      std::vector<double> v(static_cast<std::size_t>(port));
      for (int p = 0; p < port; ++p)
        v[static_cast<std::size_t>(p)] = p % 2 == 0 ? grids[(p / 2 + 5 * shift) % 12] : plates[(p / 2 + 3 * shift) % 11];
      std::vector<double> iA(v.size(), -1), iB(v.size(), -1), jA(v.size() * 16, -1), jB(v.size() * 16, -1);
      zrv::devBatch(devs.data(), static_cast<int>(devs.size()), v.data(), iA.data(), jA.data());
      for (const dk::Dev& d : devs) {
        double J[16];
        zrv::devFn(d, v.data() + d.port0, iB.data() + d.port0, J);
        for (int r = 0; r < d.nPorts; ++r)
          for (int c = 0; c < d.nPorts; ++c) jB[static_cast<std::size_t>((d.port0 + r) * 16 + c)] = J[r * d.nPorts + c];
      }
      for (std::size_t k = 0; k < iA.size(); ++k)
        ASSERT_TRUE(same(iA[k], iB[k], tube[k], isa == 2)) << "isa " << isa << " shift " << shift << " port " << k << ": " << iA[k]
                                                 << " vs " << iB[k];
      for (std::size_t k = 0; k < jA.size(); ++k)
        ASSERT_TRUE(same(jA[k], jB[k], tube[k / 16], isa == 2)) << "isa " << isa << " shift " << shift << " entry " << k << ": "
                                                      << jA[k] << " vs " << jB[k];
      byIsa[isa].insert(byIsa[isa].end(), iA.begin(), iA.end());
      byIsa[isa].insert(byIsa[isa].end(), jA.begin(), jA.end());
      ++checked;
    }
    EXPECT_EQ(checked, 97);
  }
  if (!byIsa[0].empty() && !byIsa[1].empty()) {
    EXPECT_EQ(std::memcmp(byIsa[0].data(), byIsa[1].data(), byIsa[0].size() * sizeof(double)), 0);
  }
}

// Both output sides through the batch across the range the amplifier uses
// and at the edges of the tables: screen 32 and 1056 V, plate 0 V and the
// end of the knee table (about 170 V), the control variable at its cut-off
// and saturation ends, grid current at its table's end, NaN. Per build, each
// side against devFn; the baseline and AVX2 builds bit for bit.
TEST(Devices, BatchOutputStageFollowsDevFn) {
  dk::Dev side[2];
  for (int k = 0; k < 2; ++k) {
    side[k].kind = 1;
    side[k].port0 = 3 * k;
    side[k].nPorts = 3;
    side[k].scale = 2.0;
  }
  std::vector<std::array<double, 3>> points;
  for (double vg : {-150.0, -90.0, -58.1, -30.0, -2.02, 0.0, 1.5, 3.53, 3.54, 6.0})
    for (double vs : {31.9, 32.0, 300.0, 494.1, 1056.0, 1056.1})
      for (double va : {-4.0, 0.0, 1e-9, 0.3, 60.0, 169.9, 172.0, 495.2, 940.0}) points.push_back({vg, vs, va});
  std::uint64_t seed = 7;
  auto uniform = [&seed](double lo, double hi) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(seed >> 11) * 0x1p-53;
  };
  for (int k = 0; k < 3000; ++k) points.push_back({uniform(-90, 5), uniform(250, 560), uniform(-20, 950)});
  points.push_back({NAN, 494.0, 495.0});
  points.push_back({-58.0, 494.0, NAN});
  struct Restore {
    int isa = dk::kernelIsa();
    ~Restore() { dk::forceKernelIsa(isa); }
  } restore;
  std::vector<double> byIsa[3];
  for (int isa : {0, 1, 2}) {
    if (dk::forceKernelIsa(isa) != isa) continue;
    for (std::size_t n = 0; n < points.size(); ++n) {
      // The second side takes another point, so that the lanes differ.
      const std::array<double, 3>& a = points[n];
      const std::array<double, 3>& b = points[(n * 7 + 3) % points.size()];
      const double v[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
      double iA[6], jA[6 * 16], iB[6], jB[6 * 16] = {};
      std::fill(std::begin(jA), std::end(jA), 0.0);
      zrv::devBatch(side, 2, v, iA, jA);
      for (const dk::Dev& d : side) {
        double J[9];
        zrv::devFn(d, v + d.port0, iB + d.port0, J);
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) jB[(d.port0 + r) * 16 + c] = J[r * 3 + c];
      }
      for (int k = 0; k < 6; ++k)
        ASSERT_TRUE(tubeClose(iA[k], iB[k])) << "isa " << isa << " point " << n << " current " << k << ": " << iA[k]
                                             << " vs " << iB[k];
      for (int k = 0; k < 6 * 16; ++k)
        ASSERT_TRUE(tubeClose(jA[k], jB[k])) << "isa " << isa << " point " << n << " entry " << k << ": " << jA[k]
                                             << " vs " << jB[k];
      byIsa[isa].insert(byIsa[isa].end(), std::begin(iA), std::end(iA));
      byIsa[isa].insert(byIsa[isa].end(), std::begin(jA), std::end(jA));
    }
  }
  if (!byIsa[0].empty() && !byIsa[1].empty()) {
    EXPECT_EQ(std::memcmp(byIsa[0].data(), byIsa[1].data(), byIsa[0].size() * sizeof(double)), 0);
  }
}

}  // namespace
