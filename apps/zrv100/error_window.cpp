#include "error_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo/cairo-xlib.h>

#include <cairo/cairo.h>

#include <sstream>
#include <vector>

namespace zrv100 {

bool showError(const std::string &text) {
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.push_back("");
    lines.push_back("(click or press a key to close)");
    const int w = 640, h = 24 + 18 * static_cast<int>(lines.size());
    const int screen = DefaultScreen(dpy);
    const Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 100, 100, w, h, 0, BlackPixel(dpy, screen),
                                           BlackPixel(dpy, screen));
    XStoreName(dpy, win, "zrv100: cannot start");
    XClassHint *cls = XAllocClassHint();
    cls->res_name = const_cast<char *>("zrv100");
    cls->res_class = const_cast<char *>("zrv100");
    XSetClassHint(dpy, win, cls);
    XFree(cls);
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    XSelectInput(dpy, win, ExposureMask | ButtonPressMask | KeyPressMask);
    cairo_surface_t *surface = cairo_xlib_surface_create(dpy, win, DefaultVisual(dpy, screen), w, h);
    XMapRaised(dpy, win);
    for (bool done = false; !done;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            cairo_t *cr = cairo_create(surface);
            cairo_set_source_rgb(cr, 0.12, 0.11, 0.10);
            cairo_paint(cr);
            cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 12);
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i + 1 == lines.size()) cairo_set_source_rgb(cr, 0.65, 0.63, 0.58);
                else cairo_set_source_rgb(cr, 0.95, 0.90, 0.82);
                cairo_move_to(cr, 14, 24 + 18 * static_cast<double>(i));
                cairo_show_text(cr, lines[i].c_str());
            }
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            XFlush(dpy);
        } else if (e.type == ButtonPress || e.type == KeyPress ||
                   (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete)) {
            done = true;
        }
    }
    cairo_surface_destroy(surface);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return true;
}

}  // namespace zrv100
