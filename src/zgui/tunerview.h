// The tuner drawn over the plot while the bar's TUNER is lit: the note and
// octave, a needle over +-50 cents (green within +-1), the frequency, the
// reference A4 with - and + (430 to 450 Hz) and the output's mute switch.
// Coordinates are lower-area units.
#pragma once

#include <cairo/cairo.h>

#include <string>

namespace zgui {

// What the instance heard, as the editor shows it.
struct TunerView {
  bool valid = false;  // no reading on silence or noise
  std::string note;    // "E", "F#", ...
  int octave = 0;
  double cents = 0;
  double hz = 0;
  double a4 = 440;
  bool mute = false;   // the output is silent while the tuner is shown
};

inline constexpr double TU_X0 = 240, TU_X1 = 960, TU_Y0 = 252, TU_Y1 = 528;

inline constexpr int CODE_TU_DOWN = 80;  // A4 - 1 Hz
inline constexpr int CODE_TU_UP = 81;    // A4 + 1 Hz
inline constexpr int CODE_TU_MUTE = 82;

struct TuBox {
  int code;
  double x, y, w, h;
};
inline constexpr TuBox TU_BOXES[3] = {
    {CODE_TU_DOWN, 720, 476, 28, 24}, {CODE_TU_UP, 850, 476, 28, 24}, {CODE_TU_MUTE, 270, 476, 150, 24}};

bool inTuner(double xd, double yd);
int hitTuner(double xd, double yd);  // a box code, -1 none
void drawTuner(cairo_t* cr, const TunerView& v, int hover);

}  // namespace zgui
