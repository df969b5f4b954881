// Mouse input through real X events on an embedded editor window: XTest for
// pointer travel, XSendEvent where the test needs to choose the event time.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "zgui/draw.h"
#include "zgui/input.h"

namespace {

using zt::Ev;
using zt::XSession;

TEST_F(XSession, DragRaisesAKnobInsideOneGesture) {
  for (int width : {1390, 2000}) {
    SCOPED_TRACE(width);
    fake = zt::FakeHost();
    openEditor(width);
    const auto& k = zgui::ZRVKNOB[2];  // BASS
    const double s = width / zgui::FACE_W;
    moveTo(fx(k.x), fy(k.y));
    button(1, true);
    tick();
    EXPECT_EQ(gui->dragKnob, 2);
    // Upwards in five steps of 5 s pixels, straying sideways off the knob.
    for (int step = 1; step <= 5; ++step) {
      moveTo(fx(k.x) + 60 * step, fy(k.y) - 5 * s * step);
      tick();
    }
    button(1, false);
    tick();

    EXPECT_DOUBLE_EQ(fake.param[2], 6.0);
    ASSERT_GE(fake.events.size(), 3u);
    EXPECT_EQ(fake.events.front(), (Ev{2, 0, 1}));
    EXPECT_EQ(fake.events.back(), (Ev{2, 0, 2}));
    for (size_t i = 1; i + 1 < fake.events.size(); ++i) {
      EXPECT_EQ(fake.events[i].kind, 0) << fake.events[i];
      EXPECT_EQ(fake.events[i].id, 2);
    }
    EXPECT_EQ(fake.events[fake.events.size() - 2], (Ev{2, 6.0, 0}));
    EXPECT_EQ(gui->dragKnob, -1);
    EXPECT_EQ(fake.gestureParam, -1);
    gui.reset();
  }
}

TEST_F(XSession, StripKnobDragCoversItsRangeOver200Units) {
  openEditor(1200);
  moveTo(lx(zgui::KN_X[1]), ly(zgui::KN_Y));
  button(1, true);
  moveTo(lx(zgui::KN_X[1]), ly(zgui::KN_Y) - 20);  // 20 units: 1 position = 6 dB
  button(1, false);
  tick();
  EXPECT_DOUBLE_EQ(fake.param[13], 6.0);
  EXPECT_EQ(fake.events.front(), (Ev{13, 0, 1}));
  EXPECT_EQ(fake.events.back(), (Ev{13, 0, 2}));
}

TEST_F(XSession, DoubleClickResetsOnlyWithinTheInterval) {
  struct Case {
    int code;
    int param;
    double start, reset;
  };
  for (Case c : {Case{2, 2, 7.3, 5}, Case{5, 5, 8, 3}, Case{zgui::CODE_INPUT, 11, 900, 100},
                 Case{zgui::CODE_OUTPUT, 13, -12, 0}}) {
    for (unsigned long gap : {300ul, 400ul}) {
      SCOPED_TRACE(testing::Message() << "knob " << c.code << " gap " << gap);
      fake = zt::FakeHost();
      fake.param[c.param] = c.start;
      openEditor(1390);
      const double x = c.code <= 7 ? fx(zgui::ZRVKNOB[c.code].x) : lx(zgui::KN_X[c.code - 9]);
      const double y = c.code <= 7 ? fy(zgui::ZRVKNOB[c.code].y) : ly(zgui::KN_Y);
      sendPress(x, y, 100000);
      sendRelease(x, y, 100100);
      sendPress(x, y, 100000 + gap);
      sendRelease(x, y, 100100 + gap);
      tick();
      if (gap < 350) {
        EXPECT_DOUBLE_EQ(fake.param[c.param], c.reset);
        // One drag gesture without a value, then the reset as its own triple.
        EXPECT_EQ(fake.events, (std::vector<Ev>{{c.param, 0, 1},
                                                {c.param, 0, 2},
                                                {c.param, 0, 1},
                                                {c.param, c.reset, 0},
                                                {c.param, 0, 2}}));
      } else {
        EXPECT_DOUBLE_EQ(fake.param[c.param], c.start);
        EXPECT_EQ(fake.events, (std::vector<Ev>{{c.param, 0, 1},
                                                {c.param, 0, 2},
                                                {c.param, 0, 1},
                                                {c.param, 0, 2}}));
      }
      gui.reset();
    }
  }
}

TEST_F(XSession, WheelStepsKnobsAndSelectors) {
  struct Case {
    double x, y;  // lower-area units
    int param;
    double start;
    unsigned button;
    double expect;
  };
  const Case cases[] = {
      {zgui::KN_X[1], zgui::KN_Y, 13, 0, 4, 1.0},     // +0.2 position = 1.2 dB -> 1.0
      {zgui::KN_X[1], zgui::KN_Y, 13, 0, 5, -1.0},
      {zgui::KN_X[1], zgui::KN_Y, 13, -36, 5, -36},  // already at the bottom
      {zgui::KN_X[1], zgui::KN_Y, 13, 24, 4, 24},
      {70, 100, 12, 1, 4, 0},                        // up the list
      {70, 100, 12, 1, 5, 2},
      {310, 100, 16, 0, 4, 1},                       // up = ON
      {310, 100, 16, 1, 4, 1},
      {550, 60, 18, 1, 5, 1},                        // clamps at the last entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "param " << c.param << " from " << c.start << " button "
                                    << c.button);
    fake = zt::FakeHost();
    fake.param[c.param] = c.start;
    openEditor(1200);
    click(lx(c.x), ly(c.y), c.button);
    tick();
    EXPECT_DOUBLE_EQ(fake.param[c.param], c.expect);
    if (c.expect == c.start)
      EXPECT_TRUE(fake.events.empty());
    else
      EXPECT_EQ(fake.events, (std::vector<Ev>{{c.param, 0, 1}, {c.param, c.expect, 0},
                                              {c.param, 0, 2}}));
    gui.reset();
  }
}

