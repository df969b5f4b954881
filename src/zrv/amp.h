// The real-time amplifier engine for one channel at one host rate and one
// oversampling factor: settling, knob smoothing, the signal tap, the speaker
// filter, meters, overload recovery, resampling and the split simulation.
//
// A plain value: copying an engine copies its complete state (cores, rings,
// filters, meters), and a copy taken while running continues bit-identically.
// The shell builds and settles engines on a worker thread and hands finished
// ones to the audio thread, which only calls process() and the setters.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "spkv/filter.h"
#include "zrv/core.h"
#include "zrv/parts.h"

namespace zrv {

struct Amp {
  // Factors at which the circuit runs as preamplifier + power section. At
  // 1x and 2x both halves run at that rate, the preamplifier first,
  // exchanging every sample: weighted by the real signals their coupling
  // within a sample is weak enough that the output stays as close to the 16x
  // render as the whole circuit solved at once (the speed gate), for a tenth
  // to a third less work.
  static constexpr int SPLIT_MIN = 1;
  static constexpr int SPLIT_MAX = 4;
  // Power-section factor in split mode; 0 = automatic (2, or 4 from 8x up).
  static constexpr int OSE_ENV = 0;
  // The input to the circuit is clamped to this many volts.
  static constexpr double IN_CLAMP = 20.0;

  double fs = 48000;           // host sample rate
  int factor = 1;              // oversampling factor of main
  int requestedFactor = 1;     // as asked for; written by the factory after init
  // The power section's own rate (a factor of the host rate dividing factor),
  // set before init: 0 keeps the standard plan (both halves at 1x or at 2x,
  // preamplifier 4x with power section 2x at 4x, the whole amplifier
  // offline); a negative value the whole amplifier at once; any other value
  // runs the two halves apart, the power section at that factor.
  int powerRate = 0;
  Core main;                   // whole amplifier, or the preamplifier when split
  Core mainSaved;              // main after settling
  Setting target;              // knobs are smoothed towards it
  bool ready = false;          // process() is silent until init has finished
  bool referenceSolve = false; // cores built by init step with the reference solve
  // Preparation goes straight to the operating point and settles briefly,
  // instead of settling for a second (not with the reference solve).
  bool quickSettle = true;
  int controlCount = 0;        // samples since the last control block, 0..63
  int holdoff = 0;             // samples in which an overload does not reset again
  double inputGain = 0.1;      // volts per unit input sample
  double peakOut = 0;          // largest |speaker voltage| since cleared
  double sumSq = 0;            // sum of squared speaker voltages (simulation rate)
  std::uint64_t sumCount = 0;  // terms in sumSq
  // Operating-point port voltages of V1B, active first stage (V2A or V1A),
  // V3B, V4B, V5, output side a, side b; and the excursions above them.
  // The plate supply V(B1) as of the last control block (every 64 samples
  // while the power section runs): the inside face's B+ readout.
  double bPlus = 0;
  double dcBias[7] = {};
  double drive[7] = {};
  bool tapOn = false;          // listen to the preamplifier output
  bool speakerOn = false;      // speaker filter on
  bool fxTap = false;          // the tap is the effects send, not the PI grid
  double tapMix = 0;           // 0 main output .. 1 tap output
  double speakerMix = 0;       // 0 dry .. 1 speaker filter
  double fxMix = 0;            // 0 PI-grid tap .. 1 effects-send tap
  Core tap;                    // preamplifier with V(ga) out: the signal tap
  Core tapSaved;               // tap after settling
  spkv::Filter speaker;        // designed at fs
  double tapB2 = 495.053;      // tap's supply input: V(B2)
  double tapI = 0.002934;      // tap's load input: current drawn from B3
  std::vector<double> tapRing;       // split only: tap output at the preamplifier rate
  std::vector<double> tapRingSaved;  // its settled copy, newest first from 0
  int tapRingPos = 0;
  double tapDc[4] = {};        // dcBias of the first four stages, on the tap

