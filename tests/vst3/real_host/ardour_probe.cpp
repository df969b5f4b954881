// Plays the user in a running Ardour whose session opens our plug-in's window
// at start: the editor (of the VST3 face, or of the face whose tag the host
// ends the window's title with) must sit inside the host's plug-in window, draw,
// take a knob drag that the host records (its session turns modified, and a
// save stores the new value), go away with the host's window (the host is set
// to destroy a closed plug-in window) and come back new from the host's mixer
// strip.
//
//   ardour_probe <directory for a screenshot on failure> [<format tag>, "[VST3]" by default]
//
// Positions in the host's main window are those of its stock layout with the
// fonts the setup script installs; a failed step leaves a screenshot.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo/cairo.h>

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

Display *dpy = nullptr;
std::string shots;
const auto t0 = std::chrono::steady_clock::now();

double elapsed() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <class F>
bool within(double seconds, F ok) {
    const double end = elapsed() + seconds;
    while (elapsed() < end) {
        if (ok()) return true;
        pause(100);
    }
    return ok();
}

std::vector<Window> kids(Window w) {
    Window root, parent, *list = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, w, &root, &parent, &list, &n) && list) {
        out.assign(list, list + n);
        XFree(list);
    }
    return out;
}

std::string name(Window w) {
    Atom type;
    int format;
    unsigned long n, rest;
    unsigned char *data = nullptr;
    std::string s;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &n, &rest, &data) == Success &&
        data) {
        s.assign(reinterpret_cast<char *>(data), n);
        XFree(data);
    }
    return s;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;  // x, y on the screen
    bool shown = false;
};

Rect rect(Window w) {
    Rect r;
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(dpy, w, &a)) return r;
    Window c;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &r.x, &r.y, &c);
    r.w = a.width, r.h = a.height, r.shown = a.map_state == IsViewable;
    return r;
}

// A shown top-level window whose title holds `part` (and ends with `end`).
Window top(const std::string &part, const std::string &end = "") {
    for (Window w : kids(DefaultRootWindow(dpy))) {
        const std::string t = name(w);
        if (rect(w).shown && t.find(part) != std::string::npos && t.size() >= end.size() &&
            t.compare(t.size() - end.size(), end.size(), end) == 0)
            return w;
    }
    return 0;
}

// Our editor among the descendants of the host's window: shown, at least the
// editor's smallest width and a good part of its height.
Window ours(Window host, int depth = 0) {
    for (Window c : kids(host)) {
        Rect r = rect(c);
        if (r.shown && r.w >= zgui::MIN_WIDTH && r.h > zgui::MIN_WIDTH / 2) return c;
        if (depth < 4)
            if (Window w = ours(c, depth + 1)) return w;
    }
    return 0;
}

std::vector<uint32_t> pixels(Window w, int x, int y, int width, int height) {
    std::vector<uint32_t> px;
    XImage *im = XGetImage(dpy, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!im) return px;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) px.push_back(uint32_t(XGetPixel(im, i, j)) & 0xffffff);
    XDestroyImage(im);
    return px;
}

int ch(uint32_t p, int shift) { return int(p >> shift) & 255; }

void screenshot() {
    const int w = DisplayWidth(dpy, 0), h = DisplayHeight(dpy, 0);
    std::vector<uint32_t> px = pixels(DefaultRootWindow(dpy), 0, 0, w, h);
    if (px.empty()) return;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char *data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t *>(data + y * cairo_image_surface_get_stride(s))[x] = px[size_t(y) * w + x];
    cairo_surface_mark_dirty(s);
    const std::string path = shots + "/ardour-editor-failure.png";
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    std::fprintf(stderr, "screenshot: %s\n", path.c_str());
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "FAILED at %.1f s: %s\n", elapsed(), what);
    for (Window w : kids(DefaultRootWindow(dpy)))
        if (rect(w).shown) std::fprintf(stderr, "  window 0x%lx \"%s\"\n", w, name(w).c_str());
    screenshot();
    std::exit(1);
}

void step(const char *what) { std::printf("%6.1f s  %s\n", elapsed(), what), std::fflush(stdout); }

void move(int x, int y) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XFlush(dpy);
    pause(40);
}

void press(bool down) {
    XTestFakeButtonEvent(dpy, 1, down, CurrentTime);
    XFlush(dpy);
    pause(40);
}

void key(KeySym k, KeySym modifier = 0) {
    const KeyCode m = modifier ? XKeysymToKeycode(dpy, modifier) : 0;
    if (m) XTestFakeKeyEvent(dpy, m, True, CurrentTime);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, CurrentTime);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), False, CurrentTime);
    if (m) XTestFakeKeyEvent(dpy, m, False, CurrentTime);
    XFlush(dpy);
    pause(100);
}

