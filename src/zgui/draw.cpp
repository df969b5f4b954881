#include "zgui/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zgui/band.h"
#include "zgui/browser.h"
#include "zgui/gui.h"
#include "zgui/insideface.h"
#include "zgui/levels.h"
#include "zgui/plot.h"
#include "zgui/presetbar.h"
#include "zgui/tips.h"
#include "zgui/toggle.h"
#include "zrv/inside.h"

namespace zgui {

namespace paint {

void rgb(cairo_t* cr, int r, int g, int b, double a) {
  cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

void font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

void left(cairo_t* cr, double x, double y, const char* text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_move_to(cr, x - e.x_bearing, y);
  cairo_show_text(cr, text);
}

void centre(cairo_t* cr, double x, double y, const char* text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y);
  cairo_show_text(cr, text);
}

void right(cairo_t* cr, double x, double y, const char* text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_move_to(cr, x - e.width - e.x_bearing, y);
  cairo_show_text(cr, text);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

void floatingBox(cairo_t* cr, double x0, double y0, double x1, double y1, const char* title) {
  roundedRect(cr, x0 + 4, y0 + 5, x1 - x0, y1 - y0, 8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_fill(cr);
  roundedRect(cr, x0, y0, x1 - x0, y1 - y0, 8);
  rgb(cr, BROWSER_BG);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.2);
  rgb(cr, 110, 114, 124);
  cairo_stroke(cr);
  font(cr, 13, true);
  rgb(cr, 255, 217, 138);
  left(cr, x0 + 14, y0 + 20, title);
  font(cr, 12);
}

void pushButton(cairo_t* cr, double x, double y, double w, double h, const char* text, bool on, bool hot) {
  roundedRect(cr, x, y, w, h, 5);
  on ? rgb(cr, 92, 70, 24) : rgb(cr, 40, 43, 50);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, hot ? 2.5 : 1.2);
  if (hot)
    rgb(cr, 255, 211, 77);
  else
    on ? rgb(cr, 200, 150, 60) : rgb(cr, 78, 82, 92);
  cairo_stroke(cr);
  font(cr, 12, on);
  on ? rgb(cr, 255, 217, 138) : rgb(cr, TEXT_SECONDARY);
  centre(cr, x + w / 2, y + h / 2 + 4.5, text);
}

}  // namespace paint

using namespace paint;

namespace {

constexpr int HILITE[3] = {255, 211, 77};

int sel(const double* v, int id) {
  long n = std::lround(v[id]);
  return static_cast<int>(std::clamp(n, 0L, 2L));
}

double dbu(double mv) {
  double volts = mv > 1e-6 ? mv / 1000.0 / std::sqrt(2.0) : 9.128709292241653e-10;
  return 20.0 * std::log10(volts / 0.7745966692);
}

void ring(cairo_t* cr, double x, double y, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_set_line_width(cr, 3);
  rgb(cr, HILITE[0], HILITE[1], HILITE[2]);
  cairo_stroke(cr);
}

// Darkens a rounded box to about 62 % with a feathered edge, so that it
// reads as a shadow on the panel rather than as a box laid over it.
void shade(cairo_t* cr, double x, double y, double w, double h) {
  constexpr int LAYERS = 6;
  constexpr double STEP = 1.6;
  for (int i = 0; i < LAYERS; ++i) {
    const double d = STEP * i;
    roundedRect(cr, x + d, y + d, w - 2 * d, h - 2 * d, 14 - d / 2);
    cairo_set_source_rgba(cr, 0.02, 0.02, 0.03, 0.149);
    cairo_fill(cr);
  }
}

// A jewel lamp in a chrome bezel: red while the overdrive channel plays,
// green for the normal channel, as on a channel footswitch.
void channelLamp(cairo_t* cr, bool overdrive) {
  const double x = CH_LAMP_X, y = CH_LAMP_Y;
  const double c[3] = {overdrive ? 1.0 : 0.30, overdrive ? 0.22 : 0.90, overdrive ? 0.16 : 0.38};
  cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 0, x, y, 20);
  cairo_pattern_add_color_stop_rgba(glow, 0, c[0], c[1], c[2], 0.45);
  cairo_pattern_add_color_stop_rgba(glow, 1, c[0], c[1], c[2], 0.0);
  cairo_arc(cr, x, y, 20, 0, 2 * M_PI);
  cairo_set_source(cr, glow);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);

