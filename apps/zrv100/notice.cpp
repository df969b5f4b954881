#include "notice.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo/cairo-xlib.h>
#include <cairo/cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace zrv100 {

namespace {

constexpr int kPad = 16, kLine = 18;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

void draw(cairo_surface_t *surface, const std::vector<std::string> &text, int height) {
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.12, 0.11, 0.10);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    cairo_set_source_rgb(cr, 0.92, 0.88, 0.80);
    for (size_t i = 0; i < text.size(); ++i) {
        cairo_move_to(cr, kPad, kPad + 13 + kLine * static_cast<double>(i));
        cairo_show_text(cr, text[i].c_str());
    }
    cairo_set_source_rgb(cr, 0.60, 0.57, 0.52);
    cairo_move_to(cr, kPad, height - kPad + 2);
    cairo_show_text(cr, "Click or press Return to close.");
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

bool onPath(const char *name) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// PipeWire's socket, where its clients look for it.
bool pipewireRuns() {
    const char *dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) return false;
    const char *remote = std::getenv("PIPEWIRE_REMOTE");
    std::error_code ec;
    return std::filesystem::exists(std::string(dir) + "/" + (remote && *remote ? remote : "pipewire-0"), ec);
}

}  // namespace

bool showNotice(const std::string &title, const std::string &text) {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const std::vector<std::string> body = lines(text);
    // Wide enough for the longest line at this font.
    cairo_surface_t *probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t *cr = cairo_create(probe);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    double widest = 300;
    for (const std::string &l : body) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, l.c_str(), &ext);
        widest = std::max(widest, ext.x_advance);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    const int width = static_cast<int>(widest) + 2 * kPad;
    const int height = kPad * 2 + kLine * static_cast<int>(body.size()) + kLine + 8;

    const int screen = DefaultScreen(dpy);
    const Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height), 0, BlackPixel(dpy, screen),
                                           BlackPixel(dpy, screen));
    XStoreName(dpy, win, title.c_str());
    XClassHint *cls = XAllocClassHint();
    cls->res_name = const_cast<char *>("zrv100");
    cls->res_class = const_cast<char *>("zrv100");
    XSetClassHint(dpy, win, cls);
    XFree(cls);
    XSizeHints *hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(dpy, win, hints);
    XFree(hints);
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    XSelectInput(dpy, win, ExposureMask | ButtonPressMask | KeyPressMask);
    cairo_surface_t *surface = cairo_xlib_surface_create(dpy, win, DefaultVisual(dpy, screen), width, height);
    XMapWindow(dpy, win);
    for (bool open = true; open;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose && e.xexpose.count == 0) draw(surface, body, height);
        else if (e.type == ButtonPress) open = false;
        else if (e.type == KeyPress) {
            const KeySym k = XLookupKeysym(&e.xkey, 0);
            open = !(k == XK_Return || k == XK_KP_Enter || k == XK_Escape);
        } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete) {
            open = false;
        }
    }
    cairo_surface_destroy(surface);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return true;
}

void retryThroughPwJack(char **argv) {
    if (std::getenv("ZRV100_THROUGH_PW_JACK") || !pipewireRuns() || !onPath("pw-jack")) return;
    setenv("ZRV100_THROUGH_PW_JACK", "1", 1);
    std::fputs("zrv100: no JACK server, but PipeWire runs: trying again through pw-jack\n", stderr);
    std::vector<char *> args;
    args.push_back(const_cast<char *>("pw-jack"));
    for (char **a = argv; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    execvp("pw-jack", args.data());
    std::perror("zrv100: cannot run pw-jack");
}

}  // namespace zrv100
