// The inside face: the tabs that switch to it and back, its controls through
// the real window, the dissipation warning, and a frame that stays within
// the editor's window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "harness.h"
#include "zgui/draw.h"
#include "zgui/insideface.h"
#include "zgui/insidetips.h"

namespace {

using zt::Editor;
using zt::Ev;
using zt::Frame;
using zt::near;
using zt::Rgb;
using zt::XSession;

const zgui::FaceBox& boxOf(int code) {
  for (const zgui::FaceBox& b : zgui::TAB_BOXES)
    if (b.code == code) return b;
  for (const zgui::FaceBox& b : zgui::INSIDE_BOXES)
    if (b.code == code) return b;
  ADD_FAILURE() << "no box " << code;
  return zgui::TAB_BOXES[0];
}

const zgui::FaceKnob& knobOf(int code) {
  for (const zgui::FaceKnob& k : zgui::INSIDE_KNOBS)
    if (k.code == code) return k;
  ADD_FAILURE() << "no knob " << code;
  return zgui::INSIDE_KNOBS[0];
}

class InsideSession : public XSession {
 protected:
  // A click at a fraction of a box's width, at its middle height.
  void clickBox(int code, double at = 0.5) {
    const zgui::FaceBox& b = boxOf(code);
    click(fx(b.x + at * b.w), fy(b.y + b.h / 2));
    tick();
  }
};

TEST_F(InsideSession, TheTabsSwitchToTheInsideAndBack) {
  openEditor(1200);
  const zgui::KnobPos& bass = zgui::ZRVKNOB[2];
  auto jackRed = [&] { return near(shown(fx(zgui::JACK_X + 26), fy(zgui::JACK_Y)), {224, 56, 42}, 40); };
  ASSERT_EQ(gui->face, zgui::Face::Front);
  EXPECT_TRUE(jackRed());

  clickBox(zgui::CODE_TAB_INSIDE);
  EXPECT_EQ(gui->face, zgui::Face::Inside);
  EXPECT_FALSE(jackRed());
  // The front's controls are gone with it: nothing answers where they were.
  EXPECT_EQ(gui->hitKnob(fx(bass.x), fy(bass.y)), -1);
  EXPECT_EQ(gui->hitSwitch(fx(zgui::ZRVSW[0][0]), fy(zgui::ZRVSW[0][1])), -1);
  // The pointer's line names what a control of the inside is.
  const zgui::FaceKnob& bias = knobOf(zgui::CODE_IN_BIAS);
  moveTo(fx(bias.x), fy(bias.y));
  tick();
  EXPECT_EQ(gui->hover, zgui::CODE_IN_BIAS);
  EXPECT_EQ(gui->hoverText().rfind("BIAS  +0.0 V", 0), 0u) << gui->hoverText();

  clickBox(zgui::CODE_TAB_FRONT);
  EXPECT_EQ(gui->face, zgui::Face::Front);
  EXPECT_TRUE(jackRed());
  EXPECT_EQ(gui->hitKnob(fx(bass.x), fy(bass.y)), 2);
  // Switching faces is no change of the sound.
  EXPECT_TRUE(fake.events.empty());
}

TEST_F(InsideSession, EachControlSetsItsOwnParameter) {
  openEditor(1200);
  clickBox(zgui::CODE_TAB_INSIDE);
  ASSERT_EQ(gui->face, zgui::Face::Inside);
  struct Case {
    const char* what;
    int code;      // a box, or -1 for the point (x, y)
    double at;     // where across the box
    double x, y;   // faceplate units
    int param;
    double value;  // from the default
  };
  const Case cases[] = {
      {"V1 stepper on", zgui::CODE_IN_V1, 0.8, 0, 0, zgui::P_V1_TUBE, 1},
      {"V1 stepper back wraps", zgui::CODE_IN_V1, 0.1, 0, 0, zgui::P_V1_TUBE, 5},
      {"V1 itself", -1, 0, zgui::PRE_TUBE_X[0], zgui::TUBE_Y, zgui::P_V1_TUBE, 1},
      {"preamp stepper", zgui::CODE_IN_PREAMP, 0.8, 0, 0, zgui::P_PREAMP_TUBES, 1},
      {"a preamp tube", -1, 0, zgui::PRE_TUBE_X[3], zgui::TUBE_Y, zgui::P_PREAMP_TUBES, 1},
      {"power stepper back", zgui::CODE_IN_POWER, 0.1, 0, 0, zgui::P_POWER_TUBES, 3},
      {"an output tube", -1, 0, zgui::POWER_TUBE_X[2], zgui::TUBE_Y, zgui::P_POWER_TUBES, 1},
      {"tube rectifier", zgui::CODE_IN_RECT + 1, 0.5, 0, 0, zgui::P_RECTIFIER, 1},
      {"no feedback", zgui::CODE_IN_NFB + 2, 0.5, 0, 0, zgui::P_FEEDBACK, 2},
      {"4 ohm tap", zgui::CODE_IN_TAP + 0, 0.5, 0, 0, zgui::P_TAP_OHMS, 0},
      {"16 ohm load", zgui::CODE_IN_LOAD + 2, 0.5, 0, 0, zgui::P_LOAD_OHMS, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake = zt::FakeHost();
    if (c.code >= 0) {
      clickBox(c.code, c.at);
    } else {
      click(fx(c.x), fy(c.y));
      tick();
    }
    EXPECT_EQ(fake.param[c.param], c.value);
    EXPECT_EQ(fake.events, (std::vector<Ev>{{c.param, 0, 1}, {c.param, c.value, 0}, {c.param, 0, 2}}));
  }

  // The knobs: a drag inside one gesture, the wheel, over the host's ranges.
  fake = zt::FakeHost();
  const double s = 1200 / zgui::FACE_W;
  const zgui::FaceKnob& bias = knobOf(zgui::CODE_IN_BIAS);
  moveTo(fx(bias.x), fy(bias.y));
  button(1, true);
  tick();
  moveTo(fx(bias.x), fy(bias.y) - 20 * s);  // 20 units: 0.8 of a position's ten, 2 V of 25
  tick();
  button(1, false);
  tick();
  EXPECT_DOUBLE_EQ(fake.param[zgui::P_BIAS], 2.0);
  ASSERT_GE(fake.events.size(), 3u);
  EXPECT_EQ(fake.events.front(), (Ev{zgui::P_BIAS, 0, 1}));
  EXPECT_EQ(fake.events.back(), (Ev{zgui::P_BIAS, 0, 2}));

  const zgui::FaceKnob& sag = knobOf(zgui::CODE_IN_SAG);
  moveTo(fx(sag.x), fy(sag.y));
  button(4, true);
  button(4, false);
  tick();
  EXPECT_DOUBLE_EQ(fake.param[zgui::P_SAG], 106);  // 25 * 16^0.52: the log taper's step above 100 %
  const zgui::FaceKnob& mains = knobOf(zgui::CODE_IN_MAINS);
  moveTo(fx(mains.x), fy(mains.y));
  button(5, true);
  button(5, false);
  tick();
  EXPECT_DOUBLE_EQ(fake.param[zgui::P_MAINS], 99.5);
  // The wheel over a row of buttons moves the choice along it.
  const zgui::FaceBox& tap = boxOf(zgui::CODE_IN_TAP + 1);
  moveTo(fx(tap.x + tap.w / 2), fy(tap.y + tap.h / 2));
  button(5, true);
  button(5, false);
  tick();
  EXPECT_DOUBLE_EQ(fake.param[zgui::P_TAP_OHMS], 2);
  // Nothing of the front moved.
  for (int id = 0; id < zgui::INSIDE_P0; ++id) EXPECT_EQ(fake.param[id], zt::FakeHost().param[id]) << id;
}

// Every tip of the inside face has a title or readout with something printed
// under its area, and every control leads to a tip that says something.
TEST(Inside, EveryTitleAndControlHasATip) {
  Editor e(2780);  // two pixels a unit
  e.gui->face = zgui::Face::Inside;
  Frame f(*e.gui);
  const double v[zt::FakeHost::NP] = {};
  std::set<int> covered;
  for (const zgui::InsideTipArea& a : zgui::INSIDE_TIP_AREAS) {
    covered.insert(a.tip);
    int brightest = 0;
    for (double y = a.y0; y <= a.y1; y += 0.5)
      for (double x = a.x0; x <= a.x1; x += 0.5) brightest = std::max(brightest, zt::luma(f.face(x, y)));
    EXPECT_GT(brightest, 150) << "nothing printed in the area of tip " << a.tip;
    EXPECT_EQ(zgui::insideTipAt((a.x0 + a.x1) / 2, (a.y0 + a.y1) / 2), a.tip);
  }
  EXPECT_EQ(covered.size(), size_t(zgui::TIP_IN_END - zgui::TIP_IN_V1));
  auto says = [&](int tip) {
    const zgui::TipText t = zgui::tipText(tip, {v, -999, -999, -999});
    return !t.title.empty() && t.body.size() > 40;
  };
  for (int tip = zgui::TIP_IN_V1; tip < zgui::TIP_IN_END; ++tip) EXPECT_TRUE(says(tip)) << tip;
  for (const zgui::FaceBox& b : zgui::INSIDE_BOXES)
    EXPECT_GE(zgui::insideTipAt(b.x + b.w / 2, b.y + b.h / 2), zgui::TIP_IN_V1) << b.code;
  for (const zgui::FaceKnob& k : zgui::INSIDE_KNOBS)
    EXPECT_GE(zgui::insideTipAt(k.x, k.y), zgui::TIP_IN_V1) << k.code;
  EXPECT_EQ(zgui::insideTipAt(500, 20), -1);
}

int redPixels(const Frame& f, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (double y = y0; y <= y1; y += 1)
    for (double x = x0; x <= x1; x += 1) {
      const Rgb c = f.face(x, y);
      n += c.r > 200 && c.g < 90 && c.b < 80;
    }
  return n;
}

TEST(Inside, DissipationPastTheRatingTurnsRed) {
  Editor e(1390);
  e.gui->face = zgui::Face::Inside;
  zrv::InsideReadout r;
  r.idleMa[0] = 40;
  r.idleMa[1] = 74;
  r.plateW[0] = 18.6;
  r.plateW[1] = 35.4;
  r.share[0] = 0.62;
  r.share[1] = 1.18;
  r.bPlusIdle = 470;
  e.gui->insideReadout = r;
  {
    Frame f(*e.gui);
    EXPECT_EQ(redPixels(f, 770, 84, 866, 95), 0) << "side A, 62 %";
    EXPECT_GT(redPixels(f, 770, 122, 866, 133), 60) << "side B, 118 %: its bar";
    EXPECT_GT(redPixels(f, 770, 162, 900, 180), 20) << "the warning's word";
    // Side B's plates glow, side A's do not.
    EXPECT_TRUE(near(f.face(zgui::POWER_TUBE_X[2], zgui::TUBE_Y - 5), {214, 52, 34}, 10));
    EXPECT_FALSE(near(f.face(zgui::POWER_TUBE_X[0], zgui::TUBE_Y - 5), {214, 52, 34}, 60));
  }
  r.share[1] = 0.99;
  e.gui->insideReadout = r;
  Frame f(*e.gui);
  EXPECT_EQ(redPixels(f, 20, 40, 910, 250), 0) << "nothing red at 99 %";
}

// A frame drawn into a surface larger than the window, at an offset: the
// margin keeps its colour on either face, with a tip at the window's edges.
TEST(Inside, NothingIsDrawnOutsideTheWindow) {
  constexpr int M = 16;
  struct Case {
    zgui::Face face;
    int tip;
    double tx, ty;  // where the pointer rests, faceplate units
    int hover;
  };
  const Case cases[] = {{zgui::Face::Inside, zgui::TIP_IN_LOAD, 1386, 256, zgui::CODE_IN_LOAD + 2},
                        {zgui::Face::Inside, zgui::TIP_IN_V1, 4, 256, zgui::CODE_IN_MAINS},
                        {zgui::Face::Front, -1, 0, 0, zgui::CODE_TAB_INSIDE}};
  for (int width : {700, 2600}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "width " << width << " tip " << c.tip);
      Editor e(width);
      zgui::Gui& g = *e.gui;
      g.face = c.face;
      g.insideReadout.share[0] = g.insideReadout.share[1] = 1.3;
      g.clock = [] { return 100.0; };
      g.hover = c.hover;
      if (c.tip >= 0) {
        const double s = width / zgui::FACE_W;
        g.tip = c.tip;
        g.tipSince = 0;
        g.tipX = c.tx * s;
        g.tipY = c.ty * s;
        ASSERT_TRUE(g.tipShown());
      }
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width + 2 * M, g.height + 2 * M);
      cairo_t* cr = cairo_create(img);
      cairo_set_source_rgb(cr, 1, 0, 1);
      cairo_paint(cr);
      cairo_translate(cr, M, M);
      g.drawTo(cr);
      cairo_destroy(cr);
      cairo_surface_flush(img);
      const unsigned char* d = cairo_image_surface_get_data(img);
      const int stride = cairo_image_surface_get_stride(img);
      int outside = 0;
      for (int y = 0; y < g.height + 2 * M; ++y)
        for (int x = 0; x < g.width + 2 * M; ++x) {
          if (x >= M && x < M + g.width && y >= M && y < M + g.height) continue;
          const uint32_t v = *reinterpret_cast<const uint32_t*>(d + y * stride + 4 * x);
          outside += (v & 0xffffff) != 0xff00ff;
        }
      EXPECT_EQ(outside, 0);
      cairo_surface_destroy(img);
    }
  }
}

}  // namespace
