#include "zgui/band.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zgui/draw.h"
#include "zgui/gui.h"
#include "zgui/irfiles.h"

namespace zgui {

using namespace paint;

namespace {

constexpr double LN100 = 4.605170185988092;

const BandBox* boxOf(int code) {
  for (const BandBox& b : BAND_BOXES)
    if (b.code == code) return &b;
  return nullptr;
}

// The end of a long text cut with an ellipsis to fit `width`, at the right
// (names) or at the left (folders, whose end says most).
std::string fit(cairo_t* cr, const std::string& text, double width, bool cutLeft) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  if (e.x_advance <= width) return text;
  std::string s = text;
  while (!s.empty()) {
    if (cutLeft) {
      size_t n = 1;
      while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
      s.erase(0, n);
    } else {
      size_t n = s.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
      s.erase(n);
    }
    const std::string t = cutLeft ? "\u2026" + s : s + "\u2026";
    cairo_text_extents(cr, t.c_str(), &e);
    if (e.x_advance <= width) return t;
  }
  return "\u2026";
}

void ring(cairo_t* cr, double x, double y, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_set_line_width(cr, 2.5);
  rgb(cr, 255, 211, 77);
  cairo_stroke(cr);
}

void knob(cairo_t* cr, const BandKnob& k, double pos, bool hot, const char* title, const char* value) {
  cairo_new_path(cr);
  cairo_arc(cr, k.x, k.y, BAND_KNOB_R, 0, 2 * M_PI);
  rgb(cr, 12, 12, 12);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.5);
  rgb(cr, 69, 71, 76);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, k.x, k.y);
  cairo_rotate(cr, (30.0 * pos - 150.0) * M_PI / 180.0);
  rgb(cr, 242, 242, 238);
  cairo_set_line_width(cr, 3.5);
  cairo_move_to(cr, 0, -5);
  cairo_line_to(cr, 0, -16);
  cairo_stroke(cr);
  cairo_restore(cr);
  if (hot) ring(cr, k.x, k.y, BAND_KNOB_R + 5);
  font(cr, 11.5, true);
  rgb(cr, 220, 222, 226);
  centre(cr, k.x, 70, title);
  font(cr, 11.5);
  rgb(cr, 207, 209, 214);
  centre(cr, k.x, 85, value);
}

void button(cairo_t* cr, const BandBox& b, const char* text, bool on, bool hot) {
  pushButton(cr, b.x, b.y, b.w, b.h, text, on, hot);
}

void lamp(cairo_t* cr, double x, double y, bool lit) {
  if (lit) {
    cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 0, x, y, 16);
    cairo_pattern_add_color_stop_rgba(glow, 0, 0.30, 0.90, 0.38, 0.5);
    cairo_pattern_add_color_stop_rgba(glow, 1, 0.30, 0.90, 0.38, 0.0);
    cairo_arc(cr, x, y, 16, 0, 2 * M_PI);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
  }
  cairo_arc(cr, x, y, 7, 0, 2 * M_PI);
  rgb(cr, 90, 92, 96);
  cairo_fill(cr);
  cairo_arc(cr, x, y, 5.5, 0, 2 * M_PI);
  lit ? rgb(cr, 90, 240, 110) : rgb(cr, 24, 40, 28);
  cairo_fill(cr);
}

}  // namespace

int hitBand(double xd, double yd) {
  const double y = yd - BAND_Y;
  if (y < 0 || y > BAND_H) return -1;
  for (const BandKnob& k : BAND_KNOBS) {
    const double dx = xd - k.x, dy = y - k.y;
    if (dx * dx + dy * dy <= (BAND_KNOB_R + 6) * (BAND_KNOB_R + 6)) return k.code;
  }
  for (const BandBox& b : BAND_BOXES)
    if (xd >= b.x && xd <= b.x + b.w && y >= b.y && y <= b.y + b.h) return b.code;
  return -1;
}

