#include "zgui/toggle.h"

#include <cmath>

#include "zgui/draw.h"

namespace qfw {

namespace {

using zgui::paint::centre;
using zgui::paint::font;
using zgui::paint::left;
using zgui::paint::rgb;

void radialBall(cairo_t* cr, double fx, double fy, double cx, double cy, double r, double outer,
                double mid, double c0, double c1, double c2) {
  cairo_pattern_t* p = cairo_pattern_create_radial(fx, fy, 1, cx, cy, outer);
  cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
  cairo_pattern_add_color_stop_rgb(p, 0.6, mid, mid + 0.01, mid + 0.03);
  cairo_pattern_add_color_stop_rgb(p, 1, c0, c1, c2);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void draw(cairo_t* cr, double x, int sel, const char* title, const char* const* labels, int n,
          const char* note, bool dimmed) {
  const bool three = n == 3;
  if (title != nullptr) {
    dimmed ? rgb(cr, 106, 106, 104) : rgb(cr, 220, 222, 226);
    font(cr, 14, true);
    centre(cr, x, 40, title);
  }

  // Recess with rounded corners.
  cairo_new_path(cr);
  cairo_arc(cr, x + 13, 58, 6, -M_PI / 2, 0);
  cairo_arc(cr, x + 13, 118, 6, 0, M_PI / 2);
  cairo_arc(cr, x - 13, 118, 6, M_PI / 2, M_PI);
  cairo_arc(cr, x - 13, 58, 6, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 52, 0, 124);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.17, 0.18, 0.20);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.08, 0.085, 0.095);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 1.2);
  rgb(cr, 62, 65, 72);
  cairo_stroke(cr);

  // Which of the n positions is chosen; anything but 0 is the last one in
  // the two-position form.
  int pos = three ? sel : (sel != 0 ? 1 : 0);
  auto dotY = [&](int j) { return three ? 61.0 + 27.0 * j : (j == 0 ? 61.0 : 115.0); };
  for (int j = 0; j < n; ++j) {
    cairo_arc(cr, x + 13, dotY(j), 2, 0, 2 * M_PI);
    j == pos ? rgb(cr, 255, 217, 138) : rgb(cr, 80, 83, 90);
    cairo_fill(cr);
  }

  // Hexagon nut and bushing.
  cairo_new_path(cr);
  for (int k = 0; k < 6; ++k) {
    double th = (30.0 + 60.0 * k) * M_PI / 180.0;
    cairo_line_to(cr, x + 13 * std::cos(th), 88 + 13 * std::sin(th));
  }
  cairo_close_path(cr);
  g = cairo_pattern_create_linear(x - 13, 75, x + 13, 101);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.90, 0.90, 0.91);
  cairo_pattern_add_color_stop_rgb(g, 0.5, 0.62, 0.63, 0.65);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.38, 0.39, 0.41);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 1);
  rgb(cr, 43, 44, 48);
  cairo_stroke(cr);
  cairo_arc(cr, x, 88, 7.5, 0, 2 * M_PI);
  rgb(cr, 27, 28, 31);
  cairo_fill(cr);

  if (three && pos == 1) {
    radialBall(cr, x - 3, 85, x, 88, 9, 10, 0.75, 0.42, 0.43, 0.45);
  } else if (pos == 0 || pos == n - 1) {
    const double t = pos == 0 ? 57 : 119;
    const double d = pos == 0 ? -1 : 1;
    cairo_move_to(cr, x - 2, 88);
    cairo_line_to(cr, x + 6, t + 3);
    cairo_line_to(cr, x + 12, t + 3);
    cairo_line_to(cr, x + 5, 88);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);

    cairo_move_to(cr, x - 3.5, 88);
    cairo_line_to(cr, x - 5.5, t);
    cairo_line_to(cr, x + 5.5, t);
    cairo_line_to(cr, x + 3.5, 88);
    cairo_close_path(cr);
    g = cairo_pattern_create_linear(x - 6, 0, x + 6, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.50, 0.51, 0.53);
    cairo_pattern_add_color_stop_rgb(g, 0.45, 0.97, 0.97, 0.98);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.45, 0.46, 0.48);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);

    radialBall(cr, x - 2, t - 2 * d - 1, x, t, 7, 7.5, 0.78, 0.45, 0.46, 0.48);
  }

  for (int j = 0; j < n; ++j) {
    const bool on = j == pos;
    font(cr, 12.5, on);
    if (dimmed)
      rgb(cr, 90, 90, 88);
    else if (on)
      rgb(cr, 255, 217, 138);
    else
      rgb(cr, zgui::TEXT_SECONDARY);
    left(cr, x + 24, three ? 66.0 + 27.0 * j : (j == 0 ? 66.0 : 120.0), labels[j]);
  }

  if (note != nullptr) {
    font(cr, 12);
    dimmed ? rgb(cr, 90, 90, 88) : rgb(cr, zgui::TEXT_SECONDARY);
    centre(cr, x, 144, note);
  }
}

}  // namespace

void toggle(cairo_t* cr, double x, int sel, const char* title, const char* const labels[2],
            const char* note) {
  draw(cr, x, sel, title, labels, 2, note, false);
}

void toggle(cairo_t* cr, double x, int sel, const char* title, const char* const labels[3],
            const char* note, bool dimmed) {
  draw(cr, x, sel, title, labels, 3, note, dimmed);
}

}  // namespace qfw
