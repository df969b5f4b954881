// The amplifier's supplies and output load as a setting makes them: the
// values the engine feeds its supply inputs (the mains and the bias move
// them without a recompile), and the component values the netlist takes
// from the inside (the supply's source resistance, the feedback resistor,
// the output transformer's tap and the speaker's impedance). At the default
// setting every one is the stock amplifier's value to the bit.
#pragma once

#include <cmath>

#include "zrv/parts.h"
#include "zrv/tubes.h"

namespace zrv {

// The rectified high-voltage supply's open-circuit voltage, the engine's
// input 1. The mains control scales it: the transformer's secondary follows
// its primary. (The tubes' heaters, which a real variac also turns down, are
// not simulated: emission does not change with the mains.)
// A solid-state rectifier's forward drop, 0.62 V, is taken off here; a tube
// rectifier's drop is its own law's (rectifier.h).
inline double supplyIn(const Parts& P, const Setting& s) {
  return (s.inside.rectifier == RECT_TUBE ? P[82] : P[82] - 0.62) * s.mains;
}

// The bias supply, the engine's input 2: the technician's setting for the
// power tube type (zrv/tubes.h) plus the
// bias control (positive: less negative, hotter). It is rectified from the
// same mains transformer, so it scales with the mains as well.
inline double biasIn(const Parts& P, const Setting& s) { return (nominalBias(P, s.inside.powerTube) + s.bias) * s.mains; }

// The supply's source resistance (transformer windings and rectifier) behind
// the reservoir capacitor, times the sag control.
// (A factor below 1 % is taken as 1 %: no supply is ideal, and a source of
// no resistance would short the reservoir capacitor's node to the input.)
inline double sagFactor(const Setting& s) { return s.sag > 0.01 ? s.sag : 0.01; }
inline double sourceOhms(const Parts& P, const Setting& s) { return (P[83] + 0.5) * sagFactor(s); }

// The negative-feedback resistor from the 4 ohm point of the secondary to the
// phase inverter's tail: the stock value, about half the feedback voltage
// (82 kOhm: the divider with P[58] goes from 0.108 to 0.054), or open.
inline double feedbackOhms(const Parts& P, const Inside& in) {
  switch (in.feedback) {
    case NFB_LESS: return 82000;
    case NFB_NONE: return 1e11;
    default: return P[65];
  }
}

// The output tap the speaker is wired to and the speaker's nominal impedance,
// ohms, each 4, 8 or 16 (anything else is taken as 8).
inline double tapOhms(const Inside& in) { return in.tapOhms == 4 || in.tapOhms == 16 ? in.tapOhms : 8; }
inline double loadOhms(const Inside& in) { return in.loadOhms == 4 || in.loadOhms == 16 ? in.loadOhms : 8; }

// The output in the terms of the stock 8 ohm speaker: the speaker's voltage
// times sqrt(8 / its impedance), so that the power a speaker takes reads the
// same whatever its impedance (a 16 ohm speaker of the same sensitivity is
// as loud at the same power, with sqrt 2 more volts across it).
inline double outputScale(const Inside& in) { return std::sqrt(8 / loadOhms(in)); }

}  // namespace zrv
