// The settings strip's selector: a recessed toggle switch with a lever that
// points at the chosen label. Coordinates are lower-area units relative to the
// top of the strip; x is the widget's centre line.
#pragma once

#include <cairo/cairo.h>

namespace qfw {

// Two positions: labels[0] on top, labels[1] below.
void toggle(cairo_t* cr, double x, int sel, const char* title, const char* const labels[2],
            const char* note);

// Three positions; the middle one shows the lever straight out (ball only).
void toggle(cairo_t* cr, double x, int sel, const char* title, const char* const labels[3],
            const char* note, bool dimmed);

}  // namespace qfw