// The faceplate (the red ring of the input jack on the dark plate) and the
// response curve across the plot, each where the editor draws it.
bool draws(Window w) {
    const Rect r = rect(w);
    const double s = r.w / zgui::FACE_W;
    const int jx = int(zgui::JACK_X * s), jy = int(zgui::JACK_Y * s), jr = int(30 * s);
    int ring = 0;
    for (uint32_t p : pixels(w, jx - jr, jy - jr, 2 * jr, 2 * jr))
        ring += ch(p, 16) > 150 && ch(p, 8) < 90 && ch(p, 0) < 90;
    const int faceH = int(zgui::FACE_H * s);
    const std::vector<uint32_t> plot = pixels(w, 0, faceH, r.w, r.h - faceH);
    int columns = 0;
    for (int x = 0; x < r.w && !plot.empty(); ++x)
        for (int y = 0; y < r.h - faceH; ++y) {
            const uint32_t p = plot[size_t(y) * r.w + x];
            if (std::abs(ch(p, 16) - 77) < 20 && std::abs(ch(p, 8) - 163) < 20 && ch(p, 0) > 230) {
                ++columns;
                break;
            }
        }
    return ring > 20 && columns > r.w / 2;
}

// Ardour marks a modified session with a star before the title.
Window mainWindow() { return top("session - Ardour"); }
bool modified() { return name(mainWindow()).rfind("*", 0) == 0; }

// Stock layout of the main window: the track's name in its header, and the
// first row of the processor list in the editor's mixer strip, which shows
// the selected track (the plug-in sits before the fader).
constexpr int TRACK_NAME_X = 153, TRACK_NAME_Y = 343;
constexpr int STRIP_ROW_X = 55, STRIP_ROW_Y = 196;

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: ardour_probe SCREENSHOT_DIR [FORMAT_TAG]\n");
        return 2;
    }
    shots = argv[1];
    const char *format = argc == 3 ? argv[2] : "[VST3]";
    if (!(dpy = XOpenDisplay(nullptr))) return std::fprintf(stderr, "no X display\n"), 1;
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });  // windows of the host come and go

    step("the host opens the plug-in's window with the session");
    Window host = 0, editor = 0;
    if (!within(120, [&] { return (host = top("ZRV-100", format)) != 0; })) fail("no plug-in window from the host");
    if (!within(30, [&] { return (editor = ours(host)) != 0; })) fail("our editor is not inside the host's window");
    const Rect e = rect(editor), h = rect(host);
    std::printf("   host window 0x%lx %dx%d, editor 0x%lx %dx%d at %+d%+d in it\n", host, h.w, h.h, editor, e.w, e.h,
                e.x - h.x, e.y - h.y);
    if (std::abs(e.h - std::lround(zgui::heightFor(e.w))) > 1) fail("the editor's height does not follow its width");
    if (!within(30, [&] { return mainWindow() != 0; })) fail("no main window");
    if (modified()) fail("the session is modified before we touch it");

    step("the editor draws its faceplate and response curve");
    if (!within(30, [&] { return draws(editor); })) fail("the editor does not draw");

    step("a knob drag turns the knob and the host records it");
    const double s = e.w / zgui::FACE_W;
    const zgui::KnobPos bass = zgui::ZRVKNOB[2];
    const int kx = int(bass.x * s), ky = int(bass.y * s), kr = int(bass.r * s) + 2;
    const std::vector<uint32_t> before = pixels(editor, kx - kr, ky - kr, 2 * kr, 2 * kr);
    move(e.x + kx, e.y + ky);
    press(true);
    for (int d = 5; d <= int(30 * s); d += 5) move(e.x + kx, e.y + ky - d);
    press(false);
    const bool turned = within(10, [&] {
        std::vector<uint32_t> after = pixels(editor, kx - kr, ky - kr, 2 * kr, 2 * kr);
        int changed = 0;
        for (size_t i = 0; i < after.size() && i < before.size(); ++i) changed += after[i] != before[i];
        return changed > 40;
    });
    if (!turned) fail("the knob did not turn");
    if (!within(10, modified)) fail("the host did not record the change");

    step("the host saves the session");
    const Rect m = rect(mainWindow());
    // The keyboard goes where the pointer is (no window manager): the empty
    // middle of the main window's menu bar, then the host's save key.
    move(m.x + m.w / 2, m.y + 8);
    press(true), press(false);
    key(XK_s, XK_Control_L);
    if (!within(10, [] { return !modified(); })) fail("the session was not saved");

    step("closing the host's window destroys the editor");
    XEvent cm{};
    cm.xclient.type = ClientMessage;
    cm.xclient.window = host;
    cm.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    cm.xclient.format = 32;
    cm.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    cm.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, host, False, NoEventMask, &cm);
    XFlush(dpy);
    XWindowAttributes gone;
    if (!within(10, [&] { return !XGetWindowAttributes(dpy, editor, &gone); })) fail("the editor stayed");

    step("a double click in the track's mixer strip opens a new one");
    key(XK_E, XK_Shift_L);
    move(m.x + TRACK_NAME_X, m.y + TRACK_NAME_Y);
    press(true), press(false);
    pause(1000);
    if (std::getenv("PROBE_STOP")) fail("stopped on request");
    move(m.x + STRIP_ROW_X, m.y + STRIP_ROW_Y);
    for (int i = 0; i < 2; ++i) press(true), press(false);
    Window again = 0;
    if (!within(30, [&] { return (host = top("ZRV-100", format)) != 0 && (again = ours(host)) != 0; }))
        fail("the editor did not open again");
    if (std::abs(rect(again).h - std::lround(zgui::heightFor(rect(again).w))) > 1)
        fail("the new editor's height does not follow its width");
    if (!within(30, [&] { return draws(again); })) fail("the new editor does not draw");
    step("done");
    return 0;
}
