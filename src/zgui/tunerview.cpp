#include "zgui/tunerview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zgui/draw.h"

namespace zgui {

using namespace paint;

bool inTuner(double xd, double yd) { return xd >= TU_X0 && xd <= TU_X1 && yd >= TU_Y0 && yd <= TU_Y1; }

int hitTuner(double xd, double yd) {
  for (const TuBox& b : TU_BOXES)
    if (xd >= b.x && xd <= b.x + b.w && yd >= b.y && yd <= b.y + b.h) return b.code;
  return -1;
}

namespace {

void box(cairo_t* cr, const TuBox& b, const char* label, bool on, bool hot) {
  roundedRect(cr, b.x, b.y, b.w, b.h, 5);
  on ? rgb(cr, 92, 70, 24) : rgb(cr, 40, 43, 50);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, hot ? 2.5 : 1.2);
  hot ? rgb(cr, 255, 211, 77) : (on ? rgb(cr, 200, 150, 60) : rgb(cr, 78, 82, 92));
  cairo_stroke(cr);
  font(cr, 12, on);
  on ? rgb(cr, 255, 217, 138) : rgb(cr, TEXT_SECONDARY);
  centre(cr, b.x + b.w / 2, b.y + b.h / 2 + 4.5, label);
}

}  // namespace

void drawTuner(cairo_t* cr, const TunerView& v, int hover) {
  floatingBox(cr, TU_X0, TU_Y0, TU_X1, TU_Y1, "TUNER");
  rgb(cr, TEXT_SECONDARY);
  right(cr, TU_X1 - 14, TU_Y0 + 20, "the input as it arrives, before the gate");

  const double cx = (TU_X0 + TU_X1) / 2;
  const bool inTune = v.valid && std::fabs(v.cents) <= 1.0;
  // The note.
  char text[48];
  if (v.valid) {
    font(cr, 64, true);
    inTune ? rgb(cr, 110, 230, 120) : rgb(cr, 240, 242, 246);
    std::snprintf(text, sizeof text, "%s", v.note.c_str());
    centre(cr, cx - 18, TU_Y0 + 104, text);
    font(cr, 24, true);
    std::snprintf(text, sizeof text, "%d", v.octave);
    cairo_text_extents_t e;
    font(cr, 64, true);
    cairo_text_extents(cr, v.note.c_str(), &e);
    font(cr, 24, true);
    left(cr, cx - 18 + e.width / 2 + 6, TU_Y0 + 104, text);
  } else {
    font(cr, 64, true);
    rgb(cr, 90, 94, 102);
    centre(cr, cx, TU_Y0 + 104, "\u2013");
  }
  // The scale: -50 to +50 cents.
  const double sx0 = TU_X0 + 60, sx1 = TU_X1 - 60, sy = TU_Y0 + 150;
  auto xOf = [&](double c) { return sx0 + (sx1 - sx0) * (std::clamp(c, -50.0, 50.0) + 50.0) / 100.0; };
  cairo_rectangle(cr, xOf(-1), sy - 16, xOf(1) - xOf(-1), 32);
  rgb(cr, 40, 110, 52);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  for (int c = -50; c <= 50; c += 10) {
    rgb(cr, TEXT_SECONDARY);
    cairo_move_to(cr, xOf(c), sy - (c == 0 ? 16 : 9));
    cairo_line_to(cr, xOf(c), sy + (c == 0 ? 16 : 9));
    cairo_stroke(cr);
    font(cr, 11);
    std::snprintf(text, sizeof text, "%+d", c);
    centre(cr, xOf(c), sy + 32, c == 0 ? "0" : text);
  }
  if (v.valid) {
    cairo_set_line_width(cr, 4);
    inTune ? rgb(cr, 110, 230, 120) : rgb(cr, 255, 170, 92);
    cairo_move_to(cr, xOf(v.cents), sy - 22);
    cairo_line_to(cr, xOf(v.cents), sy + 22);
    cairo_stroke(cr);
    font(cr, 14, true);
    std::snprintf(text, sizeof text, "%+.1f cents \u00b7 %.2f Hz", v.cents, v.hz);
    rgb(cr, 232, 234, 238);
    centre(cr, cx, sy + 62, text);
  } else {
    font(cr, 13);
    rgb(cr, TEXT_SECONDARY);
    centre(cr, cx, sy + 62, "play one string");
  }
  box(cr, TU_BOXES[2], v.mute ? "OUTPUT MUTED" : "MUTE OUTPUT", v.mute, hover == CODE_TU_MUTE);
  box(cr, TU_BOXES[0], "\u2212", false, hover == CODE_TU_DOWN);
  box(cr, TU_BOXES[1], "+", false, hover == CODE_TU_UP);
  font(cr, 12.5, true);
  rgb(cr, 232, 234, 238);
  std::snprintf(text, sizeof text, "A4 = %.0f Hz", v.a4);
  centre(cr, (TU_BOXES[0].x + TU_BOXES[0].w + TU_BOXES[1].x) / 2, TU_BOXES[0].y + 17, text);
}

}  // namespace zgui
