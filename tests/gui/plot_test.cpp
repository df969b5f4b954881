// The plot: its vertical range, what it shows before and after curves exist,
// and when the editor asks for new curves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "harness.h"
#include "zgui/plot.h"

namespace {

using zt::Editor;
using zt::Frame;
using zt::near;
using zt::Rgb;

constexpr Rgb CURVE{77, 163, 255}, ZERO_LINE{90, 94, 102}, PLOT_BG{20, 22, 26};

double plotX(double f) { return 58 + 1124 * std::log(f / 20) / std::log(1000.0); }
// Plot coordinates start 240 units below the top of the settings strip.
Rgb plotPx(const Frame& fr, double x, double y) { return fr.low(x, 240 + y); }

bool anyCurvePixel(const Frame& fr) {
  for (double y = 37; y < 260; y += 1)
    for (double x = 60; x < 1180; x += 2)
      if (near(plotPx(fr, x, y), CURVE, 20)) return true;
  return false;
}

TEST(Plot, RangeGrowsWithTheCurves) {
  struct Case {
    double mn, mx;
    zgui::PlotRange r;
  };
  for (Case c : {Case{-22, 12, {-25, 15, 5}}, Case{-40, 0, {-45, 15, 5}},
                 Case{-60, 20, {-65, 25, 10}}, Case{-22.1, 12.1, {-30, 20, 5}}}) {
    std::vector<double> now(zgui::PLOT_POINTS, 0.0), ref(zgui::PLOT_POINTS, 0.0);
    now[10] = c.mn;
    ref[90] = c.mx;
    const zgui::PlotRange r = zgui::plotRange(now, ref);
    EXPECT_EQ(r.lo, c.r.lo) << c.mn << ".." << c.mx;
    EXPECT_EQ(r.hi, c.r.hi) << c.mn << ".." << c.mx;
    EXPECT_EQ(r.step, c.r.step) << c.mn << ".." << c.mx;
  }
  const zgui::PlotRange empty = zgui::plotRange({}, {});
  EXPECT_EQ(empty.lo, -25);
  EXPECT_EQ(empty.hi, 15);
}

TEST(Plot, FrequenciesSpanTwentyHertzToTwentyKilohertz) {
  EXPECT_DOUBLE_EQ(zgui::plotFrequency(0), 20);
  EXPECT_NEAR(zgui::plotFrequency(zgui::PLOT_POINTS - 1), 20000, 1e-9);
}

TEST(Plot, DefaultRangeAndNoCurvesBeforeTheCircuitsExist) {
  Editor e(1200);  // requestCurves hands out empty curves, as while the job runs
  Frame f(*e.gui);
  EXPECT_EQ(e.host.curveRequests, 1);
  // -25..+15 over y 260..36: the 0 dB line sits at y 120, +15 at the top.
  EXPECT_TRUE(near(plotPx(f, 90, 120), ZERO_LINE, 6)) << plotPx(f, 90, 120);
  EXPECT_TRUE(near(plotPx(f, 90, 100), PLOT_BG, 6));
  EXPECT_TRUE(near(plotPx(f, 90, 36), {42, 45, 51}, 6)) << plotPx(f, 90, 36);
  EXPECT_FALSE(anyCurvePixel(f));
}

TEST(Plot, CurvesAppearOnceDeliveredAndSetTheRange) {
  Editor e(1200);
  { Frame f(*e.gui); }  // first request: nothing yet
  e.host.nextNow.assign(zgui::PLOT_POINTS, 0.0);
  e.host.nextRef.assign(zgui::PLOT_POINTS, 0.0);
  e.host.nextNow[0] = -40;  // reaches down: the range becomes -45..+15
  e.gui->invalidateCurves();  // as the timer does when the plot job finished
  Frame f(*e.gui);
  EXPECT_EQ(e.host.curveRequests, 2);
  const double y0 = 260 - 45 * 224.0 / 60;  // 0 dB
  EXPECT_TRUE(near(plotPx(f, plotX(1000), y0), CURVE, 20)) << plotPx(f, plotX(1000), y0);
  EXPECT_TRUE(near(plotPx(f, 90, y0 - 20), PLOT_BG, 6));
}

TEST(Plot, AsksForCurvesOnlyWhenTheirSettingChanges) {
  Editor e(1200);
  e.host.nextNow.assign(zgui::PLOT_POINTS, 0.0);
  e.host.nextRef.assign(zgui::PLOT_POINTS, 0.0);
  zgui::Gui& g = *e.gui;
  { Frame f(g); }
  ASSERT_EQ(e.host.curveRequests, 1);

  // Level, oversampling and reference parameters do not change the curves.
  for (int id : {11, 12, 13, 14, 15}) e.host.param[id] += 0.5;
  { Frame f(g); }
  EXPECT_EQ(e.host.curveRequests, 1);
  EXPECT_FALSE(g.plotStale);

  // A knob moved right after a request: wait, marking the plot stale so the
  // redraw key keeps ticking until the request may go out.
  const double now = std::chrono::duration<double>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
  g.plotRequestTime = now + 3600;  // "just asked", whatever the clock does meanwhile
  e.host.param[2] = 8;
  { Frame f(g); }
  EXPECT_EQ(e.host.curveRequests, 1);
  EXPECT_TRUE(g.plotStale);

  g.plotRequestTime = 0;  // long ago
  { Frame f(g); }
  EXPECT_EQ(e.host.curveRequests, 2);
  EXPECT_FALSE(g.plotStale);

  for (int id : {16, 17, 18, 8}) {
    e.host.param[id] = 1 - e.host.param[id];
    g.plotRequestTime = 0;
    Frame f(g);
  }
  EXPECT_EQ(e.host.curveRequests, 6);

  // So does every control of the inside face.
  for (int id = 26; id < 36; ++id) {
    e.host.param[id] += 1;
    g.plotRequestTime = 0;
    Frame f(g);
  }
  EXPECT_EQ(e.host.curveRequests, 16);
}

TEST(Plot, TitleFollowsTapAndSpeaker) {
  // Different titles have different widths: compare the right end of the
  // title's ink for the six combinations; no two may be equal.
  std::vector<int> ends;
  for (double tap : {0.0, 1.0, 2.0}) {
    for (double speaker : {0.0, 1.0}) {
      Editor e(1200);
      e.host.param[17] = tap;
      e.host.param[16] = speaker;
      Frame f(*e.gui);
      int end = 0;
      for (int x = 58; x < 800; ++x)
        for (int y = 8; y < 26; ++y)
          if (zt::luma(plotPx(f, x, y)) > 120) end = x;
      ends.push_back(end);
    }
  }
  for (size_t i = 0; i < ends.size(); ++i)
    for (size_t j = i + 1; j < ends.size(); ++j) EXPECT_NE(ends[i], ends[j]) << i << " " << j;
}

}  // namespace
