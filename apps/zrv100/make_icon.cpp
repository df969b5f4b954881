// Draws the program's menu icon (256x256 PNG) at build time: a small amp
// face, dark with a gold rim, four knobs and the model's name.
#include <cairo/cairo.h>

#include <cmath>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: make_icon OUT.png\n"), 2;
    const double S = 256;
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t *cr = cairo_create(img);
    auto rounded = [&](double x, double y, double w, double h, double r) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    };
    rounded(8, 40, S - 16, S - 80, 22);
    cairo_pattern_t *body = cairo_pattern_create_linear(0, 40, 0, S - 40);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.22, 0.21, 0.20);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.07, 0.07, 0.07);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_source_rgb(cr, 0.80, 0.64, 0.30);
    cairo_set_line_width(cr, 6);
    cairo_stroke(cr);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 52);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "ZRV", &ext);
    cairo_set_source_rgb(cr, 0.93, 0.90, 0.82);
    cairo_move_to(cr, (S - ext.width) / 2 - ext.x_bearing, 112);
    cairo_show_text(cr, "ZRV");
    cairo_new_path(cr);

    for (int i = 0; i < 4; ++i) {
        const double cx = 52 + i * 50.7, cy = 160, r = 17;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.02, 0.02, 0.02);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.45, 0.43, 0.40);
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
        const double a = -M_PI / 2 + (i - 1.5) * 0.5;
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + r * 0.8 * std::cos(a), cy + r * 0.8 * std::sin(a));
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
        cairo_set_line_width(cr, 3.5);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    const cairo_status_t st = cairo_surface_write_to_png(img, argv[1]);
    cairo_surface_destroy(img);
    return st == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
