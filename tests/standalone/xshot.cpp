// Writes the X root window to a PNG, or its top-left WIDTH x HEIGHT: the
// editor's screenshot under Xvfb. `xshot --measure TEXT` prints how wide
// the status line draws TEXT (its font, 12 px), to find a control on it.
#include <X11/Xlib.h>
#include <cairo/cairo-xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--measure") {
        cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t *cr = cairo_create(img);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, argv[2], &ext);
        std::printf("%.0f\n", ext.x_advance);
        cairo_destroy(cr);
        cairo_surface_destroy(img);
        return 0;
    }
    if (argc != 2 && argc != 4) return std::fprintf(stderr, "usage: xshot OUT.png [WIDTH HEIGHT]\n"), 2;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return std::fprintf(stderr, "xshot: no display\n"), 1;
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
    XCloseDisplay(d);
    return st == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
