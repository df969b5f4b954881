// The whole amplifier (netlist variant 0) written as a SPICE circuit, so that
// an independent circuit simulator can solve the same circuit: the exporter
// walks the parts and connections build() gives the simulator, and states
// each tube as behavioural current sources with the device laws of
// devices.cpp in their closed form (no tables).
#pragma once

#include <string>

#include "zrv/parts.h"

namespace zrv {

struct SpiceInputs {
  // What drives the guitar input: the tail of a SPICE voltage source
  // ("DC 0 AC 1", "SIN(0 0.1 1000)") or, starting with "V=", the expression
  // of a behavioural source in the circuit time `time`.
  std::string signal = "DC 0 AC 1";
  // The supply and bias inputs: the values the engine feeds when NaN.
  double supply = 0.0 / 0.0;
  double bias = 0.0 / 0.0;
};

// Title line, device laws (.func), every element of the netlist; no
// analyses and no .end. Nodes keep their netlist names in lower case (SPICE
// does not tell case apart; the netlist never relies on it), ground is 0.
// Throws std::runtime_error for an element the deck cannot state.
std::string spiceCircuit(const Parts& P, const Setting& s, const SpiceInputs& in);

}  // namespace zrv
