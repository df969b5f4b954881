#include "zrv/devices.h"

#include <climits>
#include <cmath>

#include "dk/mat.h"

namespace b15 {

namespace {

// Both tables have 32 samples per unit. The device models interpolate with
// this rate as a compile-time constant: the step 1/rate is then folded (it
// is exact, 1/32) instead of divided out at every evaluation.
constexpr double kTabRate = 32;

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
  static const Tab1 t = softplusPower(-30, 2081, 1.314, 0.314);
  return t;
}

const Tab1& tabPhi126() {
  static const Tab1 t = softplusPower(-40, 2401, 1.26, 0.26);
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

// interp() for four arguments: each lane does the scalar operations in the
// scalar order. The arguments must lie where interp() would not clamp
// (checked by the caller); lanes outside are masked off by the caller.
[[gnu::always_inline]] inline void interp4(const b15::Tab1& tab, v4d x, v4d& value, v4d& deriv) {
  constexpr double rate = b15::kTabRate;
  const v4d t = (x - tab.x0) * rate;
  v4l k = __builtin_convertvector(t, v4l);
  const v4l lo = {0, 0, 0, 0};
  const long long top = tab.n - 2;
  const v4l hi = {top, top, top, top};
  k = k < lo ? lo : k;
  k = k > hi ? hi : k;
  const v4d u = t - __builtin_convertvector(k, v4d);
  const double h = 1 / rate;
  const v4d u2 = u * u, u3 = u2 * u;
  const double* Y = tab.y.data();
  const double* D = tab.dy.data();
  const v4d y0 = {Y[k[0]], Y[k[1]], Y[k[2]], Y[k[3]]};
  const v4d y1 = {Y[k[0] + 1], Y[k[1] + 1], Y[k[2] + 1], Y[k[3] + 1]};
  const v4d d0 = {D[k[0]], D[k[1]], D[k[2]], D[k[3]]};
  const v4d d1 = {D[k[0] + 1], D[k[1] + 1], D[k[2] + 1], D[k[3] + 1]};
  value = (2 * u3 - 3 * u2 + 1) * y0 + (u3 - 2 * u2 + u) * h * d0 + (-2 * u3 + 3 * u2) * y1 + (u3 - u2) * h * d1;
  deriv = ((6 * u2 - 6 * u) * (y0 - y1) + h * d0 * (3 * u2 - 4 * u + 1) + h * d1 * (3 * u2 - 2 * u)) * rate;
}

// interp4() for two arguments.
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));
[[gnu::always_inline]] inline void interp2(const b15::Tab1& tab, v2d x, v2d& value, v2d& deriv) {
  constexpr double rate = b15::kTabRate;
  const v2d t = (x - tab.x0) * rate;
  v2l k = __builtin_convertvector(t, v2l);
  const v2l lo = {0, 0};
  const long long top = tab.n - 2;
  const v2l hi = {top, top};
  k = k < lo ? lo : k;
  k = k > hi ? hi : k;
  const v2d u = t - __builtin_convertvector(k, v2d);
  const double h = 1 / rate;
  const v2d u2 = u * u, u3 = u2 * u;
  const double* Y = tab.y.data();
  const double* D = tab.dy.data();
  const v2d y0 = {Y[k[0]], Y[k[1]]};
  const v2d y1 = {Y[k[0] + 1], Y[k[1] + 1]};
  const v2d d0 = {D[k[0]], D[k[1]]};
  const v2d d1 = {D[k[0] + 1], D[k[1] + 1]};
  value = (2 * u3 - 3 * u2 + 1) * y0 + (u3 - 2 * u2 + u) * h * d0 + (-2 * u3 + 3 * u2) * y1 + (u3 - u2) * h * d1;
  deriv = ((6 * u2 - 6 * u) * (y0 - y1) + h * d0 * (3 * u2 - 4 * u + 1) + h * d1 * (3 * u2 - 2 * u)) * rate;
}

