// Pixel checks on frames drawn by Gui::drawTo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "harness.h"
#include "zgui/draw.h"

namespace {

using zt::Editor;
using zt::Frame;
using zt::luma;
using zt::near;
using zt::Rgb;

constexpr Rgb RED{255, 59, 42}, AMBER{232, 178, 60}, GREEN{62, 194, 90}, TROUGH{15, 17, 20};
constexpr Rgb DOT_ON{255, 217, 138}, DOT_OFF{80, 83, 90};

// Brightness along a ray from the knob centre at `deg` (clockwise from up).
int rayLuma(const Frame& f, const zgui::KnobPos& k, double deg) {
  const double a = deg * M_PI / 180.0;
  const double r = 0.7 * k.r;
  return luma(f.face(k.x + r * std::sin(a), k.y - r * std::cos(a)));
}

TEST(Draw, KnobPointerAnglesFollowTheValue) {
  struct Case {
    double value, deg;
  };
  for (Case c : {Case{0, -150}, Case{5, 0}, Case{10, 150}, Case{2.5, -75}}) {
    for (int width : {1390, 2000}) {
      for (double channel : {0.0, 1.0}) {
        Editor e(width);
        for (int p = 0; p < 8; ++p) e.host.param[p] = c.value;
        e.host.param[8] = channel;
        Frame f(*e.gui);
        for (int i = 0; i < 8; ++i) {
          const auto& k = zgui::ZRVKNOB[i];
          // The other channel's knobs show their pointer in grey.
          const bool resting = zgui::KCHANNEL[i] != 0 && (zgui::KCHANNEL[i] == 2) != (channel > 0.5);
          const int on = resting ? 90 : 200, off = resting ? 60 : 120;
          SCOPED_TRACE(testing::Message() << "knob " << i << " at " << c.value << " channel "
                                          << channel);
          EXPECT_GT(rayLuma(f, k, c.deg), on);
          // The pointer is a line, not a disc: 40 degrees off it is the dark cap.
          EXPECT_LT(rayLuma(f, k, c.deg + 40), off);
          EXPECT_LT(rayLuma(f, k, c.deg - 40), off);
        }
      }
    }
  }
}

// Mean brightness of a knob's skirt, scale and caption.
double knobAreaLuma(const Frame& f, const zgui::KnobPos& k) {
  double sum = 0;
  int n = 0;
  for (double y = k.y - 58; y <= k.y + 82; y += 2)
    for (double x = k.x - 54; x <= k.x + 54; x += 2, ++n) sum += luma(f.face(x, y));
  return sum / n;
}

// Mean brightness of a switch's label, bat and caption.
double switchAreaLuma(const Frame& f, int s) {
  double sum = 0;
  int n = 0;
  const double x0 = zgui::ZRVSW[s][0], y0 = zgui::ZRVSW[s][1];
  for (double y = y0 - 60; y <= y0 + 72; y += 2)
    for (double x = x0 - 32; x <= x0 + 32; x += 2, ++n) sum += luma(f.face(x, y));
  return sum / n;
}

TEST(Draw, TheChannelNotPlayingRecedesAndTheLampNamesTheOnePlaying) {
  for (double channel : {0.0, 1.0}) {
    SCOPED_TRACE(testing::Message() << "channel " << channel);
    Editor e(1390);
    e.host.param[8] = channel;
    Frame f(*e.gui);
    Editor other(1390);
    other.host.param[8] = 1 - channel;
    Frame g(*other.gui);
    for (int i = 0; i < 8; ++i) {
      const auto& k = zgui::ZRVKNOB[i];
      const double here = knobAreaLuma(f, k), there = knobAreaLuma(g, k);
      if (zgui::KCHANNEL[i] == 0)
        EXPECT_DOUBLE_EQ(here, there) << "knob " << i << " belongs to both channels";
      else if ((zgui::KCHANNEL[i] == 2) == (channel > 0.5))
        EXPECT_GT(here, 1.8 * there) << "knob " << i << " plays";
      else
        EXPECT_LT(1.8 * here, there) << "knob " << i << " rests";
    }
    // BRIGHT and CRUNCH act on the normal channel only: they rest with its knobs.
    for (int s = 0; s < 2; ++s) {
      const double here = switchAreaLuma(f, s), there = switchAreaLuma(g, s);
      if (channel > 0.5)
        EXPECT_LT(1.8 * here, there) << "switch " << s << " rests";
      else
        EXPECT_GT(here, 1.8 * there) << "switch " << s << " plays";
    }
    const Rgb lamp = f.face(zgui::CH_LAMP_X, zgui::CH_LAMP_Y + 3);
    if (channel > 0.5)
      EXPECT_TRUE(lamp.r > 180 && lamp.g < 110) << "overdrive: red " << lamp;
    else
      EXPECT_TRUE(lamp.g > 180 && lamp.r < 130) << "normal: green " << lamp;
  }
}

TEST(Draw, SwitchLeverPointsUpOnlyAboveHalf) {
  constexpr Rgb LEVER{216, 218, 223}, RESTING{120, 121, 124};
  struct Case {
    double value;
    bool up;
  };
  for (Case c : {Case{0, false}, Case{0.5, false}, Case{1, true}}) {
    Editor e(1390);
    for (int s = 0; s < 3; ++s) e.host.param[zgui::SWPARAM[s]] = c.value;
    Frame f(*e.gui);
    for (int s = 0; s < 3; ++s) {
      const double x = zgui::ZRVSW[s][0], y = zgui::ZRVSW[s][1];
      const Rgb above = f.face(x, y - 30), below = f.face(x, y + 30);
      // Up, the channel switch picks the overdrive channel: BRIGHT and CRUNCH rest in grey.
      const Rgb lever = c.up && s < 2 ? RESTING : LEVER;
      EXPECT_EQ(near(above, lever), c.up) << "switch " << s << " value " << c.value << above;
      EXPECT_EQ(near(below, lever), !c.up) << "switch " << s << " value " << c.value << below;
    }
  }
}

TEST(Draw, SelectorShowsTheChosenPosition) {
  // (selector centre x, parameter id, value, lit dot index, positions)
  struct Case {
    double x;
    int id;
    double value;
    int lit, n;
  };
  for (Case c : {Case{70, 12, 0, 0, 3}, Case{70, 12, 1, 1, 3}, Case{70, 12, 2, 2, 3},
                 Case{70, 12, 7, 2, 3}, Case{430, 17, 1, 1, 3}, Case{310, 16, 0, 1, 2},
                 Case{310, 16, 1, 0, 2}, Case{550, 18, 1, 1, 2}}) {
    Editor e(1200);
    e.host.param[c.id] = c.value;
    Frame f(*e.gui);
    for (int j = 0; j < c.n; ++j) {
      const double y = c.n == 3 ? 61 + 27 * j : (j == 0 ? 61 : 115);
      const Rgb dot = f.low(c.x + 13, y);
      EXPECT_TRUE(near(dot, j == c.lit ? DOT_ON : DOT_OFF, 30))
          << "param " << c.id << "=" << c.value << " dot " << j << " " << dot;
    }
    // The lever tip sits at the chosen end; the middle of three is a ball.
    const bool top = c.lit == 0, bottom = c.lit == c.n - 1;
    EXPECT_EQ(luma(f.low(c.x, 57)) > 150, top) << c.id << "=" << c.value;
    EXPECT_EQ(luma(f.low(c.x, 119)) > 150, bottom) << c.id << "=" << c.value;
  }
}

TEST(Draw, DriveMeterBarsAndColours) {
  // Row geometry: trough from x 770, 110 wide, rows 16 apart from y 30.
  struct Case {
    int row;
    double level;
    double fillTo;  // trough fraction that must be covered
    Rgb colour;
  };
  for (Case c : {Case{1, 1.2, 0.80, RED}, Case{6, 120.0, 0.48, RED}, Case{0, 0.5, 0.33, GREEN},
                 Case{2, 0.8, 0.53, AMBER}, Case{6, 80.0, 0.32, AMBER}}) {
    Editor e(1200);
    e.gui->metersValid = true;
    e.gui->drive[c.row] = c.level;
    Frame f(*e.gui);
    const double y = 30 + 16 * c.row + 5;
    EXPECT_TRUE(near(f.low(771 + 108 * c.fillTo - 3, y), c.colour, 12))
        << "row " << c.row << " level " << c.level << f.low(771 + 108 * c.fillTo - 3, y);
    EXPECT_TRUE(near(f.low(771 + 108 * c.fillTo + 3, y), TROUGH, 12))
        << "row " << c.row << " level " << c.level;
  }
}

TEST(Draw, DriveMeterBlanksWhatIsNotComputed) {
  Editor e(1200);
  e.gui->metersValid = true;
  for (double& d : e.gui->drive) d = 1.2;
  e.gui->drive[6] = 150;
  e.host.param[17] = 1;  // tap after the preamp: no power section
  {
    Frame f(*e.gui);
    for (int r = 0; r < 7; ++r)
      EXPECT_EQ(near(f.low(790, 30 + 16 * r + 5), RED, 12), r <= 3) << "row " << r;
  }
  e.gui->metersValid = false;
  e.host.param[17] = 0;
  Frame f(*e.gui);
  for (int r = 0; r < 7; ++r)
    EXPECT_TRUE(near(f.low(790, 30 + 16 * r + 5), TROUGH, 12)) << "row " << r;
}

TEST(Draw, HighlightRingMarksHoveredAndDraggedControls) {
  constexpr Rgb HI{255, 211, 77};
  Editor e(1390);
  const auto& k = zgui::ZRVKNOB[3];
  {
    Frame f(*e.gui);
    EXPECT_FALSE(near(f.face(k.x, k.y - 1.08 * k.r), HI, 40));
  }
  e.gui->hover = 3;
  {
    Frame f(*e.gui);
    EXPECT_TRUE(near(f.face(k.x, k.y - 1.08 * k.r), HI, 40));
  }
  e.gui->hover = -1;
  e.gui->dragKnob = zgui::CODE_OUTPUT;
  Frame f(*e.gui);
  EXPECT_TRUE(near(f.low(zgui::KN_X[1], zgui::KN_Y - 28), HI, 40));
}

TEST(Draw, HoverTexts) {
  Editor e(1200);
  e.host.param[5] = 10;
  e.host.param[0] = 4;
  struct Case {
    double channel;
    int code;
    const char* text;
  };
  // A shaded control says why it is shaded, the same words for knobs and switches.
  for (Case c : {Case{0, 0, "PREAMP NORMAL  4.0  (pot 40 %, linear)"},
                 Case{1, 0, "PREAMP NORMAL  4.0  \u00b7  not heard on the overdrive channel"},
                 Case{0, 5, "MASTER NORMAL  10.0  (pot 100 %, log)"},
                 Case{1, 5, "MASTER NORMAL  10.0  \u00b7  not heard on the overdrive channel"},
                 Case{0, 6, "MASTER OVERDRIVE  3.0  \u00b7  not heard on the normal channel"},
                 Case{1, 2, "BASS  5.0  (pot 15 %, log)"},
                 Case{1, zgui::CODE_INPUT, "100 mV \u00b7 -20.8 dBu"},
                 Case{1, zgui::CODE_OUTPUT, "+0.0 dB"},
                 Case{0, 20, "NORMAL (bright off)"},
                 Case{1, 20, "NORMAL (bright off)  \u00b7  not heard on the overdrive channel"},
                 Case{1, 21, "CLEAN (normal channel)  \u00b7  not heard on the overdrive channel"},
                 Case{1, 22, "OVERDRIVE channel"}, Case{0, 22, "NORMAL channel"},
                 Case{1, zgui::CODE_JACK, ""}, Case{1, -1, ""}}) {
    e.host.param[8] = c.channel;
    e.gui->hover = c.code;
    EXPECT_EQ(e.gui->hoverText(), c.text) << c.code << " channel " << c.channel;
  }
}

}  // namespace