  // Resampling (factor > 1).
  int upLen = 0;
  int downLen = 0;
  std::vector<double> upFir;
  std::vector<double> upPoly;   // factor rows of 32 taps
  std::vector<double> downFir;
  std::vector<double> upRing;   // 32 inputs, doubled
  std::vector<double> downRing; // downLen outputs (already / 100), doubled
  int upPos = 0;
  int downPos = 0;

  // Split simulation.
  bool split = false;
  Core power;                   // power section (mode 2) at powerFactor * fs
  Core powerSaved;
  int powerFactor = 1;
  int ratio = 1;                // preamplifier samples per power-section sample
  int midLen = 0;
  int midPos = 0;
  int midCount = 0;
  std::vector<double> midFir;   // inter-stage decimation filter
  std::vector<double> f2Ring;   // V(f2) at the preamplifier rate, doubled
  std::vector<double> f2RingSaved;  // settled copy, newest first from 0
  double fromPower[2] = {495.053, 0.002934};  // V(B2), current drawn from B3
  double accum[2] = {};         // sums of V(B3) and preamp supply current over a ratio block
  double fromPowerSaved[2] = {495.053, 0.002934};
  // The preamplifier itself as two blocks at the effects loop (set before
  // init; split engines only): main runs up to the effects send, back from
  // the V3A cathode follower's V(f1) through the effects return to the
  // phase-inverter grid, main first, exchanging V(f1), V(B3) and back's
  // draw on B3 every sample as the halves of the amplifier do.
  bool fxSplit = false;
  Core back;
  Core backSaved;
  double backDraw = 0;          // back's current drawn from B3, last sample
  double backDrawSaved = 0;

  // Builds and settles the engine (worker thread; takes seconds). A set
  // cancel flag only shortens the settling: the result must then be discarded.
  void init(double fs, int factor, const Parts& parts, const Setting& setting,
            const std::atomic<bool>* cancel = nullptr);
  // Prepares and settles the signal-tap simulation; part of init.
  void initPre(const Parts& parts, const Setting& setting, const std::atomic<bool>* cancel);
  // Makes the path mixes match the flags, applies target to the cores in use
  // and lets that path settle for one second of simulated time.
  void settle(const std::atomic<bool>* cancel = nullptr);
  // Replaces buf[0..n) by the amplifier's output. Audio thread: no locks, no
  // allocation (knob turns recompile the cores in place, restarts copy into
  // storage of the same shape).
  void process(float* buf, int n);
  // One preamplifier-rate step of the split engine; true with out set when a
  // power-section sample (the mixed output / 100) was produced.
  bool runSplit(double x, double& out);

  static void kaiser(std::vector<double>& h, int N, double fc, double beta);
  static bool sameAll(const Setting& a, const Setting& b) { return zrv::sameAll(a, b); }

  // The core whose setting the knob smoother follows.
  Core& active() { return tapMix >= 1 ? tap : main; }
  const Core& active() const { return tapMix >= 1 ? tap : main; }

 private:
  bool quick() const { return quickSettle && !referenceSolve; }
  int solverFails() const { return main.runner.fails + power.runner.fails + tap.runner.fails + back.runner.fails; }
  bool backOn() const { return split && fxSplit; }
  // What the split halves exchange at rest: V(B2), the power section's draw
  // on B3 and V(f2).
  struct SplitRest {
    double b2, ib3, f2;
  };
  bool settleMain(const std::atomic<bool>* cancel);
  bool solveSplitRest();
  bool solveHalves(SplitRest& rest);
  void saveMain();
  void restartMain(Setting s);
  void restartTap(Setting s);
  void readDcBias();
  void readTapDc();
  void readBPlus();
  void control();
  void crossfade(double step);
  void meterMain(int upTo);
  void meterPower();
  void meterTap();
  double tapOut(const double* y) const;
  double mixStep(double x);
  double simulate(double v);
  void overload();
  void stepMain(double x, double* y);
  void stepTap(double x, double* y);
};

}  // namespace zrv
