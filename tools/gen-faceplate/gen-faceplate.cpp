// Draws the amplifier's faceplate picture (1390 x 260, baseline JPEG).
//
// The editor draws knob pointers, switch levers and the jack ring on top of
// this picture, so their centres here must match the editor's layout tables.
// The result is committed as assets/faceplate.jpg; run this only to change
// the artwork:  gen-faceplate assets/faceplate.jpg
#include <cairo/cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Canvas size in pixels. brushedMetal and the export loop in main walk exactly this area, and the
// trim, the right screw and the model name are placed relative to it; the knobs, switches and jack
// use fixed coordinates.
constexpr int W = 1390;
constexpr int H = 260;
// Shared centre line of the knobs and switches. The text above and below them has its own absolute
// y values, so changing this moves the hardware but not the labels.
constexpr double KNOB_Y = 146;
// Indexed together with UP and DOWN in switches(); the first two entries are also the ends of the
// "NORMAL CHANNEL" bracket.
constexpr double SWITCH_X[3] = {170, 250, 340};
constexpr double JACK_X = 78, JACK_Y = 150;
// One title per knob, indexed by the loop in main. Plain ASCII only, because spaced() draws byte
// by byte.
constexpr const char* TITLES[8] = {"PREAMP NORMAL", "PREAMP OVERDRIVE", "BASS",
                                   "MIDDLE",        "TREBLE",           "MASTER NORMAL",
                                   "MASTER OVERDRIVE", "PRESENCE"};

// Printing ink: a warm off-white, as silk-screened on anodised panels.
constexpr double INK[3] = {0.91, 0.89, 0.83};

// Knobs sit 122 pixels apart, so knob 0 is centred at 452 and knob 7 at 1306.
double knobX(int i) { return 452.0 + 122.0 * i; }

void ink(cairo_t* cr, double a = 1.0) { cairo_set_source_rgba(cr, INK[0], INK[1], INK[2], a); }

