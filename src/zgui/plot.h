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
// headroom) need more; wider than 60 dB switches to 10 dB steps. The cabinet
// impulse response's curve widens it down to -60 dB at most: the deep
// notches of a miked cabinet run off the bottom rather than squash the amp.
PlotRange plotRange(const std::vector<double>& now, const std::vector<double>& ref,
                    const std::vector<double>& ir = {});

// Draws the plot into a 1200 x 300 frame at the current origin. `tap` is the
// signal-tap parameter value, `speaker` whether the speaker curve is included.
// `ir` is the loaded cabinet impulse response's curve (empty: none loaded),
// `irOn` whether it plays.
void drawPlot(cairo_t* cr, const std::vector<double>& now, const std::vector<double>& ref,
              double tap, bool speaker, const std::vector<double>& ir = {}, bool irOn = false);

// The cabinet impulse response's colour in the plot.
inline constexpr int IR_CURVE_RGB[3] = {240, 132, 72};

}  // namespace zgui