// Four triode sections (ports c[q], c[q] + 1); false, with nothing written,
// when a lane needs a branch of the law the vector form leaves out (grid or
// plate law beyond its table, the soft start near 0 V plate voltage, NaN).
[[gnu::always_inline]] inline bool triode4Body(const int* c, const double* vP, double* iP, double* jac) {
  const v4d vgk = {vP[c[0]], vP[c[1]], vP[c[2]], vP[c[3]]};
  const v4d vpk = {vP[c[0] + 1], vP[c[1] + 1], vP[c[2] + 1], vP[c[3] + 1]};
  const v4d a = 9.901 * vgk;
  const v4d d = 2.02928 * (vgk + vpk / 100);
  const v4l cut = (vpk <= 0) | (d < -40);
  const v4l ok = (a <= 35) & (cut | ((d <= 35) & (vpk > 38)));
  if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;

  v4d y, dy;
  interp4(b15::tabGrid(), a, y, dy);
  const v4d zero = {0, 0, 0, 0};
  const v4l off = a < -20;
  const v4d ig = off ? zero : 3.0370735940579828e-05 * y;
  const v4d gg = off ? zero : 0.00030070065654768085 * dy;

  interp4(b15::tabPhi126(), d, y, dy);
  const v4d A = 0.0008277479640861842 * y;
  const v4d B = 0.001679732388560812 * dy;
  // The soft start is fully open above 38 V: f = 1, e = 0.
  const v4d ip = cut ? zero : A * 1.0;
  const v4d gm = cut ? zero : B * 1.0;
  const v4d gp = cut ? zero : (B / 100) * 1.0 + 0.0 * A;
  for (int q = 0; q < 4; ++q) {
    iP[c[q]] = ig[q];
    iP[c[q] + 1] = ip[q];
    double* j0 = jac + static_cast<std::size_t>(c[q]) * 16;
    j0[0] = gg[q];
    j0[1] = 0;
    j0[16] = gm[q];
    j0[17] = gp[q];
  }
  return true;
}

bool triode4Base(const int* c, const double* vP, double* iP, double* jac) { return triode4Body(c, vP, iP, jac); }
DK_AVX2 bool triode4Avx2(const int* c, const double* vP, double* iP, double* jac) {
  return triode4Body(c, vP, iP, jac);
}
DK_FMA bool triode4Fma(const int* c, const double* vP, double* iP, double* jac) { return triode4Body(c, vP, iP, jac); }

bool triode4(int isa, const int* c, const double* vP, double* iP, double* jac) {
  switch (isa) {
    case 3:
    case 2: return triode4Fma(c, vP, iP, jac);
    case 1: return triode4Avx2(c, vP, iP, jac);
    default: return triode4Base(c, vP, iP, jac);
  }
}

// One device through devFn, its Jacobian copied into rows of 16.
void evalOne(const dk::Dev& dv, const double* vP, double* iP, double* jac);

// The output tube law in one-dimensional pieces, tabulated like the triode's:
// sp(u)^1.6065 of the control variable, (S/kU)^1.6065 of the screen voltage,
// the tanh of the knee, exp(-r^1.5) of the plate voltage, taken in z = sqrt(va)
// where it is smooth down to 0 V. All in one array, so that one vector
// interpolation takes a different table in each lane.
enum OutTab { kPhi, kScreen, kTanh, kKnee, kOutTabs };
struct OutSpec {
  double x0, rate;
  int n;
};
constexpr OutSpec kOutSpec[kOutTabs] = {{-40, 32, 2401}, {32, 1, 1025}, {-20, 32, 1281}, {0, 32, 421}};
constexpr long long outBase(int id) { return id == 0 ? 0 : outBase(id - 1) + kOutSpec[id - 1].n; }
struct OutTabs {
  std::vector<double> y, dy;
};

