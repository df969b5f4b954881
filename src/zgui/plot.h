// Frequency-response plot: the grid, labels, both curves and the legend.
//
// The curves arrive as data (dB re 1 kHz at PLOT_POINTS log-spaced frequencies
// from 20 Hz to 20 kHz); computing them is the caller's business.
#pragma once

#include <cairo/cairo.h>

#include <vector>

namespace zgui {

inline constexpr int PLOT_POINTS = 120;

// Frequency of plot point i: 20 * 1000^(i / 119) Hz.
double plotFrequency(int i);

struct PlotRange {
  double lo, hi, step;
};

// Vertical range: -25..+15 dB in 5 dB steps unless the curves (with 3 dB of
// headroom) need more; wider than 60 dB switches to 10 dB steps.
PlotRange plotRange(const std::vector<double>& now, const std::vector<double>& ref);

// Draws the plot into a 1200 x 300 frame at the current origin. `tap` is the
// signal-tap parameter value, `speaker` whether the speaker curve is included.
void drawPlot(cairo_t* cr, const std::vector<double>& now, const std::vector<double>& ref,
              double tap, bool speaker);

}  // namespace zgui