  cairo_pattern_t* bezel = cairo_pattern_create_linear(x - 9, y - 9, x + 9, y + 9);
  cairo_pattern_add_color_stop_rgb(bezel, 0, 0.88, 0.88, 0.90);
  cairo_pattern_add_color_stop_rgb(bezel, 1, 0.30, 0.31, 0.33);
  cairo_arc(cr, x, y, 9, 0, 2 * M_PI);
  cairo_set_source(cr, bezel);
  cairo_fill(cr);
  cairo_pattern_destroy(bezel);

  cairo_pattern_t* jewel = cairo_pattern_create_radial(x - 2, y - 2, 0.5, x, y, 6.5);
  cairo_pattern_add_color_stop_rgb(jewel, 0, 1, 1, 0.95);
  cairo_pattern_add_color_stop_rgb(jewel, 0.35, c[0], c[1], c[2]);
  cairo_pattern_add_color_stop_rgb(jewel, 1, 0.55 * c[0], 0.55 * c[1], 0.55 * c[2]);
  cairo_arc(cr, x, y, 6.5, 0, 2 * M_PI);
  cairo_set_source(cr, jewel);
  cairo_fill(cr);
  cairo_pattern_destroy(jewel);
}

void faceplateControls(const Gui& g, cairo_t* cr, const double* v) {
  // Jack ring and socket.
  cairo_new_path(cr);
  cairo_arc(cr, JACK_X, JACK_Y, 26, 0, 2 * M_PI);
  cairo_set_line_width(cr, 3);
  rgb(cr, 224, 56, 42);
  cairo_stroke(cr);
  cairo_arc(cr, JACK_X, JACK_Y, 9.24, 0, 2 * M_PI);
  rgb(cr, 32, 32, 32);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.5);
  rgb(cr, 138, 138, 138);
  cairo_stroke(cr);

  const bool overdrive = v[SWPARAM[2]] > 0.5;
  for (int i = 0; i < 8; ++i) {
    const KnobPos& k = ZRVKNOB[i];
    // The other channel's knobs still turn, but recede: knob, scale and
    // caption under a shade, the pointer in grey.
    const bool rests = resting(KCHANNEL[i], overdrive);
    if (rests) shade(cr, k.x - 60, 82, 120, 154);
    cairo_save(cr);
    cairo_translate(cr, k.x, k.y);
    cairo_rotate(cr, (30.0 * v[KPARAM[i]] - 150.0) * M_PI / 180.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    rests ? rgb(cr, 120, 120, 120) : rgb(cr, 242, 242, 242);
    cairo_set_line_width(cr, 3.5);
    cairo_move_to(cr, 0, -0.3 * k.r);
    cairo_line_to(cr, 0, -0.92 * k.r);
    cairo_stroke(cr);
    cairo_restore(cr);
    if (g.dragKnob == i || g.hover == i) ring(cr, k.x, k.y, 1.08 * k.r);
  }

  for (int s = 0; s < 3; ++s) {
    const double x = ZRVSW[s][0];
    const double y = ZRVSW[s][1];
    const double d = v[SWPARAM[s]] > 0.5 ? -1.0 : 1.0;
    // As the knobs: label, switch and caption under a shade, the bat in grey.
    const bool rests = resting(SWCHANNEL[s], overdrive);
    if (rests) shade(cr, x - 38, 82, 76, 154);
    cairo_move_to(cr, x - 6, y);
    cairo_line_to(cr, x - 8, y + 40 * d);
    cairo_curve_to(cr, x - 2.667, y + 45.333 * d, x + 2.667, y + 45.333 * d, x + 8, y + 40 * d);
    cairo_line_to(cr, x + 6, y);
    cairo_close_path(cr);
    rests ? rgb(cr, 120, 121, 124) : rgb(cr, 216, 218, 223);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    rests ? rgb(cr, 52, 54, 58) : rgb(cr, 74, 77, 82);
    cairo_stroke(cr);
    if (g.hover == CODE_SWITCH + s) ring(cr, x, y, 26);
  }
  channelLamp(cr, overdrive);
}

}  // namespace

