// Resampling pieces of the amplifier engine: filter designs, their lengths per
// factor, and the doubled rings the per-sample loops read without wrapping.
#pragma once

#include <vector>

namespace zrv {

// Filter lengths for one oversampling configuration. The up- and down-filter
// delays always add to 51*factor - 2 simulation samples, so with the
// decimation taken after the second-to-last simulation sample of a host
// sample the engine lags its input by exactly 50 host samples.
struct OsPlan {
  int factor = 1;       // preamplifier (or whole-amplifier) rate / host rate
  bool split = false;   // preamplifier and power section clocked separately
  int powerFactor = 1;  // power-section rate / host rate (split only)
  int ratio = 1;        // preamplifier samples per power-section sample
  int upLen = 0;        // 0 when factor is 1: no filters at all
  int downLen = 0;
  int midLen = 0;       // inter-stage filter, split only
};

// Power-section factor in split mode: override (when > 0), else 4 for
// requested factors of 8 and more, 2 below.
int powerFactorFor(int requestedFactor, int override);
OsPlan osPlan(int factor, bool split, int powerFactor);

// N-tap Kaiser-windowed low-pass with cutoff fc (cycles per sample), unit DC gain.
void kaiser(std::vector<double>& h, int N, double fc, double beta);
// N-tap Blackman-windowed low-pass with cutoff fc, unit DC gain.
void blackmanLowpass(std::vector<double>& h, int N, double fc);
// Rearranges an interpolation filter into factor rows of 32 taps, row j
// holding taps j, j + factor, j + 2*factor, ... (zero beyond the end).
void polyphase(const std::vector<double>& fir, int factor, std::vector<double>& poly);

// Modified Bessel function of order 0 by its power series.
double besselI0(double x);

// A ring of length L kept twice (2L entries): a value goes to pos and
// pos + L, with pos counting down, so L consecutive entries from pos are
// always the newest L values, newest first.
inline void ringPush(double* ring, int L, int& pos, double v) {
  pos = (pos == 0 ? L - 1 : pos - 1);
  ring[pos] = v;
  ring[pos + L] = v;
}
inline double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}
// Copies a doubled ring so that the copy reads newest-first from position 0.
void ringUnroll(const std::vector<double>& ring, int L, int pos, std::vector<double>& out);

}  // namespace zrv