void sans(cairo_t* cr, double size, bool bold) {
  // The face and size stay set on the context until the next selection, so callers set the font
  // once before measuring and drawing. Cairo substitutes another face if this one is not
  // installed, which changes the letter widths.
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Text with widened letter spacing, centred at x; returns its width.
double spaced(cairo_t* cr, double x, double y, const char* text, double track, bool draw = true) {
  double total = 0;
  // A one-byte string for cairo's text calls. A multi-byte UTF-8 character would be split into
  // invalid pieces here.
  char one[2] = {0, 0};
  for (const char* p = text; *p; ++p) {
    one[0] = *p;
    cairo_text_extents_t e;
    cairo_text_extents(cr, one, &e);
    // Tracking is added between letters but not after the last one; otherwise the text would sit
    // half a tracking step left of centre.
    total += e.x_advance + (p[1] ? track : 0);
  }
  // With draw false this is a pure measurement in the current font, leaving the picture and the
  // current point alone.
  if (!draw) return total;
  double cx = x - total / 2;
  for (const char* p = text; *p; ++p) {
    one[0] = *p;
    cairo_text_extents_t e;
    cairo_text_extents(cr, one, &e);
    // Each letter is positioned explicitly, since cairo_show_text advances by the glyph's own
    // width and knows nothing of the tracking.
    cairo_move_to(cr, cx, y);
    cairo_show_text(cr, one);
    cx += e.x_advance + track;
  }
  return total;
}

// Silk-screen print: a faint dark offset below the ink gives it the slight
// relief of paint on metal.
template <class F>
void printed(cairo_t* cr, F&& draw, double alpha = 1.0) {
  // draw runs twice, first shifted for the shadow and then in place for the ink. It must not set a
  // colour itself, or both passes would look alike, and it must use up its path, because
  // cairo_restore does not bring back an earlier path.
  cairo_save(cr);
  cairo_translate(cr, 0.6, 0.8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55 * alpha);
  draw(false);
  cairo_restore(cr);
  ink(cr, alpha);
  draw(true);
}

// Sets each pixel directly, so it has to run before any cairo drawing on the surface.
void brushedMetal(cairo_surface_t* img) {
  // The fixed seed repeats the same grain on each run with the same standard library.
  std::mt19937 rng(0x5eed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // Direct pixel access needs a flush before it and cairo_surface_mark_dirty after it, so that
  // cairo neither holds back earlier drawing nor works from stale contents.
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  std::vector<double> row(W), streak(W);
  for (int y = 0; y < H; ++y) {
    // Long horizontal streaks: white noise smeared along x, plus a per-row
    // offset so neighbouring lines differ the way brushed aluminium does.
    for (int x = 0; x < W; ++x) row[x] = gauss(rng);
    double acc = 0;
    for (int x = 0; x < W; ++x) {
      // One-pole smoothing: each pixel keeps 96.5% of the running value, which averages over
      // roughly 1 / 0.035, or about 29 pixels.
      acc = acc * 0.965 + row[x] * 0.035;
      streak[x] = acc;
    }
    acc = 0;
    // Running the same filter backwards cancels the rightward lag of the first pass, so the
    // streaks are smeared evenly to both sides.
    for (int x = W - 1; x >= 0; --x) {
      acc = acc * 0.965 + streak[x] * 0.035;
      streak[x] = acc;
    }
    const double rowOff = gauss(rng) * 1.6;
    // Vertical light falloff, brightest at y = 95. The factor is about 0.92 at the top row and
    // 0.82 at the bottom row.
    const double shade = 1.0 - 0.18 * std::pow(std::abs(y - 95.0) / 165.0, 1.5);
    for (int x = 0; x < W; ++x) {
      // The fourth power keeps the middle flat and darkens only near the ends: halfway to an edge
      // the factor is still 0.994, at the edge itself 0.90.
      const double edge = 1.0 - 0.10 * std::pow(std::abs(x - W / 2.0) / (W / 2.0), 4.0);
      double v = (34.0 + rowOff + streak[x] * 55.0 + gauss(rng) * 0.9) * shade * edge;
      v = std::clamp(v, 0.0, 255.0);
      // Rows are found through the stride, which cairo may make longer than 4 * W. On a
      // little-endian machine the bytes of an RGB24 pixel run blue, green, red, unused.
      unsigned char* px = data + y * stride + 4 * x;
      // Slightly more blue and less red give the grey a cool tint. The second clamp is needed
      // because 1.04 times a v near 255 no longer fits a byte.
      px[0] = static_cast<unsigned char>(std::clamp(v * 1.04, 0.0, 255.0));
      px[1] = static_cast<unsigned char>(v);
      px[2] = static_cast<unsigned char>(std::clamp(v * 0.98, 0.0, 255.0));
      px[3] = 255;
    }
  }
  cairo_surface_mark_dirty(img);
}

// Only adds a closed outline to the path; the caller fills or strokes it. cairo_new_sub_path stops
// the first arc from being joined to an earlier current point, and cairo links the four corner
// arcs with the straight sides.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

void border(cairo_t* cr) {
  // Grey extruded trim around the panel, lit from above.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  // Under the even-odd rule the rounded rectangle cuts a hole in the full one, so the fill covers
  // just the 6-pixel rim and leaves the brushed metal visible.
  cairo_rectangle(cr, 0, 0, W, H);
  roundRect(cr, 6, 6, W - 12, H - 12, 5);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.72, 0.72, 0.74);
  cairo_pattern_add_color_stop_rgb(g, 0.08, 0.56, 0.56, 0.58);
  cairo_pattern_add_color_stop_rgb(g, 0.9, 0.40, 0.40, 0.42);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.28, 0.28, 0.30);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Back to cairo's default rule, as the fill rule would otherwise carry over to the shapes drawn
  // later.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

  // Edge highlights on the trim and the shadow it casts onto the panel.
  cairo_set_line_width(cr, 1);
  // Coordinates ending in .5 put a one-pixel line squarely on one pixel row or column; on whole
  // numbers it would blur over two.
  cairo_rectangle(cr, 0.5, 0.5, W - 1, H - 1);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_stroke(cr);
  cairo_move_to(cr, 1, 1.5);
  cairo_line_to(cr, W - 1, 1.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_stroke(cr);
  // Four nested outlines, each one pixel further in, with opacity 0.45, 0.35, 0.25 and 0.15, make
  // the shadow fade inwards.
  for (int i = 0; i < 4; ++i) {
    roundRect(cr, 6.5 + i, 6.5 + i, W - 13 - 2 * i, H - 13 - 2 * i, 5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45 - 0.1 * i);
    cairo_stroke(cr);
  }
  cairo_move_to(cr, 10, H - 6.5);
  cairo_line_to(cr, W - 10, H - 6.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
  cairo_stroke(cr);
}

// Full alpha reaches out to radius r, then fades to nothing at r + spread. Callers draw it before
// the part itself and shift the centre down and to the right, away from the light.
void softShadow(cairo_t* cr, double x, double y, double r, double spread, double alpha) {
  cairo_pattern_t* p = cairo_pattern_create_radial(x, y, r * 0.6, x, y, r + spread);
  cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, alpha);
  // Stops are fractions of the way from the inner circle to the outer one. For a screw, r = 7.5
  // and spread = 3 give circles of 4.5 and 10.5, so r lies at 3 / 6 = 0.5.
  cairo_pattern_add_color_stop_rgba(p, (r - r * 0.6) / (r + spread - r * 0.6), 0, 0, 0, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
  cairo_arc(cr, x, y, r + spread, 0, 2 * M_PI);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Polished metal disc lit from the upper left.
void chromeDisc(cairo_t* cr, double x, double y, double r, double bright) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.95 * bright, 0.95 * bright, 0.96 * bright);
  // The two stops close to the middle make a quick step from light to dark, which reads as a
  // reflection on polished metal. bright scales all the colours, so the same disc serves for
  // duller washers.
  cairo_pattern_add_color_stop_rgb(p, 0.45, 0.62 * bright, 0.63 * bright, 0.65 * bright);
  cairo_pattern_add_color_stop_rgb(p, 0.55, 0.50 * bright, 0.51 * bright, 0.53 * bright);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.30 * bright, 0.30 * bright, 0.32 * bright);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_set_source(cr, p);
  // Preserving the path lets the same circle be stroked as a dark rim below.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_stroke(cr);
}

