// Loudspeaker sound-pressure filter: a driver model from Thiele-Small data,
// an optional cone break-up low-pass and high-pass, and a list of peaking
// sections that shape the published response curve, normalised to 0 dB at 1 kHz.
#pragma once

#include <complex>
#include <vector>

namespace spkv {

// Loudspeaker data. The defaults are the driver the amplifier always uses.
struct Params {
  double re = 7.3;         // voice-coil DC resistance, ohm
  double le = 0.0006724;   // voice-coil inductance, H
  double r2 = 5.0;         // eddy-current loss across the inductance, ohm
  double fres = 75;        // free-air resonance, Hz
  double qms = 3.0;        // mechanical Q
  double qes = 0.3;        // electrical Q
  double vas = 50;         // equivalent compliance volume (unit of vb)
  double vb = 0;           // closed-box volume; 0 = open back
  double lpFreq = 4613;    // cone break-up low-pass, Hz; <= 0 = none
  double lpQ = 2.901;
  std::vector<std::vector<double>> eq = {  // {frequency Hz, Q, gain dB}
      {106.55, 1.0734, 1.091}, {363.72, 1.9593, -3.051}, {988.91, 5.5081, 1.604},
      {2192.5, 2.185, 7.517},  {3265.9, 1.864, 9.612},   {3577.8, 0.592, -6.971},
      {6658.6, 1.0087, -9.503}};
  double hpFreq = 0;       // second-order high-pass, Hz; <= 0 = none
  double hpQ = 0.7;
};

// One section of order 0..4 in transposed direct form II. Order 0 passes through.
struct IIR {
  int order = 0;
  double b[5] = {0, 0, 0, 0, 0};
  double a[5] = {0, 0, 0, 0, 0};  // a[0] == 1, not used when processing
  double z[5] = {0, 0, 0, 0, 0};

  double process(double x) {
    const int n = order;
    if (n <= 0) return x;
    const double y = b[0] * x + z[0];
    for (int k = 1; k < n; ++k) z[k - 1] = b[k] * x + z[k] - a[k] * y;
    z[n - 1] = b[n] * x - a[n] * y;
    return y;
  }
  void clear() { z[0] = z[1] = z[2] = z[3] = z[4] = 0; }
  // Transfer function at f for a section running at fs.
  std::complex<double> response(double f, double fs) const;
};

struct Filter {
  IIR body;      // driver model, order 3
  IIR lowpass;   // order 2 or 0
  IIR highpass;  // order 2 or 0
  std::vector<IIR> peaks;
  double gain = 1.0;
  Params params;
  double fs = 0;

  void design(const Params& p, double fs);
  // Runs every section in order, without the overall gain.
  double sections(double x) {
    x = body.process(x);
    x = lowpass.process(x);
    x = highpass.process(x);
    for (IIR& s : peaks) x = s.process(x);
    return x;
  }
  double process(double x) { return sections(x) * gain; }
  void clear();
  // Response of the whole filter including the gain.
  std::complex<double> response(double f) const;
};

// Bilinear transform (no pre-warping) of sum num[i] s^i / sum den[i] s^i,
// i = 0..n, n <= 4, into b[0..n], a[0..n] with a[0] = 1.
void bilinear(const double* num, const double* den, int n, double fs, double* b, double* a);

}  // namespace spkv
