// Drawing the inside face and the tabs (faceplate units).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zgui/draw.h"
#include "zgui/gui.h"
#include "zgui/insideface.h"

namespace zgui {

using namespace paint;

namespace {

constexpr Colour HILITE{255, 211, 77};
constexpr Colour TITLE{220, 222, 226};
constexpr Colour VALUE{207, 209, 214};
constexpr Colour LIT{255, 217, 138};
constexpr Colour RED{255, 59, 42};

int pick(const double* v, int p, int n) {
  return static_cast<int>(std::clamp(std::lround(v[p]), 0L, static_cast<long>(n - 1)));
}

const FaceBox& box(int code) {
  for (const FaceBox& b : INSIDE_BOXES)
    if (b.code == code) return b;
  return INSIDE_BOXES[0];
}

void ring(cairo_t* cr, double x, double y, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_set_line_width(cr, 2.5);
  rgb(cr, HILITE);
  cairo_stroke(cr);
}

void title(cairo_t* cr, double x, double y, const char* text) {
  font(cr, 13, true);
  rgb(cr, TITLE);
  left(cr, x, y, text);
}

// A knob as on the band, with its title and value below.
void knob(cairo_t* cr, const FaceKnob& k, double pos, bool hot, const char* name, const char* value,
          const char* lo, const char* hi) {
  cairo_new_path(cr);
  cairo_arc(cr, k.x, k.y, k.r, 0, 2 * M_PI);
  rgb(cr, 12, 12, 12);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.5);
  rgb(cr, 69, 71, 76);
  cairo_stroke(cr);
  // The scale: eleven ticks over the knob's travel.
  for (int i = 0; i <= 10; ++i) {
    const double a = (30.0 * i - 240.0) * M_PI / 180.0;
    cairo_move_to(cr, k.x + (k.r + 3) * std::cos(a), k.y + (k.r + 3) * std::sin(a));
    cairo_line_to(cr, k.x + (k.r + (i % 5 ? 6 : 9)) * std::cos(a), k.y + (k.r + (i % 5 ? 6 : 9)) * std::sin(a));
  }
  cairo_set_line_width(cr, 1.2);
  rgb(cr, 120, 124, 132);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, k.x, k.y);
  cairo_rotate(cr, (30.0 * pos - 150.0) * M_PI / 180.0);
  rgb(cr, 242, 242, 238);
  cairo_set_line_width(cr, 3.5);
  cairo_move_to(cr, 0, -0.27 * k.r);
  cairo_line_to(cr, 0, -0.85 * k.r);
  cairo_stroke(cr);
  cairo_restore(cr);
  if (hot) ring(cr, k.x, k.y, k.r + 4);
  font(cr, 10.5);
  rgb(cr, TEXT_SECONDARY);
  const double dy = k.r * 0.95;
  right(cr, k.x - k.r * 0.55, k.y + dy + 13, lo);
  left(cr, k.x + k.r * 0.55, k.y + dy + 13, hi);
  font(cr, 12.5, true);
  rgb(cr, TITLE);
  centre(cr, k.x, k.y + k.r + 28, name);
  font(cr, 12);
  rgb(cr, VALUE);
  centre(cr, k.x, k.y + k.r + 44, value);
}

// A box with the choice's name and arrows either side: the left third steps
// back, the rest on.
void stepper(cairo_t* cr, const FaceBox& b, const char* text, bool own, bool hot) {
  roundedRect(cr, b.x, b.y, b.w, b.h, 5);
  rgb(cr, 14, 15, 18);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, hot ? 2.5 : 1.2);
  hot ? rgb(cr, HILITE) : rgb(cr, 78, 82, 92);
  cairo_stroke(cr);
  font(cr, 11);
  rgb(cr, TEXT_SECONDARY);
  left(cr, b.x + 7, b.y + b.h / 2 + 4, "\u25c0");
  right(cr, b.x + b.w - 7, b.y + b.h / 2 + 4, "\u25b6");
  font(cr, 12.5, true);
  own ? rgb(cr, LIT) : rgb(cr, 232, 234, 238);
  centre(cr, b.x + b.w / 2, b.y + b.h / 2 + 4.5, text);
}

