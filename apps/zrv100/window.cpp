#include "window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo/cairo-xlib.h>

#include <cairo/cairo.h>

#include <cstdio>
#include <cstring>

namespace zrv100 {

namespace {

constexpr int kButtonW = 84;
// Left to right at the right end of the status line.
constexpr int kButtonCount = 5;
const char *const kButtons[kButtonCount] = {"Rec", "Click", "Mute", "Learn", "Clear MIDI"};
constexpr Click kButtonClicks[kButtonCount] = {Click::Record, Click::Metronome, Click::Mute, Click::Learn, Click::Clear};

// Narrower buttons in a narrow window, so that all of them stay inside it.
int buttonW(const EditorWindow &w) {
    const int fit = (static_cast<int>(w.width) - 16) / kButtonCount - 6;
    return fit < kButtonW ? (fit < 40 ? 40 : fit) : kButtonW;
}
int buttonX(const EditorWindow &w, int i) { return static_cast<int>(w.width) - 8 - (kButtonCount - i) * (buttonW(w) + 6); }

Click hit(const EditorWindow &w, int x, int y, unsigned button, unsigned state) {
    if (y < 6 || y > static_cast<int>(kStatusHeight) - 6) return Click::Nothing;
    if (y < static_cast<int>(kStatusHeight) / 2 && x >= w.framesX0 && x < w.framesX1)
        return button == 1 || button == 4 ? Click::BufferUp : Click::BufferDown;
    if (y < static_cast<int>(kStatusHeight) / 2 && x >= 10 && x < w.serverX1 && button == 1) return Click::Ports;
    for (int i = 0; i < kButtonCount; ++i) {
        const int x0 = buttonX(w, i);
        if (x < x0 || x >= x0 + buttonW(w)) continue;
        if (kButtonClicks[i] == Click::Metronome && button > 1) {
            const bool shift = state & ShiftMask;
            if (button == 4) return shift ? Click::LevelUp : Click::TempoUp;
            if (button == 5) return shift ? Click::LevelDown : Click::TempoDown;
            return Click::MetronomeBeats;
        }
        return button <= 3 ? kButtonClicks[i] : Click::Nothing;
    }
    return Click::Nothing;
}

// The window keeps the editor's proportion, counting the status line in.
void setHints(EditorWindow &w) {
    XSizeHints *h = XAllocSizeHints();
    h->flags = PMinSize;
    h->min_width = 320;
    h->min_height = 200;
    bool canResize = w.gui->can_resize && w.gui->can_resize(w.plugin);
    if (canResize) {
        h->flags |= PAspect;
        h->min_aspect.x = h->max_aspect.x = static_cast<int>(w.editorW);
        h->min_aspect.y = h->max_aspect.y = static_cast<int>(w.editorH + kStatusHeight);
    } else {
        h->flags |= PMaxSize;
        h->min_width = h->max_width = static_cast<int>(w.editorW);
        h->min_height = h->max_height = static_cast<int>(w.editorH + kStatusHeight);
    }
    XSetWMNormalHints(w.dpy, w.top, h);
    XFree(h);
}

void layout(EditorWindow &w, uint32_t width, uint32_t height) {
    uint32_t ew = width, eh = height > kStatusHeight ? height - kStatusHeight : 1;
    if (w.gui->can_resize && w.gui->can_resize(w.plugin)) {
        if (w.gui->adjust_size) w.gui->adjust_size(w.plugin, &ew, &eh);
        if (w.gui->set_size && (ew != w.editorW || eh != w.editorH) && w.gui->set_size(w.plugin, ew, eh)) {
            w.editorW = ew;
            w.editorH = eh;
        }
    }
    // The editor may have kept its proportion on a size the window manager
    // allowed (or, without one, on any size): the window follows it, so no
    // strip of nothing is left beside or below the editor.
    if (w.editorW != width || w.editorH + kStatusHeight != height)
        XResizeWindow(w.dpy, w.top, w.editorW, w.editorH + kStatusHeight);
    width = w.editorW;
    w.width = width;
    XMoveResizeWindow(w.dpy, w.status, 0, static_cast<int>(w.editorH), width, kStatusHeight);
    cairo_xlib_surface_set_size(w.surface, static_cast<int>(width), static_cast<int>(kStatusHeight));
    w.shown.server.clear();  // force a redraw
}

}  // namespace

bool openWindow(EditorWindow &w, const clap_plugin_t *plugin, const clap_plugin_gui_t *gui, const char *title) {
    w.plugin = plugin;
    w.gui = gui;
    if (!gui || !gui->is_api_supported || !gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false)) {
        std::fprintf(stderr, "zrv100: warning: the plug-in offers no X11 editor; running without a window\n");
        return false;
    }
    w.dpy = XOpenDisplay(nullptr);
    if (!w.dpy) {
        std::fprintf(stderr, "zrv100: warning: cannot open the X display (is DISPLAY set?); running without a "
                             "window (--no-gui says so on purpose)\n");
        return false;
    }
    if (!gui->create(plugin, CLAP_WINDOW_API_X11, false)) {
        std::fprintf(stderr, "zrv100: warning: the plug-in could not create its editor; running without a window\n");
        XCloseDisplay(w.dpy);
        w.dpy = nullptr;
        return false;
    }
    w.editor = true;
    if (!gui->get_size(plugin, &w.editorW, &w.editorH) || !w.editorW || !w.editorH) {
        w.editorW = 800;
        w.editorH = 400;
    }
    w.width = w.editorW;
    const int screen = DefaultScreen(w.dpy);
    w.top = XCreateSimpleWindow(w.dpy, RootWindow(w.dpy, screen), 0, 0, w.editorW, w.editorH + kStatusHeight, 0,
                                BlackPixel(w.dpy, screen), BlackPixel(w.dpy, screen));
    XStoreName(w.dpy, w.top, title);
    XClassHint *cls = XAllocClassHint();
    cls->res_name = const_cast<char *>("zrv100");
    cls->res_class = const_cast<char *>("zrv100");
    XSetClassHint(w.dpy, w.top, cls);
    XFree(cls);
    w.wmDelete = XInternAtom(w.dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(w.dpy, w.top, &w.wmDelete, 1);
    XSelectInput(w.dpy, w.top, StructureNotifyMask);
    w.status = XCreateSimpleWindow(w.dpy, w.top, 0, static_cast<int>(w.editorH), w.editorW, kStatusHeight, 0,
                                   BlackPixel(w.dpy, screen), BlackPixel(w.dpy, screen));
    XSelectInput(w.dpy, w.status, ExposureMask | ButtonPressMask);
    w.surface = cairo_xlib_surface_create(w.dpy, w.status, DefaultVisual(w.dpy, screen),
                                          static_cast<int>(w.editorW), static_cast<int>(kStatusHeight));
    setHints(w);
    XMapWindow(w.dpy, w.status);
    XMapWindow(w.dpy, w.top);
    // The editor opens its own connection: our windows must exist on the
    // server before it reparents into them.
    XSync(w.dpy, False);
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = w.top;
    if (gui->suggest_title) gui->suggest_title(plugin, title);
    if (!gui->set_parent(plugin, &parent) || (gui->show && !gui->show(plugin)))
        std::fprintf(stderr, "zrv100: warning: the plug-in's editor would not embed; the window shows the status "
                             "line only\n");
    return true;
}

void closeWindow(EditorWindow &w) {
    if (w.dpy) closePortMenu(w.ports, w.dpy);
    if (w.editor) w.gui->destroy(w.plugin);
    w.editor = false;
    if (w.surface) cairo_surface_destroy(w.surface);
    w.surface = nullptr;
    if (w.dpy) {
        XDestroyWindow(w.dpy, w.top);
        XCloseDisplay(w.dpy);
    }
    w.dpy = nullptr;
}

Click pumpWindow(EditorWindow &w) {
    if (!w.dpy) return Click::Nothing;
    while (XPending(w.dpy)) {
        XEvent e;
        XNextEvent(w.dpy, &e);
        if (portMenuEvent(w.ports, w.dpy, e)) {
            if (w.ports.chosen >= 0) return Click::PortChosen;
            continue;
        }
        if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == w.wmDelete) {
            w.closed = true;
        } else if (e.type == ConfigureNotify && e.xconfigure.window == w.top) {
            const auto cw = static_cast<uint32_t>(e.xconfigure.width), ch = static_cast<uint32_t>(e.xconfigure.height);
            if (cw != w.width || ch != w.editorH + kStatusHeight) layout(w, cw, ch);
        } else if (e.type == Expose && e.xexpose.window == w.status) {
            w.shown.server.clear();
        } else if (e.type == ButtonPress && e.xbutton.window == w.status && e.xbutton.button <= 5) {
            const Click c = hit(w, e.xbutton.x, e.xbutton.y, e.xbutton.button, e.xbutton.state);
            if (c != Click::Nothing) return c;
        }
    }
    return Click::Nothing;
}

