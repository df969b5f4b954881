// Renders the editor to a PNG without a host or a window, for reviewing the
// look:  zrv-shot [--width W] [--flat] [--hover CODE] [--crop X Y W H] [id=value ...] out.png
//
// Parameters sit at their defaults (a few can be overridden with id=value
// arguments), the meters show a plausible moderate drive and the plot shows a
// made-up pair of curves (or flat ones with --flat).
#include <cairo/cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zgui/gui.h"
#include "zgui/plot.h"

namespace {

constexpr double DEFAULTS[19] = {5, 5, 5, 5, 5, 3, 3, 5, 1, 0, 0, 100, 1, 0, 0, 1, 0, 0, 0};
constexpr double MIN[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, -36, 0, 0, 0, 0, 0};
constexpr double MAX[19] = {10, 10, 10, 10, 10, 10, 10, 10, 1, 1, 1, 5000, 2, 24, 1, 2, 1, 2, 1};

// A smooth stand-in for an amplifier response: bass and treble shelves around
// a mid dip, normalised to 0 dB at 1 kHz.
std::vector<double> dummyCurve(double bass, double mid, double treble) {
  std::vector<double> c(zgui::PLOT_POINTS);
  auto at = [&](double f) {
    const double lf = std::log10(f);
    return bass * 6.0 / (1.0 + std::exp((lf - 2.2) * 5.0)) -
           mid * 7.0 * std::exp(-std::pow((lf - 2.75) / 0.35, 2)) +
           treble * 5.0 / (1.0 + std::exp(-(lf - 3.5) * 5.0)) - 14.0 / (1.0 + std::exp(-(lf - 4.0) * 6.0));
  };
  const double ref = at(1000.0);
  for (int i = 0; i < zgui::PLOT_POINTS; ++i) c[i] = at(zgui::plotFrequency(i)) - ref;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1200;
  bool flat = false;
  int crop[4] = {0, 0, 0, 0};
  int hover = -1;
  const char* out = nullptr;
  double param[19];
  for (int i = 0; i < 19; ++i) param[i] = DEFAULTS[i];
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
      width = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--crop") == 0 && i + 4 < argc) {
      for (int& c : crop) c = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--hover") == 0 && i + 1 < argc) {
      hover = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--flat") == 0) {
      flat = true;
    } else if (std::strchr(argv[i], '=') != nullptr) {
      const int id = std::atoi(argv[i]);
      if (id >= 0 && id < 19) param[id] = std::atof(std::strchr(argv[i], '=') + 1);
    } else {
      out = argv[i];
    }
  }
  if (out == nullptr || width < 100) {
    std::fprintf(stderr, "usage: %s [--width W] [--flat] [--hover CODE] [--crop X Y W H] [id=value ...] out.png\n", argv[0]);
    return 2;
  }

  zgui::Gui gui;
  gui.width = width;
  gui.height = static_cast<int>(std::lround(zgui::heightFor(width)));
  gui.getParam = [&](int id) { return param[id]; };
  gui.setParam = [&](int id, double v) { param[id] = std::fmin(std::fmax(v, MIN[id]), MAX[id]); };
  gui.gesture = [](int, bool) {};
  gui.resetPeak = [] {};
  gui.statusText = [] { return std::string("CPU 23 % of one core \u00b7 48000 Hz"); };
  gui.requestCurves = [&](std::vector<double>& now, std::vector<double>& ref) {
    if (flat) {
      now.assign(zgui::PLOT_POINTS, 0.0);
      ref.assign(zgui::PLOT_POINTS, 0.0);
      return;
    }
    now = dummyCurve(param[2] / 5.0 + 0.3, param[3] / 5.0 - 0.4, param[4] / 5.0 + 0.2);
    ref = dummyCurve(1, 1, 1);
  };
  gui.hover = hover;
  gui.hot = hover >= 0;
  gui.inputPeakDb = -7.4;
  gui.metersValid = true;
  gui.activeOversampling = 1;
  const double drive[7] = {0.18, 0.55, 0.92, 0.74, 0.61, 1.18, 68.0};
  for (int i = 0; i < 7; ++i) gui.drive[i] = drive[i];
  if (!gui.loadFaceplate()) {
    std::fprintf(stderr, "cannot decode the faceplate\n");
    return 1;
  }

  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gui.width, gui.height);
  cairo_t* cr = cairo_create(img);
  gui.drawTo(cr);
  cairo_destroy(cr);
  if (crop[2] > 0 && crop[3] > 0) {
    // Only a part of the frame, at full resolution, for close inspection.
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, crop[2], crop[3]);
    cairo_t* pc = cairo_create(part);
    cairo_set_source_surface(pc, img, -crop[0], -crop[1]);
    cairo_paint(pc);
    cairo_destroy(pc);
    cairo_surface_destroy(img);
    img = part;
  }
  const cairo_status_t st = cairo_surface_write_to_png(img, out);
  cairo_surface_destroy(img);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", out, cairo_status_to_string(st));
    return 1;
  }
  // Drop the process-wide font caches so sanitizer builds report only leaks of ours.
  cairo_debug_reset_static_data();
  FcFini();
  return 0;
}
