// The X side of the standalone's window tests:
//   xshot OUT.png [WIDTH HEIGHT]
//       writes the X root window to a PNG, or its top-left WIDTH x HEIGHT.
//   xshot layout WINDOW
//       prints "top W H", then "child X Y W H" for each mapped child, the
//       editor and the status line (with a window manager, WINDOW is the
//       program's own window inside the manager's frame).
//   xshot maximise WINDOW on|off
//       asks the window manager to maximise the window or to restore it.
//   xshot --measure TEXT
//       prints how wide the status line draws TEXT (its font, 12 px), to
//       find a control on it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo/cairo-xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int layout(Display *d, Window win) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, win, &wa)) return std::fprintf(stderr, "xshot: no window %lu\n", win), 1;
    std::printf("top %d %d\n", wa.width, wa.height);
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, win, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes ca;
            if (XGetWindowAttributes(d, children[i], &ca) && ca.map_state == IsViewable)
                std::printf("child %d %d %d %d\n", ca.x, ca.y, ca.width, ca.height);
        }
        if (children) XFree(children);
    }
    return 0;
}

int maximise(Display *d, Window win, bool on) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
    return 0;
}

int shot(Display *d, int argc, char **argv) {
    const int s = DefaultScreen(d);
    cairo_surface_t *root = cairo_xlib_surface_create(d, RootWindow(d, s), DefaultVisual(d, s), DisplayWidth(d, s),
                                                      DisplayHeight(d, s));
    const int w = argc == 4 ? std::atoi(argv[2]) : DisplayWidth(d, s);
    const int h = argc == 4 ? std::atoi(argv[3]) : DisplayHeight(d, s);
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(img);
    cairo_set_source_surface(cr, root, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const cairo_status_t st = cairo_surface_write_to_png(img, argv[1]);
    cairo_surface_destroy(img);
    cairo_surface_destroy(root);
    return st == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

int measure(const char *text) {
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t *cr = cairo_create(img);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    std::printf("%.0f\n", ext.x_advance);
    cairo_destroy(cr);
    cairo_surface_destroy(img);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--measure")) return measure(argv[2]);
    const bool isLayout = argc == 3 && !std::strcmp(argv[1], "layout");
    const bool isMax = argc == 4 && !std::strcmp(argv[1], "maximise");
    if (!isLayout && !isMax && argc != 2 && argc != 4)
        return std::fprintf(stderr, "usage: xshot OUT.png [WIDTH HEIGHT] | layout WIN | maximise WIN on|off | --measure TEXT\n"), 2;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return std::fprintf(stderr, "xshot: no display\n"), 1;
    int rc;
    if (isLayout) rc = layout(d, std::strtoul(argv[2], nullptr, 0));
    else if (isMax) rc = maximise(d, std::strtoul(argv[2], nullptr, 0), !std::strcmp(argv[3], "on"));
    else rc = shot(d, argc, argv);
    XCloseDisplay(d);
    return rc;
}
