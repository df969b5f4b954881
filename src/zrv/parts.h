// Component values of the amplifier and its front-panel setting, with the
// laws that turn knob positions into resistances.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zrv/inside.h"

namespace zrv {

// The 103 component values (SI units; the last two are quality factors), in a
// fixed order that is part of the contract: the record is copied as an array.
// P[i] in comments and in the netlist refers to v[i].
struct Parts {
  static constexpr int N = 103;
  double v[N] = {
      1e6,     68000,  220000, 1800,   1e-6,  2e-8,    470000, 2e-9,     500000, 1e-9,    //   0..9
      470000,  100000, 1800,   1e-6,   2e-8,  470000,  1e6,    39000,    100000, 1e-9,    //  10..19
      2e-8,    2.2e6,  470000, 39000,  470000, 4.7e-10, 500000, 100000,  2200,   2e-8,    //  20..29
      2.2e6,   1.2e-10, 330000, 220000, 220000, 1800,  1e-6,   100000,   1000,   1e-6,    //  30..39
      1e6,     220000, 2200,   2.5e-5, 100000, 3.9e-6, 4.7e-10, 47000,   2e-8,   2e-8,    //  40..49
      250000,  1e6,    25000,  1e6,    2e-8,  1e6,     470,    10000,    4700,   1e-7,    //  50..59
      1e-7,    25000,  82000,  100000, 4.7e-11, 39000, 4.7e-8, 220000,   1100,   235,     //  60..69
      1.6e-12, 1.7e-12, 600,   5e7,    2200,  25,      50,     0.2,      0.9999, 0.9998,  //  70..79
      4e-10,   100000, 510.45, 80,     2e-4,  10,      100,    1e-4,     10000,  4e-5,    //  80..89
      15000,   1e-5,   15000,  1e-5,   -58.103, 15000, 1e-5,   6.4,      6e-4,   30,      //  90..99
      110,     6,      1.0};                                                             // 100..102

  double& operator[](std::size_t i) { return v[i]; }
  double operator[](std::size_t i) const { return v[i]; }
};
static_assert(sizeof(Parts) == Parts::N * sizeof(double), "Parts is copied as a plain array");

// Front panel: eight knob positions 0..1 and four switch flags; and the inside.
struct Setting {
  double preampOverdrive = 0.5;
  double preampNormal = 0.5;
  double bass = 0.5;
  double middle = 0.5;
  double treble = 0.5;
  double masterOverdrive = 0.3;
  double masterNormal = 0.3;
  double presence = 0.5;
  std::uint8_t overdrive = 1;  // 1 overdrive channel, 0 normal channel
  std::uint8_t crunch = 0;     // normal channel: 1 crunch, 0 clean
  std::uint8_t bright = 0;
  std::uint8_t bassMod = 0;    // larger cathode bypass on V1B, V2A, V3B
  // The inside's continuous controls, moved like the knobs.
  double bias = 0;             // volts added to the bias supply (positive: hotter, less negative)
  double sag = 1;              // factor on the supply's source resistance
  double mains = 1;            // factor on the mains voltage (the supply's sources)
  // The inside's choices: an engine is built for one set of them.
  Inside inside;
};

// True when both settings are the same: the four flags as one word, then each
// knob and continuous inside control by ordinary equality in field order (a
// NaN never matches), then the inside's choices.
bool sameAll(const Setting& a, const Setting& b);

// Logarithmic (audio) taper: (A^x - 1)/(A - 1) with A = 289/9, so L(0.5) = 0.15.
double logLaw(double x);
// Sections of a pot of total R with the wiper at fraction x from the lower end;
// neither is ever below 1 ohm, so a knob at its stop never shorts a node.
inline double potUpper(double R, double x) { double r = (1 - x) * R; return r > 1 ? r : 1; }
inline double potLower(double R, double x) { double r = x * R; return r > 1 ? r : 1; }
// Variable resistor of at least 1 ohm.
inline double varRes(double r) { return r > 1 ? r : 1; }

}  // namespace zrv
