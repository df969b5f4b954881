#include "zrv/devices.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "dk/mat.h"
#include "dk/simd.h"
#include "zrv/tubes.h"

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

// Each preamp type's sp(t)^x on -40..35 at the stock table's rate, and the
// factors that turn it into the plate current and its slope; the 12AX7's
// entry is left empty (its own code reads tabPhi126). Built on first use,
// thread-safely; prepareDevices() builds them before any audio runs.
struct TriodeTable {
  b15::Tab1 phi;
  double cA = 0, cB = 0;  // K / kd^x, K kd / kd^x
};
const TriodeTable* triodeTables() {
  static const std::vector<TriodeTable> tabs = [] {
    std::vector<TriodeTable> t(PREAMP_TUBE_COUNT);
    for (int k = 1; k < PREAMP_TUBE_COUNT; ++k) {
      const TriodeLaw& L = TRIODE_LAWS[k];
      t[k].phi = b15::softplusPower(b15::kPhi126X0, b15::kPhi126N, L.x, L.x - 1);
      t[k].cA = L.K / std::pow(L.kd, L.x);
      t[k].cB = L.K * L.kd / std::pow(L.kd, L.x);
    }
    return t;
  }();
  return tabs.data();
}

// The other preamp types' sections: the stock triode's law with the type's
// constants and table. (Kept out of line, so that devFn's code for the stock
// kinds stays as it was.)
[[gnu::noinline]] void triodeOf(int type, const double* v, double* i, double* J) {
  const TriodeLaw& L = TRIODE_LAWS[type];
  const double vgk = v[0], vpk = v[1];
  gridCurrent(vgk, i[0], J[0]);
  J[1] = 0;
  const double d = L.kd * (vgk + vpk / L.mu);
  if (vpk <= 0 || d < -40) {
    i[1] = 0;
    J[2] = 0;
    J[3] = 0;
    return;
  }
  double A, B;
  if (d <= 35) {
    const TriodeTable& T = triodeTables()[type];
    double y, dy;
    b15::interp(T.phi, b15::kTabRate, d, y, dy);
    A = T.cA * y;
    B = T.cB * dy;
  } else {
    const double z = d / L.kd;
    const double p = std::exp((L.x - 1) * std::log(z));
    A = L.K * (z * p);
    B = L.K * L.x * p;
  }
  double e = 0, f = 1;
  if (vpk <= 38) {
    e = std::exp(-vpk);
    f = 1 - e;
  }
  i[1] = A * f;
  J[2] = B * f;
  J[3] = (B / L.mu) * f + e * A;
}