// r is the distance from the centre to a corner, not to a flat side, and rot is in radians.
void hexNut(cairo_t* cr, double x, double y, double r, double rot) {
  // Drops any leftover path. With no current point the first cairo_line_to acts as a move, so the
  // loop needs no special case for corner 0.
  cairo_new_path(cr);
  for (int k = 0; k < 6; ++k) {
    const double th = rot + k * M_PI / 3;
    cairo_line_to(cr, x + r * std::cos(th), y + r * std::sin(th));
  }
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.88, 0.88, 0.90);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 0.58, 0.59, 0.61);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.30, 0.31, 0.33);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.9);
  cairo_stroke(cr);
  // Facet edges catch the light differently.
  for (int k = 0; k < 6; ++k) {
    const double th = rot + k * M_PI / 3;
    cairo_move_to(cr, x + r * 0.72 * std::cos(th), y + r * 0.72 * std::sin(th));
    cairo_line_to(cr, x + r * std::cos(th), y + r * std::sin(th));
  }
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
}

void screw(cairo_t* cr, double x, double y) {
  softShadow(cr, x + 1, y + 1.5, 7.5, 3, 0.6);
  chromeDisc(cr, x, y, 7.5, 0.95);
  // Slight dome highlight and a Phillips recess.
  cairo_pattern_t* p = cairo_pattern_create_radial(x - 2.5, y - 2.5, 0.5, x, y, 7.5);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
  cairo_arc(cr, x, y, 7.5, 0, 2 * M_PI);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Confines the translation, the rotation and the round line cap to the recess; the shapes drawn
  // afterwards rely on untransformed coordinates.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, 0.35);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.0);
  cairo_set_source_rgba(cr, 0.10, 0.10, 0.11, 0.95);
  cairo_move_to(cr, -4.2, 0);
  cairo_line_to(cr, 4.2, 0);
  cairo_move_to(cr, 0, -4.2);
  cairo_line_to(cr, 0, 4.2);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.7);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  // A thin light line just below the horizontal slot suggests its lit lower edge.
  cairo_move_to(cr, -4.2, 1.3);
  cairo_line_to(cr, 4.2, 1.3);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Painted back to front with shrinking radii of 24, 20.5, 15 and 11.5, so each layer leaves only a