// A tube seen from above the chassis: glass, plate, the heater's glow and
// the base. `red`: the plate glows, as a tube past its rating would.
void tube(cairo_t* cr, double cx, double cy, double w, double h, bool hot, bool red) {
  const double x0 = cx - w / 2, top = cy - h / 2, bottom = cy + h / 2;
  roundedRect(cr, x0 + 3, bottom - 10, w - 6, 12, 3);
  rgb(cr, 24, 24, 26);
  cairo_fill(cr);

  cairo_new_path(cr);
  cairo_move_to(cr, x0, bottom - 8);
  cairo_line_to(cr, x0, top + w / 2);
  cairo_arc(cr, cx, top + w / 2, w / 2, M_PI, 2 * M_PI);
  cairo_line_to(cr, x0 + w, bottom - 8);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.62, 0.66, 0.72, 0.16);
  cairo_fill_preserve(cr);

  cairo_save(cr);
  cairo_clip_preserve(cr);
  cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy + h * 0.12, 0, cx, cy + h * 0.12, w * 0.75);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.56, 0.2, 0.55);
  cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.56, 0.2, 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  cairo_restore(cr);

  cairo_set_line_width(cr, hot ? 2.5 : 1.2);
  hot ? rgb(cr, HILITE) : rgb(cr, 128, 134, 146);
  cairo_stroke(cr);

  cairo_rectangle(cr, cx - w * 0.28, cy - h * 0.24, w * 0.56, h * 0.42);
  red ? rgb(cr, 214, 52, 34) : rgb(cr, 64, 66, 72);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  rgb(cr, 30, 31, 34);
  cairo_stroke(cr);
}

void tubeChart(cairo_t* cr, const InsideView& iv) {
  const double* v = iv.v;
  title(cr, 20, 50, "TUBE CHART");
  const int pre = pick(v, P_PREAMP_TUBES, zrv::PREAMP_TUBE_COUNT);
  const int v1 = pick(v, P_V1_TUBE, zrv::PREAMP_TUBE_COUNT + 1);
  const int power = pick(v, P_POWER_TUBES, zrv::POWER_TUBE_COUNT);
  for (int i = 0; i < 5; ++i) {
    const bool own = i == 0 && v1 > 0;
    const int code = i == 0 ? CODE_IN_V1 : CODE_IN_PREAMP;
    tube(cr, PRE_TUBE_X[i], TUBE_Y, 34, 62, iv.hover == code, false);
    font(cr, 11.5, true);
    own ? rgb(cr, LIT) : rgb(cr, 232, 234, 238);
    centre(cr, PRE_TUBE_X[i], 156, zrv::PREAMP_TUBE_NAMES[own ? v1 - 1 : pre]);
    char pos[8];
    std::snprintf(pos, sizeof pos, "V%d", i + 1);
    font(cr, 11);
    rgb(cr, TEXT_SECONDARY);
    centre(cr, PRE_TUBE_X[i], 172, pos);
  }
  for (int i = 0; i < 4; ++i) {
    const int side = i < 2 ? 0 : 1;
    tube(cr, POWER_TUBE_X[i], TUBE_Y, 48, 82, iv.hover == CODE_IN_POWER, redPlating(iv.rest, side));
    font(cr, 11.5, true);
    rgb(cr, 232, 234, 238);
    centre(cr, POWER_TUBE_X[i], 156, zrv::POWER_TUBE_NAMES[power]);
  }
  font(cr, 11);
  rgb(cr, TEXT_SECONDARY);
  centre(cr, (POWER_TUBE_X[0] + POWER_TUBE_X[1]) / 2, 172, "side A");
  centre(cr, (POWER_TUBE_X[2] + POWER_TUBE_X[3]) / 2, 172, "side B");

  stepper(cr, box(CODE_IN_V1), insideChoiceName(P_V1_TUBE, v1), v1 > 0, iv.hover == CODE_IN_V1);
  stepper(cr, box(CODE_IN_PREAMP), zrv::PREAMP_TUBE_NAMES[pre], false, iv.hover == CODE_IN_PREAMP);
  stepper(cr, box(CODE_IN_POWER), zrv::POWER_TUBE_NAMES[power], false, iv.hover == CODE_IN_POWER);
  const char* names[3] = {"V1 TUBE", "PREAMP TUBES", "POWER TUBES"};
  const char* notes[3] = {"the input tube", "V1 to V5", "four, two a side"};
  const int codes[3] = {CODE_IN_V1, CODE_IN_PREAMP, CODE_IN_POWER};
  for (int i = 0; i < 3; ++i) {
    const FaceBox& b = box(codes[i]);
    font(cr, 11.5, true);
    rgb(cr, TITLE);
    centre(cr, b.x + b.w / 2, 232, names[i]);
    font(cr, 11);
    rgb(cr, TEXT_SECONDARY);
    centre(cr, b.x + b.w / 2, 247, notes[i]);
  }
}

