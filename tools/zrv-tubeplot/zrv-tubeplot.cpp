// Draws each tube type's law over the data-sheet points it was fitted to,
// one panel per type (plate current against plate voltage, at the points'
// grid voltages and a few steps around them; power types at each point's
// screen voltage), into a PNG for docs/tubes.md; with --table it prints the
// table of those points and the law's currents there in Markdown.
//
//   zrv-tubeplot OUT.png
//   zrv-tubeplot --table
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zrv/devices.h"
#include "zrv/tubes.h"

namespace {

// Plate (and screen) current of one section or one tube, mA.
double plateMa(const zrv::TubePoint& p, double va, double vg, double* screen = nullptr) {
  dk::Dev d;
  d.scale = 1;
  double v[3] = {vg, p.power ? p.vs : va, va}, i[3], J[9];
  if (p.power) {
    d.kind = zrv::powerKind(p.type);
    d.nPorts = 3;
    zrv::devFn(d, v, i, J);
    if (screen) *screen = 1e3 * i[1];
    return 1e3 * i[2];
  }
  d.kind = zrv::triodeKind(p.type);
  d.nPorts = 2;
  v[1] = va;
  zrv::devFn(d, v, i, J);
  return 1e3 * i[1];
}

const char* nameOf(const zrv::TubePoint& p) {
  return p.power ? zrv::POWER_TUBE_NAMES[p.type] : zrv::PREAMP_TUBE_NAMES[p.type];
}

void table() {
  std::printf("| type | plate V | screen V | grid V | data sheet plate mA | law mA | difference | data sheet screen mA | law screen mA | source |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (int k = 0; k < zrv::TUBE_POINT_COUNT; ++k) {
    const zrv::TubePoint& p = zrv::TUBE_POINTS[k];
    double screen = 0;
    const double ma = plateMa(p, p.va, p.vg, &screen);
    char vs[16] = "", ds[16] = "", ls[16] = "";
    if (p.power) {
      std::snprintf(vs, sizeof vs, "%.0f", p.vs);
      std::snprintf(ls, sizeof ls, "%.2f", screen);
      if (p.screenMa > 0) std::snprintf(ds, sizeof ds, "%.1f", p.screenMa);
    }
    std::printf("| %s | %.0f | %s | %.1f | %.3g | %.3f | %+.1f %% | %s | %s | %s |\n", nameOf(p), p.va, vs, p.vg, p.ma, ma,
                100 * (ma / p.ma - 1), ds, ls, p.source);
  }
}

void text(cairo_t* c, double x, double y, const char* s, double size = 11) {
  cairo_set_font_size(c, size);
  cairo_move_to(c, x, y);
  cairo_show_text(c, s);
}

// One panel: the type's points and its law's curves.
void panel(cairo_t* c, double x0, double y0, double w, double h, bool power, int type) {
  std::vector<const zrv::TubePoint*> pts;
  for (int k = 0; k < zrv::TUBE_POINT_COUNT; ++k)
    if (zrv::TUBE_POINTS[k].power == power && zrv::TUBE_POINTS[k].type == type) pts.push_back(&zrv::TUBE_POINTS[k]);
  if (pts.empty()) return;
  const double vMax = power ? 500 : 400;
  double iMax = 0;
  for (const auto* p : pts) iMax = std::max(iMax, p->ma);
  iMax *= 2.2;
  const double L = x0 + 46, R = x0 + w - 12, T = y0 + 26, B = y0 + h - 34;
  auto X = [&](double v) { return L + (R - L) * v / vMax; };
  auto Y = [&](double i) { return B - (B - T) * i / iMax; };
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_rectangle(c, x0, y0, w, h);
  cairo_fill(c);
  cairo_set_source_rgb(c, 0.85, 0.85, 0.85);
  cairo_set_line_width(c, 1);
  for (int k = 1; k <= 4; ++k) {
    cairo_move_to(c, L, Y(iMax * k / 4));
    cairo_line_to(c, R, Y(iMax * k / 4));
    cairo_move_to(c, X(vMax * k / 5), T);
    cairo_line_to(c, X(vMax * k / 5), B);
  }
  cairo_stroke(c);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_rectangle(c, L, T, R - L, B - T);
  cairo_stroke(c);
  char s[96];
  std::snprintf(s, sizeof s, "%s", power ? zrv::POWER_TUBE_NAMES[type] : zrv::PREAMP_TUBE_NAMES[type]);
  text(c, L, y0 + 18, s, 13);
  for (int k = 0; k <= 5; ++k) {
    std::snprintf(s, sizeof s, "%.0f", vMax * k / 5);
    text(c, X(vMax * k / 5) - 10, B + 14, s, 9);
  }
  for (int k = 0; k <= 4; ++k) {
    std::snprintf(s, sizeof s, "%.3g", iMax * k / 4);
    text(c, x0 + 4, Y(iMax * k / 4) + 3, s, 9);
  }
  text(c, R - 120, B + 27, power ? "plate V (screen as marked)" : "plate V", 9);
  text(c, x0 + 4, T - 6, "mA", 9);

  static const double colours[][3] = {{0.8, 0.1, 0.1}, {0.1, 0.35, 0.8}, {0.1, 0.6, 0.2}, {0.6, 0.3, 0.7}};
  for (std::size_t n = 0; n < pts.size(); ++n) {
    const zrv::TubePoint& p = *pts[n];
    const double* col = colours[n % 4];
    // The point's grid voltage and steps around it (a sixth of the bias, at
    // least 0.5 V), as the data sheets draw their families of curves.
    const double step = std::max(0.5, std::abs(p.vg) / 6);
    for (int g = -2; g <= 2; ++g) {
      const double vg = p.vg + g * step;
      if (!power && vg > 0.01) continue;
      cairo_save(c);
      cairo_rectangle(c, L, T, R - L, B - T);
      cairo_clip(c);
      cairo_set_source_rgba(c, col[0], col[1], col[2], g == 0 ? 1.0 : 0.45);
      cairo_set_line_width(c, g == 0 ? 2 : 1);
      bool first = true;
      for (double va = 0; va <= vMax; va += vMax / 200) {
        const double i = std::min(plateMa(p, va, vg), iMax * 1.05);
        if (first) cairo_move_to(c, X(va), Y(i));
        else cairo_line_to(c, X(va), Y(i));
        first = false;
      }
      cairo_stroke(c);
      cairo_restore(c);
    }
    cairo_set_source_rgb(c, col[0], col[1], col[2]);
    cairo_arc(c, X(p.va), Y(p.ma), 4.5, 0, 2 * M_PI);
    cairo_fill(c);
    if (power) std::snprintf(s, sizeof s, "Vg %.1f V, screen %.0f V", p.vg, p.vs);
    else std::snprintf(s, sizeof s, "Vg %.1f V (steps %.2g V)", p.vg, step);
    text(c, L + 8, T + 14 + 13 * static_cast<double>(n), s, 10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--table") == 0) {
    table();
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrv-tubeplot OUT.png | --table\n");
    return 2;
  }
  const int cols = 3, pw = 380, ph = 270;
  const int rows = (int{zrv::PREAMP_TUBE_COUNT} + int{zrv::POWER_TUBE_COUNT} + cols - 1) / cols;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cols * pw, rows * ph);
  cairo_t* c = cairo_create(surf);
  cairo_set_source_rgb(c, 0.92, 0.92, 0.92);
  cairo_paint(c);
  int k = 0;
  for (int t = 0; t < zrv::PREAMP_TUBE_COUNT; ++t, ++k)
    panel(c, (k % cols) * pw + 4, (k / cols) * ph + 4, pw - 8, ph - 8, false, t);
  for (int t = 0; t < zrv::POWER_TUBE_COUNT; ++t, ++k)
    panel(c, (k % cols) * pw + 4, (k / cols) * ph + 4, pw - 8, ph - 8, true, t);
  cairo_destroy(c);
  const cairo_status_t st = cairo_surface_write_to_png(surf, argv[1]);
  cairo_surface_destroy(surf);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "zrv-tubeplot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
