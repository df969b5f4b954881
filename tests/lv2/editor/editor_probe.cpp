// Plays the user of a running LV2 host that shows the plug-in's UI: finds the
// editor embedded in the host's window, checks that it has the editor's
// proportion and draws its faceplate, and turns the BASS knob with an XTest
// drag. What the host made of the drag is for the caller to check (the
// host's own saved state).
//
//   editor_probe <directory for a screenshot on failure>
//   editor_probe --shot <file.png>      (the screen, for a failing script)
//   editor_probe --size <editor id> <min width>
//       waits until the editor is at least that wide with its proportion
//       (after the host resized it) and prints its size
//
// Prints "editor 0x<id> <width>x<height>" once the editor shows.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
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
std::string shotDir;

// Windows of another client vanish between our queries; that is not an error.
int ignoreErrors(Display *, XErrorEvent *) { return 0; }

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

void screenshot(const std::string &path) {
    int scr = DefaultScreen(dpy);
    int w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
    XImage *im = XGetImage(dpy, RootWindow(dpy, scr), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!im) return;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    auto *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t *>(data + y * stride)[x] = uint32_t(XGetPixel(im, x, y)) & 0xffffff;
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    XDestroyImage(im);
    std::fprintf(stderr, "screenshot: %s\n", path.c_str());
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

std::string title(Window w) {
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    std::string t;
    if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
        t.assign(reinterpret_cast<char *>(data), n);
        XFree(data);
    }
    return t;
}

bool viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

struct Geo {
    int x = 0, y = 0, w = 0, h = 0;
};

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

void dumpTree(Window w, int depth) {
    for (Window c : children(w)) {
        Geo g = geometry(c);
        std::fprintf(stderr, "%*s0x%lx %dx%d%+d%+d %s \"%s\"\n", 2 * depth, "", c, g.w, g.h, g.x, g.y,
                     viewable(c) ? "viewable" : "unmapped", title(c).c_str());
        if (depth < 4) dumpTree(c, depth + 1);
    }
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "FAILED: %s\nwindows:\n", what);
    dumpTree(DefaultRootWindow(dpy), 0);
    screenshot(shotDir + "/lv2-editor-failure.png");
    std::exit(1);
}

void step(const char *what) { std::printf("  %s\n", what), std::fflush(stdout); }

struct Image {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
};

Image grab(Window win, int x, int y, int w, int h) {
    Image out;
    XImage *im = XGetImage(dpy, win, x, y, w, h, AllPlanes, ZPixmap);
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

// The editor: a window below the host's top-level that another connection
// (the plug-in's) created. The server hands each client its own block of
// resource ids, so the host's windows share their top-level's block.
Window findEditor(Window top, Window w, int depth) {
    for (Window c : children(w)) {
        Geo g = geometry(c);
        if ((c >> 21) != (top >> 21) && viewable(c) && g.w >= int(zgui::MIN_WIDTH)) return c;
        if (depth < 5)
            if (Window e = findEditor(top, c, depth + 1)) return e;
    }
    return 0;
}

Window findTop(const char *part) {
    for (Window w : children(DefaultRootWindow(dpy)))
        if (viewable(w) && title(w).find(part) != std::string::npos) return w;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const bool shotOnly = argc == 3 && std::string(argv[1]) == "--shot";
    const bool sizeOnly = argc == 4 && std::string(argv[1]) == "--size";
    if (argc != 2 && !shotOnly && !sizeOnly) {
        std::fprintf(stderr, "usage: editor_probe <screenshot-dir> | --shot <file.png> | --size <id> <min width>\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    if (shotOnly) {
        screenshot(argv[2]);
        return 0;
    }
    if (sizeOnly) {
        XSetErrorHandler(ignoreErrors);
        const Window w = std::strtoul(argv[2], nullptr, 0);
        const int minWidth = std::atoi(argv[3]);
        Geo g;
        const bool ok = waitFor(10, [&] {
            g = geometry(w);
            return g.w >= minWidth && g.h == int(std::lround(zgui::heightFor(g.w)));
        });
        std::printf("editor %dx%d\n", g.w, g.h);
        return ok ? 0 : 1;
    }
    shotDir = argv[1];
    XSetErrorHandler(ignoreErrors);
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) fail("the X server has no XTest");

    step("the host's window shows the editor inside it");
    Window top = 0, ours = 0;
    if (!waitFor(60, [&] { return (top = findTop("ZRV-100")) && (ours = findEditor(top, top, 0)); }))
        fail("no editor inside the host's window");
    Geo g = geometry(ours);
    std::printf("editor 0x%lx %dx%d\n", ours, g.w, g.h);
    std::fflush(stdout);
    if (g.h != int(std::lround(zgui::heightFor(g.w)))) fail("the editor's height does not follow its width");

    step("the editor draws its faceplate");
    const double s = g.w / zgui::FACE_W;
    const int faceH = int(zgui::FACE_H * s);
    auto faceplate = [&] {
        // The red ring of the INPUT jack on the dark plate.
        const int jx = int(zgui::JACK_X * s), jy = int(zgui::JACK_Y * s), jr = int(30 * s);
        Image jack = grab(ours, jx - jr, jy - jr, 2 * jr, 2 * jr);
        int ring = 0;
        for (uint32_t p : jack.px) ring += red(p) > 150 && green(p) < 90 && blue(p) < 90;
        Image face = grab(ours, 0, 0, g.w, faceH);
        long sum = 0;
        for (uint32_t p : face.px) sum += red(p) + green(p) + blue(p);
        double mean = face.px.empty() ? 0 : double(sum) / (3.0 * face.px.size());
        return ring > 20 && mean > 10 && mean < 120;
    };
    if (!waitFor(30, faceplate)) fail("the editor did not draw its faceplate");

    step("a drag turns the BASS knob");
    const zgui::KnobPos bass = zgui::ZRVKNOB[2];
    const int kx = int(bass.x * s), ky = int(bass.y * s), kr = int(bass.r * s) + 2;
    auto knob = [&] { return grab(ours, kx - kr, ky - kr, 2 * kr, 2 * kr); };
    // A busy host can drop a drag (the editor's events are read on the
    // host's idle calls), so one that showed no turn is made again; each
    // turns the knob further up, which is all the caller checks.
    bool turned = false;
    for (int attempt = 1; attempt <= 3 && !turned; ++attempt) {
        // The knob as it stands once its last repaint is done.
        Image before = knob();
        waitFor(5, [&] {
            Image now = knob();
            const bool same = now.px == before.px;
            before = std::move(now);
            return same;
        });
        moveTo(g.x + kx, g.y + ky);
        button(true);
        for (int d = 5; d <= int(25 * s); d += 5) moveTo(g.x + kx, g.y + ky - d);
        moveTo(g.x + kx, g.y + ky - int(25 * s));
        button(false);
        turned = waitFor(10, [&] {
            Image after = knob();
            int changed = 0;
            for (size_t i = 0; i < after.px.size() && i < before.px.size(); ++i)
                changed += after.px[i] != before.px[i];
            return changed > 40;
        });
        if (!turned) std::fprintf(stderr, "drag %d: the knob did not move\n", attempt);
    }
    if (!turned) fail("the knob did not move after three drags");
    XCloseDisplay(dpy);
    return 0;
}