// One side's idle readout: current and dissipation, and a bar of the share
// of the rating with its 100 % mark, red past it.
void sideReadout(cairo_t* cr, double y, const char* name, double ma, double w, double share) {
  const bool known = share > 0;
  char text[48];
  if (known)
    std::snprintf(text, sizeof text, "%s  %.1f mA  \u00b7  %.1f W", name, ma, w);
  else
    std::snprintf(text, sizeof text, "%s  -", name);
  font(cr, 11.5);
  rgb(cr, VALUE);
  left(cr, 770, y, text);

  const double bx = 770, by = y + 6, bw = 96;
  cairo_rectangle(cr, bx, by, bw, 11);
  rgb(cr, 15, 17, 20);
  cairo_fill(cr);
  cairo_rectangle(cr, bx + 0.5, by + 0.5, bw - 1, 10);
  cairo_set_line_width(cr, 1);
  rgb(cr, 46, 49, 56);
  cairo_stroke(cr);
  const double fill = std::min(share / 1.5, 1.0);
  if (known) {
    cairo_rectangle(cr, bx + 1, by + 1, (bw - 2) * fill, 9);
    if (share > 1.0)
      rgb(cr, RED);
    else if (share >= 0.7)
      rgb(cr, 232, 178, 60);
    else
      rgb(cr, 62, 194, 90);
    cairo_fill(cr);
  }
  cairo_rectangle(cr, bx + 1 + (bw - 2) * 2.0 / 3.0 - 0.5, by, 1, 11);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
  cairo_fill(cr);
  if (known) {
    std::snprintf(text, sizeof text, "%.0f %%", 100.0 * share);
    font(cr, 11.5, share > 1.0);
    share > 1.0 ? rgb(cr, 255, 179, 168) : rgb(cr, VALUE);
    left(cr, bx + bw + 6, by + 10, text);
  }
}

void biasSection(cairo_t* cr, const InsideView& iv, const ParamRange& bias) {
  const double* v = iv.v;
  char val[32];
  std::snprintf(val, sizeof val, "%+.1f V", v[P_BIAS]);
  knob(cr, INSIDE_KNOBS[0], insideKnobPos(CODE_IN_BIAS, v[P_BIAS], bias), iv.hover == CODE_IN_BIAS, "BIAS", val,
       "cold", "hot");

  font(cr, 11.5, true);
  rgb(cr, TITLE);
  left(cr, 770, 56, "IDLE PER TUBE");
  const zrv::InsideReadout& r = iv.rest;
  sideReadout(cr, 78, "A", r.idleMa[0], r.plateW[0], r.share[0]);
  sideReadout(cr, 116, "B", r.idleMa[1], r.plateW[1], r.share[1]);
  const int power = pick(v, P_POWER_TUBES, zrv::POWER_TUBE_COUNT);
  char rating[48];
  std::snprintf(rating, sizeof rating, "rating %.0f W (%s)", zrv::PLATE_RATING_W[power],
                zrv::POWER_TUBE_NAMES[power]);
  font(cr, 11);
  rgb(cr, TEXT_SECONDARY);
  left(cr, 770, 152, rating);
  if (redPlating(r, 0) || redPlating(r, 1)) {
    font(cr, 12.5, true);
    rgb(cr, RED);
    left(cr, 770, 176, "RED-PLATING");
  }
}

void supplySection(cairo_t* cr, const InsideView& iv, const ParamRange& sag, const ParamRange& mains) {
  const double* v = iv.v;
  title(cr, 930, 50, "RECTIFIER");
  const int rect = pick(v, P_RECTIFIER, 2);
  for (int i = 0; i < 2; ++i) {
    const FaceBox& b = box(CODE_IN_RECT + i);
    pushButton(cr, b.x, b.y, b.w, b.h, insideChoiceName(P_RECTIFIER, i), rect == i, iv.hover == b.code);
  }

  const double now = shownBPlus(iv);
  char text[48];
  font(cr, 13, true);
  rgb(cr, TITLE);
  left(cr, 930, 113, "B+");
  if (now > 0)
    std::snprintf(text, sizeof text, "%.0f V", now);
  else
    std::snprintf(text, sizeof text, "-");
  font(cr, 19, true);
  rgb(cr, iv.bPlusVolts > 0 ? LIT : Colour{232, 234, 238});
  left(cr, 958, 114, text);
  if (iv.rest.bPlusIdle > 0) {
    std::snprintf(text, sizeof text, iv.bPlusVolts > 0 ? "at rest %.0f V" : "at rest", iv.rest.bPlusIdle);
    font(cr, 11);
    rgb(cr, TEXT_SECONDARY);
    right(cr, 1152, 112, text);
  }

  char sv[32], mv[32];
  std::snprintf(sv, sizeof sv, "%.0f %%", v[P_SAG]);
  std::snprintf(mv, sizeof mv, "%.1f %%", v[P_MAINS]);
  knob(cr, INSIDE_KNOBS[1], insideKnobPos(CODE_IN_SAG, v[P_SAG], sag), iv.hover == CODE_IN_SAG, "SAG", sv, "stiff",
       "soft");
  knob(cr, INSIDE_KNOBS[2], insideKnobPos(CODE_IN_MAINS, v[P_MAINS], mains), iv.hover == CODE_IN_MAINS, "MAINS", mv,
       "low", "high");
}