MeterRow meterRow(int row, double q) {
  MeterRow m{};
  char text[32];
  if (row < 6) {
    m.fill = std::min(q / 1.5, 1.0);
    m.mark = 2.0 / 3.0;
    m.over = q >= 1.0;
    m.warn = m.fill > 0.7 / 1.5;
    std::snprintf(text, sizeof text, "%.0f %%", 100.0 * q);
  } else {
    m.fill = std::min(q / 250.0, 1.0);
    m.mark = 0.4;
    m.over = q > 100.0;
    m.warn = m.fill > 0.28;
    if (q < 0.05) {
      std::snprintf(text, sizeof text, "-");
      m.over = false;
    } else if (q < 10.0) {
      std::snprintf(text, sizeof text, "%.1f W", q);
      m.over = false;
    } else {
      std::snprintf(text, sizeof text, "%.0f W", q);
    }
  }
  m.text = text;
  return m;
}

namespace {

void driveMeter(const Gui& g, cairo_t* cr, const double* v) {
  font(cr, 13, true);
  rgb(cr, 220, 222, 226);
  left(cr, 665, 24, "DRIVE");
  // The output tubes' row names the type they are (id 28).
  const int power = std::clamp(static_cast<int>(std::lround(v[28])), 0, zrv::POWER_TUBE_COUNT - 1);
  char powerGrid[32];
  std::snprintf(powerGrid, sizeof powerGrid, "%s grid", zrv::POWER_TUBE_NAMES[power]);
  const char* caption[7] = {"V1B input",    v[8] > 0.5 ? "V2A overdrive" : "V1A normal",
                            "V3B",          "V4B fx return",
                            "V5 inverter",  powerGrid,
                            "power into 8 Ω"};
  for (int r = 0; r < 7; ++r) {
    const double y = 30 + 16 * r;
    font(cr, 11.5);
    rgb(cr, TEXT_SECONDARY);
    left(cr, 665, y + 10, caption[r]);

    cairo_rectangle(cr, 770, y, 110, 11);
    rgb(cr, 15, 17, 20);
    cairo_fill(cr);
    cairo_rectangle(cr, 770.5, y + 0.5, 109, 10);
    cairo_set_line_width(cr, 1);
    rgb(cr, 46, 49, 56);
    cairo_stroke(cr);

    const MeterRow m = meterRow(r, g.drive[r]);
    // Stages after the tap are not computed, so they have nothing to show.
    const bool blank = !g.metersValid || (v[17] > 0.5 && r > 3);
    const bool over = !blank && m.over;
    if (!blank) {
      cairo_rectangle(cr, 771, y + 1, 108 * std::max(m.fill, 0.0), 9);
      if (over)
        rgb(cr, 255, 59, 42);
      else if (m.warn)
        rgb(cr, 232, 178, 60);
      else
        rgb(cr, 62, 194, 90);
      cairo_fill(cr);
    }
    cairo_rectangle(cr, 771 + 108 * m.mark - 0.5, y, 1, 11);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_fill(cr);

    font(cr, 11.5);
    over ? rgb(cr, 255, 179, 168) : rgb(cr, 207, 209, 214);
    left(cr, 890, y + 10, blank ? "-" : m.text.c_str());
  }
}

void stripKnob(const Gui& g, cairo_t* cr, int k, double p, const char* title, const char* value) {
  const double x = KN_X[k];
  cairo_new_path(cr);
  cairo_arc(cr, x, KN_Y, 22, 0, 2 * M_PI);
  rgb(cr, 12, 12, 12);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.5);
  rgb(cr, 69, 71, 76);
  cairo_stroke(cr);

  cairo_save(cr);
  cairo_translate(cr, x, KN_Y);
  cairo_rotate(cr, (300.0 * p - 150.0) * M_PI / 180.0);
  rgb(cr, 242, 242, 238);
  cairo_set_line_width(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr, 0, -6);
  cairo_line_to(cr, 0, -19);
  cairo_stroke(cr);
  cairo_restore(cr);

