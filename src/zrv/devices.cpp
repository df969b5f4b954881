#include "zrv/devices.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "dk/mat.h"
#include "dk/simd.h"

namespace b15 {

namespace {

// Both tables have 32 samples per unit. The device models interpolate with
// this rate as a compile-time constant: the step 1/rate is then folded (it
// is exact, 1/32) instead of divided out at every evaluation.
constexpr double kTabRate = 32;
// Where the two tables start, and their points.
constexpr double kGridX0 = -30, kPhi126X0 = -40;
constexpr int kGridN = 2081, kPhi126N = 2401;

// The Hermite interpolation of Tab1::eval, with the rate passed in so that
// callers that know it can have it folded; same operations, same bits.
inline void interp(const Tab1& tab, double rate, double x, double& value, double& deriv) {
  const double t = (x - tab.x0) * rate;
  // Out-of-range and NaN arguments land on the first interval; the cubic
  // then extrapolates (and a NaN propagates) instead of indexing outside.
  int k = (t > -2147483649.0 && t < 2147483648.0) ? static_cast<int>(t) : INT_MIN;
  if (k > tab.n - 2) k = tab.n - 2;
  if (k < 0) k = 0;
  const double u = t - k;
  const double h = 1 / rate;
  const double u2 = u * u, u3 = u2 * u;
  const double y0 = tab.y[k], y1 = tab.y[k + 1], d0 = tab.dy[k], d1 = tab.dy[k + 1];
  value = (2 * u3 - 3 * u2 + 1) * y0 + (u3 - 2 * u2 + u) * h * d0 + (-2 * u3 + 3 * u2) * y1 +
          (u3 - u2) * h * d1;
  deriv = ((6 * u2 - 6 * u) * (y0 - y1) + h * d0 * (3 * u2 - 4 * u + 1) + h * d1 * (3 * u2 - 2 * u)) * rate;
}

}  // namespace

void Tab1::eval(double x, double& value, double& deriv) const { interp(*this, rate, x, value, deriv); }

namespace {

// y = sp * sp^(expo - 1), with the fractional power given exactly.
Tab1 softplusPower(double x0, int n, double expo, double frac) {
  Tab1 t;
  t.x0 = x0;
  t.rate = kTabRate;
  t.n = n;
  t.y.resize(n);
  t.dy.resize(n);
  for (int i = 0; i < n; ++i) {
    const double s = x0 + i / t.rate;
    const double e = std::exp(s);
    const double sp = std::log1p(e);
    const double p = std::pow(sp, frac);
    t.y[i] = sp * p;
    t.dy[i] = expo * (e / (1 + e)) * p;
  }
  return t;
}

}  // namespace

const Tab1& tabGrid() {
  static const Tab1 t = softplusPower(kGridX0, kGridN, 1.314, 0.314);
  return t;
}

const Tab1& tabPhi126() {
  static const Tab1 t = softplusPower(kPhi126X0, kPhi126N, 1.26, 0.26);
  return t;
}

}  // namespace b15

