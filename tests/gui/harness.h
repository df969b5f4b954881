// Shared pieces of the editor tests: a stand-in for the plug-in behind the
// closures, rendered frames with pixel access, and an X session with a parent
// window of our own to embed the editor in.
#pragma once

// gtest before Xlib: Xlib's None and Bool macros break gtest's headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo/cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "zgui/gui.h"

namespace zt {

// What the plug-in's event queue would send to the host.
struct Ev {
  int id;
  double value;
  int kind;  // 0 value, 1 gesture begin, 2 gesture end
  bool operator==(const Ev& o) const { return id == o.id && value == o.value && kind == o.kind; }
};
std::ostream& operator<<(std::ostream& os, const Ev& e);

// Parameter store with the plug-in's clamping and gesture rules, and the
// instance's side of the gate lamp and the impulse response.
struct FakeHost {
  static constexpr int NP = 36;
  double param[NP];
  int gestureParam = -1;
  std::vector<Ev> events;
  int peakResets = 0;
  std::string status = "CPU 3 % of one core";
  std::vector<double> nextNow, nextRef;  // what requestCurves hands out
  int curveRequests = 0;
  bool gateIsOpen = false;
  zgui::IrView ir;                  // what irView hands out
  std::vector<std::string> loaded;  // loadIr's paths, in order
  int irViews = 0;                  // irView calls

  FakeHost();
  void wire(zgui::Gui& g);
  void setParam(int id, double v);
  void gesture(int id, bool begin);
};

struct Rgb {
  int r, g, b;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);
bool near(Rgb a, Rgb b, int tol = 24);
int luma(Rgb c);

// One frame drawn by Gui::drawTo into an image of the editor's size.
class Frame {
 public:
  explicit Frame(zgui::Gui& g);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  Rgb px(int x, int y) const;
  // Pixel at faceplate units (x, y).
  Rgb face(double x, double y) const;
  // Pixel at lower-area units (x, y), y from the top of the settings strip.
  Rgb low(double x, double y) const;

 private:
  cairo_surface_t* img_;
  double s_, u_;
};

// An editor record wired to a FakeHost, with the faceplate decoded, sized for
// `width` but without a window.
struct Editor {
  FakeHost host;
  std::unique_ptr<zgui::Gui> gui;
  explicit Editor(int width);
};

// A host-like X session: our own connection and top-level parent window at
// the screen's origin, plus the editor's registered connection.
class XSession : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the editor at `width`, embedded in `parent`, shown and settled.
  void openEditor(int width);
  // Lets the server deliver everything sent so far, then runs one timer tick.
  void tick();
  // Pointer input through the XTest extension, in window pixels.
  void moveTo(double x, double y);
  void button(unsigned b, bool press);
  void click(double x, double y, unsigned b = 1);
  // A synthetic button press carrying an explicit server time (ms).
  void sendPress(double x, double y, unsigned long timeMs);
  void sendRelease(double x, double y, unsigned long timeMs);
  // A pixel of the editor's window as the server shows it.
  Rgb shown(double x, double y);
  // Mean brightness (luma) of a box of window pixels as the server shows it.
  double shownLuma(double x0, double y0, double x1, double y1);
  // Window pixels of faceplate / lower-area units.
  double fx(double x) const;
  double fy(double y) const;
  double lx(double x) const;
  double ly(double y) const;

  Display* host = nullptr;
  Window parent = 0;
  Display* dpy = nullptr;
  FakeHost fake;
  std::unique_ptr<zgui::Gui> gui;
};

}  // namespace zt
