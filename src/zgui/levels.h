// The INPUT and OUTPUT level meters beside the strip knobs: peak ballistics,
// the clip lamp's hold, the input reference and the drawing.
#pragma once

#include <cairo/cairo.h>

namespace zgui {

// A peak this close to 1.0 (0.01 dB) is at full scale: the lamp lights.
inline constexpr double CLIP_LEVEL = 0.999;
inline constexpr double CLIP_HOLD_S = 1.0;
// The shown peak falls this fast once the signal drops, so a single hit
// stays readable for a moment.
inline constexpr double LEVEL_FALL_DB_PER_S = 20.0;
// The scale of the bars, dBFS.
inline constexpr double LEVEL_FLOOR_DB = -60.0;
inline constexpr double LEVEL_TOP_DB = 6.0;
// The automatic input reference raises quiet input by at most 40 dB: below
// this learned peak the amplifier's reference stays here.
inline constexpr double AUTO_REF_FLOOR_DB = -40.0;

// Meter geometry in lower-area units: bar left edge beside strip knob k,
// bar top and bottom, the clip lamp above it.
inline constexpr double LEVEL_DX = 36;
inline constexpr double LEVEL_W = 8;
inline constexpr double LEVEL_Y0 = 40;
inline constexpr double LEVEL_Y1 = 104;
inline constexpr double LAMP_Y = 32;
inline constexpr double LAMP_R = 4;

struct Level {
  double db = -999.0;        // shown peak in dBFS, -999 for nothing
  double clipUntil = -1e30;  // clock time until which the lamp stays lit
  double last = -1e30;       // clock time of the previous reading
};

// One reading: `peak` is the largest sample magnitude since the previous
// reading, `now` the clock in seconds.
void feedLevel(Level& l, double peak, double now);
bool clipLit(const Level& l, double now);

// The input level (dBFS) that reaches the amplifier as the instrument level
// set with INPUT: full scale with the fixed reference, otherwise the loudest
// peak heard so far (-999 when none), but no lower than the boost allows.
double inputReferenceDb(bool fixedRef, double inputPeakDb);

// y of a level on the bar, clamped to the scale.
double levelY(double db);

// Bar, scale ticks and clip lamp of one meter at bar left edge x; refDb is
// drawn as a mark across the bar unless it is below -900.
void drawLevel(cairo_t* cr, double x, double db, bool clip, double refDb);

}  // namespace zgui