namespace zrv {

void gridCurrent(double x, double& i, double& di) {
  const double a = 9.901 * x;
  if (a < -20) {
    i = 0;
    di = 0;
  } else if (a <= 35) {
    double y, dy;
    b15::interp(b15::tabGrid(), b15::kTabRate, a, y, dy);
    i = 3.0370735940579828e-05 * y;
    di = 0.00030070065654768085 * dy;
  } else {
    const double p = std::pow(x, 0.314);
    i = 0.0006177 * (x * p);
    di = 0.0008116578 * p;
  }
}

namespace {

// Plate current of a triode: amplification factor 100, exponent 1.26, with a
// soft start in plate voltage so the current vanishes smoothly at Vpk = 0.
void triode(const double* v, double* i, double* J) {
  const double vgk = v[0], vpk = v[1];
  gridCurrent(vgk, i[0], J[0]);
  J[1] = 0;
  const double d = 2.02928 * (vgk + vpk / 100);
  if (vpk <= 0 || d < -40) {
    i[1] = 0;
    J[2] = 0;
    J[3] = 0;
    return;
  }
  double A, B;
  if (d <= 35) {
    double y, dy;
    b15::interp(b15::tabPhi126(), b15::kTabRate, d, y, dy);
    A = 0.0008277479640861842 * y;
    B = 0.001679732388560812 * dy;
  } else {
    const double z = d / 2.02928;
    const double p = std::exp(0.26 * std::log(z));
    A = 0.002019059 * (z * p);
    B = 0.00254401434 * p;
  }
  double e = 0, f = 1;
  if (vpk <= 38) {
    e = std::exp(-vpk);
    f = 1 - e;
  }
  i[1] = A * f;
  J[2] = B * f;
  J[3] = (B / 100) * f + e * A;
}

// One push-pull side of pentode-connected output tubes.
void outputTube(const double* v, double* i, double* J) {
  constexpr double kU = 38.95452056, kC = 20571.06154;
  constexpr double kLin = 4.488594213924076e-07, kSat = 0.0006423308712868953;
  constexpr double kExp = 1.606514837;
  const double vg = v[0], vs = v[1], va = v[2];
  for (int k = 0; k < 9; ++k) J[k] = 0;

  gridCurrent(vg, i[0], J[0]);
  i[0] *= 0.486;
  J[0] *= 0.486;

  const double S = vs > 1 ? vs : 1;
  const double q = std::sqrt(S * S + 3205.1);
  const double u = kU * (vg / q + 0.12154050423755479);
  if (u < -40) {
    i[1] = 0;
    i[2] = 0;
    return;
  }
  double s, w;
  if (u <= 35) {
    const double e = std::exp(u);
    s = std::log1p(e);
    w = e / (1 + e);
  } else {
    s = u;
    w = 1;
  }
  const double E1 = (S / kU) * s;
  const double P = std::exp(kExp * std::log(E1));
  const double dP = kExp * P / E1;
  const double dE1g = S * w / q;
  const double dE1s = vs > 1 ? s / kU - w * vg * S * S / (q * q * q) : 0;

  const double vk = S / 14.66 - 3.08 * vg + 5;
  double X = 1, H = 9.1, E = 0, D = 0, dE = 0, dX = 0, G = 0;
  if (va > 0) {
    const double T = std::tanh(0.017 * (va - vk));
    const double r = 0.069 * va;
    X = std::exp(-r * std::sqrt(r));
    E = 0.031 * va * (1 - T);
    D = 0.017 * 0.031 * va * (1 - T * T);
    dE = 0.031 * (1 - T) - D;
    dX = -0.1035 * std::sqrt(r) * X;
    H = 1 + 8.1 * X;
    G = kLin * va + kSat * (1 - X) - E / kC;
  }
  const double kVs = vs > 1 ? D / 14.66 : 0;

  i[1] = P * (H + E) / kC;
  i[2] = P * G;
  J[3] = ((H + E) / kC) * dP * dE1g - 3.08 * D * P / kC;
  J[4] = ((H + E) / kC) * dP * dE1s + kVs * P / kC;
  J[5] = P * (8.1 * dX + dE) / kC;
  J[6] = G * dP * dE1g + 3.08 * D * P / kC;
  J[7] = G * dP * dE1s - kVs * P / kC;
  J[8] = va > 0 ? (kLin - kSat * dX - dE / kC) * P : 0;
}

}  // namespace

void devFn(const dk::Dev& dev, const double* v, double* i, double* J) {
  switch (dev.kind) {
    case 0:
      triode(v, i, J);
      return;
    case 1: {
      outputTube(v, i, J);
      const double k = dev.scale;
      for (int r = 0; r < 3; ++r) i[r] *= k;
      for (int r = 0; r < 9; ++r) J[r] *= k;
      return;
    }
    default: {  // not an amplifier device: inert
      const int n = dev.nPorts > 4 ? 4 : dev.nPorts;
      for (int r = 0; r < n; ++r) i[r] = 0;
      for (int r = 0; r < n * n; ++r) J[r] = 0;
      return;
    }
  }
}

}  // namespace zrv

namespace zrv {

namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef long long v4l __attribute__((vector_size(32)));
typedef int v4i __attribute__((vector_size(16)));
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));

// The vector laws read their tables as rows [y0, dy0, y1, dy1, ...]: one
// load of four doubles at point k brings both ends of interval k, and one
// array holds several tables, so that one interpolation can take a
// different table in each lane.
struct Lut {
  double x0, rate;  // first point, points per unit
  int n, base;      // points, and the first one's place among all rows
};