// ring of the one before it showing. The order of the calls is what builds the picture.
void jack(cairo_t* cr) {
  softShadow(cr, JACK_X + 1.5, JACK_Y + 2.5, 24, 6, 0.65);
  // Knurled outer ring, then the nut and the socket's dark throat.
  cairo_arc(cr, JACK_X, JACK_Y, 24, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.07, 0.07, 0.08);
  cairo_fill(cr);
  hexNut(cr, JACK_X, JACK_Y, 20.5, M_PI / 6);
  chromeDisc(cr, JACK_X, JACK_Y, 15, 0.9);
  cairo_arc(cr, JACK_X, JACK_Y, 11.5, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  // With y pointing down, angles run clockwise on screen. This arc goes from the left over the
  // upper left to just past the top, shading the rim on the side nearest the light.
  cairo_arc(cr, JACK_X, JACK_Y, 11.5, 0.9 * M_PI, 1.6 * M_PI);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_stroke(cr);

  sans(cr, 12, true);
  printed(cr, [&](bool) { spaced(cr, JACK_X, 108, "INPUT", 1.6); });
  // Small arrow pointing into the socket.
  printed(cr, [&](bool) {
    cairo_move_to(cr, JACK_X - 4, 113);
    cairo_line_to(cr, JACK_X + 4, 113);
    cairo_line_to(cr, JACK_X, 118);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
}

void switches(cairo_t* cr) {
  // The labels follow the order of SWITCH_X: UP is printed above the switch and DOWN below it.
  static constexpr const char* UP[3] = {"BRIGHT", "CRUNCH", "OVERDRIVE"};
  static constexpr const char* DOWN[3] = {"NORMAL", "CLEAN", "NORMAL"};
  for (int k = 0; k < 3; ++k) {
    const double x = SWITCH_X[k];
    softShadow(cr, x + 1.2, KNOB_Y + 2, 17, 5, 0.6);
    // Dress washer, hex nut, threaded bushing.
    chromeDisc(cr, x, KNOB_Y, 17, 0.55);
    // Each nut is turned a further 0.2 radians, about 11 degrees, so the three do not look like
    // copies.
    hexNut(cr, x, KNOB_Y, 14, M_PI / 6 + 0.2 * k);
    cairo_arc(cr, x, KNOB_Y, 8.5, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.20, 0.20, 0.22);
    cairo_fill(cr);
    chromeDisc(cr, x, KNOB_Y, 7.5, 0.85);
    cairo_arc(cr, x, KNOB_Y, 5, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
    cairo_fill(cr);

    sans(cr, 10.5, true);
    printed(cr, [&](bool) { spaced(cr, x, 92, UP[k], 0.9); });
    printed(cr, [&](bool) { spaced(cr, x, 214, DOWN[k], 0.9); });
  }

  // "NORMAL CHANNEL" brackets the two switches that act on that channel only.
  sans(cr, 9.5, true);
  const double cx = (SWITCH_X[0] + SWITCH_X[1]) / 2;
  // Measured without drawing, after sans() because the width depends on the font in force. The
  // tracking must equal that of the drawing call below, or the gap in the bracket will not fit the
  // text.
  const double tw = spaced(cr, cx, 0, "NORMAL CHANNEL", 1.2, false);
  printed(cr, [&](bool) {
    spaced(cr, cx, 74, "NORMAL CHANNEL", 1.2);
    cairo_set_line_width(cr, 1.2);
    // The bracket runs from 30 pixels left of the first switch to 30 pixels right of the second,
    // with a gap of 6 pixels on either side of the words.
    cairo_move_to(cr, SWITCH_X[0] - 30, 78);
    cairo_line_to(cr, SWITCH_X[0] - 30, 70.5);
    cairo_line_to(cr, cx - tw / 2 - 6, 70.5);
    cairo_move_to(cr, cx + tw / 2 + 6, 70.5);
    cairo_line_to(cr, SWITCH_X[1] + 30, 70.5);
    cairo_line_to(cr, SWITCH_X[1] + 30, 78);
    cairo_stroke(cr);
  });
  printed(cr, [&](bool) {
    spaced(cr, SWITCH_X[2], 74, "CHANNEL", 1.2);
  });
}

// A dark line with a faint light one directly to its right looks like a groove cut into the panel.
void divider(cairo_t* cr) {
  const double x = 397;
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, x + 0.5, 30);
  cairo_line_to(cr, x + 0.5, 232);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
  cairo_stroke(cr);
  cairo_move_to(cr, x + 1.5, 30);
  cairo_line_to(cr, x + 1.5, 232);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.13);
  cairo_stroke(cr);
}

// i must be 0 to 7, as it also indexes TITLES. The scale is printed first, then the skirt and cap
// are built up over their shadow.
void knob(cairo_t* cr, int i) {
  const double x = knobX(i), y = KNOB_Y;

  // Printed scale: ticks every half step, numbers 0..10 from lower left
  // through the top to lower right.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int n = 0; n <= 20; ++n) {
    // Angles are measured clockwise from the top, hence sin for x and minus cos for y. Tick 0 is
    // at -150 degrees, tick 10 points straight up and tick 20 is at +150.
    const double a = (-150.0 + 15.0 * n) * M_PI / 180.0;
    const bool major = n % 2 == 0;
    const double r0 = 41.5, r1 = major ? 46.0 : 44.0;
    printed(cr, [&](bool) {
      cairo_set_line_width(cr, major ? 1.6 : 1.0);
      cairo_move_to(cr, x + r0 * std::sin(a), y - r0 * std::cos(a));
      cairo_line_to(cr, x + r1 * std::sin(a), y - r1 * std::cos(a));
      cairo_stroke(cr);
    }, major ? 1.0 : 0.75);
  }
  sans(cr, 9.5, true);
  for (int n = 0; n <= 10; ++n) {
    const double a = (-150.0 + 30.0 * n) * M_PI / 180.0;
    const double r = 52.5;
    // Room for "10" and its terminator, with a byte to spare.
    char t[4];
    std::snprintf(t, sizeof t, "%d", n);
    cairo_text_extents_t e;
    cairo_text_extents(cr, t, &e);
    // Centres the visible ink of the number rather than its advance box. The bearings are the
    // offset from the drawing origin to that ink, so they are subtracted as well.
    const double tx = x + r * std::sin(a) - e.width / 2 - e.x_bearing;
    const double ty = y - r * std::cos(a) - e.height / 2 - e.y_bearing;
    printed(cr, [&](bool) {
      cairo_move_to(cr, tx, ty);
      cairo_show_text(cr, t);
    });
  }

  // The knob: shadow, knurled skirt, glossy black cap.
  softShadow(cr, x + 2.5, y + 4.5, 38, 8, 0.75);
  cairo_arc(cr, x, y, 39, 0, 2 * M_PI);
  cairo_pattern_t* p = cairo_pattern_create_linear(x, y - 39, x, y + 39);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.20, 0.20, 0.21);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.04, 0.04, 0.045);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1.2);
  for (int k = 0; k < 60; ++k) {
    const double a = k * 2 * M_PI / 60;
    // Peaks at 1 for ridges facing the upper left and falls to 0 on the opposite side. Each of the
    // 60 ridges is stroked separately because its opacity, from 0.05 to 0.21, depends on this.
    const double lit = 0.5 + 0.5 * std::cos(a + M_PI / 4 + M_PI / 2);
    cairo_move_to(cr, x + 34.5 * std::cos(a), y + 34.5 * std::sin(a));
    cairo_line_to(cr, x + 38.5 * std::cos(a), y + 38.5 * std::sin(a));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.05 + 0.16 * lit);
    cairo_stroke(cr);
  }
  cairo_arc(cr, x, y, 39, 0, 2 * M_PI);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
  cairo_stroke(cr);

  // Cap face with a soft reflection from the upper left.
  cairo_arc(cr, x, y, 33, 0, 2 * M_PI);
  // The inner circle is off-centre, up and to the left, which pulls the bright spot of the
  // gradient that way.
  p = cairo_pattern_create_radial(x - 10, y - 14, 2, x, y, 34);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.30, 0.30, 0.31);
  cairo_pattern_add_color_stop_rgb(p, 0.45, 0.11, 0.11, 0.12);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.035, 0.035, 0.04);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_arc(cr, x, y, 33, M_PI * 1.05, M_PI * 1.75);
  cairo_set_line_width(cr, 1.2);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
  cairo_stroke(cr);
  cairo_arc(cr, x, y, 33, M_PI * 0.1, M_PI * 0.8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_stroke(cr);

  cairo_select_font_face(cr, "DejaVu Sans Condensed", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 10.5);
  // Neighbouring titles are only 122 pixels apart, so a longer text or a wider font could run into
  // the next one.
  printed(cr, [&](bool) { spaced(cr, x, 226, TITLES[i], 0.6); });
}