constexpr double kOutU = 38.95452056, kOutExp = 1.606514837;
// (0.069 va)^1.5 = kKneeC * z^3 with z = sqrt(va)
constexpr double kKneeC = 0.018124817240457905;  // 0.069^1.5
constexpr double kSqrtR = 0.26267851073127396;  // sqrt(0.069)

const OutTabs& outTabs() {
  static const OutTabs t = [] {
    OutTabs o;
    o.y.reserve(outBase(kOutTabs));
    o.dy.reserve(outBase(kOutTabs));
    auto add = [&o](int id, auto fn) {
      const double x0 = kOutSpec[id].x0, rate = kOutSpec[id].rate;
      const int n = kOutSpec[id].n;
      for (int i = 0; i < n; ++i) {
        double v, d;
        fn(x0 + i / rate, v, d);
        o.y.push_back(v);
        o.dy.push_back(d);
      }
    };
    add(kPhi, [](double u, double& v, double& d) {
      const double e = std::exp(u);
      const double sp = std::log1p(e);
      const double p = std::pow(sp, kOutExp - 1);
      v = sp * p;
      d = kOutExp * (e / (1 + e)) * p;
    });
    // Screen voltages outside 32..1056 V take the exact law.
    add(kScreen, [](double S, double& v, double& d) {
      v = std::pow(S / kOutU, kOutExp);
      d = kOutExp * v / S;
    });
    // Beyond +-20 tanh is +-1 to the last bit: arguments are clamped there.
    add(kTanh, [](double x, double& v, double& d) {
      v = std::tanh(x);
      d = 1 - v * v;
    });
    // exp(-kKneeC z^3), below 2e-18 past the end, where it is clamped.
    add(kKnee, [](double z, double& v, double& d) {
      v = std::exp(-kKneeC * z * z * z);
      d = -3 * kKneeC * z * z * v;
    });
    return o;
  }();
  return t;
}

// interp4() with table A in lanes 0 and 1, table B in lanes 2 and 3,
// arguments clamped to their table.
template <int A, int B>
[[gnu::always_inline]] inline void interpMixed(const OutTabs& o, v4d x, v4d& value, v4d& deriv) {
  constexpr OutSpec a = kOutSpec[A], b = kOutSpec[B];
  constexpr v4d x0 = {a.x0, a.x0, b.x0, b.x0};
  constexpr double ea = a.x0 + (a.n - 1) / a.rate, eb = b.x0 + (b.n - 1) / b.rate;
  constexpr v4d xe = {ea, ea, eb, eb};
  constexpr v4d rate = {a.rate, a.rate, b.rate, b.rate};
  constexpr v4d h = {1 / a.rate, 1 / a.rate, 1 / b.rate, 1 / b.rate};
  constexpr v4l top = {a.n - 2, a.n - 2, b.n - 2, b.n - 2};
  constexpr v4l base = {outBase(A), outBase(A), outBase(B), outBase(B)};
  x = x < x0 ? x0 : x;
  x = x > xe ? xe : x;
  const v4d t = (x - x0) * rate;
  v4l k = __builtin_convertvector(t, v4l);
  k = k > top ? top : k;
  const v4d u = t - __builtin_convertvector(k, v4d);
  k += base;
  const v4d u2 = u * u, u3 = u2 * u;
  const double* Y = o.y.data();
  const double* D = o.dy.data();
  const v4d y0 = {Y[k[0]], Y[k[1]], Y[k[2]], Y[k[3]]};
  const v4d y1 = {Y[k[0] + 1], Y[k[1] + 1], Y[k[2] + 1], Y[k[3] + 1]};
  const v4d d0 = {D[k[0]], D[k[1]], D[k[2]], D[k[3]]};
  const v4d d1 = {D[k[0] + 1], D[k[1] + 1], D[k[2] + 1], D[k[3] + 1]};
  value = (2 * u3 - 3 * u2 + 1) * y0 + (u3 - 2 * u2 + u) * h * d0 + (-2 * u3 + 3 * u2) * y1 + (u3 - u2) * h * d1;
  deriv = ((6 * u2 - 6 * u) * (y0 - y1) + h * d0 * (3 * u2 - 4 * u + 1) + h * d1 * (3 * u2 - 2 * u)) * rate;
}