namespace {

TEST(Draw, InputReferenceLineInBothModes) {
  Editor e(1200);
  struct Case {
    double mode, peak;
    const char* text;
  };
  for (Case c : {Case{1, -6, "at 0 dBFS (old) \u00b7 click: auto"},
                 Case{0, -999, "at your peak (not heard yet)"},
                 Case{0, -6.04, "at your peak (-6.0 dBFS) \u00b7 reset"}}) {
    e.host.param[14] = c.mode;
    e.gui->inputPeakDb = c.peak;
    EXPECT_EQ(e.gui->referenceText(), c.text);
  }
}

}  // namespace

namespace {

// Brightest pixel in a box of lower-area units.
int maxLuma(const Frame& f, double x0, double y0, double x1, double y1) {
  int m = 0;
  for (double y = y0; y <= y1; y += 0.5)
    for (double x = x0; x <= x1; x += 0.5) m = std::max(m, luma(f.low(x, y)));
  return m;
}

TEST(Draw, OversamplingSelectorDimsWhileRendering) {
  for (bool rendering : {false, true}) {
    Editor e(1200);
    e.gui->rendering = rendering;
    Frame f(*e.gui);
    // Title, labels and note of OVERSAMPLING; RENDER's title stays lit.
    const int title = maxLuma(f, 20, 28, 120, 41);
    const int labels = maxLuma(f, 94, 55, 120, 122);
    const int render = maxLuma(f, 150, 28, 230, 41);
    if (rendering) {
      EXPECT_LT(title, 115);
      EXPECT_LT(labels, 100);
    } else {
      EXPECT_GT(title, 200);
      EXPECT_GT(labels, 200);  // the selected label is lit
    }
    EXPECT_GT(render, 200);
  }
}

}  // namespace

