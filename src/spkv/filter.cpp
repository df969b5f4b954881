#include "spkv/filter.h"

#include <cmath>

namespace spkv {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// tan(1.5): keeps sections at or beyond the Nyquist frequency finite.
constexpr double kTanClamp = 14.101419947171719;

double warpTan(double halfAngle) { return halfAngle < 1.5 ? std::tan(halfAngle) : kTanClamp; }

// Coefficients of (1 - x)^i (1 + x)^(n - i), x^0..x^n.
void expand(int i, int n, double* c) {
  for (int k = 0; k <= n; ++k) c[k] = 0;
  c[0] = 1;
  int deg = 0;
  auto mul = [&](double s) {  // multiply by (1 + s x)
    for (int k = deg + 1; k >= 1; --k) c[k] += s * c[k - 1];
    ++deg;
  };
  for (int k = 0; k < i; ++k) mul(-1);
  for (int k = i; k < n; ++k) mul(1);
}

IIR section2(const double* num, const double* den, double fs) {
  IIR s;
  s.order = 2;
  bilinear(num, den, 2, fs, s.b, s.a);
  return s;
}

}  // namespace

void bilinear(const double* num, const double* den, int n, double fs, double* b, double* a) {
  double nb[5] = {0, 0, 0, 0, 0}, na[5] = {0, 0, 0, 0, 0};
  double k = 1;  // (2 fs)^i
  for (int i = 0; i <= n; ++i) {
    double c[5];
    expand(i, n, c);
    for (int j = 0; j <= n; ++j) {
      nb[j] += num[i] * k * c[j];
      na[j] += den[i] * k * c[j];
    }
    k *= 2 * fs;
  }
  const double A = na[0];
  for (int j = 0; j <= n; ++j) {
    b[j] = nb[j] / A;
    a[j] = na[j] / A;
  }
}

std::complex<double> IIR::response(double f, double fs) const {
  if (order <= 0) return 1.0;
  const std::complex<double> w = std::polar(1.0, -kTwoPi * f / fs);
  std::complex<double> num = b[order], den = a[order];
  for (int k = order - 1; k >= 0; --k) {
    num = num * w + b[k];
    den = den * w + a[k];
  }
  return num / den;
}

void Filter::design(const Params& p, double rate) {
  params = p;
  fs = rate;

  const double k = p.vb > 0 ? std::sqrt(1 + p.vas / p.vb) : 1.0;
  const double f0 = p.fres * k, qe = p.qes * k, qm = p.qms;
  const double res = qm * p.re * k / qe;
  const double w0 = kTwoPi * f0;
  const double cmes = qe / (w0 * p.re);
  const double lces = 1 / (w0 * w0 * cmes);
  const double R = p.r2, L = p.le, re = p.re;

  // Voice coil re + (r2 || sL) feeding res || s lces || 1/(s cmes); the current
  // in cmes stands for cone acceleration, i.e. far-field pressure.
  const double num[4] = {0, 0, res * lces * cmes * R, res * lces * cmes * L};
  const double den[4] = {
      R * re * res,
      res * lces * R + R * re * lces + L * res * (re + R),
      re * lces * L + res * lces * L + L * R * lces + R * re * cmes * lces * res,
      L * re * cmes * lces * res + L * R * cmes * lces * res};
  body = IIR{};
  body.order = 3;
  bilinear(num, den, 3, fs, body.b, body.a);

  lowpass = IIR{};
  if (p.lpFreq > 0) {
    const double wp = 2 * fs * warpTan(kTwoPi * p.lpFreq / (2 * fs));
    const double n2[3] = {wp * wp, 0, 0}, d2[3] = {wp * wp, wp / p.lpQ, 1};
    lowpass = section2(n2, d2, fs);
  }

  highpass = IIR{};
  if (p.hpFreq > 0) {
    const double w = kTwoPi * p.hpFreq;
    const double n2[3] = {0, 0, 1}, d2[3] = {w * w, w / p.hpQ, 1};
    highpass = section2(n2, d2, fs);
  }

  peaks.clear();
  peaks.reserve(p.eq.size());
  for (const std::vector<double>& e : p.eq) {
    const double f = e.size() > 0 ? e[0] : 0, q = e.size() > 1 ? e[1] : 1,
                 g = e.size() > 2 ? e[2] : 0;
    const double wp = 2 * fs * warpTan(kTwoPi * f / (2 * fs));
    const double A = std::pow(10.0, g / 40);
    const double n2[3] = {wp * wp, wp * A / q, 1}, d2[3] = {wp * wp, wp / (q * A), 1};
    peaks.push_back(section2(n2, d2, fs));
  }

  gain = 1.0;
  gain = 1 / std::abs(response(1000));
  clear();
}

void Filter::clear() {
  body.clear();
  lowpass.clear();
  highpass.clear();
  for (IIR& s : peaks) s.clear();
}

std::complex<double> Filter::response(double f) const {
  std::complex<double> h = gain;
  h *= body.response(f, fs);
  h *= lowpass.response(f, fs);
  h *= highpass.response(f, fs);
  for (const IIR& s : peaks) h *= s.response(f, fs);
  return h;
}

}  // namespace spkv