  const int code = k == 0 ? CODE_INPUT : CODE_OUTPUT;
  if (g.dragKnob == code || g.hover == code) ring(cr, x, KN_Y, 28);

  font(cr, 13, true);
  rgb(cr, 220, 222, 226);
  centre(cr, x, 114, title);
  font(cr, 12);
  rgb(cr, 207, 209, 214);
  centre(cr, x, 131, value);
}

}  // namespace

void Gui::drawTo(cairo_t* cr) {
  double v[EDITOR_NP];
  for (int i = 0; i < EDITOR_NP; ++i) v[i] = getParam(i);
  const IrView ir = currentIr();

  const double s = width / FACE_W;
  const double u = width / LOW_W;

  // The window's own area only: the layout's height is a fraction of a pixel
  // taller than the whole pixels of the window at some widths.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  rgb(cr, 10, 10, 10);
  cairo_paint(cr);

  // The photograph is resampled only when the width changes; each frame
  // just copies the cached copy.
  if (face == Face::Inside) {
    ParamRange ranges[INSIDE_NP];
    for (int i = 0; i < INSIDE_NP; ++i) ranges[i] = rangeOf(INSIDE_P0 + i);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, FACE_W * s, FACE_H * s);
    cairo_clip(cr);
    cairo_scale(cr, s, s);
    drawInside(cr, {v, insideReadout, bPlusVolts, dragKnob >= 0 ? dragKnob : hover}, ranges);
    cairo_restore(cr);
  } else if (panelCache == nullptr || panelCacheScale != s) {
    if (panelCache != nullptr) cairo_surface_destroy(panelCache);
    panelCache = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                            static_cast<int>(std::ceil(FACE_W * s)),
                                            static_cast<int>(std::ceil(FACE_H * s)));
    panelCacheScale = s;
    cairo_t* pc = cairo_create(panelCache);
    if (faceplate != nullptr) {
      cairo_scale(pc, s, s);
      cairo_set_source_surface(pc, faceplate, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(pc), CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(cairo_get_source(pc), CAIRO_EXTEND_PAD);
      cairo_rectangle(pc, 0, 0, FACE_W, FACE_H);
      cairo_fill(pc);
    } else {
      rgb(pc, 24, 24, 26);
      cairo_paint(pc);
    }
    cairo_destroy(pc);
  }
  if (face == Face::Front) {
    cairo_set_source_surface(cr, panelCache, 0, 0);
    cairo_rectangle(cr, 0, 0, FACE_W * s, FACE_H * s);
    cairo_fill(cr);
  }

  cairo_save(cr);
  cairo_scale(cr, s, s);
  if (face == Face::Front) faceplateControls(*this, cr, v);
  drawTabs(cr, face, dragKnob >= 0 ? dragKnob : hover);
  cairo_restore(cr);

  char inText[40];
  char outText[40];
  std::snprintf(inText, sizeof inText, "%.0f mV \u00b7 %+.1f dBu", v[11], dbu(v[11]));
  std::snprintf(outText, sizeof outText, "%+.1f dB", v[13]);

  cairo_save(cr);
  cairo_translate(cr, 0, FACE_H * s);
  cairo_scale(cr, u, u);

  cairo_rectangle(cr, 0, 0, 1200, 150);
  rgb(cr, STRIP_BG);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 0, 1200, 1);
  rgb(cr, 42, 45, 51);
  cairo_fill(cr);

  font(cr, 12);
  rgb(cr, TEXT_QUIET);
  left(cr, 16, 20, "PLUGIN VERSION " ZRV_VERSION);
  if (statusText) {
    const std::string st = statusText();
    rgb(cr, TEXT_QUIET);
    right(cr, 1184, 20, st.c_str());
  }
  // What the pointer is on, in the free stretch of the top line between the
  // version and the drive meter's title.
  const std::string hovered = hoverText();
  if (!hovered.empty()) {
    font(cr, 12, true);
    rgb(cr, HILITE[0], HILITE[1], HILITE[2]);
    centre(cr, 400, 20, hovered.c_str());
  }

  {
    const int os = sel(v, 12);
    // The power section's own rate is chosen in the host's controls; the
    // note says when it runs at the host rate beside the oversampled preamp.
    const bool powerAtHostRate = os > 0 && v[25] > 0.5;
    const char* osNote = activeOversampling != os ? "switching ..."
                         : powerAtHostRate        ? "power amp at 1x"
                         : os == 2                ? "needs > 1 core"
                                                  : "while playing";
    const char* osLabels[3] = {"1X", "2X", "4X"};
    qfw::toggle(cr, SEL_X[0], os, "OVERSAMPLING", osLabels, osNote, rendering);

    const char* rLabels[3] = {"AS LIVE", "8X", "16X"};
    qfw::toggle(cr, SEL_X[1], sel(v, 15), "RENDER", rLabels,
                rendering ? "rendering now" : "offline bounce", false);

    const char* spLabels[2] = {"ON", "OFF"};
    qfw::toggle(cr, SEL_X[2], v[16] <= 0.5 ? 1 : 0, "SPEAKER", spLabels, "12-inch speaker");

    const int tap = sel(v, 17);
    const char* tapLabels[3] = {"AMP", "PREAMP", "FX SEND"};
    const char* tapNotes[3] = {"speaker output", "no power amp", "before V4B, tone stack"};
    qfw::toggle(cr, SEL_X[3], tap, "TAP", tapLabels, tapNotes[tap], false);

    const char* ckLabels[2] = {"1 \u00b5F", "3.9 \u00b5F"};
    qfw::toggle(cr, SEL_X[4], v[18] > 0.5 ? 1 : 0, "BASS CK", ckLabels,
                v[18] > 0.5 ? "V1B-V3B for bass" : "V1B-V3B original");
  }

  driveMeter(*this, cr, v);

  stripKnob(*this, cr, 0, std::log(std::clamp(v[11], 1.0, 5000.0)) / std::log(5000.0), "INPUT",
            inText);
  stripKnob(*this, cr, 1, (v[13] + 36.0) / 60.0, "OUTPUT", outText);
  {
    const double t = now();
    drawLevel(cr, KN_X[0] + LEVEL_DX, inLevel.db, clipLit(inLevel, t),
              inputReferenceDb(v[14] > 0.5, inputPeakDb));
    drawLevel(cr, KN_X[1] + LEVEL_DX, outLevel.db, clipLit(outLevel, t), -999.0);
  }

  font(cr, 11);
  rgb(cr, TEXT_SECONDARY);
  centre(cr, KN_X[0], 148, referenceText().c_str());

  cairo_save(cr);
  cairo_translate(cr, 0, BAND_Y);
  drawBand(cr, v, ir, gateOpen && gateOpen(), dragKnob >= 0 ? dragKnob : hover, drop.over,
           browser.open);
  cairo_restore(cr);

  updateCurves();
  cairo_save(cr);
  cairo_translate(cr, 0, BAND_Y + BAND_H);
  static const std::vector<double> none;
  const bool irCurve = ir.loaded && ir.curve.size() == static_cast<size_t>(PLOT_POINTS);
  drawPlot(cr, curveNow, curveRef, v[17], v[16] > 0.5, irCurve ? ir.curve : none, v[P_IR] > 0.5);
  cairo_restore(cr);

  const PresetView presets = currentPresets();
  cairo_save(cr);
  cairo_translate(cr, 0, PB_Y);
  drawPresetBar(cr, bar, presets, dragKnob >= 0 ? dragKnob : hover, true);
  cairo_restore(cr);

  if (browser.open) drawBrowser(cr, browser, ir.path);
  if (bar.listOpen) drawPresetList(cr, bar, presets);
  if (bar.tunerOpen) drawTuner(cr, tuner, dragKnob >= 0 ? dragKnob : hover);

  // Last, so that the tip lies over everything it may reach.
  if (tipShown())
    drawTip(cr, tipText(tip, {v, inputPeakDb, inLevel.db, outLevel.db}), tipX / u,
            (tipY - FACE_H * s) / u);

  cairo_restore(cr);
  cairo_restore(cr);
}

