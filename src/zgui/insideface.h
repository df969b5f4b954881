// The inside face: what a technician changes in the amplifier (the tubes,
// the bias, the rectifier and the supply's sag, the mains, the feedback, the
// output tap and the speaker load), drawn in place of the faceplate while
// the settings strip, the band, the plot and the preset bar stay below it.
// Two tabs on the faceplate band switch between the faces. Coordinates are
// faceplate units (1390 x 260).
#pragma once

#include <cairo/cairo.h>

#include <string>

#include "zrv/inside.h"

namespace zgui {

// The inside's parameters.
inline constexpr int P_PREAMP_TUBES = 26;
inline constexpr int P_V1_TUBE = 27;  // 0: as the other preamp tubes, 1..5 a type of its own
inline constexpr int P_POWER_TUBES = 28;
inline constexpr int P_BIAS = 29;     // volts added to the bias supply, + hotter
inline constexpr int P_RECTIFIER = 30;
inline constexpr int P_SAG = 31;      // % of the supply's source resistance
inline constexpr int P_MAINS = 32;    // % of the nominal mains voltage
inline constexpr int P_FEEDBACK = 33;
inline constexpr int P_TAP_OHMS = 34;   // 4, 8, 16 ohm as 0, 1, 2
inline constexpr int P_LOAD_OHMS = 35;  // the same
inline constexpr int INSIDE_P0 = 26;
inline constexpr int INSIDE_NP = 10;
// Parameters the editor reads in all (the front's 0..25 and the inside's).
inline constexpr int EDITOR_NP = INSIDE_P0 + INSIDE_NP;

// A parameter's range and default, as the host's parameter info has it.
struct ParamRange {
  double min, max, def;
};
// Which face shows in the faceplate's place.
enum class Face { Front, Inside };

// Control codes for hover / dragKnob (beside the other faces' codes).
inline constexpr int CODE_TAB_FRONT = 100;
inline constexpr int CODE_TAB_INSIDE = 101;
inline constexpr int CODE_IN_V1 = 102;      // steppers: a click on the left third steps back
inline constexpr int CODE_IN_PREAMP = 103;
inline constexpr int CODE_IN_POWER = 104;
inline constexpr int CODE_IN_BIAS = 105;    // knobs
inline constexpr int CODE_IN_SAG = 106;
inline constexpr int CODE_IN_MAINS = 107;
inline constexpr int CODE_IN_RECT = 110;    // + choice: segmented buttons
inline constexpr int CODE_IN_NFB = 113;     // + choice
inline constexpr int CODE_IN_TAP = 116;     // + choice
inline constexpr int CODE_IN_LOAD = 119;    // + choice
inline constexpr int CODE_IN_END = 122;     // one past the last

inline bool isInsideKnob(int code) { return code >= CODE_IN_BIAS && code <= CODE_IN_MAINS; }
inline bool isInsideStepper(int code) { return code >= CODE_IN_V1 && code <= CODE_IN_POWER; }

// Boxes (tabs, steppers, segmented buttons) in faceplate units.
struct FaceBox {
  int code;
  double x, y, w, h;
};
// The tabs, at the top of the faceplate band on either face, left of the
// model's name.
inline constexpr FaceBox TAB_BOXES[2] = {{CODE_TAB_FRONT, 1000, 8, 100, 24}, {CODE_TAB_INSIDE, 1106, 8, 100, 24}};
inline constexpr FaceBox INSIDE_BOXES[] = {
    {CODE_IN_V1, 20, 188, 120, 26},        {CODE_IN_PREAMP, 150, 188, 180, 26},
    {CODE_IN_POWER, 370, 188, 250, 26},    {CODE_IN_RECT + 0, 930, 56, 108, 24},
    {CODE_IN_RECT + 1, 1044, 56, 108, 24}, {CODE_IN_NFB + 0, 1184, 56, 62, 24},
    {CODE_IN_NFB + 1, 1250, 56, 62, 24},   {CODE_IN_NFB + 2, 1316, 56, 62, 24},
    {CODE_IN_TAP + 0, 1184, 122, 62, 24},  {CODE_IN_TAP + 1, 1250, 122, 62, 24},
    {CODE_IN_TAP + 2, 1316, 122, 62, 24},  {CODE_IN_LOAD + 0, 1184, 188, 62, 24},
    {CODE_IN_LOAD + 1, 1250, 188, 62, 24}, {CODE_IN_LOAD + 2, 1316, 188, 62, 24}};

// Knobs: code, centre, radius.
struct FaceKnob {
  int code;
  double x, y, r;
};
inline constexpr FaceKnob INSIDE_KNOBS[3] = {
    {CODE_IN_BIAS, 712, 100, 30}, {CODE_IN_SAG, 972, 158, 26}, {CODE_IN_MAINS, 1098, 158, 26}};

// The tube chart: V1..V5 and the four output tubes V6..V9, centres in
// faceplate units; a click on a tube steps its stepper.
inline constexpr double PRE_TUBE_X[5] = {60, 130, 190, 250, 310};
inline constexpr double POWER_TUBE_X[4] = {410, 475, 540, 605};
inline constexpr double TUBE_Y = 100;

// The parameter a control sets, -1 none (tabs).
int insideParam(int code);
// The inside control or tab under a point (faceplate units), -1 none. The
// tabs answer on either face, the rest only while `face` is Inside.
int hitInside(Face face, double xs, double ys);

// Knob position 0..10 of an inside knob's value within [r.min, r.max] and the
// value a position stands for (bias linear in steps of 0.1 V; sag on a log
// taper with 100 % in the middle of 25..400, in steps of 1 %; mains linear in
// steps of 0.5 %).
double insideKnobPos(int code, double value, const ParamRange& r);
double insideKnobValue(int code, double pos, const ParamRange& r);

// Where a press at (x, y) (faceplate units) lies across the box of `code`,
// 0 left .. 1 right; 1 outside it (a tube of the chart steps on).
double insideBoxFraction(int code, double x, double y);

// The parameter's value after a press on `code`; `fx` is where in the box
// (0 left .. 1 right) a stepper was hit, `back` a step back (wheel up or the
// left third). Choices wrap around on steppers.
double insidePressValue(int code, double fx, bool back, double current, const ParamRange& r);

// What the face draws from: the parameters 0..35 and the shell's readings.
struct InsideView {
  const double* v;
  zrv::InsideReadout rest;
  double bPlusVolts;  // live, 0 none
  int hover;
};
// The B+ the face shows: the live reading while the engine runs, else the
// one at rest; 0 none.
inline double shownBPlus(const InsideView& iv) { return iv.bPlusVolts > 0 ? iv.bPlusVolts : iv.rest.bPlusIdle; }
// A side's dissipation past the tube's rating: the readout turns red.
inline bool redPlating(const zrv::InsideReadout& r, int side) { return r.share[side] > 1.0; }

// The choice names as the face prints them.
const char* insideChoiceName(int param, int index);

// Draws the inside face in faceplate units (the whole 1390 x 260), the knobs
// over the ranges of the parameters 26..35.
void drawInside(cairo_t* cr, const InsideView& iv, const ParamRange ranges[INSIDE_NP]);
// Draws the two tabs; `face` lit.
void drawTabs(cairo_t* cr, Face face, int hover);

// What the pointer's line says about an inside control (empty for none).
std::string insideHoverText(int code, const double* v);

// The tip of the inside face's label or control under a point (faceplate
// units), -1 none.
int insideTipAt(double xs, double ys);

}  // namespace zgui