// The output tube law in one-dimensional pieces: sp(u)^1.6065 of the control
// variable, (S/kU)^1.6065 of the screen voltage, the tanh of the knee, and
// exp(-r^1.5) of the plate voltage taken in z = sqrt(va), where it is smooth
// down to 0 V. Screen voltages outside 32..1056 V take the exact law; tanh
// is +-1 to the last bit beyond +-20 and exp(-kKneeC z^3) below 2e-18 past
// its end, where the arguments are clamped.
constexpr Lut kLutGrid = {b15::kGridX0, b15::kTabRate, b15::kGridN, 0};
constexpr Lut kLutPhi126 = {b15::kPhi126X0, b15::kTabRate, b15::kPhi126N, kLutGrid.base + kLutGrid.n};
constexpr Lut kLutPhi16 = {-40, 32, 2401, kLutPhi126.base + kLutPhi126.n};
constexpr Lut kLutScreen = {32, 1, 1025, kLutPhi16.base + kLutPhi16.n};
constexpr Lut kLutTanh = {-20, 32, 1281, kLutScreen.base + kLutScreen.n};
constexpr Lut kLutKnee = {0, 32, 421, kLutTanh.base + kLutTanh.n};
constexpr int kLutPoints = kLutKnee.base + kLutKnee.n;

constexpr double kOutU = 38.95452056, kOutExp = 1.606514837;
constexpr double kKneeC = 0.018124817240457905;  // 0.069^1.5: (0.069 va)^1.5 = kKneeC z^3
constexpr double kSqrtR = 0.26267851073127396;   // sqrt(0.069)

const double* lutRows() {
  static const std::vector<double> rows = [] {
    std::vector<double> r(2 * static_cast<std::size_t>(kLutPoints));
    auto copy = [&r](const Lut& l, const b15::Tab1& t) {
      for (int i = 0; i < l.n; ++i) {
        r[2 * (l.base + i)] = t.y[i];
        r[2 * (l.base + i) + 1] = t.dy[i];
      }
    };
    auto add = [&r](const Lut& l, auto fn) {
      for (int i = 0; i < l.n; ++i) fn(l.x0 + i / l.rate, r[2 * (l.base + i)], r[2 * (l.base + i) + 1]);
    };
    copy(kLutGrid, b15::tabGrid());
    copy(kLutPhi126, b15::tabPhi126());
    add(kLutPhi16, [](double u, double& v, double& d) {
      const double e = std::exp(u);
      const double sp = std::log1p(e);
      const double p = std::pow(sp, kOutExp - 1);
      v = sp * p;
      d = kOutExp * (e / (1 + e)) * p;
    });
    add(kLutScreen, [](double S, double& v, double& d) {
      v = std::pow(S / kOutU, kOutExp);
      d = kOutExp * v / S;
    });
    add(kLutTanh, [](double x, double& v, double& d) {
      v = std::tanh(x);
      d = 1 - v * v;
    });
    add(kLutKnee, [](double z, double& v, double& d) {
      v = std::exp(-kKneeC * z * z * z);
      d = -3 * kKneeC * z * z * v;
    });
    return r;
  }();
  return rows.data();
}

[[gnu::always_inline]] inline void loadRow(const double* rows, int k, v4d& r) {
  std::memcpy(&r, rows + 2 * static_cast<std::ptrdiff_t>(k), sizeof r);
}

