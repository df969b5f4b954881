#include "harness.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "zgui/xtrap.h"

namespace zt {

namespace {

// cairo and fontconfig keep process-wide font caches; drop them at exit so
// that the leak checker of sanitizer builds sees only what we own.
class StaticCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const ::testing::Environment* const staticCaches =
    ::testing::AddGlobalTestEnvironment(new StaticCaches);

constexpr double MIN[FakeHost::NP] = {0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                      -36, 0, 0, 0, 0, 0, 0, 0, -96, 5, 0, -24, 0,
                                      0, 0, 0, -15, 0, 25, 90, 0, 0, 0};
constexpr double MAX[FakeHost::NP] = {10, 10, 10, 10, 10, 10, 10, 10, 1, 1, 1, 5000, 2,
                                      24, 1, 2, 1, 2, 1, 1, 1, -20, 500, 1, 12, 1,
                                      4, 5, 3, 10, 1, 400, 110, 2, 2, 2};
constexpr double DEF[FakeHost::NP] = {5, 5, 5, 5, 5, 3, 3, 5, 1, 0, 0, 100, 1,
                                      0, 0, 1, 0, 0, 0, 0, 0, -60, 80, 0, 0, 0,
                                      0, 0, 0, 0, 0, 100, 100, 0, 1, 1};
}  // namespace

std::ostream& operator<<(std::ostream& os, const Ev& e) {
  return os << "{id " << e.id << ", value " << e.value << ", kind " << e.kind << "}";
}
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}
bool near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
int luma(Rgb c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

FakeHost::FakeHost() { std::copy(std::begin(DEF), std::end(DEF), param); }

void FakeHost::setParam(int id, double v) {
  v = std::clamp(v, MIN[id], MAX[id]);
  if (v == param[id]) return;
  param[id] = v;
  if (id == gestureParam) {
    events.push_back({id, v, 0});
  } else {
    events.push_back({id, 0, 1});
    events.push_back({id, v, 0});
    events.push_back({id, 0, 2});
  }
}

void FakeHost::gesture(int id, bool begin) {
  if (id < 0 || id >= NP) return;
  if (begin) {
    if (gestureParam >= 0) events.push_back({gestureParam, 0, 2});
    gestureParam = id;
    events.push_back({id, 0, 1});
  } else if (id == gestureParam) {
    events.push_back({id, 0, 2});
    gestureParam = -1;
  }
}

void FakeHost::wire(zgui::Gui& g) {
  g.getParam = [this](int id) { return param[id]; };
  g.setParam = [this](int id, double v) { setParam(id, v); };
  g.gesture = [this](int id, bool begin) { gesture(id, begin); };
  g.resetPeak = [this] { ++peakResets; };
  g.statusText = [this] { return status; };
  g.requestCurves = [this](std::vector<double>& now, std::vector<double>& ref) {
    ++curveRequests;
    now = nextNow;
    ref = nextRef;
  };
  g.gateOpen = [this] { return gateIsOpen; };
  g.irView = [this] {
    ++irViews;
    return ir;
  };
  g.loadIr = [this](const std::string& path) {
    loaded.push_back(path);
    ir.path = path;
    ir.message.clear();
    ++ir.generation;
  };
  g.setIrNormalise = [this](bool on) {
    ir.normalise = on;
    ++ir.generation;
  };
}

Frame::Frame(zgui::Gui& g) : s_(g.width / zgui::FACE_W), u_(g.width / zgui::LOW_W) {
  img_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
  cairo_t* cr = cairo_create(img_);
  g.drawTo(cr);
  cairo_destroy(cr);
  cairo_surface_flush(img_);
}

Frame::~Frame() { cairo_surface_destroy(img_); }

Rgb Frame::px(int x, int y) const {
  const unsigned char* d = cairo_image_surface_get_data(img_);
  const int stride = cairo_image_surface_get_stride(img_);
  uint32_t v = *reinterpret_cast<const uint32_t*>(d + y * stride + 4 * x);
  return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
}

Rgb Frame::face(double x, double y) const {
  return px(int(std::floor(x * s_)), int(std::floor(y * s_)));
}

Rgb Frame::low(double x, double y) const {
  return px(int(std::floor(x * u_)), int(std::floor(zgui::FACE_H * s_ + y * u_)));
}

Editor::Editor(int width) : gui(std::make_unique<zgui::Gui>()) {
  host.wire(*gui);
  gui->width = width;
  gui->height = int(std::lround(zgui::heightFor(width)));
  EXPECT_TRUE(gui->loadFaceplate());
}

void XSession::SetUp() {
  host = XOpenDisplay(nullptr);
  ASSERT_NE(host, nullptr) << "no X server (run through with-xvfb.sh)";
  int ev, err, major, minor;
  ASSERT_TRUE(XTestQueryExtension(host, &ev, &err, &major, &minor));
  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(host, DefaultScreen(host));
  parent = XCreateWindow(host, DefaultRootWindow(host), 0, 0, 2600, 1500, 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWBackPixel, &a);
  XMapWindow(host, parent);
  XSync(host, False);
  dpy = qfx::open();
  ASSERT_NE(dpy, nullptr);
}

void XSession::TearDown() {
  {
    qfx::Guard guard;  // as the host's destroy call runs
    gui.reset();
  }
  if (dpy != nullptr) qfx::close(dpy);
  if (host != nullptr) {
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
  }
}

void XSession::openEditor(int width) {
  gui = std::make_unique<zgui::Gui>();
  fake.wire(*gui);
  const int h = int(std::lround(zgui::heightFor(width)));
  ASSERT_TRUE(gui->attach(dpy, parent, width, h));
  gui->show();
  tick();
}

void XSession::tick() {
  // As the host's timer does: inside the error trap, whose end also syncs the
  // editor's connection, so the frame has reached the server before the test
  // does anything else through its own connection.
  qfx::Guard guard;
  XSync(host, False);
  // A round trip on the editor's connection: everything the server queued for
  // it before answering is now in Xlib's buffer.
  XSync(dpy, False);
  gui->pump();
}

void XSession::moveTo(double x, double y) {
  XTestFakeMotionEvent(host, DefaultScreen(host), int(std::lround(x)), int(std::lround(y)), 0);
}

void XSession::button(unsigned b, bool press) { XTestFakeButtonEvent(host, b, press, 0); }

void XSession::click(double x, double y, unsigned b) {
  moveTo(x, y);
  button(b, true);
  button(b, false);
}

namespace {
void sendButton(Display* d, Window w, int type, double x, double y, unsigned long t) {
  XEvent e{};
  e.xbutton.type = type;
  e.xbutton.display = d;
  e.xbutton.window = w;
  e.xbutton.root = DefaultRootWindow(d);
  e.xbutton.time = t;
  e.xbutton.x = e.xbutton.x_root = int(std::lround(x));
  e.xbutton.y = e.xbutton.y_root = int(std::lround(y));
  e.xbutton.button = Button1;
  e.xbutton.same_screen = True;
  XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
}
}  // namespace

void XSession::sendPress(double x, double y, unsigned long t) {
  sendButton(host, gui->window, ButtonPress, x, y, t);
}
void XSession::sendRelease(double x, double y, unsigned long t) {
  sendButton(host, gui->window, ButtonRelease, x, y, t);
}

Rgb XSession::shown(double x, double y) {
  XSync(dpy, False);
  XImage* img = XGetImage(host, gui->window, int(x), int(y), 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) return {-1, -1, -1};
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
}

double XSession::shownLuma(double x0, double y0, double x1, double y1) {
  XSync(dpy, False);
  const int w = int(x1 - x0), h = int(y1 - y0);
  XImage* img = XGetImage(host, gui->window, int(x0), int(y0), w, h, AllPlanes, ZPixmap);
  if (img == nullptr) return -1;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      sum += luma({int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)});
    }
  XDestroyImage(img);
  return sum / (w * h);
}

double XSession::fx(double x) const { return x * gui->width / zgui::FACE_W; }
double XSession::fy(double y) const { return y * gui->width / zgui::FACE_W; }
double XSession::lx(double x) const { return x * gui->width / zgui::LOW_W; }
double XSession::ly(double y) const {
  return zgui::FACE_H * gui->width / zgui::FACE_W + y * gui->width / zgui::LOW_W;
}

}  // namespace zt