TEST_F(XSession, WheelOverAFaceplateKnob) {
  openEditor(1390);
  click(fx(zgui::ZRVKNOB[5].x), fy(zgui::ZRVKNOB[5].y), 4);
  tick();
  EXPECT_DOUBLE_EQ(fake.param[5], 3.2);
}

TEST_F(XSession, ClicksOnSelectorHalvesAndSwitches) {
  struct Case {
    double x, y;
    bool faceplate;  // units of (x, y)
    int param;
    double start, expect;
  };
  const Case cases[] = {
      {70, 60, false, 12, 2, 1},    // upper half: 4X -> 2X
      {70, 120, false, 12, 0, 1},   // lower half: 1X -> 2X
      {70, 120, false, 12, 2, 2},   // already last
      {190, 86, false, 15, 1, 0},   // just above the middle line
      {190, 90, false, 15, 1, 2},   // just below
      {430, 140, false, 17, 0, 1},
      {310, 60, false, 16, 0, 1},   // speaker toggles wherever it is hit
      {310, 120, false, 16, 0, 1},
      {310, 120, false, 16, 1, 0},
      {605, 40, false, 18, 0, 0},   // upper half of BASS CK: stays at the first
      {170, 146, true, 10, 0, 1},   // faceplate switches toggle
      {250, 190, true, 9, 1, 0},
      {340, 100, true, 8, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "param " << c.param << " at " << c.x << "," << c.y);
    fake = zt::FakeHost();
    fake.param[c.param] = c.start;
    openEditor(1200);
    click(c.faceplate ? fx(c.x) : lx(c.x), c.faceplate ? fy(c.y) : ly(c.y));
    tick();
    EXPECT_DOUBLE_EQ(fake.param[c.param], c.expect);
    gui.reset();
  }
}

TEST_F(XSession, InputReferenceLineSwitchesModeOrResetsThePeak) {
  openEditor(1200);
  fake.param[14] = 1;  // fixed reference
  click(lx(1010), ly(146));
  tick();
  EXPECT_EQ(fake.param[14], 0);
  EXPECT_EQ(fake.peakResets, 0);
  click(lx(1010), ly(146));
  tick();
  EXPECT_EQ(fake.param[14], 0);
  EXPECT_EQ(fake.peakResets, 1);
}

TEST_F(XSession, RedrawsOnlyWhenTheKeyChanges) {
  openEditor(1200);
  tick();
  const auto base = gui->frames;
  tick();
  EXPECT_EQ(gui->frames, base) << "nothing changed";

  // A click outside every control is not a reason to repaint.
  click(lx(620), ly(100));
  tick();
  EXPECT_EQ(gui->frames, base);

  struct Step {
    const char* what;
    std::function<void()> change;
    bool redraw;
  };
  const Step steps[] = {
      {"parameter from the host", [&] { fake.param[4] = 7; }, true},
      {"meter below a visible step", [&] { gui->drive[0] = 0.001; }, false},
      {"meter by a visible step", [&] { gui->drive[0] = 0.5; }, true},
      {"status text", [&] { fake.status = "CPU 4 % of one core"; }, true},
      {"input peak", [&] { gui->inputPeakDb = -3.0; }, true},
      {"peak within print precision", [&] { gui->inputPeakDb = -3.01; }, false},
      {"meters valid", [&] { gui->metersValid = true; }, true},
      {"rendering", [&] { gui->rendering = true; }, true},
  };
  for (const Step& s : steps) {
    const auto n = gui->frames;
    s.change();
    tick();
    EXPECT_EQ(gui->frames, n + (s.redraw ? 1 : 0)) << s.what;
  }
}

