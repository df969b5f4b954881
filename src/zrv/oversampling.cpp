#include "zrv/oversampling.h"

#include <cmath>
#include <numbers>

namespace zrv {

int powerFactorFor(int requestedFactor, int override) {
  if (override > 0) return override;
  return requestedFactor >= 8 ? 4 : 2;
}

OsPlan osPlan(int factor, bool split, int powerFactor) {
  OsPlan p;
  p.factor = factor < 1 ? 1 : factor;
  p.split = split;
  if (split) {
    p.powerFactor = powerFactor < 1 ? 1 : powerFactor;
    p.ratio = p.factor / p.powerFactor;
    if (p.ratio < 1) p.ratio = 1;
  }
  if (p.factor > 1) {
    p.upLen = 32 * p.factor - 1;
    if (split) {
      p.midLen = 6 * p.factor + 1;
      p.downLen = 64 * p.powerFactor - 1;
    } else {
      p.downLen = 102 * p.factor - p.upLen - 2;
    }
  }
  return p;
}

double besselI0(double x) {
  double t = (x / 2) * (x / 2);
  double s = 1 + t;
  for (int d = 4; d < 120; d += 2) {
    if (t < s * 1e-17) break;
    t *= (x / d) * (x / d);
    s += t;
  }
  return s;
}

namespace {
// sin(2 pi fc m)/(pi m) at offset m from the centre, 2 fc at the centre.
double sinc(double fc, double m) {
  if (m == 0) return 2 * fc;
  return std::sin(2 * std::numbers::pi * fc * m) / (std::numbers::pi * m);
}
void normalise(std::vector<double>& h) {
  double s = 0;
  for (double v : h) s += v;
  for (double& v : h) v /= s;
}
}  // namespace

void kaiser(std::vector<double>& h, int N, double fc, double beta) {
  h.assign(static_cast<std::size_t>(N), 0.0);
  if (N <= 0) return;
  const double i0b = besselI0(beta);
  for (int i = 0; i < N; ++i) {
    const double g = N > 1 ? 2.0 * i / (N - 1) - 1 : 0.0;
    const double r = 1 - g * g;
    const double w = besselI0(r > 0 ? beta * std::sqrt(r) : 0.0) / i0b;
    const double m = i - (N - 1) / 2.0;
    h[static_cast<std::size_t>(i)] = sinc(fc, m) * w;
  }
  normalise(h);
}

void blackmanLowpass(std::vector<double>& h, int N, double fc) {
  h.assign(static_cast<std::size_t>(N), 0.0);
  if (N <= 0) return;
  const double pi = std::numbers::pi;
  for (int i = 0; i < N; ++i) {
    const double u = N > 1 ? static_cast<double>(i) / (N - 1) : 0.5;
    const double w = 0.42 - 0.5 * std::cos(2 * pi * u) + 0.08 * std::cos(4 * pi * u);
    const double m = i - (N - 1) / 2.0;
    h[static_cast<std::size_t>(i)] = sinc(fc, m) * w;
  }
  normalise(h);
}

void polyphase(const std::vector<double>& fir, int factor, std::vector<double>& poly) {
  const int n = static_cast<int>(fir.size());
  poly.assign(static_cast<std::size_t>(32 * factor), 0.0);
  for (int j = 0; j < factor; ++j)
    for (int k = 0; k < 32; ++k) {
      const int idx = j + k * factor;
      if (idx < n) poly[static_cast<std::size_t>(32 * j + k)] = fir[static_cast<std::size_t>(idx)];
    }
}

void ringUnroll(const std::vector<double>& ring, int L, int pos, std::vector<double>& out) {
  out.assign(static_cast<std::size_t>(2 * L), 0.0);
  for (int k = 0; k < L; ++k) {
    const double v = ring[static_cast<std::size_t>(pos + k)];
    out[static_cast<std::size_t>(k)] = v;
    out[static_cast<std::size_t>(k + L)] = v;
  }
}

}  // namespace zrv