int bandKnobParam(int code) {
  if (code == CODE_GATE_THRESHOLD) return P_GATE_THRESHOLD;
  if (code == CODE_GATE_RELEASE) return P_GATE_RELEASE;
  return P_IR_LEVEL;
}

double bandKnobPos(int code, double v) {
  if (code == CODE_GATE_THRESHOLD) return 10.0 * (std::clamp(v, -96.0, -20.0) + 96.0) / 76.0;
  // Release on a log taper: 5 ms at 0, 50 ms at 5, 500 ms at 10.
  if (code == CODE_GATE_RELEASE) return 10.0 * std::log(std::clamp(v, 5.0, 500.0) / 5.0) / LN100;
  return 10.0 * (std::clamp(v, -24.0, 12.0) + 24.0) / 36.0;
}

double bandKnobValue(int code, double pos) {
  pos = std::clamp(pos, 0.0, 10.0);
  if (code == CODE_GATE_THRESHOLD) return std::round(7.6 * pos - 96.0);
  if (code == CODE_GATE_RELEASE) {
    // Tenths of a millisecond at the short end, where a wheel step from 5 ms
    // is less than half a millisecond.
    const double ms = 5.0 * std::exp(LN100 * pos / 10.0);
    return ms < 20.0 ? std::round(10.0 * ms) / 10.0 : std::round(ms);
  }
  return std::round(2.0 * (3.6 * pos - 24.0)) / 2.0;
}

double bandKnobDefault(int code) {
  if (code == CODE_GATE_THRESHOLD) return bandKnobPos(code, -60.0);
  if (code == CODE_GATE_RELEASE) return bandKnobPos(code, 80.0);
  return bandKnobPos(code, 0.0);
}

std::string bandHoverText(int code, const double* v, const IrView& ir) {
  char buf[160];
  switch (code) {
    case CODE_GATE:
      return v[P_GATE] > 0.5 ? "GATE on: quiet input is muted before the amp"
                             : "GATE off: the input reaches the amp untouched";
    case CODE_GATE_THRESHOLD:
      std::snprintf(buf, sizeof buf, "GATE THRESHOLD  %.0f dBFS at the input", v[P_GATE_THRESHOLD]);
      return buf;
    case CODE_GATE_RELEASE:
      std::snprintf(buf, sizeof buf, v[P_GATE_RELEASE] < 20.0 ? "GATE RELEASE  %.1f ms" : "GATE RELEASE  %.0f ms",
                    v[P_GATE_RELEASE]);
      return buf;
    case CODE_IR:
      return v[P_IR] > 0.5 ? "CABINET IR on" : "CABINET IR off: the amp's own output";
    case CODE_IR_LEVEL:
      std::snprintf(buf, sizeof buf, "IR LEVEL  %+.1f dB", v[P_IR_LEVEL]);
      return buf;
    case CODE_IR_NORMALISE:
      return ir.normalise ? "NORMALISE on: every impulse response plays equally loud"
                          : "NORMALISE off: the file's own level";
    case CODE_IR_PREV:
      return "PREVIOUS audio file in the folder";
    case CODE_IR_NEXT:
      return "NEXT audio file in the folder";
    case CODE_IR_FILE:
    case CODE_IR_BROWSE:
      return "BROWSE for an impulse response (or drop a file here)";
    default:
      return {};
  }
}