void names(cairo_t* cr) {
  // Product name in script lettering, chrome-like.
  cairo_select_font_face(cr, "Dancing Script", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 54);
  const char* name = "Zorvane";
  cairo_move_to(cr, 26, 57);
  // Turning the text into a path allows a gradient fill and an outline. The copy is kept because
  // filling uses up the current path and the shape is needed twice.
  cairo_text_path(cr, name);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);

  cairo_save(cr);
  cairo_translate(cr, 1.2, 2.0);
  // The copied path is replayed in the coordinates now in force, so the translation above shifts
  // it and it becomes the drop shadow.
  cairo_append_path(cr, path);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_fill(cr);
  cairo_restore(cr);

  cairo_append_path(cr, path);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 16, 0, 59);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.98, 0.97, 0.94);
  // The stops at 0.5 and 0.52 almost coincide, giving the sharp horizon line typical of chrome
  // lettering.
  cairo_pattern_add_color_stop_rgb(g, 0.5, 0.80, 0.79, 0.76);
  cairo_pattern_add_color_stop_rgb(g, 0.52, 0.62, 0.61, 0.59);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.86, 0.85, 0.82);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 0.6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_stroke(cr);
  cairo_path_destroy(path);

  // Model name, top right, in wide bold capitals.
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 24);
  // Only the width is needed here. The centre is then worked back from it so that the right edge
  // of the text lands 30 pixels inside the panel.
  const double w = spaced(cr, 0, 0, "ZRV-100", 3.0, false);
  const double cx = W - 30 - w / 2;
  cairo_save(cr);
  cairo_translate(cr, 1, 1.6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  spaced(cr, cx, 50, "ZRV-100", 3.0);
  cairo_restore(cr);
  g = cairo_pattern_create_linear(0, 30, 0, 52);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.96, 0.95, 0.92);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.70, 0.69, 0.66);
  cairo_set_source(cr, g);
  // spaced() sets no colour of its own, so the letters take the gradient chosen just before. That
  // is also why the shadow is drawn by hand here instead of through printed(), which would switch
  // to plain ink.
  spaced(cr, cx, 50, "ZRV-100", 3.0);
  cairo_pattern_destroy(g);
  // A thin rule under the model name, as on the product name's side.
  cairo_set_line_width(cr, 1);
  ink(cr, 0.55);
  cairo_move_to(cr, cx - w / 2, 59.5);
  cairo_line_to(cr, cx + w / 2, 59.5);
  cairo_stroke(cr);
}

}  // namespace

