#include "zrv/amp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "dk/compiler.h"
#include "dk/dc.h"
#include "dk/mat.h"
#include "zrv/oversampling.h"
#include "zrv/supply.h"

namespace zrv {

namespace {

// Operating point the split halves exchange before they have run: V(B2) and
// the current the power section draws from B3, and the settled V(f2).
constexpr double B2_REST = 495.053;
constexpr double IB3_REST = 0.002934;
constexpr double F2_REST = 203.924;
// Bring the tap voltages (PI grid, effects send) to about the level of the
// speaker voltage at the same setting, so the crossfade keeps its loudness.
constexpr double GA_GAIN = 9.0799;
constexpr double SEND_GAIN = 11.6549;
constexpr double OUT_SCALE = 100.0;  // speaker volts per output unit
constexpr double OVERLOAD = 20.0;     // |output| at or above this is a blow-up
// Seconds of silence after a direct operating-point solve.
constexpr double SHORT_SETTLE = 0.05;
// The split halves' joint operating point is found by passing the exchanged
// values back and forth between their solves until V(B2) and the B3 current
// stop moving by more than these; each round shrinks the change about
// tenfold, so a handful of rounds suffice and more means a stuck solve.
constexpr int SPLIT_ROUNDS = 8;
constexpr double SPLIT_TOL_V = 1e-6;
constexpr double SPLIT_TOL_I = 1e-9;

// The controls that move a resistance of the netlist (the eight knobs and the
// sag), smoothed and recompiled; the ones that move a supply input only (the
// bias and the mains), smoothed with them but fed to the cores as values.
constexpr double Setting::*KNOBS[9] = {
    &Setting::preampOverdrive, &Setting::preampNormal, &Setting::bass,
    &Setting::middle,          &Setting::treble,       &Setting::masterOverdrive,
    &Setting::masterNormal,    &Setting::presence,     &Setting::sag};
constexpr double Setting::*SOURCES[2] = {&Setting::bias, &Setting::mains};

bool cancelled(const std::atomic<bool>* c) { return c != nullptr && c->load(std::memory_order_relaxed); }

// First port of metered stage k (see dcBias) in a core; -1 when absent.
int meterPort(const Core& c, int k) {
  const Built& b = c.built;
  int p = 0;
  switch (k) {
    case 0: p = b.portV1B; break;
    case 1: p = c.setting.overdrive ? b.portV2A : b.portV1A; break;
    case 2: p = b.portV3B; break;
    case 3: p = b.portV4B; break;
    case 4: p = b.portV5; break;
    case 5: p = b.port6L6a; break;
    default: p = b.port6L6b; break;
  }
  return p < static_cast<int>(c.runner.vP.size()) ? p : -1;
}

// The supply inputs of a core: the high-voltage supply's source voltage and
// the bias supply, the inputs after the signal in every core that has them.
inline double supplyOf(const Core& c) { return c.supplyU; }
inline double biasOf(const Core& c) { return c.biasU; }

double portV(const Core& c, int k) {
  const int p = meterPort(c, k);
  return p < 0 ? 0.0 : c.runner.vP[static_cast<std::size_t>(p)];
}

// The output equation of a compiled system evaluated with a runner's state,
// the given inputs and the runner's port currents: at rest, what the next
// step would report.
std::vector<double> outputsAt(const dk::Sys& sys, const dk::Runner& r, const double* u, int nu) {
  std::vector<double> z(static_cast<std::size_t>(sys.ns + sys.nu + sys.np), 0.0);
  for (int k = 0; k < sys.ns && k < static_cast<int>(r.x.size()); ++k) z[static_cast<std::size_t>(k)] = r.x[static_cast<std::size_t>(k)];
  for (int k = 0; k < sys.nu && k < nu; ++k) z[static_cast<std::size_t>(sys.ns + k)] = u[k];
  for (int k = 0; k < sys.np && k < static_cast<int>(r.iP.size()); ++k)
    z[static_cast<std::size_t>(sys.ns + sys.nu + k)] = r.iP[static_cast<std::size_t>(k)];
  std::vector<double> y(static_cast<std::size_t>(sys.no), 0.0);
  sys.O.apply(z.data(), y.data());
  return y;
}

// Node voltages of a running core: the netlist is recompiled with a probe
// on every node and its output equation evaluated with the core's state,
// the given inputs and the core's port currents.
std::vector<double> nodeVoltages(const Core& c, const double* u, int nu) {
  dk::Net net = c.net;
  const int base = static_cast<int>(net.outs.size());
  std::vector<int> nodeOf;
  for (const auto& kv : c.net.names) {
    net.out(kv.first, "0");
    nodeOf.push_back(kv.second);
  }
  dk::Sys sys;
  dk::Branches br;
  dk::Mat M;
  dk::compileHead(net, c.fs, sys, br, M);
  dk::Mat Minv = M;
  std::vector<double> V(static_cast<std::size_t>(net.nodes + 1), 0.0);
  if (!dk::invert(Minv)) return V;
  dk::compileTail(net, sys, br, Minv);
  const std::vector<double> y = outputsAt(sys, c.runner, u, nu);
  for (std::size_t k = 0; k < nodeOf.size(); ++k) V[static_cast<std::size_t>(nodeOf[k])] = y[static_cast<std::size_t>(base) + k];
  return V;
}

// V(name) from nodeVoltages of a core with netlist net; 0 V for a node it lacks.
double nodeV(const dk::Net& net, const std::vector<double>& V, const char* name) {
  const auto it = net.names.find(name);
  return it == net.names.end() ? 0.0 : V[static_cast<std::size_t>(it->second)];
}

// The power section's draw on B3 at rest: only the phase inverter's plate
// resistors hang there, their coupling capacitor carrying no current.
double b3Draw(const dk::Net& net, const std::vector<double>& V, const Parts& parts) {
  const double vb3 = nodeV(net, V, "B3");
  return (vb3 - nodeV(net, V, "pa")) / parts[62] + (vb3 - nodeV(net, V, "pb")) / parts[63];
}

// Starts a core from given node voltages (by node name): capacitors charged
// to them, port voltages set, windings at rest.
void seedFrom(Core& c, const dk::Net& from, const std::vector<double>& Vfrom) {
  std::vector<double> V(static_cast<std::size_t>(c.net.nodes + 1), 0.0);
  for (const auto& kv : c.net.names) {
    auto it = from.names.find(kv.first);
    if (it != from.names.end()) V[static_cast<std::size_t>(kv.second)] = Vfrom[static_cast<std::size_t>(it->second)];
  }
  dk::Runner& r = c.runner;
  const auto& gc = r.sys.gc;
  for (std::size_t j = 0; j < c.net.cs.size() && j < r.x.size() && j < gc.size(); ++j) {
    const auto& e = c.net.cs[j];
    r.x[j] = -(V[static_cast<std::size_t>(e.a)] - V[static_cast<std::size_t>(e.b)]) * gc[j];
  }
  for (std::size_t k = 0; k < c.net.ports.size() && k < r.vP.size(); ++k) {
    const auto& p = c.net.ports[k];
    r.vP[k] = V[static_cast<std::size_t>(p.a)] - V[static_cast<std::size_t>(p.b)];
  }
  r.vPrevStep = r.vP;
}

}  // namespace

void Amp::kaiser(std::vector<double>& h, int N, double fc, double beta) { zrv::kaiser(h, N, fc, beta); }

// ---------------------------------------------------------------- stepping

void Amp::stepMain(double x, double* y) {
  const double in[3] = {x, supplyOf(main), biasOf(main)};
  main.runner.step(in, y);
}

void Amp::stepTap(double x, double* y) {
  const double in[3] = {x, tapB2, tapI};
  tap.runner.step(in, y);
}

double Amp::tapOut(const double* y) const {
  double t = GA_GAIN * y[3];
  if (fxMix > 0) t += (SEND_GAIN * y[1] - t) * fxMix;
  return t;
}

void Amp::meterMain(int upTo) {
  for (int k = 0; k < upTo; ++k) {
    const Core& c = k == 3 && backOn() ? back : main;
    const int p = meterPort(c, k);
    if (p >= 0) drive[k] = std::max(drive[k], c.runner.vP[static_cast<std::size_t>(p)] - dcBias[k]);
  }
}

void Amp::meterPower() {
  for (int k = 4; k < 7; ++k) {
    const int p = meterPort(power, k);
    if (p >= 0) drive[k] = std::max(drive[k], power.runner.vP[static_cast<std::size_t>(p)] - dcBias[k]);
  }
}

void Amp::meterTap() {
  for (int k = 0; k < 4; ++k) {
    const int p = meterPort(tap, k);
    if (p >= 0) drive[k] = std::max(drive[k], tap.runner.vP[static_cast<std::size_t>(p)] - tapDc[k]);
  }
}

bool Amp::runSplit(double x, double& out) {
  double y[8];
  if (tapMix > 0) {
    stepTap(x, y);
    const double t = tapOut(y);
    if (tapMix >= 1) meterTap();
    ringPush(tapRing.data(), midLen, tapRingPos, t);
  }
  double y0;
  if (tapMix < 1) {
    if (backOn()) {
      const double in[3] = {x, fromPower[0], fromPower[1] + backDraw};
      main.runner.step(in, y);
      const double inBack[2] = {y[0], y[2]};
      double yb[4];
      back.runner.step(inBack, yb);
      backDraw = y[2] - yb[2];
      y[0] = yb[0];
    } else {
      const double in[3] = {x, fromPower[0], fromPower[1]};
      main.runner.step(in, y);
    }
    meterMain(4);
    ringPush(f2Ring.data(), midLen, midPos, y[0]);
    ++midCount;
    accum[0] += y[2];
    accum[1] += (fromPower[0] - y[2]) / main.parts[88];
    if (midCount < ratio) return false;
    const double d = dot(f2Ring.data() + midPos, midFir.data(), midLen);
    const double vb3 = accum[0] / ratio;
    const double ipre = accum[1] / ratio;
    accum[0] = accum[1] = 0;
    midCount = 0;
    const double pin[5] = {d, supplyOf(power), biasOf(power), vb3, ipre};
    double yp[8];
    power.runner.step(pin, yp);
    meterPower();
    // B3 is fed from the preamplifier through exactly 1 ohm, so the voltage
    // drop is the power section's current draw.
    fromPower[0] = yp[2];
    fromPower[1] = vb3 - yp[1];
    y0 = yp[0];
    if (tapMix > 0) y0 += (dot(tapRing.data() + tapRingPos, midFir.data(), midLen) - y0) * tapMix;
  } else {
    // Only the tap runs; main and power stand still until it is switched off.
    if (++midCount < ratio) return false;
    midCount = 0;
    y0 = dot(tapRing.data() + tapRingPos, midFir.data(), midLen);
  }
  peakOut = std::max(peakOut, std::fabs(y0));
  sumSq += y0 * y0;
  ++sumCount;
  out = y0 / OUT_SCALE;
  return true;
}

// One sample at the simulation rate through the main and/or tap path, mixed
// by the crossfade and counted by the output meters.
double Amp::mixStep(double x) {
  double y[8];
  double h = 0, t = 0;
  if (tapMix < 1) {
    stepMain(x, y);
    h = y[0];
    meterMain(7);
  }
  if (tapMix > 0) {
    stepTap(x, y);
    t = tapOut(y);
    if (tapMix >= 1) meterTap();
  }
  const double y0 = (t - h) * tapMix + h;
  peakOut = std::max(peakOut, std::fabs(y0));
  sumSq += y0 * y0;
  ++sumCount;
  return y0;
}

// One host sample through the simulation(s): the mixed output / 100.
double Amp::simulate(double v) {
  if (factor <= 1) {
    if (!split) return mixStep(v) / OUT_SCALE;
    double out = 0;
    runSplit(v, out);
    return out;
  }

  ringPush(upRing.data(), 32, upPos, v);
  const double* ring = upRing.data() + upPos;
  const double gain = factor;  // zero-stuffing loses a factor of `factor`
  double f = 0;
  if (!split) {
    for (int j = 0; j < factor; ++j) {
      const double y0 = mixStep(gain * dot(ring, upPoly.data() + 32 * j, 32));
      ringPush(downRing.data(), downLen, downPos, y0 / OUT_SCALE);
      if (j == factor - 2) f = dot(downRing.data() + downPos, downFir.data(), downLen);
    }
  } else {
    const int at = std::max(0, powerFactor - 2);
    int got = 0;
    for (int j = 0; j < factor; ++j) {
      const double xj = gain * dot(ring, upPoly.data() + 32 * j, 32);
      double out;
      if (runSplit(xj, out)) {
        ringPush(downRing.data(), downLen, downPos, out);
        if (got == at) f = dot(downRing.data() + downPos, downFir.data(), downLen);
        ++got;
      }
    }
  }
  return f;
}

// ---------------------------------------------------------------- control

void Amp::control() {
  const double a = std::exp(-64.0 / (0.015 * fs));
  Setting s = active().setting;
  bool changed = false;
  for (auto m : KNOBS) {
    const double want = target.*m;
    if (!std::isfinite(want)) continue;  // a broken target must not reach the netlist
    const double d = want - s.*m;
    if (d != 0) {
      if (std::fabs(d) > 1e-4)
        s.*m += d * (1 - a);
      else
        s.*m = want;
      changed = true;
    }
  }
  bool moved = false;
  const double mains0 = s.mains;
  for (auto m : SOURCES) {
    const double want = target.*m;
    if (!std::isfinite(want)) continue;
    const double d = want - s.*m;
    if (d != 0) {
      s.*m = std::fabs(d) > 1e-4 ? s.*m + d * (1 - a) : want;
      moved = true;
    }
  }
  // The signal tap's preamplifier takes its supply as a value, from the
  // power section at rest: it follows the mains in proportion.
  if (s.mains != mains0 && mains0 > 0) tapB2 *= s.mains / mains0;
  if (tapMix < 1) readBPlus();
  if (!changed && !moved) return;
  if (!changed) {
    // The supply inputs only: the cores take them with their next step.
    for (Core* c : {&main, &power, &tap}) c->setSources(s.bias, s.mains);
    if (backOn()) back.setSources(s.bias, s.mains);
    return;
  }
  if (tapMix < 1) {
    main.apply(s);
    if (split) power.apply(s);
    if (backOn()) back.apply(s);
  }
  if (tapMix > 0) tap.apply(s);
}

void Amp::readBPlus() {
  const Core& c = split ? power : main;
  const int k = c.built.capB1;
  if (k >= 0 && k < static_cast<int>(c.runner.vS.size())) bPlus = c.runner.vS[static_cast<std::size_t>(k)];
}

void Amp::restartTap(Setting s) {
  tap = tapSaved;
  tap.apply(s);
  tapRing = tapRingSaved;
  tapRingPos = 0;
  readTapDc();
}

void Amp::restartMain(Setting s) {
  main = mainSaved;
  main.apply(s);
  if (split) {
    power = powerSaved;
    power.apply(s);
    if (backOn()) {
      back = backSaved;
      back.apply(s);
      backDraw = backDrawSaved;
    }
    f2Ring = f2RingSaved;
    midPos = 0;
    fromPower[0] = fromPowerSaved[0];
    fromPower[1] = fromPowerSaved[1];
    midCount = 0;
    accum[0] = accum[1] = 0;
  }
  readDcBias();
  readBPlus();
}

void Amp::crossfade(double step) {
  if (tapOn) {
    if (tapMix <= 0) restartTap(main.setting);
    tapMix = std::min(tapMix + step, 1.0);
  } else {
    if (tapMix >= 1) restartMain(tap.setting);
    tapMix = std::max(tapMix - step, 0.0);
  }
  const double sw = speakerOn ? 1.0 : 0.0;
  speakerMix = speakerMix < sw ? std::min(speakerMix + step, sw) : std::max(speakerMix - step, sw);
  const double fw = fxTap ? 1.0 : 0.0;
  if (tapMix <= 0)
    fxMix = fw;
  else
    fxMix = fxMix < fw ? std::min(fxMix + step, fw) : std::max(fxMix - step, fw);
}

void Amp::overload() {
  if (tapMix >= 1) {
    restartTap(tap.setting);
  } else {
    restartMain(main.setting);
    if (tapMix > 0) restartTap(tap.setting);
  }
  std::fill(upRing.begin(), upRing.end(), 0.0);
  std::fill(downRing.begin(), downRing.end(), 0.0);
  speaker.clear();
  holdoff = static_cast<int>(std::floor(0.1 * fs)) - 1;
}

void Amp::process(float* buf, int n) {
  if (!ready) {
    for (int i = 0; i < n; ++i) buf[i] = 0.0f;
    return;
  }
  const double step = 1.0 / (0.02 * fs);
  for (int i = 0; i < n; ++i) {
    const double x = buf[i];
    double v = 0;
    if (std::fabs(x) <= FLT_MAX) v = std::clamp(x * inputGain, -IN_CLAMP, IN_CLAMP);
    if (++controlCount > 63) {
      controlCount = 0;
      control();
    }
    crossfade(step);
    const int failsBefore = solverFails();
    const double y = simulate(v);
    const double g = speaker.sections(y);
    const double out = y + (g * speaker.gain - y) * speakerMix;
    // A sample the solver found no answer for is a blow-up as much as a
    // runaway output is.
    if (std::fabs(out) < OVERLOAD && solverFails() == failsBefore) {
      buf[i] = static_cast<float>(out);
      if (holdoff > 0) --holdoff;
    } else {
      buf[i] = 0.0f;
      if (holdoff > 0)
        --holdoff;
      else
        overload();
    }
  }
}

// ---------------------------------------------------------------- building

void Amp::readDcBias() {
  for (int k = 0; k < 4; ++k) dcBias[k] = portV(k == 3 && backOn() ? back : main, k);
  const Core& pc = split ? power : main;
  for (int k = 4; k < 7; ++k) dcBias[k] = portV(pc, k);
}

void Amp::readTapDc() {
  for (int k = 0; k < 4; ++k) tapDc[k] = portV(tap, k);
}

// The split halves at their joint operating point. The whole amplifier's,
// solved in a temporary core (the operating point of the trapezoidal system
// does not depend on the rate), gives each half a start and the values they
// exchange; passing those back and forth between the halves' own solves then
// absorbs what the split adds (the power section sees B3 through 1 ohm).
// False, with the engine unchanged, when any solve fails to converge.
bool Amp::solveSplitRest() {
  const Parts& parts = main.parts;
  Core whole;
  whole.init(main.fs, parts, main.setting);
  const double u[3] = {0.0, supplyOf(whole), biasOf(whole)};
  if (!dk::solveOperatingPoint(whole.runner, u)) return false;
  const std::vector<double> V = nodeVoltages(whole, u, 3);
  SplitRest rest{nodeV(whole.net, V, "B2"), b3Draw(whole.net, V, parts), nodeV(whole.net, V, "f2")};

  const dk::Runner preBefore = main.runner, powerBefore = power.runner;
  const dk::Runner backBefore = back.runner;
  const double drawBefore = backDraw;
  seedFrom(main, whole.net, V);
  seedFrom(power, whole.net, V);
  if (backOn()) seedFrom(back, whole.net, V);
  if (!solveHalves(rest)) {
    main.runner = preBefore;
    power.runner = powerBefore;
    back.runner = backBefore;
    backDraw = drawBefore;
    return false;
  }
  fromPower[0] = rest.b2;
  fromPower[1] = rest.ib3;
  std::fill(f2Ring.begin(), f2Ring.end(), rest.f2);
  midPos = midCount = 0;
  accum[0] = accum[1] = 0;
  return true;
}

// Alternates the preamplifier's and the power section's operating-point
// solves, each with the other's latest values as constant inputs, until the
// values they exchange agree; rest holds the start and gets the answer.
bool Amp::solveHalves(SplitRest& rest) {
  const Parts& parts = main.parts;
  // The preamplifier's own blocks exchange the back block's draw the same
  // way, which starts from nothing: twice the rounds.
  const int rounds = backOn() ? 2 * SPLIT_ROUNDS : SPLIT_ROUNDS;
  for (int round = 0; round < rounds; ++round) {
    const double inPre[3] = {0.0, rest.b2, rest.ib3 + (backOn() ? backDraw : 0.0)};
    if (!dk::solveOperatingPoint(main.runner, inPre)) return false;
    const std::vector<double> yPre = outputsAt(main.runner.sys, main.runner, inPre, 3);
    const double vb3 = yPre[2];
    rest.f2 = yPre[0];
    bool drawAgreed = true;
    if (backOn()) {
      const double inBack[2] = {yPre[0], vb3};
      if (!dk::solveOperatingPoint(back.runner, inBack)) return false;
      const std::vector<double> yBack = outputsAt(back.runner.sys, back.runner, inBack, 2);
      const double draw = vb3 - yBack[2];
      drawAgreed = std::fabs(draw - backDraw) < SPLIT_TOL_I;
      backDraw = draw;
      rest.f2 = yBack[0];
    }
    // At rest the decimation filter passes V(f2) unchanged (unit DC gain)
    // and the block averages are the values themselves.
    const double inPower[5] = {rest.f2, supplyOf(power), biasOf(power), vb3, (rest.b2 - vb3) / parts[88]};
    if (!dk::solveOperatingPoint(power.runner, inPower)) return false;
    const std::vector<double> yPower = outputsAt(power.runner.sys, power.runner, inPower, 5);
    const double b2 = yPower[2], ib3 = vb3 - yPower[1];
    const bool agreed = drawAgreed && std::fabs(b2 - rest.b2) < SPLIT_TOL_V && std::fabs(ib3 - rest.ib3) < SPLIT_TOL_I;
    rest.b2 = b2;
    rest.ib3 = ib3;
    if (agreed) return true;
  }
  return false;
}

// Silence through the amplifier path until it rests; false when cancelled.
// The amplifier, whole or split, goes straight to its operating point and
// then needs only a short run; should that solve fail, or with the reference
// solve, it settles for a second.
bool Amp::settleMain(const std::atomic<bool>* cancel) {
  if (cancelled(cancel)) return false;
  long long steps = static_cast<long long>(std::floor(factor * fs));
  if (!split) {
    const double in[3] = {0.0, supplyOf(main), biasOf(main)};
    if (quick() && dk::solveOperatingPoint(main.runner, in))
      steps = static_cast<long long>(std::floor(SHORT_SETTLE * factor * fs));
    double y[8];
    for (long long i = 0; i < steps; ++i) {
      if (i % 2048 == 0 && cancelled(cancel)) return false;
      stepMain(0.0, y);
    }
    return true;
  }
  if (quick() && solveSplitRest()) steps = static_cast<long long>(std::floor(SHORT_SETTLE * factor * fs));
  double out;
  for (long long i = 0; i < steps; ++i) {
    if (i % 1024 == 0 && cancelled(cancel)) return false;
    runSplit(0.0, out);
  }
  return true;
}

// A copy of a core keeps room for every entry of its matrices' shapes, a
// core built in place only for the entries it has (a sparse matrix none for
// its dense form): the running cores are made copies of their saved ones
// here, on the worker thread, so that a restart from them on the audio
// thread copies into storage with room and allocates nothing.
void Amp::saveMain() {
  mainSaved = main;
  main = mainSaved;
  if (split) {
    powerSaved = power;
    power = powerSaved;
    backSaved = back;
    back = backSaved;
    backDrawSaved = backDraw;
    // Saved newest-first from position 0: a restart resets the position.
    ringUnroll(f2Ring, midLen, midPos, f2RingSaved);
    fromPowerSaved[0] = fromPower[0];
    fromPowerSaved[1] = fromPower[1];
  }
}

void Amp::init(double rate, int fac, const Parts& parts, const Setting& setting,
               const std::atomic<bool>* cancel) {
  ready = false;
  fs = rate;
  target = setting;
  factor = std::max(1, fac);
  requestedFactor = fac;
  const bool ownRate = powerRate > 0 && factor % std::min(powerRate, factor) == 0;
  split = ownRate || (powerRate == 0 && SPLIT_MIN <= factor && factor <= SPLIT_MAX);
  tapMix = speakerMix = fxMix = 0;
  controlCount = holdoff = 0;
  peakOut = sumSq = 0;
  sumCount = 0;
  std::fill(std::begin(drive), std::end(drive), 0.0);

  const int pf = std::min(ownRate ? powerRate : powerFactorFor(factor, OSE_ENV), factor);
  const OsPlan plan = osPlan(factor, split, split ? pf : 1);
  main = Core();
  main.mode = split ? (fxSplit ? 3 : 1) : 0;
  main.referenceSolve = referenceSolve;
  main.init(factor * fs, parts, setting);
  if (split) {
    powerFactor = plan.powerFactor;
    ratio = plan.ratio;
    power = Core();
    power.mode = 2;
    power.referenceSolve = referenceSolve;
    power.init(powerFactor * fs, parts, setting);
    fromPower[0] = B2_REST;
    fromPower[1] = IB3_REST;
    back = Core();
    backSaved = Core();
    backDraw = backDrawSaved = 0;
    if (fxSplit) {
      back.mode = 4;
      back.referenceSolve = referenceSolve;
      back.init(factor * fs, parts, setting);
    }
  } else {
    back = Core();
    backSaved = Core();
    powerFactor = 1;
    ratio = 1;
    power = Core();
    powerSaved = Core();
  }

  upLen = plan.upLen;
  downLen = plan.downLen;
  midLen = plan.midLen;
  upFir.clear();
  upPoly.clear();
  downFir.clear();
  midFir.clear();
  f2Ring.clear();
  upRing.assign(64, 0.0);
  downRing.clear();
  if (factor > 1) {
    blackmanLowpass(upFir, upLen, 0.458 / factor);
    polyphase(upFir, factor, upPoly);
    if (split) {
      // Halves at one rate exchange every sample: the inter-stage filter is
      // then only its delay, which keeps the engine's latency.
      if (ratio == 1) {
        midFir.assign(static_cast<std::size_t>(midLen), 0.0);
        midFir[static_cast<std::size_t>(midLen / 2)] = 1.0;
      } else {
        kaiser(midFir, midLen, 0.4791666666666667 * plan.powerFactor / factor, 9);
      }
      f2Ring.assign(static_cast<std::size_t>(2 * midLen), F2_REST);
      accum[0] = accum[1] = 0;
      midPos = midCount = 0;
      if (powerFactor == 1) {
        // The power section runs at the host rate: nothing to filter, only
        // the delay that makes the engine's latency 50 host samples.
        downFir.assign(static_cast<std::size_t>(downLen), 0.0);
        downFir[32] = 1.0;
      } else {
        kaiser(downFir, downLen, 0.4583333333333333 / powerFactor, 9);
      }
    } else {
      kaiser(downFir, downLen, 0.4583333333333333 / factor, 9);
    }
    downRing.assign(static_cast<std::size_t>(2 * downLen), 0.0);
  } else if (split) {
    // Both halves at the host rate: they exchange every sample, with no
    // filter and no delay (without oversampling the engine has none).
    midLen = 1;
    midFir.assign(1, 1.0);
    f2Ring.assign(2, F2_REST);
    accum[0] = accum[1] = 0;
    midPos = midCount = 0;
  }
  upPos = downPos = 0;

  settleMain(cancel);
  if (split) {
    peakOut = sumSq = 0;
    sumCount = 0;
    std::fill(std::begin(drive), std::end(drive), 0.0);
  }
  saveMain();
  readDcBias();
  readBPlus();
  initPre(parts, setting, cancel);

  speaker.design(spkv::Params{}, fs);  // the defaults are the amplifier's own driver
  main.speaker = speaker;
  mainSaved.speaker = speaker;
  tap.speaker = speaker;
  tapSaved.speaker = speaker;

  tapMix = tapOn ? 1 : 0;
  speakerMix = speakerOn ? 1 : 0;
  fxMix = fxTap ? 1 : 0;
  ready = true;
}

void Amp::initPre(const Parts& parts, const Setting& setting, const std::atomic<bool>* cancel) {
  if (!split) {
    // The tap is a preamplifier fed with the whole amplifier's supply: start
    // it from the whole amplifier's operating point so it settles quickly.
    const double u[3] = {0.0, supplyOf(main), biasOf(main)};
    const std::vector<double> V = nodeVoltages(main, u, 3);
    tapB2 = nodeV(main.net, V, "B2");
    tapI = b3Draw(main.net, V, parts);
    tap = Core();
    tap.mode = 1;
    tap.referenceSolve = referenceSolve;
    tap.tapGa = true;
    tap.init(factor * fs, parts, setting);
    seedFrom(tap, main.net, V);
  } else if (fxSplit) {
    // The tap is the preamplifier in one piece, started from the typical
    // operating point.
    tapB2 = fromPower[0];
    tapI = fromPower[1];
    tap = Core();
    tap.mode = 1;
    tap.referenceSolve = referenceSolve;
    tap.tapGa = true;
    tap.init(factor * fs, parts, setting);
  } else {
    tapB2 = fromPower[0];
    tapI = fromPower[1];
    tap = main;
    tap.tapGa = true;
    tap.apply(main.setting);
  }
  long long steps = static_cast<long long>(std::floor(0.5 * tap.fs));
  const double in[3] = {0.0, tapB2, tapI};
  if (quick() && dk::solveOperatingPoint(tap.runner, in))
    steps = static_cast<long long>(std::floor(SHORT_SETTLE * tap.fs));
  double y[8];
  for (long long i = 0; i < steps; ++i) {
    if (i % 1024 == 0 && cancelled(cancel)) break;
    stepTap(0.0, y);
  }
  tapSaved = tap;
  tap = tapSaved;  // room for the restarts, as in saveMain
  readTapDc();
  if (split) {
    tapRing.assign(static_cast<std::size_t>(2 * midLen), 0.0);
  } else {
    tapRing.clear();
  }
  tapRingPos = 0;
  tapRingSaved = tapRing;
}

void Amp::settle(const std::atomic<bool>* cancel) {
  tapMix = tapOn ? 1 : 0;
  speakerMix = speakerOn ? 1 : 0;
  fxMix = fxTap ? 1 : 0;
  if (tapMix < 1) {
    main.apply(target);
    if (split) power.apply(target);
    if (backOn()) back.apply(target);
  }
  if (tapMix > 0) tap.apply(target);
  controlCount = 0;

  if (tapMix < 1) {
    const bool done = settleMain(cancel);
    if (split && done) {
      peakOut = sumSq = 0;
      sumCount = 0;
      std::fill(std::begin(drive), std::end(drive), 0.0);
    }
    saveMain();
    readDcBias();
    readBPlus();
  }
  if (tapMix > 0) {
    long long steps = static_cast<long long>(std::floor(tap.fs));
    const double in[3] = {0.0, tapB2, tapI};
    if (quick() && dk::solveOperatingPoint(tap.runner, in))
      steps = static_cast<long long>(std::floor(SHORT_SETTLE * tap.fs));
    double y[8];
    for (long long i = 0; i < steps; ++i) {
      if (i % 1024 == 0 && cancelled(cancel)) break;
      stepTap(0.0, y);
      if (tapMix >= 1) meterTap();
    }
    tapSaved = tap;
    tap = tapSaved;
    if (split) ringUnroll(tapRing, midLen, tapRingPos, tapRingSaved);
    else tapRingSaved = tapRing;
    readTapDc();
  }
}

}  // namespace zrv