void outputSection(cairo_t* cr, const InsideView& iv) {
  const double* v = iv.v;
  struct Row {
    const char* name;
    int first, param, n;
    double y;
  };
  const Row rows[3] = {{"NEGATIVE FEEDBACK", CODE_IN_NFB, P_FEEDBACK, 3, 50},
                       {"OUTPUT TAP", CODE_IN_TAP, P_TAP_OHMS, 3, 116},
                       {"SPEAKER LOAD", CODE_IN_LOAD, P_LOAD_OHMS, 3, 182}};
  for (const Row& r : rows) {
    title(cr, 1184, r.y, r.name);
    const int chosen = pick(v, r.param, r.n);
    for (int i = 0; i < r.n; ++i) {
      const FaceBox& b = box(r.first + i);
      pushButton(cr, b.x, b.y, b.w, b.h, insideChoiceName(r.param, i), chosen == i, iv.hover == b.code);
    }
  }
  const int tap = pick(v, P_TAP_OHMS, 3), load = pick(v, P_LOAD_OHMS, 3);
  char note[64];
  std::snprintf(note, sizeof note, "%s %s load, %s tap", tap == load ? "matched:" : "mismatch:",
                insideChoiceName(P_LOAD_OHMS, load), insideChoiceName(P_TAP_OHMS, tap));
  font(cr, 11.5, tap != load);
  tap == load ? rgb(cr, TEXT_SECONDARY) : rgb(cr, WARNING);
  left(cr, 1184, 238, note);
}

}  // namespace

void drawTabs(cairo_t* cr, Face face, int hover) {
  const char* names[2] = {"FRONT", "INSIDE"};
  for (int i = 0; i < 2; ++i) {
    const FaceBox& b = TAB_BOXES[i];
    const bool on = (i == 1) == (face == Face::Inside);
    // Over the photograph the idle tab needs a backing to read.
    roundedRect(cr, b.x, b.y, b.w, b.h, 5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    pushButton(cr, b.x, b.y, b.w, b.h, names[i], on, hover == b.code);
  }
}

void drawInside(cairo_t* cr, const InsideView& iv, const ParamRange ranges[INSIDE_NP]) {
  cairo_pattern_t* metal = cairo_pattern_create_linear(0, 0, 0, FACE_H);
  cairo_pattern_add_color_stop_rgb(metal, 0, 0.16, 0.165, 0.18);
  cairo_pattern_add_color_stop_rgb(metal, 1, 0.085, 0.09, 0.10);
  cairo_rectangle(cr, 0, 0, FACE_W, FACE_H);
  cairo_set_source(cr, metal);
  cairo_fill(cr);
  cairo_pattern_destroy(metal);
  cairo_rectangle(cr, 0, FACE_H - 1, FACE_W, 1);
  rgb(cr, 42, 45, 51);
  cairo_fill(cr);
  for (double x : {644.0, 916.0, 1168.0}) {
    cairo_rectangle(cr, x, 40, 1, FACE_H - 52);
    cairo_fill(cr);
  }
  font(cr, 12);
  rgb(cr, TEXT_SECONDARY);
  left(cr, 20, 25, "THE AMP'S INSIDE  \u00b7  as a technician sets it");

  tubeChart(cr, iv);
  biasSection(cr, iv, ranges[P_BIAS - INSIDE_P0]);
  supplySection(cr, iv, ranges[P_SAG - INSIDE_P0], ranges[P_MAINS - INSIDE_P0]);
  outputSection(cr, iv);
}

}  // namespace zgui
