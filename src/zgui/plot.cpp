#include "zgui/plot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "zgui/draw.h"
#include "zgui/gui.h"

namespace zgui {

using namespace paint;

namespace {

constexpr double X0 = 58, X1 = 1182, Y0 = 36, Y1 = 260;

double xOf(double f) { return X0 + (X1 - X0) * std::log(f / 20.0) / std::log(1000.0); }

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double plotFrequency(int i) { return 20.0 * std::pow(1000.0, i / double(PLOT_POINTS - 1)); }

PlotRange plotRange(const std::vector<double>& now, const std::vector<double>& ref,
                    const std::vector<double>& ir) {
  if (now.empty() && ir.empty()) return {-25, 15, 5};
  double mn = 0, mx = 0;
  if (!now.empty()) {
    mn = *std::min_element(now.begin(), now.end());
    mx = *std::max_element(now.begin(), now.end());
  }
  if (!ir.empty()) {
    mn = std::min(mn, std::max(*std::min_element(ir.begin(), ir.end()), -57.0));
    mx = std::max(mx, *std::max_element(ir.begin(), ir.end()));
  }
  if (!ref.empty()) {
    mn = std::min(mn, *std::min_element(ref.begin(), ref.end()));
    mx = std::max(mx, *std::max_element(ref.begin(), ref.end()));
  }
  const double lo = std::min(5.0 * std::floor((mn - 3.0) / 5.0), -25.0);
  const double hi = std::max(5.0 * std::ceil((mx + 3.0) / 5.0), 15.0);
  return {lo, hi, hi - lo > 60.0 ? 10.0 : 5.0};
}

std::string plotKey(const std::function<double(int)>& getParam) {
  // The inside's parameters (26..35) change the circuit too: its tubes, its
  // operating point, its feedback and load.
  static constexpr int IDS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
  char buf[512];
  size_t n = 0;
  for (int id : IDS) {
    if (n >= sizeof buf - 1) break;
    int w = std::snprintf(buf + n, sizeof buf - n, "%.4g|", getParam(id));
    if (w < 0) break;
    n = std::min(n + static_cast<size_t>(w), sizeof buf - 1);
  }
  buf[n] = 0;
  return buf;
}

void Gui::updateCurves() {
  const std::string k = plotKey(getParam);
  const double t = steadySeconds();
  if (!requestCurves || k == plotSignature) {
    plotStale = false;
  } else if (t - plotRequestTime > 0.1 || curveNow.empty()) {
    requestCurves(curveNow, curveRef);
    plotSignature = k;
    plotRequestTime = t;
    plotStale = false;
  } else {
    // Too soon after the last request: the redraw key ticks ten times a
    // second while stale, so the request follows shortly.
    plotStale = true;
  }
}

void drawPlot(cairo_t* cr, const std::vector<double>& now, const std::vector<double>& ref,
              double tap, bool speaker, const std::vector<double>& ir, bool irOn) {
  cairo_rectangle(cr, 0, 0, 1200, 300);
  rgb(cr, PLOT_BG);
  cairo_fill(cr);

  const char* title;
  if (tap > 1.5)
    title = speaker ? "FREQUENCY RESPONSE  (small signal, at FX send, re 1 kHz, sound pressure)"
                    : "FREQUENCY RESPONSE  (small signal, at FX send, re 1 kHz)";
  else if (tap > 0.5)
    title = speaker ? "FREQUENCY RESPONSE  (small signal, after preamp, re 1 kHz, sound pressure)"
                    : "FREQUENCY RESPONSE  (small signal, after preamp, re 1 kHz)";
  else
    title = speaker ? "FREQUENCY RESPONSE  (small signal, re 1 kHz, sound pressure)"
                    : "FREQUENCY RESPONSE  (small signal, speaker terminals, re 1 kHz)";
  font(cr, 13, true);
  rgb(cr, 200, 204, 212);
  left(cr, 58, 22, title);

  const PlotRange r = plotRange(now, ref, ir);
  auto yOf = [&](double v) { return Y1 - (v - r.lo) * (Y1 - Y0) / (r.hi - r.lo); };

  cairo_set_line_width(cr, 1);
  rgb(cr, 35, 38, 43);
  for (double d = 10; d <= 10000; d *= 10) {
    for (int m = 1; m <= 9; ++m) {
      const double f = m * d;
      if (f < 20) continue;
      if (f > 20000) break;
      cairo_move_to(cr, xOf(f), Y0);
      cairo_line_to(cr, xOf(f), Y1);
    }
  }
  cairo_stroke(cr);

  font(cr, 12);
  for (double v = r.lo; v <= r.hi + 1e-9; v += r.step) {
    const double y = yOf(v);
    cairo_move_to(cr, X0, y);
    cairo_line_to(cr, X1, y);
    std::abs(v) < 1e-9 ? rgb(cr, 90, 94, 102) : rgb(cr, 42, 45, 51);
    cairo_stroke(cr);
    char label[16];
    if (std::abs(v) < 1e-9)
      std::snprintf(label, sizeof label, "0");
    else
      std::snprintf(label, sizeof label, "%+.0f", v);
    rgb(cr, TEXT_SECONDARY);
    right(cr, 50, y + 4, label);
  }

  static constexpr double MAJOR[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  static constexpr const char* MAJOR_TEXT[] = {"20",  "50", "100", "200", "500",
                                               "1k",  "2k", "5k",  "10k", "20k"};
  for (int i = 0; i < 10; ++i) {
    cairo_move_to(cr, xOf(MAJOR[i]), Y0);
    cairo_line_to(cr, xOf(MAJOR[i]), Y1);
    rgb(cr, 58, 62, 70);
    cairo_stroke(cr);
    rgb(cr, TEXT_SECONDARY);
    centre(cr, xOf(MAJOR[i]), 277, MAJOR_TEXT[i]);
  }
  centre(cr, 620, 294, "Hz");
  cairo_save(cr);
  cairo_translate(cr, 18, 148);
  cairo_rotate(cr, -M_PI / 2);
  centre(cr, 0, 4, "dB");
  cairo_restore(cr);

  auto curve = [&](const std::vector<double>& c) {
    cairo_new_path(cr);
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
      const double x = X0 + (X1 - X0) * i / double(n > 1 ? n - 1 : 1);
      cairo_line_to(cr, x, std::clamp(yOf(c[i]), Y0, Y1));
    }
    cairo_stroke(cr);
  };
  static constexpr double DASH[2] = {8, 6};
  if (!ref.empty()) {
    rgb(cr, 141, 145, 154);
    cairo_set_line_width(cr, 2);
    cairo_set_dash(cr, DASH, 2, 0);
    curve(ref);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  if (!ir.empty()) {
    rgb(cr, IR_CURVE_RGB[0], IR_CURVE_RGB[1], IR_CURVE_RGB[2]);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    curve(ir);
  }
  if (!now.empty()) {
    rgb(cr, 77, 163, 255);
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    curve(now);
  }

  font(cr, 12);
  cairo_text_extents_t e1, e2;
  cairo_text_extents(cr, "all knobs at 5, same switches", &e1);
  cairo_text_extents(cr, "current setting", &e2);
  const double lx1 = X1 - e1.width;
  const double lx2 = lx1 - 44 - e2.width - 40;
  cairo_set_line_width(cr, 3);
  rgb(cr, 77, 163, 255);
  cairo_move_to(cr, lx2, 18);
  cairo_line_to(cr, lx2 + 30, 18);
  cairo_stroke(cr);
  rgb(cr, 200, 204, 212);
  left(cr, lx2 + 38, 22, "current setting");
  cairo_set_line_width(cr, 2);
  cairo_set_dash(cr, DASH, 2, 0);
  rgb(cr, 141, 145, 154);
  cairo_move_to(cr, lx1 - 38, 18);
  cairo_line_to(cr, lx1 - 8, 18);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  rgb(cr, 200, 204, 212);
  left(cr, lx1, 22, "all knobs at 5, same switches");
  if (!ir.empty()) {
    const char* irText = irOn ? "cabinet IR" : "cabinet IR (off)";
    cairo_text_extents_t e3;
    cairo_text_extents(cr, irText, &e3);
    const double lx3 = lx2 - 40 - e3.width;
    cairo_set_line_width(cr, 2);
    rgb(cr, IR_CURVE_RGB[0], IR_CURVE_RGB[1], IR_CURVE_RGB[2]);
    cairo_move_to(cr, lx3 - 38, 18);
    cairo_line_to(cr, lx3 - 8, 18);
    cairo_stroke(cr);
    rgb(cr, 200, 204, 212);
    left(cr, lx3, 22, irText);
  }
}

}  // namespace zgui
