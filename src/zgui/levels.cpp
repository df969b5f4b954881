#include "zgui/levels.h"

#include <algorithm>
#include <cmath>

#include "zgui/draw.h"
#include "zgui/gui.h"

namespace zgui {

using namespace paint;

void feedLevel(Level& l, double peak, double now) {
  const double dt = l.last > -1e29 ? std::max(now - l.last, 0.0) : 0.0;
  l.last = now;
  const double fallen = l.db < -900 ? -999.0 : l.db - LEVEL_FALL_DB_PER_S * dt;
  const double in = std::isfinite(peak) && peak > 0 ? 20.0 * std::log10(peak) : -999.0;
  l.db = std::max(in, fallen);
  if (l.db < LEVEL_FLOOR_DB - 1) l.db = -999.0;
  if (std::isfinite(peak) && peak >= CLIP_LEVEL) l.clipUntil = now + CLIP_HOLD_S;
}

bool clipLit(const Level& l, double now) { return now < l.clipUntil; }

double inputReferenceDb(bool fixedRef, double inputPeakDb) {
  if (fixedRef) return 0.0;
  return std::max(inputPeakDb, AUTO_REF_FLOOR_DB);
}

double levelY(double db) {
  const double f = (std::clamp(db, LEVEL_FLOOR_DB, LEVEL_TOP_DB) - LEVEL_FLOOR_DB) /
                   (LEVEL_TOP_DB - LEVEL_FLOOR_DB);
  return LEVEL_Y1 - f * (LEVEL_Y1 - LEVEL_Y0);
}

void drawLevel(cairo_t* cr, double x, double db, bool clip, double refDb) {
  // Trough.
  cairo_rectangle(cr, x, LEVEL_Y0, LEVEL_W, LEVEL_Y1 - LEVEL_Y0);
  rgb(cr, 15, 17, 20);
  cairo_fill(cr);

  // The bar in the zones of a stage meter: green, amber from -6 dBFS, red
  // from full scale on.
  if (db > LEVEL_FLOOR_DB) {
    struct Zone {
      double from, to;
      int r, g, b;
    };
    for (Zone z : {Zone{LEVEL_FLOOR_DB, -6, 62, 194, 90}, Zone{-6, 0, 232, 178, 60},
                   Zone{0, LEVEL_TOP_DB, 255, 59, 42}}) {
      if (db <= z.from) break;
      const double top = levelY(std::min(db, z.to));
      cairo_rectangle(cr, x + 1, top, LEVEL_W - 2, levelY(z.from) - top);
      rgb(cr, z.r, z.g, z.b);
      cairo_fill(cr);
    }
  }

  cairo_rectangle(cr, x + 0.5, LEVEL_Y0 + 0.5, LEVEL_W - 1, LEVEL_Y1 - LEVEL_Y0 - 1);
  cairo_set_line_width(cr, 1);
  rgb(cr, 46, 49, 56);
  cairo_stroke(cr);

  // Scale ticks every 12 dB on the outer side, full scale brighter.
  for (double t = 0; t >= LEVEL_FLOOR_DB + 1; t -= 12) {
    cairo_rectangle(cr, x + LEVEL_W + 1, levelY(t) - 0.5, t == 0 ? 5 : 3, 1);
    t == 0 ? rgb(cr, 182, 186, 194) : rgb(cr, 96, 100, 108);
    cairo_fill(cr);
  }

  // Reference: a line across the bar and a wedge pointing at it.
  if (refDb > -900) {
    const double y = levelY(refDb);
    cairo_rectangle(cr, x - 1, y - 0.75, LEVEL_W + 2, 1.5);
    rgb(cr, 255, 217, 138);
    cairo_fill(cr);
    cairo_move_to(cr, x - 2, y);
    cairo_line_to(cr, x - 7, y - 4);
    cairo_line_to(cr, x - 7, y + 4);
    cairo_close_path(cr);
    cairo_fill(cr);
  }

  // Clip lamp: a red jewel that glows while lit.
  const double cx = x + LEVEL_W / 2;
  if (clip) {
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx, LAMP_Y, 0, cx, LAMP_Y, 3 * LAMP_R);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.25, 0.15, 0.55);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.25, 0.15, 0.0);
    cairo_arc(cr, cx, LAMP_Y, 3 * LAMP_R, 0, 2 * M_PI);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
  }
  cairo_arc(cr, cx, LAMP_Y, LAMP_R, 0, 2 * M_PI);
  clip ? rgb(cr, 255, 70, 50) : rgb(cr, 96, 30, 26);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  rgb(cr, 70, 73, 80);
  cairo_stroke(cr);
  if (clip) {
    cairo_arc(cr, cx - 1.2, LAMP_Y - 1.2, 1.3, 0, 2 * M_PI);
    rgb(cr, 255, 210, 190);
    cairo_fill(cr);
  }
}

void Gui::holdLevels(double inPeak, double outPeak) {
  const double t = now();
  feedLevel(inLevel, inPeak, t);
  feedLevel(outLevel, outPeak, t);
}

}  // namespace zgui