// The two sides of the push-pull output stage, side l in lane l (and l + 2),
// through the tables above: false, with nothing written, where a side needs
// what they leave out (screen outside the table, grid or control variable
// beyond it, NaN). Every branch of the law is computed and the lane's own
// is selected; lanes cut off may hold values that are never used.
[[gnu::always_inline]] inline bool outputPairBody(const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP,
                                                  double* jac) {
  constexpr double kU = kOutU, kC = 20571.06154;
  constexpr double kLin = 4.488594213924076e-07, kSat = 0.0006423308712868953;
  const OutTabs& o = outTabs();
  const int p[2] = {d0.port0, d1.port0};
  const v2d vg = {vP[p[0]], vP[p[1]]};
  const v2d S = {vP[p[0] + 1], vP[p[1] + 1]};
  const v2d va = {vP[p[0] + 2], vP[p[1] + 2]};
  const v2d zero = {0, 0};

  const v2d q2 = S * S + 3205.1;
  const v2l onA = va > 0;
  const v2d sq = __builtin_ia32_sqrtpd(q2);
  const v2d z = __builtin_ia32_sqrtpd(onA ? va : zero);
  const v2d iq = 1 / sq;
  const v2d u = kU * (vg * iq + 0.12154050423755479);
  const v2d a = 9.901 * vg;
  const v2l ok = (S >= 32) & (S <= 1056) & (u <= 35) & (a <= 35) & (va == va);
  if (!(ok[0] & ok[1])) return false;

  const v2d vk = S / 14.66 - 3.08 * vg + 5;
  const v2d targ = 0.017 * (va - vk);

  v4d fa, ga, fb, gb;
  interpMixed<kPhi, kScreen>(o, v4d{u[0], u[1], S[0], S[1]}, fa, ga);
  interpMixed<kTanh, kKnee>(o, v4d{targ[0], targ[1], z[0], z[1]}, fb, gb);
  v2d y, dy;
  interp2(b15::tabGrid(), a, y, dy);

  const v2d Phi = {fa[0], fa[1]}, dPhi = {ga[0], ga[1]};
  const v2d Sp = {fa[2], fa[3]}, dSp = {ga[2], ga[3]};
  const v2d T = {fb[0], fb[1]}, Xt = {fb[2], fb[3]};

  const v2l dead = u < -40;
  const v2d P = Sp * Phi;
  const v2d dPg = Sp * dPhi * (kU * iq);
  const v2d dPs = dSp * Phi - Sp * dPhi * (kU * vg * S * iq * iq * iq);

  const v2d X = onA ? Xt : v2d{1, 1};
  const v2d H = 1 + 8.1 * X;
  const v2d E = onA ? 0.031 * va * (1 - T) : zero;
  const v2d D = onA ? 0.017 * 0.031 * va * (1 - T * T) : zero;
  const v2d dE = onA ? 0.031 * (1 - T) - D : zero;
  const v2d dX = onA ? -0.1035 * kSqrtR * z * X : zero;
  const v2d G = onA ? kLin * va + kSat * (1 - X) - E / kC : zero;
  const v2d kVs = D / 14.66;

  const v2d i1 = P * (H + E) / kC;
  const v2d i2 = P * G;
  const v2d J3 = ((H + E) / kC) * dPg - 3.08 * D * P / kC;
  const v2d J4 = ((H + E) / kC) * dPs + kVs * P / kC;
  const v2d J5 = P * (8.1 * dX + dE) / kC;
  const v2d J6 = G * dPg + 3.08 * D * P / kC;
  const v2d J7 = G * dPs - kVs * P / kC;
  const v2d J8 = onA ? (kLin - kSat * dX - dE / kC) * P : zero;

  const v2l gOff = a < -20;
  const v2d kk = {d0.scale, d1.scale};
  const v2d ig = gOff ? zero : (3.0370735940579828e-05 * 0.486) * y * kk;
  const v2d jg = gOff ? zero : (0.00030070065654768085 * 0.486) * dy * kk;
  const v2d I1 = dead ? zero : i1 * kk, I2 = dead ? zero : i2 * kk;
  const v2d K3 = dead ? zero : J3 * kk, K4 = dead ? zero : J4 * kk, K5 = dead ? zero : J5 * kk;
  const v2d K6 = dead ? zero : J6 * kk, K7 = dead ? zero : J7 * kk, K8 = dead ? zero : J8 * kk;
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

}  // namespace

