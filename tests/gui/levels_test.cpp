// The INPUT and OUTPUT level meters: ballistics, clip hold, the input
// reference, their pixels, and when they make the window repaint.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harness.h"
#include "zgui/draw.h"
#include "zgui/levels.h"

namespace {

using zt::Editor;
using zt::Frame;
using zt::near;
using zt::Rgb;
using zt::XSession;

TEST(Levels, PeaksRiseAtOnceFallSteadilyAndTheLampHoldsASecond) {
  zgui::Level l;
  zgui::feedLevel(l, 0.5, 10.0);
  EXPECT_NEAR(l.db, -6.0206, 1e-4);
  EXPECT_FALSE(zgui::clipLit(l, 10.0));
  // Half a second of silence: down by 10 dB; a louder reading wins at once.
  for (int t = 1; t <= 15; ++t) zgui::feedLevel(l, 0.0, 10.0 + t / 30.0);
  EXPECT_NEAR(l.db, 20 * std::log10(0.5) - 10, 1e-9);
  zgui::feedLevel(l, 0.25, 10.6);
  EXPECT_NEAR(l.db, -12.0412, 1e-4);
  // Falls below the scale to nothing instead of creeping on forever.
  zgui::feedLevel(l, 0.0, 14.0);
  EXPECT_LT(l.db, -900);

  struct Case {
    double peak;
    bool clips;
  };
  for (Case c : {Case{0.998, false}, Case{0.999, true}, Case{1.0, true}, Case{7.0, true},
                 Case{std::numeric_limits<double>::quiet_NaN(), false},
                 Case{std::numeric_limits<double>::infinity(), false}}) {
    zgui::Level m;
    zgui::feedLevel(m, c.peak, 20.0);
    EXPECT_EQ(zgui::clipLit(m, 20.0), c.clips) << c.peak;
    EXPECT_EQ(zgui::clipLit(m, 20.99), c.clips) << c.peak;
    EXPECT_FALSE(zgui::clipLit(m, 21.01)) << c.peak;
    EXPECT_TRUE(std::isfinite(m.db)) << c.peak;
  }
  // A second clip renews the hold.
  zgui::Level m;
  zgui::feedLevel(m, 1.0, 30.0);
  zgui::feedLevel(m, 1.0, 30.8);
  EXPECT_TRUE(zgui::clipLit(m, 31.5));
}

TEST(Levels, InputReferenceIsFullScaleOrTheLearnedPeakWithinTheBoost) {
  struct Case {
    bool fixedRef;
    double peakDb, ref;
  };
  for (Case c : {Case{true, -12, 0}, Case{true, -999, 0}, Case{false, -12, -12},
                 Case{false, -50, -40}, Case{false, -999, -40}, Case{false, 3, 3}})
    EXPECT_DOUBLE_EQ(zgui::inputReferenceDb(c.fixedRef, c.peakDb), c.ref)
        << c.fixedRef << " " << c.peakDb;
}

constexpr Rgb GREEN{62, 194, 90}, AMBER{232, 178, 60}, RED{255, 59, 42}, TROUGH{15, 17, 20};
constexpr Rgb MARK{255, 217, 138}, LAMP_ON{255, 70, 50};

double barX(int k) { return zgui::KN_X[k] + zgui::LEVEL_DX + zgui::LEVEL_W / 2; }

TEST(Levels, BarsFillToTheLevelInTheirZones) {
  struct Case {
    double db;
    Rgb top;  // colour just below the bar's top
  };
  for (Case c : {Case{-30, GREEN}, Case{-3, AMBER}, Case{2, RED}}) {
    Editor e(2400);
    double clock = 5;
    e.gui->clock = [&] { return clock; };
    e.gui->inLevel.db = c.db;
    e.gui->outLevel.db = c.db;
    Frame f(*e.gui);
    for (int k = 0; k < 2; ++k) {
      const double y = zgui::levelY(c.db);
      EXPECT_TRUE(near(f.low(barX(k), y + 1), c.top, 12)) << c.db << " " << f.low(barX(k), y + 1);
      EXPECT_TRUE(near(f.low(barX(k), y - 2), TROUGH, 12)) << c.db << " " << f.low(barX(k), y - 2);
      EXPECT_TRUE(near(f.low(barX(k), zgui::LEVEL_Y1 - 2), GREEN, 12)) << c.db;
      EXPECT_FALSE(near(f.low(barX(k), zgui::LAMP_Y), LAMP_ON, 40)) << "no clip";
    }
  }
}

TEST(Levels, ClipLampsAndTheReferenceMark) {
  Editor e(2400);
  double clock = 5;
  e.gui->clock = [&] { return clock; };
  e.gui->holdLevels(0.1, 1.0);  // the output reached full scale
  e.host.param[14] = 0;         // automatic reference at the learned peak
  e.gui->inputPeakDb = -12;
  {
    Frame f(*e.gui);
    EXPECT_FALSE(near(f.low(barX(0), zgui::LAMP_Y), LAMP_ON, 40));
    EXPECT_TRUE(near(f.low(barX(1), zgui::LAMP_Y + 1.5), LAMP_ON, 40))
        << f.low(barX(1), zgui::LAMP_Y + 1.5);
    // The mark crosses the input bar at the reference, and only the input's.
    EXPECT_TRUE(near(f.low(barX(0), zgui::levelY(-12)), MARK, 30));
    EXPECT_FALSE(near(f.low(barX(0), zgui::levelY(0)), MARK, 30));
    EXPECT_FALSE(near(f.low(barX(1), zgui::levelY(-12)), MARK, 30));
  }
  e.host.param[14] = 1;  // fixed: full scale is the instrument level
  clock += 1.01;
  Frame f(*e.gui);
  EXPECT_TRUE(near(f.low(barX(0), zgui::levelY(0)), MARK, 30));
  EXPECT_FALSE(near(f.low(barX(0), zgui::levelY(-12)), MARK, 30));
  EXPECT_FALSE(near(f.low(barX(1), zgui::LAMP_Y + 1.5), LAMP_ON, 40)) << "the hold is over";
}

TEST_F(XSession, LevelMetersRepaintByTheDecibelAndTheLampByTheClock) {
  openEditor(1200);
  double clock = 50;
  gui->clock = [&] { return clock; };
  tick();
  struct Step {
    const char* what;
    double inPeak, outPeak, dt;
    bool redraw;
  };
  const Step steps[] = {
      {"input comes in", 0.1, 0.0, 0.0, true},
      {"within a decibel", 0.105, 0.0, 0.0, false},
      {"falling by whole decibels", 0.0, 0.0, 0.1, true},
      {"output clips", 0.0, 1.0, 0.0, true},
      {"the lamp holds", 0.0, 0.0, 0.5, true},  // the output bar falls
      {"nothing moves", 0.0, 0.0, 0.0, false},
  };
  for (const Step& s : steps) {
    const auto n = gui->frames;
    clock += s.dt;
    gui->holdLevels(s.inPeak, s.outPeak);
    tick();
    EXPECT_EQ(gui->frames, n + (s.redraw ? 1 : 0)) << s.what;
  }
  // Silence past the scale and the end of the hold: one last repaint drops
  // the bar and the lamp, then the editor rests.
  clock += 5;
  gui->holdLevels(0, 0);
  const auto n = gui->frames;
  tick();
  EXPECT_EQ(gui->frames, n + 1);
  EXPECT_FALSE(zgui::clipLit(gui->outLevel, clock));
  tick();
  EXPECT_EQ(gui->frames, n + 1);
}

}  // namespace
