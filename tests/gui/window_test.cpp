// Window life cycle: embedding into a parent of our own, show/hide, resizing,
// repeated open/close on one connection, and the window dying under us.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

#include "harness.h"
#include "zgui/gui.h"
#include "zgui/xtrap.h"

namespace {

using zt::XSession;

std::vector<Window> children(Display* d, Window w) {
  Window root = 0, par = 0, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(d, w, &root, &par, &kids, &n);
  std::vector<Window> out(kids, kids + n);
  if (kids != nullptr) XFree(kids);
  return out;
}

int mapState(Display* d, Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  return a.map_state;
}

TEST(Size, HeightFollowsWidthAndAdjustClampsTheWidth) {
  EXPECT_EQ(std::lround(zgui::heightFor(1200)), 804);
  struct Case {
    uint32_t in, w, h;
  };
  for (Case c : {Case{500, 700, 469}, Case{700, 700, 469}, Case{1390, 1390, 932},
                 Case{2599, 2599, 1742}, Case{3000, 2600, 1743}}) {
    uint32_t w = c.in, h = 12345;
    zgui::adjustSize(w, h);
    EXPECT_EQ(w, c.w) << c.in;
    EXPECT_EQ(h, c.h) << c.in;
  }
}

TEST_F(XSession, EmbedsAsAnUnmappedChildOfTheGivenParent) {
  gui = std::make_unique<zgui::Gui>();
  fake.wire(*gui);
  ASSERT_TRUE(gui->attach(dpy, parent, 1200, 764));
  XSync(dpy, False);
  EXPECT_EQ(gui->parentWindow, parent);
  EXPECT_EQ(children(host, parent), std::vector<Window>{gui->window});
  EXPECT_EQ(mapState(host, gui->window), IsUnmapped);
  XWindowAttributes a;
  XGetWindowAttributes(host, gui->window, &a);
  EXPECT_EQ(a.width, 1200);
  EXPECT_EQ(a.height, 764);
  ASSERT_NE(gui->faceplate, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(gui->faceplate), 1390);
  EXPECT_EQ(cairo_image_surface_get_height(gui->faceplate), 260);

  gui->show();
  XSync(dpy, False);
  EXPECT_EQ(mapState(host, gui->window), IsViewable);
  EXPECT_EQ(gui->frames, 1u);
  gui->hide();
  XSync(dpy, False);
  EXPECT_EQ(mapState(host, gui->window), IsUnmapped);
}

TEST_F(XSession, ParentZeroMeansTheRootWindow) {
  gui = std::make_unique<zgui::Gui>();
  fake.wire(*gui);
  ASSERT_TRUE(gui->attach(dpy, 0, 800, 450));
  EXPECT_EQ(gui->parentWindow, DefaultRootWindow(dpy));
}

TEST_F(XSession, AttachingAgainReplacesTheWindow) {
  openEditor(1200);
  const Window first = gui->window;
  ASSERT_TRUE(gui->attach(dpy, parent, 1000, 637));
  XSync(dpy, False);
  EXPECT_NE(gui->window, first);
  EXPECT_EQ(children(host, parent), std::vector<Window>{gui->window});
  EXPECT_EQ(gui->panelCache, nullptr);
}

TEST_F(XSession, AttachWithoutAConnectionFails) {
  zgui::Gui g;
  EXPECT_FALSE(g.attach(nullptr, parent, 1200, 764));
  EXPECT_EQ(g.window, 0u);
}

TEST_F(XSession, OpenCloseCyclesReuseTheConnectionAndLeaveNothingBehind) {
  const uint32_t errorsBefore = qfx::reg().errors.load();
  for (int round = 0; round < 4; ++round) {
    qfx::Guard guard;
    openEditor(1000 + 100 * round);
    gui->hide();
    gui->show();
    EXPECT_EQ(children(host, parent).size(), 1u);
    gui.reset();  // the editor goes away, the connection stays
    XSync(dpy, False);
    EXPECT_TRUE(children(host, parent).empty()) << "round " << round;
  }
  EXPECT_EQ(qfx::reg().errors.load(), errorsBefore);
  std::lock_guard<std::mutex> lock(qfx::reg().mutex);
  EXPECT_EQ(qfx::reg().displays.count(dpy), 1u);
}

TEST_F(XSession, ResizeRescalesWindowAndFaceplateCacheOnlyOnWidthChange) {
  openEditor(1200);
  cairo_surface_t* cache = gui->panelCache;
  ASSERT_NE(cache, nullptr);
  gui->redraw();
  EXPECT_EQ(gui->panelCache, cache) << "same width must reuse the scaled faceplate";

  gui->resize(1000, 637);
  XSync(dpy, False);
  XWindowAttributes a;
  XGetWindowAttributes(host, gui->window, &a);
  EXPECT_EQ(a.width, 1000);
  EXPECT_EQ(a.height, 637);
  EXPECT_EQ(gui->panelCacheScale, 1000 / 1390.0);
  EXPECT_EQ(cairo_image_surface_get_width(gui->panelCache), 1000);
  EXPECT_EQ(cairo_image_surface_get_height(gui->panelCache), 188);  // ceil(260 s)
}

TEST_F(XSession, ShownWindowHoldsTheComposedFrame) {
  openEditor(1390);
  XImage* img = XGetImage(dpy, gui->window, 0, 0, 1390, 886, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  auto at = [&](int x, int y) {
    unsigned long p = XGetPixel(img, x, y);
    return zt::Rgb{int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  };
  EXPECT_TRUE(zt::near(at(600, 262 + 60), {25, 27, 31}, 3)) << at(600, 322);    // strip
  EXPECT_TRUE(zt::near(at(700, 886 - 20), {20, 22, 26}, 3)) << at(700, 866);    // plot
  EXPECT_TRUE(zt::near(at(2, 130), {150, 150, 150}, 60)) << at(2, 130);         // grey trim
  XDestroyImage(img);
}

TEST_F(XSession, RendersForAParentWithA32BitVisual) {
  XVisualInfo vi;
  if (XMatchVisualInfo(host, DefaultScreen(host), 32, TrueColor, &vi) == 0)
    GTEST_SKIP() << "server offers no 32-bit visual";
  XSetWindowAttributes a{};
  a.colormap = XCreateColormap(host, DefaultRootWindow(host), vi.visual, AllocNone);
  a.border_pixel = 0;
  a.background_pixel = 0;
  Window argb = XCreateWindow(host, DefaultRootWindow(host), 0, 0, 1200, 764, 0, 32, InputOutput,
                              vi.visual, CWColormap | CWBorderPixel | CWBackPixel, &a);
  XMapWindow(host, argb);
  XSync(host, False);
  const uint32_t errorsBefore = qfx::reg().errors.load();
  {
    qfx::Guard guard;
    gui = std::make_unique<zgui::Gui>();
    fake.wire(*gui);
    ASSERT_TRUE(gui->attach(dpy, argb, 1200, 764));
    gui->show();
  }
  EXPECT_EQ(qfx::reg().errors.load(), errorsBefore);
  XImage* img = XGetImage(dpy, gui->window, 0, 0, 1200, 764, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  const unsigned long p = XGetPixel(img, 600, 750);  // plot background
  EXPECT_TRUE(zt::near({int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)}, {20, 22, 26}, 3));
  XDestroyImage(img);
  {
    qfx::Guard guard;
    gui.reset();
  }
  XDestroyWindow(host, argb);
  XFreeColormap(host, a.colormap);
}

TEST_F(XSession, WindowDestroyedWithItsParentIsDropped) {
  openEditor(1200);
  XDestroyWindow(host, parent);
  parent = XCreateWindow(host, DefaultRootWindow(host), 0, 0, 100, 100, 0, CopyFromParent,
                         InputOutput, CopyFromParent, 0, nullptr);
  tick();
  EXPECT_EQ(gui->window, 0u);
  EXPECT_EQ(gui->surface, nullptr);
  // A new parent brings it back.
  ASSERT_TRUE(gui->attach(dpy, parent, 1200, 764));
  EXPECT_NE(gui->window, 0u);
}

}  // namespace
