// The amplifier's inside: what a technician changes rather than what a
// player turns on the front panel (the tubes, the rectifier, the feedback,
// the output tap and the speaker's impedance). The choices select device
// laws and component values of the netlist, so an engine is built for one
// set of them: a change builds a new engine off the audio thread. The
// continuous controls of the inside (bias, sag, mains) are fields of Setting
// and move like knobs.
#pragma once

#include <cstdint>

namespace zrv {

enum PreampTube : std::uint8_t { TUBE_12AX7, TUBE_5751, TUBE_12AT7, TUBE_12AY7, TUBE_12AU7, PREAMP_TUBE_COUNT };
enum PowerTube : std::uint8_t { TUBE_6L6GC, TUBE_EL34, TUBE_6550, TUBE_5881, POWER_TUBE_COUNT };
enum Rectifier : std::uint8_t { RECT_SOLID, RECT_TUBE };
enum Feedback : std::uint8_t { NFB_STOCK, NFB_LESS, NFB_NONE };

inline constexpr const char* PREAMP_TUBE_NAMES[PREAMP_TUBE_COUNT] = {"12AX7", "5751", "12AT7", "12AY7", "12AU7"};
inline constexpr const char* POWER_TUBE_NAMES[POWER_TUBE_COUNT] = {"6L6GC", "EL34", "6550/KT88", "5881"};
// Each power tube type's maximum plate dissipation, W (data-sheet design
// maximum), against which the idle dissipation is shown.
inline constexpr double PLATE_RATING_W[POWER_TUBE_COUNT] = {30, 25, 35, 23};

struct Inside {
  std::uint8_t preampTube = TUBE_12AX7;  // V1..V5, the phase inverter included
  std::int8_t v1Tube = -1;               // the input tube V1 on its own; -1: as preampTube
  std::uint8_t powerTube = TUBE_6L6GC;   // all four output tubes
  std::uint8_t rectifier = RECT_SOLID;
  std::uint8_t feedback = NFB_STOCK;
  std::uint8_t tapOhms = 8;              // output transformer tap the speaker is wired to: 4, 8, 16
  std::uint8_t loadOhms = 8;             // the speaker's nominal impedance: 4, 8, 16

  // The tube type of V1 as built.
  int v1() const { return v1Tube < 0 ? preampTube : v1Tube; }
  friend bool operator==(const Inside&, const Inside&) = default;
};

// A small code for an Inside, 0 for the stock amplifier; distinct choices
// give distinct codes (engine caches are keyed by it).
inline int insideKey(const Inside& in) {
  auto ohm = [](int o) { return o == 4 ? 0 : o == 16 ? 2 : 1; };
  int k = in.preampTube;
  k = k * 6 + (in.v1Tube < 0 ? 0 : in.v1Tube + 1);
  k = k * 4 + in.powerTube;
  k = k * 2 + in.rectifier;
  k = k * 3 + in.feedback;
  k = k * 3 + (ohm(in.tapOhms) + 2) % 3;  // 8 ohm first, so the stock amplifier is 0
  k = k * 3 + (ohm(in.loadOhms) + 2) % 3;
  return k;
}

// What the inside face shows: the idle state of the output tubes and the
// plate supply at rest, for one setting (computed off the audio thread).
struct InsideReadout {
  double idleMa[2] = {};     // idle plate current of one tube of each push-pull side, mA
  double plateW[2] = {};     // its plate dissipation, W
  double share[2] = {};      // plateW over the type's rating (1 = 100 %)
  double bPlusIdle = 0;      // plate supply at rest, V
};

}  // namespace zrv
