// Writes the X root window to a PNG: the editor's screenshot under Xvfb.
#include <X11/Xlib.h>
#include <cairo/cairo-xlib.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: xshot OUT.png\n"), 2;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return std::fprintf(stderr, "xshot: no display\n"), 1;
    const int s = DefaultScreen(d);
    cairo_surface_t *root = cairo_xlib_surface_create(d, RootWindow(d, s), DefaultVisual(d, s), DisplayWidth(d, s),
                                                      DisplayHeight(d, s));
    const cairo_status_t st = cairo_surface_write_to_png(root, argv[1]);
    cairo_surface_destroy(root);
    XCloseDisplay(d);
    return st == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