// The other power types' sides: outputTube()'s law with the type's constants.
[[gnu::noinline]] void outputTubeOf(const PowerLaw& L, const double* v, double* i, double* J) {
  const double kU = L.kU, kC = L.kC, kLin = L.kLin, kSat = L.kSat;
  const double vg = v[0], vs = v[1], va = v[2];
  for (int k = 0; k < 9; ++k) J[k] = 0;

  gridCurrent(vg, i[0], J[0]);
  i[0] *= 0.486;
  J[0] *= 0.486;

  const double S = vs > 1 ? vs : 1;
  const double q = std::sqrt(S * S + L.kvb);
  const double u = kU * (vg / q + L.b);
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
  const double P = std::exp(L.ex * std::log(E1));
  const double dP = L.ex * P / E1;
  const double dE1g = S * w / q;
  const double dE1s = vs > 1 ? s / kU - w * vg * S * S / (q * q * q) : 0;

  const double vk = S / 14.66 - 3.08 * vg + 5;
  double X = 1, H = 9.1, E = 0, D = 0, dE = 0, dX = 0, G = 0;
  if (va > 0) {
    const double T = std::tanh(0.017 * (va - vk));
    const double r = L.knee * va;
    X = std::exp(-r * std::sqrt(r));
    E = L.kE * va * (1 - T);
    D = 0.017 * L.kE * va * (1 - T * T);
    dE = L.kE * (1 - T) - D;
    dX = -1.5 * L.knee * std::sqrt(r) * X;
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

// The other tube types' kinds, and any other kind as an inert device.
// (Out of line, so that devFn and the batch loop that inlines it keep the
// stock kinds' code as it was.)
[[gnu::noinline]] void otherKinds(const dk::Dev& dev, const double* v, double* i, double* J) {
  const int t = triodeTypeOf(dev.kind);
  if (t > 0 && dev.nPorts == 2) {
    triodeOf(t, v, i, J);
    return;
  }
  const int pt = powerTypeOf(dev.kind);
  if (pt > 0 && dev.nPorts == 3) {
    outputTubeOf(POWER_LAWS[pt], v, i, J);
    const double k = dev.scale;
    for (int r = 0; r < 3; ++r) i[r] *= k;
    for (int r = 0; r < 9; ++r) J[r] *= k;
    return;
  }
  // Not an amplifier device: inert.
  const int n = dev.nPorts > 4 ? 4 : dev.nPorts;
  for (int r = 0; r < n; ++r) i[r] = 0;
  for (int r = 0; r < n * n; ++r) J[r] = 0;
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
    default:
      otherKinds(dev, v, i, J);
      return;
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
// The other preamp types' sp(t)^x, as triodeTables() holds them (type 0's
// place is the 12AX7's own table).
constexpr Lut lutTriode(int t) {
  return t == 0 ? kLutPhi126 : Lut{b15::kPhi126X0, b15::kTabRate, b15::kPhi126N, kLutKnee.base + kLutKnee.n + (t - 1) * b15::kPhi126N};
}
constexpr int kLutTypedTriodesEnd = kLutKnee.base + kLutKnee.n + (PREAMP_TUBE_COUNT - 1) * b15::kPhi126N;
// The other power types' three tables, as the stock kLutPhi16, kLutScreen and
// kLutKnee with the type's exponent, kU and knee.
constexpr int kLutPowerRows = kLutPhi16.n + kLutScreen.n + kLutKnee.n;
constexpr Lut lutPowerPhi(int t) { return {kLutPhi16.x0, kLutPhi16.rate, kLutPhi16.n, kLutTypedTriodesEnd + (t - 1) * kLutPowerRows}; }
constexpr Lut lutPowerScreen(int t) {
  return {kLutScreen.x0, kLutScreen.rate, kLutScreen.n, lutPowerPhi(t).base + kLutPhi16.n};
}
constexpr Lut lutPowerKnee(int t) { return {kLutKnee.x0, kLutKnee.rate, kLutKnee.n, lutPowerScreen(t).base + kLutScreen.n}; }
constexpr int kLutPoints = kLutTypedTriodesEnd + (POWER_TUBE_COUNT - 1) * kLutPowerRows;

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
    for (int t = 1; t < PREAMP_TUBE_COUNT; ++t) copy(lutTriode(t), triodeTables()[t].phi);
    for (int t = 1; t < POWER_TUBE_COUNT; ++t) {
      const PowerLaw& L = POWER_LAWS[t];
      add(lutPowerPhi(t), [&L](double u, double& v, double& d) {
        const double e = std::exp(u);
        const double sp = std::log1p(e);
        const double p = std::pow(sp, L.ex - 1);
        v = sp * p;
        d = L.ex * (e / (1 + e)) * p;
      });
      add(lutPowerScreen(t), [&L](double S, double& v, double& d) {
        v = std::pow(S / L.kU, L.ex);
        d = L.ex * v / S;
      });
      const double c = std::pow(L.knee, 1.5);
      add(lutPowerKnee(t), [c](double z, double& v, double& d) {
        v = std::exp(-c * z * z * z);
        d = -3 * c * z * z * v;
      });
    }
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

// triode4Body() for four sections of another preamp type, from its table and
// constants: the operations of triodeOf() in its order, so the same bits.
struct TypedTriode {
  Lut lut[4];
  double kd, mu, cA, cB;
};
[[gnu::always_inline]] inline bool triode4TypedBody(const double* rows, const TypedTriode& L, const int* c,
                                                    const double* vP, double* iP, double* jac) {
  const v4d vgk = {vP[c[0]], vP[c[1]], vP[c[2]], vP[c[3]]};
  const v4d vpk = {vP[c[0] + 1], vP[c[1] + 1], vP[c[2] + 1], vP[c[3] + 1]};
  const v4d a = 9.901 * vgk;
  const v4d d = L.kd * (vgk + vpk / L.mu);
  const v4l cut = (vpk <= 0) | (d < -40);
  const v4l ok = (a <= 35) & (cut | ((d <= 35) & (vpk > 38)));
  if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;

  static constexpr Lut kGrid4[4] = {kLutGrid, kLutGrid, kLutGrid, kLutGrid};
  v4d y, dy;
  interpLanes<false>(rows, kGrid4, a, y, dy);
  const v4d zero = {0, 0, 0, 0};
  const v4l off = a < -20;
  const v4d ig = off ? zero : 3.0370735940579828e-05 * y;
  const v4d gg = off ? zero : 0.00030070065654768085 * dy;

  interpLanes<false>(rows, L.lut, d, y, dy);
  const v4d A = L.cA * y;
  const v4d B = L.cB * dy;
  const v4d ip = cut ? zero : A * 1.0;
  const v4d gm = cut ? zero : B * 1.0;
  const v4d gp = cut ? zero : (B / L.mu) * 1.0 + 0.0 * A;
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

// outputPairBody() for both sides of another power type, from its tables
// and constants (within about 1e-8 of its exact law, as the stock pair).
struct TypedPower {
  Lut lanesA[4], lanesB[4];
  double kU, b, kvb, kLin, kSat, kE, rC, cdX;
};
[[gnu::always_inline]] inline bool outputPairTypedBody(const double* rows, const TypedPower& L, const dk::Dev& d0,
                                                       const dk::Dev& d1, const double* vP, double* iP, double* jac) {
  const double kU = L.kU, kLin = L.kLin, kSat = L.kSat;
  const int p[2] = {d0.port0, d1.port0};
  const v2d vg = {vP[p[0]], vP[p[1]]};
  const v2d S = {vP[p[0] + 1], vP[p[1] + 1]};
  const v2d va = {vP[p[0] + 2], vP[p[1] + 2]};
  const v2d zero = {0, 0};

  const v2l onA = va > 0;
  const v2d sq = dk::sqrt2(S * S + L.kvb);
  const v2d z = dk::sqrt2(onA ? va : zero);
  const v2d iq = 1 / sq;
  const v2d u = kU * (vg * iq + L.b);
  const v2d a = 9.901 * vg;
  const v2l ok = (S >= 32) & (S <= 1056) & (u <= 35) & (a <= 35) & (va == va);
  if (!(ok[0] & ok[1])) return false;

  const v2d vk = S * (1 / 14.66) - 3.08 * vg + 5;
  const v2d targ = 0.017 * (va - vk);

  static constexpr Lut kLanesC[4] = {kLutGrid, kLutGrid, kLutGrid, kLutGrid};
  v4d fa, ga, fb, gb, fc, gc;
  interpLanes<true>(rows, L.lanesA, v4d{u[0], u[1], S[0], S[1]}, fa, ga);
  interpLanes<true>(rows, L.lanesB, v4d{targ[0], targ[1], z[0], z[1]}, fb, gb);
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

  const double rC = L.rC;
  // At 0 V and below z = 0: the knee table gives X = 1 and dX = 0 exactly.
  const v2d X = Xt;
  const v2d H = 1 + 8.1 * X;
  const v2d oneT = 1 - T;
  const v2d E = onA ? L.kE * va * oneT : zero;
  const v2d D = onA ? (0.017 * L.kE) * va * (1 - T * T) : zero;
  const v2d dE = onA ? L.kE * oneT - D : zero;
  const v2d dX = L.cdX * z * X;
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

bool triode4TypedBase(const double* rows, const TypedTriode& L, const int* c, const double* vP, double* iP,
                      double* jac) {
  return triode4TypedBody(rows, L, c, vP, iP, jac);
}
DK_AVX2 bool triode4TypedAvx2(const double* rows, const TypedTriode& L, const int* c, const double* vP, double* iP,
                              double* jac) {
  return triode4TypedBody(rows, L, c, vP, iP, jac);
}
DK_FMA bool triode4TypedFma(const double* rows, const TypedTriode& L, const int* c, const double* vP, double* iP,
                            double* jac) {
  return triode4TypedBody(rows, L, c, vP, iP, jac);
}
bool triode4Typed(int isa, const double* rows, const TypedTriode& L, const int* c, const double* vP, double* iP,
                  double* jac) {
  switch (isa) {
    case 3:
    case 2: return triode4TypedFma(rows, L, c, vP, iP, jac);
    case 1: return triode4TypedAvx2(rows, L, c, vP, iP, jac);
    default: return triode4TypedBase(rows, L, c, vP, iP, jac);
  }
}

bool outputPairTypedBase(const double* rows, const TypedPower& L, const dk::Dev& d0, const dk::Dev& d1,
                         const double* vP, double* iP, double* jac) {
  return outputPairTypedBody(rows, L, d0, d1, vP, iP, jac);
}
DK_AVX2 bool outputPairTypedAvx2(const double* rows, const TypedPower& L, const dk::Dev& d0, const dk::Dev& d1,
                                 const double* vP, double* iP, double* jac) {
  return outputPairTypedBody(rows, L, d0, d1, vP, iP, jac);
}
DK_FMA bool outputPairTypedFma(const double* rows, const TypedPower& L, const dk::Dev& d0, const dk::Dev& d1,
                               const double* vP, double* iP, double* jac) {
  return outputPairTypedBody(rows, L, d0, d1, vP, iP, jac);
}
bool outputPairTyped(int isa, const double* rows, const TypedPower& L, const dk::Dev& d0, const dk::Dev& d1,
                     const double* vP, double* iP, double* jac) {
  switch (isa) {
    case 3:
    case 2: return outputPairTypedFma(rows, L, d0, d1, vP, iP, jac);
    case 1: return outputPairTypedAvx2(rows, L, d0, d1, vP, iP, jac);
    default: return outputPairTypedBase(rows, L, d0, d1, vP, iP, jac);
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

// Each other power type's constants for outputPairTyped().
const TypedPower* typedPowers() {
  static const std::vector<TypedPower> v = [] {
    std::vector<TypedPower> r(POWER_TUBE_COUNT);
    for (int t = 1; t < POWER_TUBE_COUNT; ++t) {
      const PowerLaw& L = POWER_LAWS[t];
      r[t] = {{lutPowerPhi(t), lutPowerPhi(t), lutPowerScreen(t), lutPowerScreen(t)},
              {kLutTanh, kLutTanh, lutPowerKnee(t), lutPowerKnee(t)},
              L.kU, L.b, L.kvb, L.kLin, L.kSat, L.kE, 1 / L.kC, -1.5 * L.knee * std::sqrt(L.knee)};
    }
    return r;
  }();
  return v.data();
}

// triodesOneByOne() for sections of another kind.
[[gnu::noinline]] void typedOneByOne(const int* c, int count, const double* vP, double* iP, double* jac, int kind) {
  for (int q = 0; q < count; ++q) {
    dk::Dev t;
    t.kind = kind;
    t.port0 = c[q];
    t.nPorts = 2;
    evalOne(t, vP, iP, jac);
  }
}

// Each other preamp type's constants for triode4Typed().
const TypedTriode* typedLaws() {
  static const std::vector<TypedTriode> v = [] {
    std::vector<TypedTriode> r(PREAMP_TUBE_COUNT);
    for (int t = 1; t < PREAMP_TUBE_COUNT; ++t) {
      const Lut l = lutTriode(t);
      r[t] = {{l, l, l, l}, TRIODE_LAWS[t].kd, TRIODE_LAWS[t].mu, triodeTables()[t].cA, triodeTables()[t].cB};
    }
    return r;
  }();
  return v.data();
}

// The other tube types' devices of a list: preamp sections four of one type
// to a vector as they come (each type's last ones in a vector with repeated
// lanes), power sides two of a type to a vector. (A pass of its own, out of line: devBatch's loop over the stock
// kinds stays as it was.)
[[gnu::noinline]] void typedTriodes(int isa, const double* rows, const dk::Dev* devs, int n, const double* vP,
                                    double* iP, double* jac) {
  int c[PREAMP_TUBE_COUNT][4];
  int cnt[PREAMP_TUBE_COUNT] = {};
  int pend = -1;  // a side of another power type waiting for its partner
  for (const dk::Dev* dv = devs; dv != devs + n; ++dv) {
    const int pt = dv->nPorts == 3 ? powerTypeOf(dv->kind) : -1;
    if (pt > 0) {
      if (pend < 0 || devs[pend].kind != dv->kind) {
        if (pend >= 0) evalOne(devs[pend], vP, iP, jac);
        pend = static_cast<int>(dv - devs);
      } else {
        if (!outputPairTyped(isa, rows, typedPowers()[pt], devs[pend], *dv, vP, iP, jac)) {
          evalOne(devs[pend], vP, iP, jac);
          evalOne(*dv, vP, iP, jac);
        }
        pend = -1;
      }
      continue;
    }
    const int t = dv->nPorts == 2 ? triodeTypeOf(dv->kind) : -1;
    if (t <= 0) continue;
    int* q = c[t];
    q[cnt[t]] = dv->port0;
    if (++cnt[t] < 4) continue;
    cnt[t] = 0;
    if (!triode4Typed(isa, rows, typedLaws()[t], q, vP, iP, jac)) typedOneByOne(q, 4, vP, iP, jac, dv->kind);
  }
  for (int t = 1; t < PREAMP_TUBE_COUNT; ++t) {
    const int k = cnt[t];
    if (k == 0) continue;
    int* q = c[t];
    for (int l = k; l < 4; ++l) q[l] = q[k - 1];
    if (!triode4Typed(isa, rows, typedLaws()[t], q, vP, iP, jac)) typedOneByOne(q, k, vP, iP, jac, triodeKind(t));
  }
  if (pend >= 0) evalOne(devs[pend], vP, iP, jac);
}

}  // namespace

void prepareDevices() {
  lutRows();
  triodeTables();
  typedLaws();
  typedPowers();
}

namespace {

// The batch over a device list; with kTyped, the other preamp types'
// sections get a pass of their own (devBatchTyped), otherwise they would go
// one by one through devFn like any other kind.
template <bool kTyped>
[[gnu::always_inline]] inline void batch(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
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
    } else if (kTyped && ((dv->nPorts == 2 && triodeTypeOf(dv->kind) > 0) ||
                          (dv->nPorts == 3 && powerTypeOf(dv->kind) > 0))) {
      continue;
    } else {
      evalOne(*dv, vP, iP, jac);
    }
  }
  if constexpr (kTyped) typedTriodes(isa, rows, devs, n, vP, iP, jac);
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

}  // namespace

void devBatch(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
  batch<false>(devs, n, vP, iP, jac);
}

void devBatchTyped(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
  batch<true>(devs, n, vP, iP, jac);
}

bool hasTypedTubes(const std::vector<dk::Dev>& devs) {
  for (const dk::Dev& d : devs)
    if ((d.nPorts == 2 && triodeTypeOf(d.kind) > 0) || (d.nPorts == 3 && powerTypeOf(d.kind) > 0)) return true;
  return false;
}

}  // namespace zrv
