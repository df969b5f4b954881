// The tube rectifier of the high-voltage supply: a GZ34/5AR4-like vacuum
// diode, both plates of the full-wave tube as one diode carrying the supply's
// mean current (the supply is simulated by its mean, not by the ripple of
// each mains half-cycle). Space-charge law I = K V^1.5 for V > 0, none in
// reverse; K from the data sheet's tube drop of 17 V at a DC output current
// of 250 mA, so that the law's drop at the supply's mean current is the one
// that sheet gives for its capacitor-input circuit. Its plate resistance,
// dV/dI = V / (1.5 I), is 53 ohm at 160 mA (a 12.6 V drop) and 45 ohm at
// 250 mA.
#pragma once

#include "dk/net.h"

namespace zrv {

// Its device kind, apart from the tube laws' kinds (devices.h).
inline constexpr int DEV_RECTIFIER = 2;

// Perveance, A/V^1.5: 0.25 A / (17 V)^1.5.
inline constexpr double RECT_PERVEANCE = 0.25 / 70.09279563550022;

// The leakage across it, ohms (a resistor of the netlist).
inline constexpr double RECT_LEAK_OHMS = 1e6;

// Port: anode (winding side) to cathode (reservoir capacitor) -> current,
// times dev.scale. J = dI/dV. Pure and allocation-free.
void rectifierFn(const dk::Dev& dev, const double* v, double* i, double* J);

// The amplifier's device callbacks (devFn, devBatch) for a circuit with the
// rectifier among its devices: the rectifier here, every tube there. A core
// takes these only when it has a tube rectifier, so that the tube laws'
// own dispatch stays as it is for every other circuit.
void devFnRect(const dk::Dev& dev, const double* v, double* i, double* J);
void devBatchRect(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac);
// The same for a circuit that also has tubes of other types (devBatchTyped).
void devBatchRectTyped(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac);

}  // namespace zrv
