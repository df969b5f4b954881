// Panel layout tables and the small cairo helpers the editor draws with.
#pragma once

#include <cairo/cairo.h>

#include <string>

namespace zgui {

struct KnobPos {
  double x, y, r;
};

// Faceplate knobs (faceplate units), their parameters, captions and tapers.
inline constexpr KnobPos ZRVKNOB[8] = {{452, 146, 34},  {574, 146, 34},  {696, 146, 34},
                                       {818, 146, 34},  {940, 146, 34},  {1062, 146, 34},
                                       {1184, 146, 34}, {1306, 146, 34}};
inline constexpr int KPARAM[8] = {0, 1, 2, 3, 4, 5, 6, 7};
inline constexpr const char* KNAME[8] = {"PREAMP NORMAL", "PREAMP OVERDRIVE", "BASS",
                                         "MIDDLE",        "TREBLE",           "MASTER NORMAL",
                                         "MASTER OVERDRIVE", "PRESENCE"};
inline constexpr bool KLOG[8] = {false, false, true, false, false, true, true, false};
// Channel a knob belongs to: 0 both, 1 normal, 2 overdrive. The knobs of the
// channel that is not playing are drawn dimmed.
inline constexpr int KCHANNEL[8] = {1, 2, 0, 0, 0, 1, 2, 0};

// Faceplate toggle switches: bright, clean/crunch, channel.
inline constexpr double ZRVSW[3][2] = {{170, 146}, {250, 146}, {340, 146}};
inline constexpr int SWPARAM[3] = {10, 9, 8};
// Channel a switch acts on, as KCHANNEL: BRIGHT and CRUNCH on the normal one.
inline constexpr int SWCHANNEL[3] = {1, 1, 0};

// A control of the channel that is not playing (KCHANNEL, SWCHANNEL) rests:
// drawn under a shade, and its hover text says why.
inline bool resting(int channel, bool overdrive) { return channel != 0 && (channel == 2) != overdrive; }

// INPUT and OUTPUT knobs of the settings strip (lower-area units).
inline constexpr double KN_X[2] = {1010, 1120};
inline constexpr double KN_Y = 72;

// Channel lamp beside the channel switch (faceplate units).
inline constexpr double CH_LAMP_X = 377;
inline constexpr double CH_LAMP_Y = 146;

// Input jack centre (faceplate units).
inline constexpr double JACK_X = 78;
inline constexpr double JACK_Y = 150;

// Settings-strip selectors: centre x, parameter id.
inline constexpr double SEL_X[5] = {70, 190, 310, 430, 550};
inline constexpr int SEL_ID[5] = {12, 15, 16, 17, 18};

// Control codes for dragKnob / hover / lastClickKnob.
inline constexpr int CODE_INPUT = 9;
inline constexpr int CODE_OUTPUT = 10;
inline constexpr int CODE_SWITCH = 20;  // + switch index
inline constexpr int CODE_JACK = 30;

// One row of the drive meter: bar fraction of the trough, position of the
// 100 % mark, colour state and the printed value. Rows 0..5 are fractions of
// full drive, row 6 the output power in watts.
struct MeterRow {
  double fill;
  double mark;
  bool over;
  bool warn;
  std::string text;
};
MeterRow meterRow(int row, double q);

// Colours the lower area's text is read against, and the two greys of its
// secondary text: captions, notes, unselected labels, axis labels, the
// status line. Both read at better than 7:1 on either background, for a
// tired eye on a dim stage.
struct Colour {
  int r, g, b;
};
inline constexpr Colour STRIP_BG{25, 27, 31};
inline constexpr Colour PLOT_BG{20, 22, 26};
inline constexpr Colour TEXT_SECONDARY{182, 186, 194};
inline constexpr Colour TEXT_QUIET{170, 174, 182};  // version and status line
// Why an impulse response is missing or was refused; the browser's box.
inline constexpr Colour WARNING{255, 170, 92};
inline constexpr Colour BROWSER_BG{30, 33, 39};

namespace paint {
void rgb(cairo_t* cr, int r, int g, int b, double a = 1.0);
inline void rgb(cairo_t* cr, Colour c) { rgb(cr, c.r, c.g, c.b); }
void font(cairo_t* cr, double size, bool bold = false);
void left(cairo_t* cr, double x, double y, const char* text);
void centre(cairo_t* cr, double x, double y, const char* text);
void right(cairo_t* cr, double x, double y, const char* text);
// A new path: the box (x, y, w, h) with corners of radius r.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A box floating over the editor (the browser, the preset list, the tuner):
// its shadow, its face and edge, and its title at the top left in the
// titles' colour; leaves the 12-unit font set for what follows.
void floatingBox(cairo_t* cr, double x0, double y0, double x1, double y1, const char* title);
// A push button that stays in: lit amber while on, the highlight's edge
// while under the pointer.
void pushButton(cairo_t* cr, double x, double y, double w, double h, const char* text, bool on, bool hot);
}  // namespace paint

}  // namespace zgui
