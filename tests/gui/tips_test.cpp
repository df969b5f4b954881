// Tips on the settings strip's labels: where they answer, what they say, and
// the rest-then-show behaviour on a real window.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "harness.h"
#include "zgui/draw.h"
#include "zgui/tips.h"

namespace {

using zt::Editor;
using zt::Frame;
using zt::luma;
using zt::Rgb;
using zt::XSession;

// Every label has an area with something printed in it, and every area
// leads to a tip that says something.
TEST(Tips, EveryLabelHasAnAreaOverItsTextAndATip) {
  Editor e(2400);
  e.gui->metersValid = false;
  Frame f(*e.gui);
  std::set<int> covered;
  const double v[19] = {5, 5, 5, 5, 5, 3, 3, 5, 1, 0, 0, 100, 1, 0, 0, 1, 0, 0, 0};
  for (const zgui::TipArea& a : zgui::TIP_AREAS) {
    covered.insert(a.tip);
    int brightest = 0;
    for (double y = a.y0; y <= a.y1; y += 0.5)
      for (double x = a.x0; x <= a.x1; x += 0.5) brightest = std::max(brightest, luma(f.low(x, y)));
    EXPECT_GT(brightest, 150) << "nothing printed in the area of tip " << a.tip;
    EXPECT_EQ(zgui::hitTip((a.x0 + a.x1) / 2, (a.y0 + a.y1) / 2), a.tip);
    const zgui::TipText t = zgui::tipText(a.tip, {v, -999, -999, -999});
    EXPECT_FALSE(t.title.empty()) << a.tip;
    EXPECT_GT(t.body.size(), 40u) << a.tip;
  }
  EXPECT_EQ(covered.size(), size_t(zgui::TIP_COUNT));
  // Nothing in the middle of the plot or between the selectors.
  EXPECT_EQ(zgui::hitTip(600, 300), -1);
  EXPECT_EQ(zgui::hitTip(150, 30), -1);
}

TEST(Tips, TextsFollowTheChannelAndTheMeters) {
  double v[19] = {5, 5, 5, 5, 5, 3, 3, 5, 1, 0, 0, 100, 1, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(zgui::tipText(zgui::TIP_ROW0 + 1, {v, -999, -999, -999}).title, "V2A OVERDRIVE");
  v[8] = 0;
  EXPECT_EQ(zgui::tipText(zgui::TIP_ROW0 + 1, {v, -999, -999, -999}).title, "V1A NORMAL");
  // The power row reads V^2 over the nominal load, and says so.
  EXPECT_EQ(zgui::tipText(zgui::TIP_ROW0 + 6, {v, -999, -999, -999}).title, "POWER INTO 8 Ω");
  EXPECT_NE(zgui::tipText(zgui::TIP_ROW0 + 6, {v, -999, -999, -999}).body.find("really takes is less"),
            std::string::npos);

  // The input peak as it reaches the amp: 6 dB under the reference is half
  // the instrument level, with either reference.
  struct Case {
    double ref, learned, now;
    const char* says;
  };
  for (Case c : {Case{0, -10, -16, "(-10.0 dBFS)"}, Case{0, -10, -16, "Now -16.0 dBFS: 50 mV"},
                 Case{1, -10, -6.0206, "Now -6.0 dBFS: 50 mV"},
                 Case{0, -60, -46.0206, "Now -46.0 dBFS: 50 mV"},  // the boost is at most 40 dB
                 Case{0, -999, -999, "nothing heard yet"}, Case{1, -999, -999, "Now silent."}}) {
    v[14] = c.ref;
    const std::string body = zgui::tipText(zgui::TIP_INPUT_LEVEL, {v, c.learned, c.now, -999}).body;
    EXPECT_NE(body.find(c.says), std::string::npos) << body;
  }
  EXPECT_NE(zgui::tipText(zgui::TIP_OUTPUT_LEVEL, {v, -999, -999, -3.26}).body.find("Now -3.3 dBFS"),
            std::string::npos);
}

// Pixels of the window as the server has them, in lower-area units.
class Screen {
 public:
  Screen(Display* d, const zgui::Gui& g)
      : img_(XGetImage(d, g.window, 0, 0, g.width, g.height, AllPlanes, ZPixmap)),
        u_(g.width / zgui::LOW_W),
        top_(zgui::FACE_H * g.width / zgui::FACE_W) {}
  ~Screen() {
    if (img_ != nullptr) XDestroyImage(img_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  // Whether the tip's title colour shows anywhere in the box (units).
  bool titleIn(double x0, double y0, double x1, double y1) const {
    for (double y = y0; y <= y1; y += 0.5)
      for (double x = x0; x <= x1; x += 0.5) {
        const unsigned long p = XGetPixel(img_, int(x * u_), int(top_ + y * u_));
        if (zt::near(Rgb{int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)},
                     Rgb{255, 217, 138}, 30))
          return true;
      }
    return false;
  }

 private:
  XImage* img_;
  double u_, top_;
};

TEST_F(XSession, ATipShowsOnceThePointerRestsAndGoesWithAClickOrAMove) {
  openEditor(1200);
  double clock = 100;
  gui->clock = [&] { return clock; };
  // On the "V4B fx return" caption; the tip's title appears below and right.
  const double x = 715, y = 84;
  auto tipOnScreen = [&] {
    XSync(dpy, False);
    return Screen(host, *gui).titleIn(x + 20, y + 28, x + 110, y + 44);
  };
  moveTo(lx(x), ly(y));
  tick();
  EXPECT_EQ(gui->tip, zgui::TIP_ROW0 + 3);
  EXPECT_FALSE(gui->tipShown());
  // Moving on within the label restarts the wait: the pointer must rest.
  clock += 0.3;
  moveTo(lx(x + 6), ly(y));
  tick();
  clock += 0.3;
  tick();
  EXPECT_FALSE(gui->tipShown());
  EXPECT_FALSE(tipOnScreen());
  const auto before = gui->frames;
  clock += 0.25;
  tick();  // the clock alone brings it up
  EXPECT_TRUE(gui->tipShown());
  EXPECT_EQ(gui->frames, before + 1);
  EXPECT_TRUE(tipOnScreen());

  click(lx(x + 6), ly(y));
  tick();
  EXPECT_FALSE(gui->tipShown());
  EXPECT_FALSE(tipOnScreen());

  // Back on the label and resting: shown again; off it: gone at once.
  moveTo(lx(x), ly(y));
  tick();
  clock += 0.6;
  tick();
  EXPECT_TRUE(tipOnScreen());
  moveTo(lx(620), ly(100));
  tick();
  EXPECT_EQ(gui->tip, -1);
  EXPECT_FALSE(tipOnScreen());
  // No tip over the controls themselves: they have their hover texts.
  moveTo(lx(zgui::KN_X[0]), ly(zgui::KN_Y));
  tick();
  EXPECT_EQ(gui->hover, zgui::CODE_INPUT);
  EXPECT_EQ(gui->tip, -1);
}

}  // namespace
