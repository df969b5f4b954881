// One running simulation of one variant of the amplifier at one sample rate:
// the netlist, its compiler and the runner that steps it. A plain value:
// copies carry the whole dynamic state, which is how settled circuits are
// saved and restored.
#pragma once

#include <complex>
#include <vector>

#include "dk/compiler.h"
#include "dk/net.h"
#include "dk/runner.h"
#include "spkv/filter.h"
#include "zrv/netlist.h"
#include "zrv/parts.h"

namespace zrv {

struct Core {
  double fs = 48000;  // the (oversampled) simulation rate
  Parts parts;
  Setting setting;    // the setting the netlist was last built with
  // The supply inputs of that setting (zrv/supply.h: supplyIn, biasIn), kept
  // so that a step reads them instead of working them out; whoever changes
  // the bias or the mains without apply() sets them with setSources().
  double supplyU = 0, biasU = 0;
  dk::Net net;
  dk::Runner runner;
  Built built;
  dk::Compiler compiler;
  int mode = 0;       // 0 whole amplifier, 1 preamplifier, 2 power section, 3/4 preamplifier front/back
  bool tapGa = false;
  bool referenceSolve = false;  // step with the runner's reference solve
  double plotGain = 1.0;     // applied to the response in mode 1
  bool plotSpeaker = false;  // response includes the speaker filter
  bool plotFxSend = false;   // mode 1: response at the effects send, not ga
  spkv::Filter speaker;      // used only by response()
  // Working storage of apply(), kept so that a knob turn on the audio
  // thread allocates nothing.
  std::vector<double> gcOld;  // companion conductances before the recompile

  // Starts at rate fs from the amplifier's typical operating point. Set mode
  // and tapGa first.
  void init(double fs, const Parts& parts, const Setting& setting);
  // Rebuilds and recompiles for a new setting, keeping the dynamic state.
  void apply(const Setting& setting);
  // Takes a new bias and mains: inputs of the circuit, not parts of the
  // netlist, so nothing is rebuilt.
  void setSources(double bias, double mains);
  // Small-signal transfer from input 0 to the variant's main output at the
  // present operating point. Allocates: not for the audio thread.
  std::complex<double> response(double freq) const;
};

// The operating-point table init() seeds node voltages from.
struct SeedVolt {
  const char* node;
  double volts;
};
inline constexpr int SEED_N = 40;
extern const SeedVolt SEED[SEED_N];

}  // namespace zrv