// interp() for four lanes, lane l on table L[l]: each lane does the scalar
// operations in the scalar order, the end cubic extrapolated beyond the
// ends (and clamped there instead where the flag says so). A NaN lane reads
// its table's first interval and gives NaN.
template <bool clamp>
[[gnu::always_inline]] inline void interpLanes(const double* rows, const Lut (&L)[4], v4d x, v4d& value,
                                               v4d& deriv) {
  const v4d x0 = {L[0].x0, L[1].x0, L[2].x0, L[3].x0};
  const v4d rate = {L[0].rate, L[1].rate, L[2].rate, L[3].rate};
  const v4d h = {1 / L[0].rate, 1 / L[1].rate, 1 / L[2].rate, 1 / L[3].rate};
  const v4d kMax = {L[0].n - 2., L[1].n - 2., L[2].n - 2., L[3].n - 2.};
  const v4i base = {L[0].base, L[1].base, L[2].base, L[3].base};
  if (clamp) {
    const v4d xe = {L[0].x0 + (L[0].n - 1) / L[0].rate, L[1].x0 + (L[1].n - 1) / L[1].rate,
                    L[2].x0 + (L[2].n - 1) / L[2].rate, L[3].x0 + (L[3].n - 1) / L[3].rate};
    x = x < x0 ? x0 : x;
    x = x > xe ? xe : x;
  }
  const v4d t = (x - x0) * rate;
  const v4d zero = {0, 0, 0, 0};
  v4d tc = t > zero ? t : zero;
  tc = tc < kMax ? tc : kMax;
  const v4i k = __builtin_convertvector(tc, v4i);
  const v4d u = t - __builtin_convertvector(k, v4d);
  const v4i r = k + base;
  v4d r0, r1, r2, r3;
  loadRow(rows, r[0], r0);
  loadRow(rows, r[1], r1);
  loadRow(rows, r[2], r2);
  loadRow(rows, r[3], r3);
  const v4d t0 = __builtin_shuffle(r0, r1, v4l{0, 4, 2, 6}), t1 = __builtin_shuffle(r0, r1, v4l{1, 5, 3, 7});
  const v4d t2 = __builtin_shuffle(r2, r3, v4l{0, 4, 2, 6}), t3 = __builtin_shuffle(r2, r3, v4l{1, 5, 3, 7});
  const v4d y0 = __builtin_shuffle(t0, t2, v4l{0, 1, 4, 5}), y1 = __builtin_shuffle(t0, t2, v4l{2, 3, 6, 7});
  const v4d d0 = __builtin_shuffle(t1, t3, v4l{0, 1, 4, 5}), d1 = __builtin_shuffle(t1, t3, v4l{2, 3, 6, 7});
  const v4d u2 = u * u, u3 = u2 * u;
  value = (2 * u3 - 3 * u2 + 1) * y0 + (u3 - 2 * u2 + u) * h * d0 + (-2 * u3 + 3 * u2) * y1 + (u3 - u2) * h * d1;
  deriv = ((6 * u2 - 6 * u) * (y0 - y1) + h * d0 * (3 * u2 - 4 * u + 1) + h * d1 * (3 * u2 - 2 * u)) * rate;
}

// Two doubles to dst from lanes 2 * half and 2 * half + 1.
[[gnu::always_inline]] inline void store2(double* dst, v4d v, int half) {
  const v2d w = {v[2 * half], v[2 * half + 1]};
  std::memcpy(dst, &w, sizeof w);
}

// Four triode sections (ports c[q], c[q] + 1); false, with nothing written,
// when a lane needs a branch of the law the vector form leaves out (grid or
// plate law beyond its table, the soft start near 0 V plate voltage, NaN).
[[gnu::always_inline]] inline bool triode4Body(const double* rows, const int* c, const double* vP, double* iP,
                                               double* jac) {
  const v4d vgk = {vP[c[0]], vP[c[1]], vP[c[2]], vP[c[3]]};
  const v4d vpk = {vP[c[0] + 1], vP[c[1] + 1], vP[c[2] + 1], vP[c[3] + 1]};
  const v4d a = 9.901 * vgk;
  const v4d d = 2.02928 * (vgk + vpk / 100);
  const v4l cut = (vpk <= 0) | (d < -40);
  const v4l ok = (a <= 35) & (cut | ((d <= 35) & (vpk > 38)));
  if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;

  static constexpr Lut kGrid4[4] = {kLutGrid, kLutGrid, kLutGrid, kLutGrid};
  static constexpr Lut kPhi4[4] = {kLutPhi126, kLutPhi126, kLutPhi126, kLutPhi126};
  v4d y, dy;
  interpLanes<false>(rows, kGrid4, a, y, dy);
  const v4d zero = {0, 0, 0, 0};
  const v4l off = a < -20;
  const v4d ig = off ? zero : 3.0370735940579828e-05 * y;
  const v4d gg = off ? zero : 0.00030070065654768085 * dy;

  interpLanes<false>(rows, kPhi4, d, y, dy);
  const v4d A = 0.0008277479640861842 * y;
  const v4d B = 0.001679732388560812 * dy;
  // The soft start is fully open above 38 V: f = 1, e = 0.
  const v4d ip = cut ? zero : A * 1.0;
  const v4d gm = cut ? zero : B * 1.0;
  const v4d gp = cut ? zero : (B / 100) * 1.0 + 0.0 * A;
  // Each section's pair of currents and its two Jacobian rows of two.
  const v4d i01 = __builtin_shuffle(ig, ip, v4l{0, 4, 1, 5}), i23 = __builtin_shuffle(ig, ip, v4l{2, 6, 3, 7});
  const v4d g01 = __builtin_shuffle(gg, zero, v4l{0, 4, 1, 5}), g23 = __builtin_shuffle(gg, zero, v4l{2, 6, 3, 7});
  const v4d m01 = __builtin_shuffle(gm, gp, v4l{0, 4, 1, 5}), m23 = __builtin_shuffle(gm, gp, v4l{2, 6, 3, 7});
  for (int q = 0; q < 4; ++q) {
    const v4d& iv = q < 2 ? i01 : i23;
    const v4d& gv = q < 2 ? g01 : g23;
    const v4d& mv = q < 2 ? m01 : m23;
    double* j0 = jac + static_cast<std::size_t>(c[q]) * 16;
    store2(iP + c[q], iv, q & 1);
    store2(j0, gv, q & 1);
    store2(j0 + 16, mv, q & 1);
  }
  return true;
}