namespace {

TEST(Draw, MeterRowScalesColoursAndTexts) {
  struct Case {
    int row;
    double q;
    double fill;
    bool over, warn;
    const char* text;
  };
  for (Case c : {Case{1, 1.2, 0.8, true, true, "120 %"}, Case{0, 1.0, 2.0 / 3, true, true, "100 %"},
                 Case{3, 0.7, 0.7 / 1.5, false, false, "70 %"},
                 Case{3, 0.71, 0.71 / 1.5, false, true, "71 %"}, Case{5, 3.0, 1.0, true, true, "300 %"},
                 Case{6, 120, 0.48, true, true, "120 W"}, Case{6, 100, 0.4, false, true, "100 W"},
                 Case{6, 70, 0.28, false, false, "70 W"}, Case{6, 5, 0.02, false, false, "5.0 W"},
                 Case{6, 0.04, 0.00016, false, false, "-"}, Case{6, 400, 1.0, true, true, "400 W"}}) {
    const zgui::MeterRow m = zgui::meterRow(c.row, c.q);
    EXPECT_NEAR(m.fill, c.fill, 1e-12) << c.row << " " << c.q;
    EXPECT_EQ(m.over, c.over) << c.row << " " << c.q;
    EXPECT_EQ(m.warn, c.warn) << c.row << " " << c.q;
    EXPECT_EQ(m.text, c.text) << c.row << " " << c.q;
  }
  EXPECT_DOUBLE_EQ(zgui::meterRow(0, 0).mark, 2.0 / 3);
  EXPECT_DOUBLE_EQ(zgui::meterRow(6, 0).mark, 0.4);
}

}  // namespace

