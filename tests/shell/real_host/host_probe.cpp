// Drives a running real host (its mixer, with our plug-in loaded on the master
// output) the way a user would, through XTest input on the host's own windows,
// and checks that the editor opens embedded in the host's window, draws, takes
// a knob drag that reaches the host, closes and reopens on the same X
// connection, and that the host then quits cleanly.
//
//   host_probe <host-pid> <directory for a screenshot on failure>
//
// Positions inside the host's windows are those of its stock layout with the
// fonts the setup script installs; a screenshot of the whole screen is left
// behind when a step fails, so a changed layout shows at a glance.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo/cairo.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zgui/draw.h"
#include "zgui/gui.h"

namespace {

Display* dpy = nullptr;
std::string shotDir;

// Windows of another client vanish between our queries; that is not an error.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <class F>
bool waitFor(double seconds, F cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    sleepMs(50);
  }
  return cond();
}

void screenshot(const char* name) {
  int scr = DefaultScreen(dpy);
  int w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
  XImage* im = XGetImage(dpy, RootWindow(dpy, scr), 0, 0, w, h, AllPlanes, ZPixmap);
  if (!im) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  auto* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(data + y * stride)[x] = uint32_t(XGetPixel(im, x, y)) & 0xffffff;
  cairo_surface_mark_dirty(s);
  std::string path = shotDir + "/" + name;
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  XDestroyImage(im);
  std::fprintf(stderr, "screenshot: %s\n", path.c_str());
}

std::string title(Window w);
std::vector<Window> children(Window w);

double seconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void dumpTree(Window w, int depth) {
  for (Window c : children(w)) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, c, &a)) continue;
    std::fprintf(stderr, "%*s0x%lx %dx%d%+d%+d %s \"%s\"\n", 2 * depth, "", c, a.width, a.height, a.x, a.y,
                 a.map_state == IsViewable ? "viewable" : "unmapped", title(c).c_str());
    if (depth < 2) dumpTree(c, depth + 1);
  }
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "FAILED at %.2f s: %s\nwindows:\n", seconds(), what);
  dumpTree(DefaultRootWindow(dpy), 0);
  screenshot("real-host-failure.png");
  std::exit(1);
}

void step(const char* what) { std::printf("%6.2f s  %s\n", seconds(), what), std::fflush(stdout); }

std::string title(Window w) {
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string t;
  if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    t.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return t;
}

bool viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

std::vector<Window> children(Window w) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
    out.assign(kids, kids + n);
    if (kids) XFree(kids);
  }
  return out;
}

Window parentOf(Window w) {
  Window root, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n) && kids) XFree(kids);
  return parent;
}

// A mapped top-level window whose title contains `part`.
Window findTop(const char* part) {
  for (Window w : children(DefaultRootWindow(dpy)))
    if (viewable(w) && title(w).find(part) != std::string::npos) return w;
  return 0;
}

struct Geo {
  int x = 0, y = 0, w = 0, h = 0;
};

// Position on the screen and size.
Geo geometry(Window w) {
  Geo g;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return g;
  Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
  g.w = a.width;
  g.h = a.height;
  return g;
}

