#include "zrv/core.h"

#include <string>
#include <utility>
#include <vector>

#include "dk/ac.h"
#include "zrv/devices.h"
#include "zrv/tubes.h"
#include "zrv/rectifier.h"
#include "zrv/supply.h"

namespace zrv {

// A settled operating point of the whole amplifier at the default setting.
// Starting there instead of from 0 V spares the supply its long charge-up
// and keeps the first Newton solves close to the answer.
const SeedVolt SEED[SEED_N] = {
    {"B1", 496.996},  {"B2", 495.053},  {"B3", 379.672},  {"B4", 361.286},  {"B5", 352.776},
    {"BIAS", -58.103}, {"F", 12.306},   {"T", 41.645},    {"a5", 495.248},  {"a5w", 496.998},
    {"a6", 495.244},  {"a6w", 496.994}, {"c5", -58.103},  {"c6", -58.103},  {"chk", 496.996},
    {"f1", 189.163},  {"f2", 203.924},  {"fx", 1.873},    {"g5", -58.103},  {"g6", -58.103},
    {"ga", 41.645},   {"gb", 41.645},   {"k1", 1.465},    {"k2", 2.012},    {"k3", 4.21},
    {"k4", 1.567},    {"k5", 1.766},    {"kc", 2.154},    {"kp", 43.024},   {"p1", 173.664},
    {"p2", 249.505},  {"p3", 350.491},  {"p4", 188.121},  {"p5", 203.107},  {"pa", 251.865},
    {"pb", 242.148},  {"pc", 254.882},  {"s5", 494.126},  {"s6", 494.126},  {"ts", 203.924},
};

void Core::init(double rate, const Parts& p, const Setting& s) {
  fs = rate;
  parts = p;
  // The bias supply is set for the power tube type fitted (the 6L6GC's is
  // P[94] itself); every input that feeds the bias reads it from here.
  parts[94] = nominalBias(p, s.inside.powerTube);
  prepareDevices();
  runner = dk::Runner{};
  runner.reference = referenceSolve;
  runner.reuseLU = true;
  runner.lineSearch = true;
  runner.rho = 0.1;
  // The halves' fast solve never needs the careful restart on played
  // signals, only on broadband noise at high gain, where its cost made a
  // block run over: they hold such a sample instead (dk::Runner). The whole
  // circuit at once needs it on the bundled clip driven hot at 1x (up to 108
  // iterations), and keeps it.
  runner.boundedFallback = mode != 0;
  // The fast solve's error budget is what the rate leaves the ear: the
  // engine at 2x is about 40 dB from the 16x render, so a last step taken
  // from a residual up to 0.1 V ends the solve with linearised currents (an
  // error of the order of the step squared). The speed gate
  // (tests/amp/gate_test.cpp) finds the output as close to the 16x render
  // as the exact solve's at every live form; against the exact solve it is
  // about 70 dB down. (Stopping at 1 mV instead of 10 uV saves under 1 % on
  // top, and moves the small-signal response of a high-gain setting by
  // 0.05 dB at 20 Hz.) The offline rates (8x and 16x at 44.1 or 48 kHz) are
  // the yardstick the live forms are judged against: they keep a linear
  // finish from 10 mV (30 mV on fresh factors).
  const bool offline = rate >= 352800;
  runner.tolLinear = offline ? 1e-2 : 0.1;
  runner.tolLinearFresh = offline ? 3e-2 : 0.1;
  // Live rates take the dense products in single precision on the swing
  // about a recent point (dk::CsrF); the offline yardstick keeps double.
  runner.single = !offline;
  // The preamplifier's front block has three local outputs, too sparse a
  // matrix of their own (the other variants keep their products as they are).
  runner.stackFewOutputs = mode == 3;
  apply(s);

  std::vector<double> V(static_cast<std::size_t>(net.nodes) + 1, 0.0);
  for (const SeedVolt& e : SEED) {
    const auto it = net.names.find(e.node);
    if (it != net.names.end()) V[it->second] = e.volts;
  }
  // A tube rectifier's anode starts at its idle drop above the reservoir.
  const auto rt = net.names.find("RT"), b1 = net.names.find("B1");
  if (rt != net.names.end() && b1 != net.names.end()) V[rt->second] = V[b1->second] + 12;
  const std::vector<double>& gc = runner.sys.gc;
  for (std::size_t j = 0; j < net.cs.size() && j < gc.size() && j < runner.x.size(); ++j)
    runner.x[j] = -(V[net.cs[j].a] - V[net.cs[j].b]) * gc[j];
  for (std::size_t k = 0; k < net.ports.size() && k < runner.vP.size(); ++k)
    runner.vP[k] = V[net.ports[k].a] - V[net.ports[k].b];
  runner.vPrevStep = runner.vP;
}

void Core::setSources(double bias, double mains) {
  setting.bias = bias;
  setting.mains = mains;
  supplyU = supplyIn(parts, setting);
  biasU = biasIn(parts, setting);
}

void Core::apply(const Setting& s) {
  setting = s;
  supplyU = supplyIn(parts, setting);
  biasU = biasIn(parts, setting);
  rebuild(built, parts, s, nullptr, mode, tapGa);
  net = built.net;
  runner.devs = built.devs;
  runner.devGroup = built.group;
  const bool rect = built.portRect > 0;
  const bool typed = hasTypedTubes(runner.devs);
  runner.fn = rect ? devFnRect : devFn;
  runner.batchFn = rect ? (typed ? devBatchRectTyped : devBatchRect) : (typed ? devBatchTyped : devBatch);

  gcOld = runner.sys.gc;
  // Compiled straight into the runner's system, whose storage has the
  // circuit's shape already: nothing is copied and nothing allocated.
  compiler.compileInto(net, fs, runner.sys);
  runner.refresh();

  // At rest a capacitor's state is -gc * v: a capacitor whose value changed
  // (the bass modification) keeps its voltage rather than its charge current.
  const std::vector<double>& gcNew = runner.sys.gc;
  if (!gcOld.empty() && gcOld.size() == gcNew.size() && runner.x.size() >= gcNew.size()) {
    for (std::size_t i = 0; i < gcNew.size(); ++i)
      if (gcNew[i] != gcOld[i] && gcOld[i] > 0) runner.x[i] *= gcNew[i] / gcOld[i];
  }
  // Sized, not merely reserved, so that the next apply's copy fits also in a
  // copy of this core (a fresh runner had no gc to copy).
  gcOld.resize(gcNew.size());
}

std::complex<double> Core::response(double freq) const {
  std::vector<std::vector<double>> blocks;
  std::vector<std::pair<int, int>> ports;
  blocks.reserve(runner.devs.size());
  ports.reserve(runner.devs.size());
  for (const dk::Dev& d : runner.devs) {
    std::vector<double> b(static_cast<std::size_t>(d.nPorts) * d.nPorts);
    for (int r = 0; r < d.nPorts; ++r)
      for (int c = 0; c < d.nPorts; ++c)
        b[static_cast<std::size_t>(r) * d.nPorts + c] = runner.jac[static_cast<std::size_t>(d.port0 + r) * 16 + c];
    blocks.push_back(std::move(b));
    ports.emplace_back(d.port0, d.nPorts);
  }
  const char* node = mode == 1 ? (plotFxSend ? "send" : "ga") : "s8";
  const int out = net.names.at(node);
  std::complex<double> H = dk::acResponse(net, blocks, ports, freq, 0, out, 0);
  if (mode == 1) H *= plotGain;
  if (plotSpeaker) H *= speaker.response(freq);
  return H;
}

}  // namespace zrv