namespace {

// WCAG contrast ratio of two sRGB colours.
double contrast(Rgb a, Rgb b) {
  auto lin = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  auto lum = [&](Rgb c) { return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b); };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The secondary text of the lower area as drawn: the brightest pixel of each
// text against the background beside it reads at 7:1 or better. Drawn at
// twice the design size so that glyph stems cover whole pixels.
TEST(Draw, SecondaryTextReadsOnADimStage) {
  Editor e(2400);
  e.gui->inputPeakDb = -8;
  Frame f(*e.gui);
  struct Case {
    const char* what;
    double x0, y0, x1, y1;  // lower-area units
    double bx, by;          // a point of bare background
  };
  for (Case c : {Case{"version", 16, 10, 130, 21, 150, 8}, Case{"status", 1080, 10, 1184, 21, 1060, 8},
                 Case{"drive caption", 665, 51, 760, 56, 760, 42},
                 Case{"selector note", 30, 134, 110, 145, 140, 146},
                 Case{"unselected label", 94, 56, 120, 67, 140, 60},
                 Case{"input reference line", 930, 139, 1090, 149, 925, 142},
                 Case{"IR placeholder", 530, 150 + 32, 1000, 150 + 49, 1050, 150 + 41},
                 Case{"band knob value", 150, 150 + 76, 190, 150 + 87, 200, 150 + 80},
                 Case{"plot level label", 20, 240 + 40, 50, 240 + 250, 30, 240 + 30},
                 Case{"plot frequency label", 50, 240 + 267, 1190, 240 + 279, 40, 240 + 285}}) {
    Rgb best{0, 0, 0};
    for (double y = c.y0; y <= c.y1; y += 0.5)
      for (double x = c.x0; x <= c.x1; x += 0.5) {
        const Rgb p = f.low(x, y);
        if (luma(p) > luma(best)) best = p;
      }
    const Rgb bg = f.low(c.bx, c.by);
    EXPECT_GE(contrast(best, bg), 7.0) << c.what << ": " << best << " on " << bg;
  }
  auto rgb = [](zgui::Colour c) { return Rgb{c.r, c.g, c.b}; };
  EXPECT_GE(contrast(rgb(zgui::TEXT_SECONDARY), rgb(zgui::PLOT_BG)), 7.0);
  // The missing-file warning on the band, the browser's hint in its box.
  EXPECT_GE(contrast(rgb(zgui::WARNING), rgb(zgui::STRIP_BG)), 7.0);
  EXPECT_GE(contrast(rgb(zgui::TEXT_SECONDARY), rgb(zgui::BROWSER_BG)), 7.0);
}

}  // namespace
