#include "port_menu.h"

#include <X11/Xlib.h>
#include <cairo/cairo-xlib.h>

#include <cairo/cairo.h>

namespace zrv100 {

namespace {

void draw(const PortMenu &m) {
    cairo_t *cr = cairo_create(m.surface);
    cairo_set_source_rgb(cr, 0.16, 0.15, 0.14);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    for (size_t i = 0; i < m.rows.size(); ++i) {
        const PortRow &r = m.rows[i];
        const double y = kPortRowHeight * (double(i) + 1) - 5;
        if (r.header) cairo_set_source_rgb(cr, 0.65, 0.63, 0.58);
        else if (r.used) cairo_set_source_rgb(cr, 1.0, 0.75, 0.30);
        else cairo_set_source_rgb(cr, 0.90, 0.86, 0.78);
        cairo_move_to(cr, r.header ? 8 : 28, y);
        cairo_show_text(cr, r.text.c_str());
        if (r.used) {
            cairo_move_to(cr, 12, y);
            cairo_show_text(cr, "\u25cf");
        }
    }
    cairo_set_source_rgb(cr, 0.55, 0.50, 0.45);
    cairo_rectangle(cr, 0.5, 0.5, kPortMenuWidth - 1, kPortRowHeight * double(m.rows.size()) + 3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m.surface);
}

}  // namespace

std::vector<PortRow> portRows(const std::vector<std::string> &capture, const std::vector<std::string> &playback,
                              const std::string &in, const std::string &left, const std::string &right) {
    std::vector<PortRow> rows;
    auto section = [&](const char *title, PortRole role, const std::vector<std::string> &ports, const std::string &now) {
        rows.push_back({true, role, title, false});
        if (ports.empty()) rows.push_back({true, role, "  (none)", false});
        for (const std::string &p : ports) rows.push_back({false, role, p, p == now});
    };
    section("Input from", PortRole::Input, capture, in);
    section("Left output to", PortRole::Left, playback, left);
    section("Right output to", PortRole::Right, playback, right);
    return rows;
}

void openPortMenu(PortMenu &m, _XDisplay *dpy, unsigned long parent, int x, int bottom, std::vector<PortRow> rows) {
    closePortMenu(m, dpy);
    m.rows = std::move(rows);
    m.chosen = -1;
    const int h = kPortRowHeight * static_cast<int>(m.rows.size()) + 4;
    const int screen = DefaultScreen(dpy);
    m.win = XCreateSimpleWindow(dpy, parent, x, bottom - h > 0 ? bottom - h : 0, kPortMenuWidth, h, 0,
                                BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XSelectInput(dpy, m.win, ExposureMask | ButtonPressMask);
    m.surface = cairo_xlib_surface_create(dpy, m.win, DefaultVisual(dpy, screen), kPortMenuWidth, h);
    XMapRaised(dpy, m.win);
    XFlush(dpy);
}

void closePortMenu(PortMenu &m, _XDisplay *dpy) {
    if (!m.win) return;
    cairo_surface_destroy(m.surface);
    m.surface = nullptr;
    XDestroyWindow(dpy, m.win);
    XFlush(dpy);
    m.win = 0;
}

bool portMenuEvent(PortMenu &m, _XDisplay *dpy, const XEvent &e) {
    if (!m.win || e.xany.window != m.win) return false;
    if (e.type == Expose) {
        draw(m);
    } else if (e.type == ButtonPress && e.xbutton.button == 1) {
        const int row = e.xbutton.y / kPortRowHeight;
        if (row >= 0 && row < static_cast<int>(m.rows.size()) && !m.rows[size_t(row)].header) m.chosen = row;
        closePortMenu(m, dpy);
    }
    return true;
}

}  // namespace zrv100