void drawBand(cairo_t* cr, const double* v, const IrView& ir, bool gateOpen, int hover,
              bool dropOver, bool browsing) {
  cairo_rectangle(cr, 0, 0, 1200, BAND_H);
  rgb(cr, STRIP_BG);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 0, 1200, 1);
  rgb(cr, 42, 45, 51);
  cairo_fill(cr);
  cairo_rectangle(cr, 320, 10, 1, BAND_H - 20);
  cairo_fill(cr);

  // Gate.
  font(cr, 13, true);
  rgb(cr, 220, 222, 226);
  left(cr, 16, 20, "NOISE GATE");
  const bool gateOn = v[P_GATE] > 0.5;
  button(cr, *boxOf(CODE_GATE), gateOn ? "ON" : "OFF", gateOn, hover == CODE_GATE);
  lamp(cr, GATE_LAMP_X, GATE_LAMP_Y, gateOpen);
  font(cr, 11);
  rgb(cr, TEXT_SECONDARY);
  if (gateOpen) centre(cr, GATE_LAMP_X, 66, "open");
  char thr[32], rel[32], lvl[32];
  std::snprintf(thr, sizeof thr, "%.0f dBFS", v[P_GATE_THRESHOLD]);
  std::snprintf(rel, sizeof rel, v[P_GATE_RELEASE] < 20.0 ? "%.1f ms" : "%.0f ms", v[P_GATE_RELEASE]);
  std::snprintf(lvl, sizeof lvl, "%+.1f dB", v[P_IR_LEVEL]);
  knob(cr, BAND_KNOBS[0], bandKnobPos(CODE_GATE_THRESHOLD, v[P_GATE_THRESHOLD]),
       hover == CODE_GATE_THRESHOLD, "THRESHOLD", thr);
  knob(cr, BAND_KNOBS[1], bandKnobPos(CODE_GATE_RELEASE, v[P_GATE_RELEASE]),
       hover == CODE_GATE_RELEASE, "RELEASE", rel);

  // Cabinet impulse response.
  font(cr, 13, true);
  rgb(cr, 220, 222, 226);
  left(cr, 336, 20, "CABINET IR");
  const bool irOn = v[P_IR] > 0.5;
  button(cr, *boxOf(CODE_IR), irOn ? "ON" : "OFF", irOn, hover == CODE_IR);
  button(cr, *boxOf(CODE_IR_NORMALISE), "NORMALISE", ir.normalise, hover == CODE_IR_NORMALISE);
  knob(cr, BAND_KNOBS[2], bandKnobPos(CODE_IR_LEVEL, v[P_IR_LEVEL]), hover == CODE_IR_LEVEL,
       "LEVEL", lvl);

  const BandBox& f = *boxOf(CODE_IR_FILE);
  roundedRect(cr, f.x, f.y, f.w, f.h, 4);
  rgb(cr, 14, 15, 18);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, dropOver || hover == CODE_IR_FILE ? 2.5 : 1.2);
  if (dropOver || hover == CODE_IR_FILE)
    rgb(cr, 255, 211, 77);
  else
    rgb(cr, 69, 71, 76);
  cairo_stroke(cr);
  if (dropOver) {
    font(cr, 12.5, true);
    rgb(cr, 255, 217, 138);
    left(cr, f.x + 10, f.y + 17.5, "Drop the file here to load it");
  } else if (ir.path.empty()) {
    font(cr, 12.5);
    rgb(cr, TEXT_SECONDARY);
    left(cr, f.x + 10, f.y + 17.5, "No impulse response \u00b7 click to browse, or drop a file here");
  } else {
    font(cr, 12.5, true);
    ir.loaded ? rgb(cr, 232, 234, 238) : rgb(cr, TEXT_SECONDARY);
    left(cr, f.x + 10, f.y + 17.5, fit(cr, nameOf(ir.path), f.w - 20, false).c_str());
  }
  font(cr, 11.5);
  if (!ir.message.empty()) {
    rgb(cr, WARNING);
    left(cr, f.x + 2, 75, fit(cr, ir.message, f.w - 4, false).c_str());
  } else if (!ir.path.empty()) {
    rgb(cr, TEXT_SECONDARY);
    left(cr, f.x + 2, 75, fit(cr, folderOf(ir.path), f.w - 4, true).c_str());
  }
  button(cr, *boxOf(CODE_IR_PREV), "\u25c0", false, hover == CODE_IR_PREV);
  button(cr, *boxOf(CODE_IR_NEXT), "\u25b6", false, hover == CODE_IR_NEXT);
  button(cr, *boxOf(CODE_IR_BROWSE), "BROWSE", browsing, hover == CODE_IR_BROWSE);
}

}  // namespace zgui
