// The band between the settings strip and the plot: the noise gate in front
// of the amp (switch, lamp, threshold, release) and the cabinet impulse
// response after it (switch, normalise, level, the file, previous / next and
// the browser). Coordinates are lower-area units; the band starts at BAND_Y.
#pragma once

#include <cairo/cairo.h>

#include <string>

namespace zgui {

struct IrView;

inline constexpr double BAND_Y = 150;
inline constexpr double BAND_H = 90;

// Parameters.
inline constexpr int P_GATE = 20;
inline constexpr int P_GATE_THRESHOLD = 21;
inline constexpr int P_GATE_RELEASE = 22;
inline constexpr int P_IR = 23;
inline constexpr int P_IR_LEVEL = 24;

// Control codes for dragKnob / hover (beside draw.h's).
inline constexpr int CODE_GATE = 40;
inline constexpr int CODE_GATE_THRESHOLD = 41;
inline constexpr int CODE_GATE_RELEASE = 42;
inline constexpr int CODE_IR = 43;
inline constexpr int CODE_IR_LEVEL = 44;
inline constexpr int CODE_IR_NORMALISE = 45;
inline constexpr int CODE_IR_PREV = 46;
inline constexpr int CODE_IR_NEXT = 47;
inline constexpr int CODE_IR_FILE = 48;  // the file's name: opens the browser
inline constexpr int CODE_IR_BROWSE = 49;

inline bool isBandKnob(int code) {
  return code == CODE_GATE_THRESHOLD || code == CODE_GATE_RELEASE || code == CODE_IR_LEVEL;
}

// Knobs: centre (band units), radius.
struct BandKnob {
  int code;
  double x, y;
};
inline constexpr double BAND_KNOB_R = 19;
inline constexpr BandKnob BAND_KNOBS[3] = {
    {CODE_GATE_THRESHOLD, 170, 36}, {CODE_GATE_RELEASE, 260, 36}, {CODE_IR_LEVEL, 480, 36}};

// Buttons and switches: boxes in band units.
struct BandBox {
  int code;
  double x, y, w, h;
};
inline constexpr BandBox BAND_BOXES[7] = {
    {CODE_GATE, 16, 30, 56, 22},          {CODE_IR, 336, 30, 56, 22},
    {CODE_IR_NORMALISE, 336, 58, 96, 22}, {CODE_IR_FILE, 520, 28, 540, 26},
    {CODE_IR_PREV, 1068, 28, 56, 26},     {CODE_IR_NEXT, 1128, 28, 56, 26},
    {CODE_IR_BROWSE, 1068, 58, 116, 22}};

inline constexpr double GATE_LAMP_X = 96, GATE_LAMP_Y = 41;

// The band control under a point of the lower area (y from the top of the
// strip), -1 none.
int hitBand(double xd, double yd);

// Knob position 0..10 of a band parameter's value, and the value a position
// stands for (rounded to the parameter's step: 1 dB; 0.1 ms below 20 ms, else
// 1 ms; 0.5 dB).
double bandKnobPos(int code, double value);
double bandKnobValue(int code, double pos);
int bandKnobParam(int code);
// The position of the parameter's default.
double bandKnobDefault(int code);

// What the pointer's line says about a band control (empty for none).
std::string bandHoverText(int code, const double* v, const IrView& ir);

// Draws the band with its origin at the band's top left. `v` holds parameters
// 0..24; `hover` is the control under the pointer (or being dragged),
// `dropOver` whether a file is being dragged over the editor, `browsing`
// whether the browser is open.
void drawBand(cairo_t* cr, const double* v, const IrView& ir, bool gateOpen, int hover,
              bool dropOver, bool browsing);

}  // namespace zgui