// triode4Body() for the last one or two sections (c[1] may repeat c[0]):
// the grid and the plate law of both in one interpolation.
[[gnu::always_inline]] inline bool triode2Body(const double* rows, const int* c, const double* vP, double* iP,
                                               double* jac) {
  const v2d vgk = {vP[c[0]], vP[c[1]]};
  const v2d vpk = {vP[c[0] + 1], vP[c[1] + 1]};
  const v2d a = 9.901 * vgk;
  const v2d d = 2.02928 * (vgk + vpk / 100);
  const v2l cut = (vpk <= 0) | (d < -40);
  const v2l ok = (a <= 35) & (cut | ((d <= 35) & (vpk > 38)));
  if (!(ok[0] & ok[1])) return false;

  static constexpr Lut kLanes[4] = {kLutGrid, kLutGrid, kLutPhi126, kLutPhi126};
  v4d y, dy;
  interpLanes<false>(rows, kLanes, v4d{a[0], a[1], d[0], d[1]}, y, dy);
  const v2d zero = {0, 0};
  const v2l off = a < -20;
  const v2d ig = off ? zero : 3.0370735940579828e-05 * v2d{y[0], y[1]};
  const v2d gg = off ? zero : 0.00030070065654768085 * v2d{dy[0], dy[1]};
  const v2d A = 0.0008277479640861842 * v2d{y[2], y[3]};
  const v2d B = 0.001679732388560812 * v2d{dy[2], dy[3]};
  const v2d ip = cut ? zero : A * 1.0;
  const v2d gm = cut ? zero : B * 1.0;
  const v2d gp = cut ? zero : (B / 100) * 1.0 + 0.0 * A;
  for (int q = 0; q < 2; ++q) {
    double* j0 = jac + static_cast<std::size_t>(c[q]) * 16;
    iP[c[q]] = ig[q];
    iP[c[q] + 1] = ip[q];
    j0[0] = gg[q];
    j0[1] = 0;
    j0[16] = gm[q];
    j0[17] = gp[q];
  }
  return true;
}