int main(int argc, char** argv) {
  // An option is never taken for a file name: "--help" asks for the usage.
  const char *usage = "usage: gen-faceplate OUT.jpg\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  // Anything else starting with a dash is refused before the argument count is checked. Usage
  // errors exit with 2, a failed write with 1.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "gen-faceplate: unknown option '%s' (see gen-faceplate --help)\n", argv[i]);
      return 2;
    }
  }
  if (argc != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  // The metal comes first because it overwrites the whole surface; the trim and the parts are then
  // layered on top.
  brushedMetal(img);
  cairo_t* cr = cairo_create(img);
  border(cr);
  divider(cr);
  names(cr);
  jack(cr);
  switches(cr);
  for (int i = 0; i < 8; ++i) knob(cr, i);
  screw(cr, 17, 130);
  screw(cr, W - 17, 130);
  cairo_destroy(cr);
  // Makes sure pending drawing has reached the pixel buffer before it is read directly.
  cairo_surface_flush(img);

  const unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  // The JPEG writer takes tightly packed red, green, blue rows, without cairo's fourth byte or any
  // stride padding.
  std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned char* px = data + y * stride + 4 * x;
      unsigned char* o = &rgb[(static_cast<size_t>(y) * W + x) * 3];
      // Swaps the channel order: on a little-endian machine cairo keeps red in byte 2 and blue in
      // byte 0.
      o[0] = px[2];
      o[1] = px[1];
      o[2] = px[0];
    }
  // The pixels have been copied by now; data points into the surface and must not be used after
  // this.
  cairo_surface_destroy(img);
  if (!stbi_write_jpg(argv[1], W, H, 3, rgb.data(), 90)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  // Drop the process-wide font caches so sanitizer builds report only leaks of ours.
  cairo_debug_reset_static_data();
  // Runs after cairo's reset, since cairo's font caches hold on to fontconfig objects.
  FcFini();
  return 0;
}
