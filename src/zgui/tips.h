// Plain explanations of the settings strip's engineering labels (stage
// names, selector titles, the level meters), shown in a box beside the
// pointer once it rests on a label.
#pragma once

#include <cairo/cairo.h>

#include <string>

namespace zgui {

enum TipId {
  TIP_DRIVE = 0,
  TIP_ROW0,  // + drive meter row 0..6
  TIP_OVERSAMPLING = TIP_ROW0 + 7,
  TIP_RENDER,
  TIP_SPEAKER,
  TIP_TAP,
  TIP_BASS_CK,
  TIP_INPUT_LEVEL,
  TIP_OUTPUT_LEVEL,
  TIP_GATE,
  TIP_IR,
  TIP_COUNT
};

// How long the pointer must rest on a label before its tip shows.
inline constexpr double TIP_DELAY_S = 0.5;

// A label's sensitive area in lower-area units (y from the top of the strip).
struct TipArea {
  int tip;
  double x0, y0, x1, y1;
};
inline constexpr TipArea TIP_AREAS[] = {
    {TIP_DRIVE, 663, 12, 714, 28},
    {TIP_ROW0 + 0, 663, 29, 768, 43},
    {TIP_ROW0 + 1, 663, 45, 768, 59},
    {TIP_ROW0 + 2, 663, 61, 768, 75},
    {TIP_ROW0 + 3, 663, 77, 768, 91},
    {TIP_ROW0 + 4, 663, 93, 768, 107},
    {TIP_ROW0 + 5, 663, 109, 768, 123},
    {TIP_ROW0 + 6, 663, 125, 768, 139},
    {TIP_OVERSAMPLING, 6, 27, 134, 45},
    {TIP_RENDER, 158, 27, 222, 45},
    {TIP_SPEAKER, 274, 27, 346, 45},
    {TIP_TAP, 411, 27, 449, 45},
    {TIP_TAP, 380, 133, 480, 149},  // the note: where the tap sits
    {TIP_BASS_CK, 516, 27, 584, 45},
    {TIP_BASS_CK, 500, 133, 600, 149},  // the note: which tubes
    {TIP_INPUT_LEVEL, 1038, 26, 1060, 106},
    {TIP_OUTPUT_LEVEL, 1148, 26, 1170, 106},
    {TIP_GATE, 14, 156, 104, 174},  // the band's titles
    {TIP_IR, 334, 156, 424, 174},
};

// The label under a point (lower-area units), -1 for none.
int hitTip(double xd, double yd);

// What a tip says, given the parameter values v[0..35] and the meters (the
// inside face's tips, insidetips.h, among them).
struct TipText {
  std::string title;
  std::string body;
};
struct TipState {
  const double* v;
  double inputPeakDb;  // learned input peak, -999 none
  double inDb;         // shown input level, dBFS, -999 none
  double outDb;        // shown output level
};
TipText tipText(int tip, const TipState& s);

// The tip box near the anchor point (lower-area units), kept inside the
// 1200 x 540 lower area; long bodies wrap.
void drawTip(cairo_t* cr, const TipText& t, double ax, double ay);

}  // namespace zgui