// The two sides of the push-pull output stage, side l in lane l, through the
// tables: false, with nothing written, where a side needs what they leave
// out (screen outside its table, grid or control variable beyond theirs,
// NaN). Every branch of the law is computed and the lane's own is selected;
// lanes cut off may hold values that are never used.
[[gnu::always_inline]] inline bool outputPairBody(const double* rows, const dk::Dev& d0, const dk::Dev& d1,
                                                  const double* vP, double* iP, double* jac) {
  constexpr double kU = kOutU, kC = 20571.06154;
  constexpr double kLin = 4.488594213924076e-07, kSat = 0.0006423308712868953;
  const int p[2] = {d0.port0, d1.port0};
  const v2d vg = {vP[p[0]], vP[p[1]]};
  const v2d S = {vP[p[0] + 1], vP[p[1] + 1]};
  const v2d va = {vP[p[0] + 2], vP[p[1] + 2]};
  const v2d zero = {0, 0};

  const v2l onA = va > 0;
  const v2d sq = dk::sqrt2(S * S + 3205.1);
  const v2d z = dk::sqrt2(onA ? va : zero);
  const v2d iq = 1 / sq;
  const v2d u = kU * (vg * iq + 0.12154050423755479);
  const v2d a = 9.901 * vg;
  const v2l ok = (S >= 32) & (S <= 1056) & (u <= 35) & (a <= 35) & (va == va);
  if (!(ok[0] & ok[1])) return false;

  const v2d vk = S * (1 / 14.66) - 3.08 * vg + 5;
  const v2d targ = 0.017 * (va - vk);

  static constexpr Lut kLanesA[4] = {kLutPhi16, kLutPhi16, kLutScreen, kLutScreen};
  static constexpr Lut kLanesB[4] = {kLutTanh, kLutTanh, kLutKnee, kLutKnee};
  static constexpr Lut kLanesC[4] = {kLutGrid, kLutGrid, kLutGrid, kLutGrid};
  v4d fa, ga, fb, gb, fc, gc;
  interpLanes<true>(rows, kLanesA, v4d{u[0], u[1], S[0], S[1]}, fa, ga);
  interpLanes<true>(rows, kLanesB, v4d{targ[0], targ[1], z[0], z[1]}, fb, gb);
  interpLanes<false>(rows, kLanesC, v4d{a[0], a[1], a[0], a[1]}, fc, gc);

  const v2d Phi = {fa[0], fa[1]}, dPhi = {ga[0], ga[1]};
  const v2d Sp = {fa[2], fa[3]}, dSp = {ga[2], ga[3]};
  const v2d T = {fb[0], fb[1]}, Xt = {fb[2], fb[3]};
  const v2d y = {fc[0], fc[1]}, dy = {gc[0], gc[1]};

  // The side's scale is taken into P and its slopes; the constant divisors
  // become products.
  const v2l dead = u < -40;
  const v2d kk = {d0.scale, d1.scale};
  const v2d Sk = Sp * kk;
  const v2d P = Sk * Phi;
  const v2d dPg = Sk * dPhi * (kU * iq);
  const v2d dPs = dSp * kk * Phi - Sk * dPhi * (kU * vg * S * iq * iq * iq);

  constexpr double rC = 1 / kC;
  // At 0 V and below z = 0: the knee table gives X = 1 and dX = 0 exactly.
  const v2d X = Xt;
  const v2d H = 1 + 8.1 * X;
  const v2d oneT = 1 - T;
  const v2d E = onA ? 0.031 * va * oneT : zero;
  const v2d D = onA ? (0.017 * 0.031) * va * (1 - T * T) : zero;
  const v2d dE = onA ? 0.031 * oneT - D : zero;
  const v2d dX = (-0.1035 * kSqrtR) * z * X;
  const v2d G = onA ? kLin * va + kSat * (1 - X) - E * rC : zero;
  const v2d HE = (H + E) * rC;
  const v2d DP = (3.08 * rC) * D * P;
  const v2d VP = (rC / 14.66) * D * P;

  const v2d I1 = dead ? zero : P * HE;
  const v2d I2 = dead ? zero : P * G;
  const v2d K3 = dead ? zero : HE * dPg - DP;
  const v2d K4 = dead ? zero : HE * dPs + VP;
  const v2d K5 = dead ? zero : P * (8.1 * dX + dE) * rC;
  const v2d K6 = dead ? zero : G * dPg + DP;
  const v2d K7 = dead ? zero : G * dPs - VP;
  const v2d K8 = onA & ~dead ? (kLin - kSat * dX - dE * rC) * P : zero;

  const v2l gOff = a < -20;
  const v2d ig = gOff ? zero : (3.0370735940579828e-05 * 0.486) * y * kk;
  const v2d jg = gOff ? zero : (0.00030070065654768085 * 0.486) * dy * kk;
  for (int l = 0; l < 2; ++l) {
    double* i = iP + p[l];
    i[0] = ig[l];
    i[1] = I1[l];
    i[2] = I2[l];
    double* j0 = jac + static_cast<std::size_t>(p[l]) * 16;
    j0[0] = jg[l];
    j0[1] = 0;
    j0[2] = 0;
    j0[16] = K3[l];
    j0[17] = K4[l];
    j0[18] = K5[l];
    j0[32] = K6[l];
    j0[33] = K7[l];
    j0[34] = K8[l];
  }
  return true;
}

// Each law is built three times (see dk/mat.h); the FMA build serves the
// AVX-512 one as well, so that those two give the same bits.
bool triode4Base(const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  return triode4Body(rows, c, vP, iP, jac);
}
DK_AVX2 bool triode4Avx2(const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  return triode4Body(rows, c, vP, iP, jac);
}
DK_FMA bool triode4Fma(const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  return triode4Body(rows, c, vP, iP, jac);
}
bool triode4(int isa, const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  switch (isa) {
    case 3:
    case 2: return triode4Fma(rows, c, vP, iP, jac);
    case 1: return triode4Avx2(rows, c, vP, iP, jac);
    default: return triode4Base(rows, c, vP, iP, jac);
  }
}