TEST_F(XSession, HoverFollowsThePointer) {
  openEditor(1390);
  struct Case {
    double x, y;
    int code;
  };
  for (Case c : {Case{452, 146, 0}, Case{1306, 180, 7}, Case{170, 100, 20}, Case{340, 195, 22},
                 Case{340, 199, -1}, Case{78, 150, zgui::CODE_JACK}, Case{700, 20, -1}}) {
    moveTo(fx(c.x), fy(c.y));
    tick();
    EXPECT_EQ(gui->hover, c.code) << c.x << "," << c.y;
    EXPECT_EQ(gui->hot, c.code >= 0);
  }
  const auto n = gui->frames;
  moveTo(fx(700), fy(25));  // still nothing under the pointer
  tick();
  EXPECT_EQ(gui->frames, n);
}

TEST_F(XSession, LeavingTheWindowClearsHover) {
  openEditor(1200);
  moveTo(lx(zgui::KN_X[0]), ly(zgui::KN_Y));
  tick();
  EXPECT_EQ(gui->hover, zgui::CODE_INPUT);
  moveTo(1250, 1000);  // below the editor, inside the parent
  tick();
  EXPECT_EQ(gui->hover, -1);
  EXPECT_FALSE(gui->hot);
}

// Flipping the channel switch on the window moves the lamp's colour and the
// shade from one channel's knobs to the other's.
TEST_F(XSession, TheChannelSwitchRelightsTheLampAndMovesTheShade) {
  openEditor(1390);
  auto knobLuma = [&](int i) {  // skirt, scale and caption
    const auto& k = zgui::ZRVKNOB[i];
    return shownLuma(fx(k.x - 54), fy(k.y - 58), fx(k.x + 54), fy(k.y + 82));
  };
  struct State {
    double channel;
    bool red;
  };
  for (State st : {State{1, true}, State{0, false}, State{1, true}}) {
    SCOPED_TRACE(testing::Message() << "channel " << st.channel);
    ASSERT_EQ(fake.param[8], st.channel);
    const zt::Rgb lamp = shown(fx(zgui::CH_LAMP_X), fy(zgui::CH_LAMP_Y + 3));
    EXPECT_EQ(lamp.r > lamp.g, st.red) << lamp;
    // PREAMP NORMAL (0) and MASTER NORMAL (5) against their overdrive twins.
    for (int normal : {0, 5}) {
      const double n = knobLuma(normal), o = knobLuma(normal + 1);
      EXPECT_GT(st.red ? o : n, 1.6 * (st.red ? n : o)) << "knob " << normal << ": " << n << " " << o;
    }
    click(fx(zgui::ZRVSW[2][0]), fy(zgui::ZRVSW[2][1]));
    tick();
  }
}

TEST(Input, KnobPositionsMapToParameterSteps) {
  zt::Editor e(1200);
  zgui::Gui& g = *e.gui;
  struct Case {
    int code;
    double pos;
    int param;
    double value;
  };
  for (Case c : {Case{0, 3.14, 0, 3.1}, Case{0, -1, 0, 0}, Case{0, 12, 0, 10},
                 Case{zgui::CODE_INPUT, 0, 11, 1}, Case{zgui::CODE_INPUT, 10, 11, 5000},
                 Case{zgui::CODE_INPUT, zgui::knobDefault(zgui::CODE_INPUT), 11, 100},
                 Case{zgui::CODE_OUTPUT, 6.2, 13, 1.0}, Case{zgui::CODE_OUTPUT, 6.25, 13, 1.5},
                 Case{zgui::CODE_OUTPUT, 0, 13, -36}}) {
    g.setKnob(c.code, c.pos);
    EXPECT_DOUBLE_EQ(e.host.param[c.param], c.value) << c.code << " at " << c.pos;
  }
  e.host.param[11] = 100;
  EXPECT_NEAR(g.knobVal(zgui::CODE_INPUT), 5.406910566064481, 1e-12);
  e.host.param[13] = 0;
  EXPECT_DOUBLE_EQ(g.knobVal(zgui::CODE_OUTPUT), 6.0);
}

}  // namespace
