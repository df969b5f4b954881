// The gate and cabinet band through the real window: knobs, switches, the
// lamp, the impulse response's strip and curve, and the browser.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "harness.h"
#include "zgui/band.h"
#include "zgui/browser.h"
#include "zgui/draw.h"
#include "zgui/input.h"
#include "zgui/plot.h"

namespace {

using zt::Ev;
using zt::XSession;

TEST(Band, KnobPositionsMapToTheParametersRanges) {
  struct Case {
    int code;
    double pos, value;
  };
  for (Case c : {Case{zgui::CODE_GATE_THRESHOLD, 0, -96}, Case{zgui::CODE_GATE_THRESHOLD, 10, -20},
                 Case{zgui::CODE_GATE_THRESHOLD, 5, -58}, Case{zgui::CODE_GATE_RELEASE, 0, 5},
                 Case{zgui::CODE_GATE_RELEASE, 5, 50}, Case{zgui::CODE_GATE_RELEASE, 10, 500},
                 Case{zgui::CODE_IR_LEVEL, 0, -24}, Case{zgui::CODE_IR_LEVEL, 10, 12},
                 Case{zgui::CODE_IR_LEVEL, 6.7, 0.0}, Case{zgui::CODE_IR_LEVEL, 11, 12},
                 Case{zgui::CODE_GATE_RELEASE, -1, 5},
                 Case{zgui::CODE_GATE_RELEASE, 0.2, 5.5}}) {  // a wheel step from the end
    SCOPED_TRACE(testing::Message() << "code " << c.code << " at " << c.pos);
    EXPECT_DOUBLE_EQ(zgui::bandKnobValue(c.code, c.pos), c.value);
  }
  // Defaults sit where the parameters' defaults are, and round-trip.
  EXPECT_DOUBLE_EQ(zgui::bandKnobValue(zgui::CODE_GATE_THRESHOLD,
                                       zgui::bandKnobDefault(zgui::CODE_GATE_THRESHOLD)), -60);
  EXPECT_DOUBLE_EQ(zgui::bandKnobValue(zgui::CODE_GATE_RELEASE,
                                       zgui::bandKnobDefault(zgui::CODE_GATE_RELEASE)), 80);
  EXPECT_DOUBLE_EQ(zgui::bandKnobValue(zgui::CODE_IR_LEVEL,
                                       zgui::bandKnobDefault(zgui::CODE_IR_LEVEL)), 0);
}

class BandSession : public XSession {
 protected:
  // Window pixels of band units.
  double bx(double x) const { return lx(x); }
  double by(double y) const { return ly(zgui::BAND_Y + y); }
  const zgui::BandKnob& knob(int code) const {
    for (const zgui::BandKnob& k : zgui::BAND_KNOBS)
      if (k.code == code) return k;
    return zgui::BAND_KNOBS[0];
  }
  const zgui::BandBox& box(int code) const {
    for (const zgui::BandBox& b : zgui::BAND_BOXES)
      if (b.code == code) return b;
    return zgui::BAND_BOXES[0];
  }
  void clickBox(int code) {
    const zgui::BandBox& b = box(code);
    click(bx(b.x + b.w / 2), by(b.y + b.h / 2));
    tick();
  }
  void key(KeySym k) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = host;
    e.xkey.window = gui->window;
    e.xkey.root = DefaultRootWindow(host);
    e.xkey.keycode = XKeysymToKeycode(host, k);
    e.xkey.same_screen = True;
    XSendEvent(host, gui->window, False, KeyPressMask, &e);
    tick();
  }
};

TEST_F(BandSession, KnobsDragInAGestureAndResetOnDoubleClick) {
  struct Case {
    int code, param;
    double start, afterDrag, reset;
  };
  // 20 units up is one position: 7.6 dB, a factor 1.585 of release, 3.6 dB.
  for (Case c : {Case{zgui::CODE_GATE_THRESHOLD, 21, -60, -52, -60},
                 Case{zgui::CODE_GATE_RELEASE, 22, 50, 79, 80},
                 Case{zgui::CODE_IR_LEVEL, 24, -6, -2.5, 0}}) {
    SCOPED_TRACE(c.param);
    fake = zt::FakeHost();
    fake.param[c.param] = c.start;
    openEditor(1200);
    const zgui::BandKnob& k = knob(c.code);
    moveTo(bx(k.x), by(k.y));
    tick();
    EXPECT_EQ(gui->hover, c.code);
    button(1, true);
    moveTo(bx(k.x), by(k.y) - 20);
    button(1, false);
    tick();
    EXPECT_DOUBLE_EQ(fake.param[c.param], c.afterDrag);
    EXPECT_EQ(fake.events.front(), (Ev{c.param, 0, 1}));
    EXPECT_EQ(fake.events.back(), (Ev{c.param, 0, 2}));

    fake.events.clear();
    sendPress(bx(k.x), by(k.y), 200000);
    sendRelease(bx(k.x), by(k.y), 200050);
    sendPress(bx(k.x), by(k.y), 200200);
    sendRelease(bx(k.x), by(k.y), 200250);
    tick();
    EXPECT_DOUBLE_EQ(fake.param[c.param], c.reset);
    gui.reset();
  }
}