bool triode2Base(const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  return triode2Body(rows, c, vP, iP, jac);
}
DK_AVX2 bool triode2Avx2(const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  return triode2Body(rows, c, vP, iP, jac);
}
DK_FMA bool triode2Fma(const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  return triode2Body(rows, c, vP, iP, jac);
}
bool triode2(int isa, const double* rows, const int* c, const double* vP, double* iP, double* jac) {
  switch (isa) {
    case 3:
    case 2: return triode2Fma(rows, c, vP, iP, jac);
    case 1: return triode2Avx2(rows, c, vP, iP, jac);
    default: return triode2Base(rows, c, vP, iP, jac);
  }
}

bool outputPairBase(const double* rows, const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP,
                    double* jac) {
  return outputPairBody(rows, d0, d1, vP, iP, jac);
}
DK_AVX2 bool outputPairAvx2(const double* rows, const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP,
                            double* jac) {
  return outputPairBody(rows, d0, d1, vP, iP, jac);
}
DK_FMA bool outputPairFma(const double* rows, const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP,
                          double* jac) {
  return outputPairBody(rows, d0, d1, vP, iP, jac);
}
bool outputPair(int isa, const double* rows, const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP,
                double* jac) {
  switch (isa) {
    case 3:
    case 2: return outputPairFma(rows, d0, d1, vP, iP, jac);
    case 1: return outputPairAvx2(rows, d0, d1, vP, iP, jac);
    default: return outputPairBase(rows, d0, d1, vP, iP, jac);
  }
}

// One device through devFn, its Jacobian copied into rows of 16.
void evalOne(const dk::Dev& dv, const double* vP, double* iP, double* jac) {
  double J[16];
  const int p0 = dv.port0, k = dv.nPorts;
  devFn(dv, vP + p0, iP + p0, J);
  double* jr = jac + static_cast<std::size_t>(p0) * 16;
  for (int r = 0; r < k; ++r, jr += 16)
    for (int q = 0; q < k; ++q) jr[q] = J[r * k + q];
}

// Triode sections by their first port, one by one.
void triodesOneByOne(const int* c, int count, const double* vP, double* iP, double* jac) {
  for (int q = 0; q < count; ++q) {
    dk::Dev t;
    t.kind = 0;
    t.port0 = c[q];
    t.nPorts = 2;
    evalOne(t, vP, iP, jac);
  }
}

}  // namespace

void prepareDevices() { lutRows(); }

void devBatch(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
  const int isa = dk::kernelIsa();
  const double* rows = lutRows();
  // Triode sections by first port, four to a vector as they come; the rest
  // (three at most) after the loop.
  int quad[4];
  int nq = 0;
  int pend = -1;  // an output-tube side waiting for its partner
  for (const dk::Dev* dv = devs; dv != devs + n; ++dv) {
    if (dv->kind == 0 && dv->nPorts == 2) {
      quad[nq] = dv->port0;
      if (++nq < 4) continue;
      nq = 0;
      if (!triode4(isa, rows, quad, vP, iP, jac)) triodesOneByOne(quad, 4, vP, iP, jac);
    } else if (dv->kind == 1 && dv->nPorts == 3) {
      if (pend < 0) {
        pend = static_cast<int>(dv - devs);
      } else {
        if (!outputPair(isa, rows, devs[pend], *dv, vP, iP, jac)) {
          evalOne(devs[pend], vP, iP, jac);
          evalOne(*dv, vP, iP, jac);
        }
        pend = -1;
      }
    } else {
      evalOne(*dv, vP, iP, jac);
    }
  }
  if (pend >= 0) evalOne(devs[pend], vP, iP, jac);
  if (nq == 0) return;
  // An idle lane repeats the last section, which only writes the same values
  // twice.
  const int last = quad[nq - 1];
  bool done;
  if (nq <= 2) {
    quad[1] = last;
    done = triode2(isa, rows, quad, vP, iP, jac);
  } else {
    quad[3] = last;
    done = triode4(isa, rows, quad, vP, iP, jac);
  }
  if (!done) triodesOneByOne(quad, nq, vP, iP, jac);
}

}  // namespace zrv