void drawStatus(EditorWindow &w, const StatusInfo &s) {
    if (!w.dpy) return;
    const bool same = s.server == w.shown.server && s.rate == w.shown.rate && s.frames == w.shown.frames &&
                      s.latencyMs == w.shown.latencyMs && s.xruns == w.shown.xruns &&
                      static_cast<int>(s.load) == static_cast<int>(w.shown.load) && s.mute == w.shown.mute &&
                      s.learning == w.shown.learning && s.midi == w.shown.midi && s.recording == w.shown.recording &&
                      s.metronome == w.shown.metronome && s.practice == w.shown.practice && s.warning == w.shown.warning;
    if (same) return;
    w.shown = s;
    cairo_t *cr = cairo_create(w.surface);
    cairo_set_source_rgb(cr, 0.12, 0.11, 0.10);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    char line[256], head[128];
    std::snprintf(head, sizeof head, "JACK %s  |  %u Hz  |  ", s.server.c_str(), s.rate);
    std::snprintf(line, sizeof line, "%s%u frames  |  latency %.1f ms  |  xruns %u  |  DSP %.0f%%", head, s.frames,
                  s.latencyMs, s.xruns, s.load);
    {
        // The buffer size is a control: remember where it is drawn.
        cairo_text_extents_t a, b;
        cairo_text_extents(cr, head, &a);
        cairo_text_extents(cr, (std::to_string(s.frames) + " frames").c_str(), &b);
        w.framesX0 = 10 + a.x_advance;
        w.framesX1 = w.framesX0 + b.x_advance;
        cairo_text_extents(cr, ("JACK " + s.server).c_str(), &a);
        w.serverX1 = 10 + a.x_advance;
    }
    cairo_set_source_rgb(cr, 0.90, 0.86, 0.78);
    cairo_move_to(cr, 10, 18);
    cairo_show_text(cr, line);
    std::string second = "MIDI: " + s.midi;
    if (!s.practice.empty()) second = s.practice + "  |  " + second;
    cairo_move_to(cr, 10, 37);
    if (!s.warning.empty()) {
        cairo_set_source_rgb(cr, 1.0, 0.55, 0.25);
        cairo_show_text(cr, (s.warning + "  |  ").c_str());
    }
    cairo_set_source_rgb(cr, s.learning ? 1.0 : 0.65, s.learning ? 0.75 : 0.63, s.learning ? 0.30 : 0.58);
    cairo_show_text(cr, second.c_str());

    for (int i = 0; i < kButtonCount; ++i) {
        const int x0 = buttonX(w, i);
        const Click c = kButtonClicks[i];
        const bool lit = (c == Click::Mute && s.mute) || (c == Click::Learn && s.learning) ||
                         (c == Click::Record && s.recording) || (c == Click::Metronome && s.metronome);
        const int bw = buttonW(w);
        cairo_rectangle(cr, x0 + 0.5, 6.5, bw, kStatusHeight - 13);
        if (lit) cairo_set_source_rgb(cr, 0.80, 0.30, 0.15);
        else cairo_set_source_rgb(cr, 0.25, 0.23, 0.21);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.55, 0.50, 0.45);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, kButtons[i], &ext);
        cairo_set_source_rgb(cr, 0.95, 0.92, 0.85);
        cairo_move_to(cr, x0 + (bw - ext.width) / 2 - ext.x_bearing, kStatusHeight / 2.0 + 4);
        cairo_show_text(cr, kButtons[i]);
    }
    cairo_destroy(cr);
    cairo_surface_flush(w.surface);
    XFlush(w.dpy);
}

bool editorRequestsResize(void *window, uint32_t width, uint32_t height) {
    auto &w = *static_cast<EditorWindow *>(window);
    if (!w.dpy) return false;
    w.editorW = width;
    w.editorH = height;
    setHints(w);
    XResizeWindow(w.dpy, w.top, width, height + kStatusHeight);
    w.width = width;
    XMoveResizeWindow(w.dpy, w.status, 0, static_cast<int>(height), width, kStatusHeight);
    cairo_xlib_surface_set_size(w.surface, static_cast<int>(width), static_cast<int>(kStatusHeight));
    w.shown.server.clear();
    return true;
}

}  // namespace zrv100