void prepareDevices() {
  b15::tabGrid();
  b15::tabPhi126();
  outTabs();
}

namespace {

bool outputPairBase(const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP, double* jac) {
  return outputPairBody(d0, d1, vP, iP, jac);
}
DK_AVX2 bool outputPairAvx2(const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP, double* jac) {
  return outputPairBody(d0, d1, vP, iP, jac);
}
DK_FMA bool outputPairFma(const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP, double* jac) {
  return outputPairBody(d0, d1, vP, iP, jac);
}

void outputTubePair(int isa, const dk::Dev& d0, const dk::Dev& d1, const double* vP, double* iP, double* jac) {
  bool done;
  switch (isa) {
    case 3:
    case 2: done = outputPairFma(d0, d1, vP, iP, jac); break;
    case 1: done = outputPairAvx2(d0, d1, vP, iP, jac); break;
    default: done = outputPairBase(d0, d1, vP, iP, jac); break;
  }
  if (done) return;
  evalOne(d0, vP, iP, jac);
  evalOne(d1, vP, iP, jac);
}

void evalOne(const dk::Dev& dv, const double* vP, double* iP, double* jac) {
  double J[16];
  const int p0 = dv.port0, k = dv.nPorts;
  devFn(dv, vP + p0, iP + p0, J);
  double* jr = jac + static_cast<std::size_t>(p0) * 16;
  for (int r = 0; r < k; ++r, jr += 16)
    for (int q = 0; q < k; ++q) jr[q] = J[r * k + q];
}

}  // namespace

void devBatch(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
  const int isa = dk::kernelIsa();
  int quad[4];
  int nq = 0;
  int pend = -1;  // an output-tube side waiting for its partner
  // Sections one by one, where the vector law declines a quad.
  auto oneByOne = [&](int count) {
    for (int q = 0; q < count; ++q) {
      dk::Dev t;
      t.kind = 0;
      t.port0 = quad[q];
      t.nPorts = 2;
      evalOne(t, vP, iP, jac);
    }
  };
  for (int d = 0; d < n; ++d) {
    if (devs[d].kind == 1 && devs[d].nPorts == 3) {
      if (pend < 0) {
        pend = d;
      } else {
        outputTubePair(isa, devs[pend], devs[d], vP, iP, jac);
        pend = -1;
      }
      continue;
    }
    if (devs[d].kind != 0 || devs[d].nPorts != 2) {
      evalOne(devs[d], vP, iP, jac);
      continue;
    }
    quad[nq++] = devs[d].port0;
    if (nq < 4) continue;
    nq = 0;
    if (!triode4(isa, quad, vP, iP, jac)) oneByOne(4);
  }
  if (pend >= 0) evalOne(devs[pend], vP, iP, jac);
  if (nq == 0) return;
  // The last sections share one vector call: the idle lanes repeat the last
  // section, which only writes the same values twice.
  const int used = nq;
  for (; nq < 4; ++nq) quad[nq] = quad[used - 1];
  if (!triode4(isa, quad, vP, iP, jac)) oneByOne(used);
}

}  // namespace zrv