TEST_F(BandSession, SwitchesToggleAndSayWhatTheyDo) {
  openEditor(1200);
  clickBox(zgui::CODE_GATE);
  EXPECT_EQ(fake.param[20], 1);
  EXPECT_EQ(fake.events, (std::vector<Ev>{{20, 0, 1}, {20, 1, 0}, {20, 0, 2}}));
  EXPECT_NE(gui->hoverText().find("GATE on"), std::string::npos) << gui->hoverText();
  clickBox(zgui::CODE_IR);
  EXPECT_EQ(fake.param[23], 1);
  clickBox(zgui::CODE_IR);
  EXPECT_EQ(fake.param[23], 0);
  ASSERT_TRUE(fake.ir.normalise);
  clickBox(zgui::CODE_IR_NORMALISE);
  EXPECT_FALSE(fake.ir.normalise);
  EXPECT_NE(gui->hoverText().find("NORMALISE off"), std::string::npos) << gui->hoverText();

  const zgui::BandKnob& k = knob(zgui::CODE_GATE_THRESHOLD);
  moveTo(bx(k.x), by(k.y));
  tick();
  EXPECT_EQ(gui->hoverText(), "GATE THRESHOLD  -60 dBFS at the input");
}

// Nothing but the instance changes: the lamp and a prepared or refused file
// still reach an idle editor's window.
TEST_F(BandSession, LampAndFileStateRepaintAnIdleEditor) {
  openEditor(1200);
  const zt::Rgb GREEN{90, 240, 110};
  EXPECT_FALSE(zt::near(shown(bx(zgui::GATE_LAMP_X), by(zgui::GATE_LAMP_Y)), GREEN, 30));
  uint64_t frames = gui->frames;
  tick();
  EXPECT_EQ(gui->frames, frames);
  fake.gateIsOpen = true;
  tick();
  EXPECT_EQ(gui->frames, frames + 1);
  EXPECT_TRUE(zt::near(shown(bx(zgui::GATE_LAMP_X), by(zgui::GATE_LAMP_Y)), GREEN, 30))
      << shown(bx(zgui::GATE_LAMP_X), by(zgui::GATE_LAMP_Y));

  // A missing file: its name stays, the reason shows in the warning colour.
  fake.ir.path = "/cabs/4x12 closed.wav";
  fake.ir.message = "4x12 closed.wav is missing";
  ++fake.ir.generation;
  frames = gui->frames;
  tick();
  EXPECT_EQ(gui->frames, frames + 1);
  bool warned = false;
  for (double x = 522; x < 700 && !warned; x += 0.5)
    for (double y = 66; y < 78 && !warned; y += 0.5)
      warned = zt::near(shown(bx(x), by(y)), {zgui::WARNING.r, zgui::WARNING.g, zgui::WARNING.b}, 20);
  EXPECT_TRUE(warned);
}

// The impulse response's curve and legend are drawn while one is loaded.
TEST(Band, IrCurveShowsOnlyWhenLoaded) {
  zt::Editor e(1200);
  e.host.nextNow.assign(zgui::PLOT_POINTS, 0.0);
  e.host.ir.curve.assign(zgui::PLOT_POINTS, -10.0);  // a flat line at -10 dB
  e.host.ir.path = "/cabs/a.wav";
  const zt::Rgb IR{zgui::IR_CURVE_RGB[0], zgui::IR_CURVE_RGB[1], zgui::IR_CURVE_RGB[2]};
  // On the default -25..+15 dB scale, -10 dB lies at 3/8 of the grid's height
  // from the bottom (grid 36..260 units below the plot's top).
  const double y = 240 + 260 - 224.0 * 15 / 40;
  for (bool loaded : {false, true}) {
    e.host.ir.loaded = loaded;
    zt::Frame f(*e.gui);
    int hits = 0;
    for (double x = 100; x < 1100; x += 50) hits += zt::near(f.low(x, y), IR, 30);
    EXPECT_EQ(hits > 15, loaded) << hits;
  }
}

