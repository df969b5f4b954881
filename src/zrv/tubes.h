// The tube types the amplifier can be fitted with: each type's law
// constants (fitted to its data sheet's typical operating points, see
// docs/tubes.md), its inter-electrode capacitances, the device kind the
// netlist gives its sections, and each power type's nominal bias in this
// amplifier. The stock types (12AX7, 6L6GC) keep their own hand-tuned code in
// zrv/devices; the constants here describe the same law for them.
#pragma once

#include "zrv/inside.h"
#include "zrv/parts.h"

namespace zrv {

// A triode section: plate current K * (sp(kd * (Vgk + Vpk / mu)) / kd)^x,
// softly started in plate voltage; the grid current is the shared law.
struct TriodeLaw {
  double K;    // perveance, A / V^x
  double mu;   // amplification factor
  double x;    // exponent
  double kd;   // sharpness of the cutoff knee, 1/V
  double cgk;  // grid to cathode (input) capacitance, F
  double cgp;  // grid to plate capacitance, F
};

// A side of pentode-connected output tubes: the space-charge power
// P = (S / kU * sp(kU * (Vg / sqrt(S^2 + kvb) + b)))^ex of the screen voltage
// S and grid voltage Vg, shared between the screen, P * (1 + 8.1 X + E) / kC,
// and the plate, P * (kLin Va + kSat (1 - X) - E / kC), where
// X = exp(-(knee Va)^1.5) moves the current to the screen at low plate
// voltage and E = kE Va (1 - tanh(0.017 (Va - Vk))) the knee's term.
struct PowerLaw {
  double kU, b, kvb, ex;
  double kC, kLin, kSat, knee;
  double kE;
};

extern const TriodeLaw TRIODE_LAWS[PREAMP_TUBE_COUNT];
extern const PowerLaw POWER_LAWS[POWER_TUBE_COUNT];

// The data sheets' typical operating points the laws were fitted to (the
// tests hold each law to its points; docs/tubes.md cites them): plate, screen
// (power types) and grid voltage, plate and screen current (0: not given).
struct TubePoint {
  bool power;  // a power tube type, else a preamp type
  int type;
  double va, vs, vg;
  double ma, screenMa;
  const char* source;
};
extern const TubePoint TUBE_POINTS[];
extern const int TUBE_POINT_COUNT;

// Device kinds (dk::Dev::kind): the stock types keep 0 (a 12AX7 section) and
// 1 (a side of 6L6GCs); another type t is KIND_TRIODE_TYPE + t or
// KIND_POWER_TYPE + t.
inline constexpr int KIND_TRIODE = 0, KIND_POWER = 1;
inline constexpr int KIND_TRIODE_TYPE = 16, KIND_POWER_TYPE = 32;
inline int triodeKind(int type) { return type > 0 && type < PREAMP_TUBE_COUNT ? KIND_TRIODE_TYPE + type : KIND_TRIODE; }
inline int powerKind(int type) { return type > 0 && type < POWER_TUBE_COUNT ? KIND_POWER_TYPE + type : KIND_POWER; }
// The type of a device kind, or -1 when the kind is no tube of that family.
inline int triodeTypeOf(int kind) {
  return kind == KIND_TRIODE ? 0 : kind > KIND_TRIODE_TYPE && kind < KIND_TRIODE_TYPE + PREAMP_TUBE_COUNT ? kind - KIND_TRIODE_TYPE : -1;
}
inline int powerTypeOf(int kind) {
  return kind == KIND_POWER ? 0 : kind > KIND_POWER_TYPE && kind < KIND_POWER_TYPE + POWER_TUBE_COUNT ? kind - KIND_POWER_TYPE : -1;
}

// The bias supply's voltage a technician sets for the power tube type in
// this amplifier (before the player's Bias offset): each type idles at the
// share of its plate rating the stock 6L6GCs idle at. For the 6L6GC it is
// P[94] itself; for the others a voltage of their own (so that applying it
// twice changes nothing).
double nominalBias(const Parts& P, int powerTube);

}  // namespace zrv