std::string Gui::referenceText() const {
  char ref[64];
  if (getParam(14) > 0.5)
    std::snprintf(ref, sizeof ref, "at 0 dBFS (old) \u00b7 click: auto");
  else if (inputPeakDb < -900)
    std::snprintf(ref, sizeof ref, "at your peak (not heard yet)");
  else
    std::snprintf(ref, sizeof ref, "at your peak (%.1f dBFS) \u00b7 reset", inputPeakDb);
  return ref;
}

std::string Gui::hoverText() const {
  const int code = dragKnob >= 0 ? dragKnob : hover;
  const bool overdrive = getParam(SWPARAM[2]) > 0.5;
  // The tip of every shaded control: why it is shaded.
  const std::string rest = overdrive ? "  \u00b7  not heard on the overdrive channel"
                                     : "  \u00b7  not heard on the normal channel";
  char buf[96];
  if (code >= 0 && code <= 7) {
    const double val = getParam(KPARAM[code]);
    double pot;
    if (KLOG[code]) {
      const double a = 32.111111111111114;
      pot = val <= 0 ? 0 : val >= 10 ? 100 : 100.0 * (std::pow(a, val / 10.0) - 1.0) / (a - 1.0);
    } else {
      pot = 10.0 * val;
    }
    std::snprintf(buf, sizeof buf, KLOG[code] ? "%s  %.1f  (pot %.0f %%, log)"
                                              : "%s  %.1f  (pot %.0f %%, linear)",
                  KNAME[code], val, pot);
    if (!resting(KCHANNEL[code], overdrive)) return buf;
    // The pot's travel gives way to the note: the line has room for one.
    std::snprintf(buf, sizeof buf, "%s  %.1f", KNAME[code], val);
    return buf + rest;
  }
  if (code == CODE_INPUT) {
    const double mv = getParam(11);
    std::snprintf(buf, sizeof buf, "%.0f mV \u00b7 %+.1f dBu", mv, dbu(mv));
    return buf;
  }
  if (code == CODE_OUTPUT) {
    std::snprintf(buf, sizeof buf, "%+.1f dB", getParam(13));
    return buf;
  }
  if (code >= CODE_TAB_FRONT && code < CODE_IN_END) {
    double v[EDITOR_NP];
    for (int i = 0; i < EDITOR_NP; ++i) v[i] = getParam(i);
    return insideHoverText(code, v);
  }
  if (code >= CODE_GATE && code <= CODE_IR_BROWSE) {
    double v[25];
    for (int i = 0; i < 25; ++i) v[i] = getParam(i);
    return bandHoverText(code, v, currentIr());
  }
  if (code >= CODE_PB_PREV && code <= CODE_PB_TUNER) {
    static constexpr const char* BAR[] = {
        "previous preset", "next preset", "presets: click for the list", "save over your preset",
        "save as a preset of your own", "rename your preset", "delete your preset",
        "save the cabinet and the gate with the preset", "setting A", "setting B", "copy A to B",
        "undo (Ctrl+Z)", "redo (Ctrl+Shift+Z)", "tuner"};
    return BAR[code - CODE_PB_PREV];
  }
  if (code >= CODE_TU_DOWN && code <= CODE_TU_MUTE) {
    static constexpr const char* TU[] = {"A4 down 1 Hz", "A4 up 1 Hz", "silence the output while tuning"};
    return TU[code - CODE_TU_DOWN];
  }
  if (code >= CODE_SWITCH && code < CODE_SWITCH + 3) {
    static constexpr const char* TEXT[3][2] = {{"NORMAL (bright off)", "BRIGHT (normal channel)"},
                                               {"CLEAN (normal channel)", "CRUNCH (normal channel)"},
                                               {"NORMAL channel", "OVERDRIVE channel"}};
    const int sw = code - CODE_SWITCH;
    const std::string text = TEXT[sw][getParam(SWPARAM[sw]) > 0.5 ? 1 : 0];
    return resting(SWCHANNEL[sw], overdrive) ? text + rest : text;
  }
  return {};
}

}  // namespace zgui