struct Folder {
  std::string path;
  Folder() {
    std::string p = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                    "/zgui-band-XXXXXX";
    path = ::mkdtemp(p.data()) ? p : "";
    ::mkdir((path + "/Cabs").c_str(), 0755);
    // Heads that read as audio: previous / next pass over files that do not.
    for (const char* f : {"a.wav", "b.flac", "c.txt", "Cabs/x.wav", "Cabs/y.aiff"})
      std::ofstream(path + "/" + f) << "RIFF\x04\x01\x01\x01WAVEfmt ";
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST_F(BandSession, BrowserByKeyboard) {
  Folder d;
  zgui::lastBrowsedFolder() = d.path;
  openEditor(1200);
  clickBox(zgui::CODE_IR_BROWSE);
  ASSERT_TRUE(gui->browser.open);
  EXPECT_EQ(gui->browser.dir, d.path);  // no IR yet: the folder last browsed
  // Rows: .., Cabs, a.wav, b.flac.
  key(XK_Down);
  key(XK_Return);  // into Cabs
  EXPECT_EQ(gui->browser.dir, d.path + "/Cabs");
  key(XK_Down);
  key(XK_Down);
  key(XK_Return);
  EXPECT_EQ(fake.loaded, (std::vector<std::string>{d.path + "/Cabs/y.aiff"}));
  EXPECT_EQ(fake.param[zgui::P_IR], 1.0);  // a chosen response is heard
  EXPECT_TRUE(gui->browser.open);  // stays, to try the next file
  key(XK_BackSpace);
  EXPECT_EQ(gui->browser.dir, d.path);
  EXPECT_EQ(gui->browser.entries[size_t(gui->browser.selected)].name, "Cabs");
  key(XK_Down);
  key(XK_Return);
  EXPECT_EQ(fake.loaded.back(), d.path + "/a.wav");
  key(XK_Escape);
  EXPECT_FALSE(gui->browser.open);
  key(XK_Down);  // closed: keys are not ours
  EXPECT_EQ(fake.loaded.size(), 2u);

  // Reopened, it starts in the loaded file's folder, on the file.
  fake.ir.path = d.path + "/Cabs/x.wav";
  clickBox(zgui::CODE_IR_FILE);
  EXPECT_EQ(gui->browser.dir, d.path + "/Cabs");
  EXPECT_EQ(gui->browser.entries[size_t(gui->browser.selected)].name, "x.wav");
  zgui::lastBrowsedFolder() = "";
}

TEST_F(BandSession, BrowserByMouseAndPreviousNext) {
  Folder d;
  fake.ir.path = d.path + "/a.wav";
  openEditor(1200);
  // Previous from the first file wraps to the last one; next comes back.
  clickBox(zgui::CODE_IR_PREV);
  clickBox(zgui::CODE_IR_NEXT);
  EXPECT_EQ(fake.loaded, (std::vector<std::string>{d.path + "/b.flac", d.path + "/a.wav"}));

  clickBox(zgui::CODE_IR_BROWSE);
  ASSERT_TRUE(gui->browser.open);
  auto rowY = [&](int r) { return ly(zgui::BR_ROW_Y0 + zgui::BR_ROW_H * (r + 0.5)); };
  const double x = lx(300);
  // One click opens a folder; the second press of a habitual double click
  // does nothing in the new listing.
  sendPress(x, rowY(1), 300000);
  sendRelease(x, rowY(1), 300050);
  sendPress(x, rowY(1), 300200);
  sendRelease(x, rowY(1), 300250);
  tick();
  EXPECT_EQ(gui->browser.dir, d.path + "/Cabs");
  EXPECT_EQ(fake.loaded.size(), 2u);
  // One click on a file chooses it, a double click loads it.
  sendPress(x, rowY(2), 301000);
  sendRelease(x, rowY(2), 301050);
  tick();
  EXPECT_EQ(gui->browser.selected, 2);
  EXPECT_EQ(fake.loaded.size(), 2u);
  sendPress(x, rowY(2), 301200);
  sendRelease(x, rowY(2), 301250);
  tick();
  EXPECT_EQ(fake.loaded.back(), d.path + "/Cabs/y.aiff");
  // The parent row, then the close box.
  click(x, rowY(0));
  tick();
  EXPECT_EQ(gui->browser.dir, d.path);
  click(lx(zgui::BR_CLOSE_X0 + 10), ly(zgui::BR_CLOSE_Y0 + 10));
  tick();
  EXPECT_FALSE(gui->browser.open);
}

}  // namespace
