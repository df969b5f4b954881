// The amplifier's netlist in three variants: the whole amplifier, the
// preamplifier alone (input to the phase-inverter grid) and the power section
// alone (tone-stack drive to the speaker), the last two for the split
// simulation. Every knob and switch enters here as a resistance.
#pragma once

#include <string>
#include <vector>

#include "dk/net.h"
#include "zrv/parts.h"

namespace zrv {

// Solver group of each amplifier stage in the whole amplifier: the six
// preamplifier stages are solved as one block, the phase inverter and the
// output devices as another.
inline constexpr int GRP[9] = {0, 0, 0, 0, 0, 0, 1, 2, 3};

struct Built {
  dk::Net net;
  std::vector<dk::Dev> devs;
  std::vector<int> group;  // solver group per device
  // First port of each metered tube; 0 when the variant lacks it.
  int portV1B = 0, portV2A = 0, portV1A = 0, portV3B = 0, portV4B = 0, portV5 = 0;
  int port6L6a = 0, port6L6b = 0;
  int portRect = 0;  // the tube rectifier's port; 0 without it
  // The reservoir capacitor B1-0 among the capacitors, whose voltage (the
  // runner's state-branch voltage of that index) is the plate supply; -1 in
  // the preamplifier.
  int capB1 = -1;
  // Variant the lists were last built for (mode * 2 + tapGa; -1 for none or
  // with extra probes): rebuilding the same variant refills them in place.
  int variant = -1;
};

// mode 0: whole amplifier, inputs {signal, supply, bias}, outputs {s8, send, B1}.
// mode 1: preamplifier, inputs {signal, B2 voltage, current drawn from B3},
//         outputs {f2, send, B3} and V(ga) when tapGa.
// mode 2: power section, inputs {f2 voltage, supply, bias, B3 voltage,
//         current drawn from B2}, outputs {s8, B3, B2}.
// mode 3: the preamplifier's front block, up to the effects send, inputs
//         {signal, B2 voltage, current drawn from B3}, outputs {f1, send, B3}.
// mode 4: its back block, the effects return to the phase-inverter grid,
//         inputs {f1 voltage, B3 voltage}, outputs {f2, send, B3}.
// names (may be null) adds a probe V(node) per name after those outputs.
Built build(const Parts& P, const Setting& s, const std::vector<std::string>* names, int mode, bool tapGa);
// The same into b. For the variant b already holds (and no extra probes) it
// keeps the node table and refills every list in its own storage, so that a
// knob turn on the audio thread allocates nothing; the result is the same.
void rebuild(Built& b, const Parts& P, const Setting& s, const std::vector<std::string>* names, int mode,
             bool tapGa);

}  // namespace zrv