struct Image {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// What is on the screen over a rectangle of a window (our editor is on top).
Image grab(Window win, int x, int y, int w, int h) {
  Image out;
  XImage* im = XGetImage(dpy, win, x, y, w, h, AllPlanes, ZPixmap);
  if (!im) return out;
  out.w = w, out.h = h;
  out.px.resize(size_t(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.px[size_t(j) * w + i] = uint32_t(XGetPixel(im, i, j)) & 0xffffff;
  XDestroyImage(im);
  return out;
}

int red(uint32_t p) { return int(p >> 16) & 255; }
int green(uint32_t p) { return int(p >> 8) & 255; }
int blue(uint32_t p) { return int(p) & 255; }

void moveTo(int x, int y) {
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
  XFlush(dpy);
  sleepMs(30);
}

void button(bool down) {
  XTestFakeButtonEvent(dpy, 1, down, CurrentTime);
  XFlush(dpy);
  sleepMs(30);
}

void click(int x, int y, int times) {
  moveTo(x, y);
  for (int i = 0; i < times; ++i) button(true), button(false);
}

// The host's editor window for our plug-in and our window inside it.
struct Editor {
  Window top = 0, ours = 0;
};

Editor findEditor() {
  Editor e;
  e.top = findTop("ZRV-100");
  if (!e.top) return e;
  for (Window c : children(e.top)) {
    Geo g = geometry(c);
    if (viewable(c) && g.w >= int(zgui::MIN_WIDTH) && g.h > 300) e.ours = c;
  }
  return e;
}

// The stock mixer: the master output strip's plug-in list, first row.
constexpr int LIST_ROW_X = 525, LIST_ROW_Y = 47;
// The activity light of that row.
constexpr int LED_X0 = 485, LED_X1 = 502, LED_Y0 = 40, LED_Y1 = 55;

Editor openEditor(Window mixer) {
  Geo m = geometry(mixer);
  click(m.x + LIST_ROW_X, m.y + LIST_ROW_Y, 2);
  Editor e;
  if (!waitFor(30, [&] { return (e = findEditor()).ours != 0; })) fail("no editor window appeared");
  return e;
}

std::string mainTitle() {
  for (Window w : children(DefaultRootWindow(dpy))) {
    std::string t = title(w);
    if (viewable(w) && t.find(".qts") != std::string::npos) return t;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_probe <host-pid> <screenshot-dir>\n");
    return 2;
  }
  pid_t host = pid_t(std::atol(argv[1]));
  shotDir = argv[2];
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  int ev, er, maj, min;
  if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) fail("the X server has no XTest");

  step("host mixer shows the plug-in, active");
  Window mixer = 0;
  if (!waitFor(90, [&] { return (mixer = findTop("Mixer")) != 0; })) fail("the host's mixer did not show");
  bool lit = waitFor(30, [&] {
    Image led = grab(mixer, LED_X0, LED_Y0, LED_X1 - LED_X0, LED_Y1 - LED_Y0);
    for (uint32_t p : led.px)
      if (green(p) > red(p) + 60 && green(p) > blue(p) + 60) return true;
    return false;
  });
  if (!lit) fail("the plug-in is not listed as active on the master output");
  if (mainTitle().find("modified") != std::string::npos) fail("the session is modified before we touch it");

  step("double click opens the editor inside the host's window");
  Editor e = openEditor(mixer);
  if (parentOf(e.ours) != e.top) fail("our window is not a child of the host's editor window");
  Geo g = geometry(e.ours);
  std::printf("   host window 0x%lx, ours 0x%lx, %dx%d\n", e.top, e.ours, g.w, g.h);
  if (g.h != int(std::lround(zgui::heightFor(g.w)))) fail("the editor's height does not follow its width");

  step("the editor draws the faceplate and the response curve");
  // Until its first frame the window shows whatever the screen held there (the
  // host's own blue faders among it), so both are looked for in their places.
  const double s = g.w / zgui::FACE_W;
  const int faceH = int(zgui::FACE_H * s);
  auto faceplate = [&] {
    // The red ring of the INPUT jack on the dark plate.
    const int jx = int(zgui::JACK_X * s), jy = int(zgui::JACK_Y * s), jr = int(30 * s);
    Image jack = grab(e.ours, jx - jr, jy - jr, 2 * jr, 2 * jr);
    int ring = 0;
    for (uint32_t p : jack.px) ring += red(p) > 150 && green(p) < 90 && blue(p) < 90;
    Image face = grab(e.ours, 0, 0, g.w, faceH);
    long sum = 0;
    for (uint32_t p : face.px) sum += red(p) + green(p) + blue(p);
    double mean = face.px.empty() ? 0 : double(sum) / (3.0 * face.px.size());
    return ring > 20 && mean > 10 && mean < 120;
  };
  auto curve = [&] {
    // The response curve runs across the plot; the legend's sample line is short.
    Image low = grab(e.ours, 0, faceH, g.w, g.h - faceH);
    int columns = 0;
    for (int x = 0; x < low.w; ++x)
      for (int y = 0; y < low.h; ++y) {
        uint32_t p = low.at(x, y);
        if (std::abs(red(p) - 77) < 20 && std::abs(green(p) - 163) < 20 && blue(p) > 230) {
          ++columns;
          break;
        }
      }
    return columns > low.w / 2;
  };
  if (!waitFor(30, faceplate)) fail("the editor did not draw its faceplate");
  if (!waitFor(30, curve)) fail("no response curve in the editor");

  step("a knob drag turns the knob and reaches the host");
  const zgui::KnobPos bass = zgui::ZRVKNOB[2];
  const int kx = int(bass.x * s), ky = int(bass.y * s), kr = int(bass.r * s) + 2;
  Image before = grab(e.ours, kx - kr, ky - kr, 2 * kr, 2 * kr);
  Geo og = geometry(e.ours);
  moveTo(og.x + kx, og.y + ky);
  button(true);
  for (int d = 5; d <= int(25 * s); d += 5) moveTo(og.x + kx, og.y + ky - d);
  moveTo(og.x + kx, og.y + ky - int(25 * s));
  button(false);
  bool turned = waitFor(5, [&] {
    Image after = grab(e.ours, kx - kr, ky - kr, 2 * kr, 2 * kr);
    int changed = 0;
    for (size_t i = 0; i < after.px.size() && i < before.px.size(); ++i) changed += after.px[i] != before.px[i];
    return changed > 40;
  });
  if (!turned) fail("the knob did not move");
  if (!waitFor(10, [] { return mainTitle().find("modified") != std::string::npos; }))
    fail("the host did not see the parameter change");

  step("closing the host's window closes the editor");
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XEvent cm{};
  cm.xclient.type = ClientMessage;
  cm.xclient.window = e.top;
  cm.xclient.message_type = protocols;
  cm.xclient.format = 32;
  cm.xclient.data.l[0] = long(del);
  cm.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, e.top, False, NoEventMask, &cm);
  XFlush(dpy);
  if (!waitFor(10, [&] { return !viewable(e.ours); })) fail("the editor stayed open");

  step("reopening uses the same X connection");
  Editor again = openEditor(mixer);
  std::printf("   ours now 0x%lx\n", again.ours);
  // The server hands each client its own block of resource ids.
  if (again.ours == e.ours || (again.ours >> 21) != (e.ours >> 21))
    fail("the reopened editor is not a new window on the plug-in's connection");

  step("the host quits with the editor open");
  kill(host, SIGTERM);
  // The host asks whether to save the changed session: Discard. The dialog is
  // mapped before it is laid out, and under load a click can land while it
  // still moves or grows, so the click waits for the same geometry over a few
  // samples and is repeated while the dialog stays up.
  auto gone = [&] { return kill(host, 0) != 0 || !findTop("ZRV-100"); };
  Window ask = 0;
  if (waitFor(15, [&] { return gone() || (ask = findTop("Warning")) != 0; }) && !gone()) {
    for (int attempt = 0; attempt < 5 && !gone(); ++attempt) {
      Geo a{}, last{};
      int same = 0;
      waitFor(10, [&] {
        if (!viewable(ask)) return true;
        a = geometry(ask);
        same = a.w > 0 && a.x == last.x && a.y == last.y && a.w == last.w && a.h == last.h ? same + 1 : 0;
        last = a;
        return same >= 4;
      });
      if (!viewable(ask)) break;
      click(a.x + 170, a.y + a.h - 24, 1);
      if (waitFor(5, [&] { return gone() || !viewable(ask); })) break;
      step("   the dialog is still up: clicking again");
    }
  }
  if (!waitFor(30, gone)) fail("the host did not quit");
  XCloseDisplay(dpy);
  return 0;
}
