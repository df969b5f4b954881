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

// The status line's colour, for the window around the editor too.
unsigned long backgroundPixel(Display *dpy, int screen) {
    XColor c{};
    c.red = 0x1f00;
    c.green = 0x1c00;
    c.blue = 0x1a00;
    return XAllocColor(dpy, DefaultColormap(dpy, screen), &c) ? c.pixel : BlackPixel(dpy, screen);
}
const char *const kButtons[] = {"Mute", "Learn", "Clear MIDI"};

// The editor's window belongs to another connection and may be gone (or
// unmapped) by the time a request on it from ours arrives: such an error
// on our connection is no reason to end the program, as Xlib's default
// handler would. Others go on to the handler there was before.
Display *g_ourDisplay = nullptr;
int (*g_previousHandler)(Display *, XErrorEvent *) = nullptr;
int onXError(Display *d, XErrorEvent *e) {
    if (d == g_ourDisplay && (e->error_code == BadWindow || e->error_code == BadMatch)) return 0;
    return g_previousHandler ? g_previousHandler(d, e) : 0;
}

// Buttons sit at the right end of the status line, Mute first; the
// foot-switch mappings are on the second row.
Click hit(EditorWindow &w, int x, int y) {
    if (y >= 24) {
        for (size_t i = 0; i < w.switchX.size() && i < w.shown.switches.size(); ++i)
            if (x >= w.switchX[i].first && x < w.switchX[i].second) {
                w.clickedMapping = w.shown.switches[i].mapping;
                return Click::SwitchMode;
            }
    }
    if (y < 6 || y > static_cast<int>(kStatusHeight) - 6) return Click::Nothing;
    const int right = static_cast<int>(w.width) - 8;
    for (int i = 0; i < 3; ++i) {
        const int x0 = right - (3 - i) * (kButtonW + 6);
        if (x >= x0 && x < x0 + kButtonW) return static_cast<Click>(i + 1);
    }
    return Click::Nothing;
}

// The window takes any size from the minimum up: the editor keeps its own
// proportion inside it (an aspect hint cannot count a fixed-height status
// line in, and window managers bend such hints anyway).
void setHints(EditorWindow &w) {
    // The smallest editor, and the status line below it.
    uint32_t minW = 1, minH = 1;
    if (!w.gui->adjust_size || !w.gui->adjust_size(w.plugin, &minW, &minH)) {
        minW = 320;
        minH = 150;
    }
    XSizeHints *h = XAllocSizeHints();
    h->flags = PMinSize;
    h->min_width = static_cast<int>(minW);
    h->min_height = static_cast<int>(minH + kStatusHeight);
    if (!(w.gui->can_resize && w.gui->can_resize(w.plugin))) {
        h->flags |= PMaxSize;
        h->min_width = h->max_width = static_cast<int>(w.editorW);
        h->min_height = h->max_height = static_cast<int>(w.editorH + kStatusHeight);
    }
    XSetWMNormalHints(w.dpy, w.top, h);
    XFree(h);
}

// The plug-in's editor: the child of the top-level window that is not the
// status line (the editor creates it on a connection of its own).
Window editorWindow(const EditorWindow &w) {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(w.dpy, w.top, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i)
        if (children[i] != w.status) found = children[i];
    if (children) XFree(children);
    return found;
}

// The editor at its proportion, as large as fits above the status line and
// centred there; the status line the full width at the bottom; the rest
// shows the window's background.
void layout(EditorWindow &w, uint32_t width, uint32_t height) {
    w.width = width;
    w.height = height;
    const uint32_t areaH = height > kStatusHeight ? height - kStatusHeight : 1;
    uint32_t ew = width, eh = areaH;
    if (w.gui->can_resize && w.gui->can_resize(w.plugin)) {
        if (w.gui->adjust_size) w.gui->adjust_size(w.plugin, &ew, &eh);
        if (w.gui->set_size && (ew != w.editorW || eh != w.editorH) && w.gui->set_size(w.plugin, ew, eh)) {
            w.editorW = ew;
            w.editorH = eh;
        }
    }
    if (const Window ed = editorWindow(w)) {
        const int x = width > w.editorW ? static_cast<int>(width - w.editorW) / 2 : 0;
        const int y = areaH > w.editorH ? static_cast<int>(areaH - w.editorH) / 2 : 0;
        XMoveWindow(w.dpy, ed, x, y);
    }
    XMoveResizeWindow(w.dpy, w.status, 0, static_cast<int>(areaH), width, kStatusHeight);
    cairo_xlib_surface_set_size(w.surface, static_cast<int>(width), static_cast<int>(kStatusHeight));
    w.shown.server.clear();  // force a redraw
}

// The editor reads keys (undo, redo) only while it has the keyboard focus,
// which the program, owning the top-level window, hands on to it.
void focusEditor(EditorWindow &w) {
    if (const Window ed = editorWindow(w)) {
        XWindowAttributes wa;
        if (XGetWindowAttributes(w.dpy, ed, &wa) && wa.map_state == IsViewable)
            XSetInputFocus(w.dpy, ed, RevertToParent, CurrentTime);
    }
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
    g_ourDisplay = w.dpy;
    if (!g_previousHandler) g_previousHandler = XSetErrorHandler(&onXError);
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
                                BlackPixel(w.dpy, screen), backgroundPixel(w.dpy, screen));
    w.height = w.editorH + kStatusHeight;
    XStoreName(w.dpy, w.top, title);
    XClassHint *cls = XAllocClassHint();
    cls->res_name = const_cast<char *>("zrv100");
    cls->res_class = const_cast<char *>("zrv100");
    XSetClassHint(w.dpy, w.top, cls);
    XFree(cls);
    w.wmDelete = XInternAtom(w.dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(w.dpy, w.top, &w.wmDelete, 1);
    XSelectInput(w.dpy, w.top, StructureNotifyMask | FocusChangeMask);
    XWMHints *wmh = XAllocWMHints();
    wmh->flags = InputHint;
    wmh->input = True;
    XSetWMHints(w.dpy, w.top, wmh);
    XFree(wmh);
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
    if (w.editor) w.gui->destroy(w.plugin);
    w.editor = false;
    if (w.surface) cairo_surface_destroy(w.surface);
    w.surface = nullptr;
    if (w.dpy) {
        XDestroyWindow(w.dpy, w.top);
        XCloseDisplay(w.dpy);
    }
    if (g_ourDisplay == w.dpy) g_ourDisplay = nullptr;
    w.dpy = nullptr;
}

Click pumpWindow(EditorWindow &w) {
    if (!w.dpy) return Click::Nothing;
    if (w.refitAt != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() >= w.refitAt) {
        w.refitAt = {};
        layout(w, w.width, w.height);
    }
    while (XPending(w.dpy)) {
        XEvent e;
        XNextEvent(w.dpy, &e);
        if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == w.wmDelete) {
            w.closed = true;
        } else if (e.type == ConfigureNotify && e.xconfigure.window == w.top) {
            const auto cw = static_cast<uint32_t>(e.xconfigure.width), ch = static_cast<uint32_t>(e.xconfigure.height);
            if (cw != w.width || ch != w.height || !w.laidOut || w.refitAt != std::chrono::steady_clock::time_point{}) layout(w, cw, ch);
            w.laidOut = true;
            w.refitAt = {};
        } else if (e.type == MapNotify && e.xmap.window == w.top) {
            focusEditor(w);
        } else if (e.type == FocusIn && e.xfocus.window == w.top && e.xfocus.detail != NotifyPointer) {
            // The window manager (or a click) gave the window the keyboard,
            // or it came back from the editor (a window manager that
            // refocuses its client after a click): on to the editor.
            focusEditor(w);
        } else if (e.type == Expose && e.xexpose.window == w.status) {
            w.shown.server.clear();
        } else if (e.type == ButtonPress && e.xbutton.window == w.status && e.xbutton.button <= 3) {
            focusEditor(w);
            const Click c = hit(w, e.xbutton.x, e.xbutton.y);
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
                      s.learning == w.shown.learning && s.midi == w.shown.midi;
    if (same) return;
    w.shown = s;
    cairo_t *cr = cairo_create(w.surface);
    cairo_set_source_rgb(cr, 0.12, 0.11, 0.10);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    // Text stops short of the buttons: on a narrow window the line drops its
    // words for figures, then the server's name; the MIDI line is cut.
    const double room = static_cast<double>(w.width) - 8 - 3 * (kButtonW + 6) - 10 - 8;
    auto fits = [&](const std::string &t) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, t.c_str(), &ext);
        return ext.x_advance <= room;
    };
    char line[3][256];
    std::snprintf(line[0], sizeof line[0], "JACK %s  |  %u Hz  |  %u frames  |  latency %.1f ms  |  xruns %u  |  DSP %.0f%%",
                  s.server.c_str(), s.rate, s.frames, s.latencyMs, s.xruns, s.load);
    std::snprintf(line[1], sizeof line[1], "%s | %u Hz | %u fr | %.1f ms | xruns %u | DSP %.0f%%", s.server.c_str(),
                  s.rate, s.frames, s.latencyMs, s.xruns, s.load);
    std::snprintf(line[2], sizeof line[2], "%u Hz | %u | %.1f ms | xr %u | DSP %.0f%%", s.rate, s.frames,
                  s.latencyMs, s.xruns, s.load);
    const char *first = fits(line[0]) ? line[0] : fits(line[1]) ? line[1] : line[2];
    cairo_set_source_rgb(cr, 0.90, 0.86, 0.78);
    cairo_move_to(cr, 10, 18);
    cairo_show_text(cr, first);
    std::string midi = "MIDI: " + s.midi;
    if (!fits(midi)) {
        while (midi.size() > 6 && !fits(midi + "...")) {
            unsigned char c;
            do {  // a whole UTF-8 character
                c = static_cast<unsigned char>(midi.back());
                midi.pop_back();
            } while ((c & 0xc0) == 0x80 && midi.size() > 6);
        }
        midi += "...";
    }
    cairo_set_source_rgb(cr, s.learning ? 1.0 : 0.65, s.learning ? 0.75 : 0.63, s.learning ? 0.30 : 0.58);
    cairo_move_to(cr, 10, 37);
    cairo_show_text(cr, midi.c_str());
    // Where each foot-switch mapping's text landed (a cut one is not there).
    w.switchX.clear();
    const std::string prefix = "MIDI: ";
    const bool cut = midi != prefix + s.midi;
    const size_t visible = cut ? midi.size() - 3 : midi.size();  // less the "..."
    for (const StatusInfo::Item &it : s.switches) {
        if (prefix.size() + it.at + it.length > visible) break;
        cairo_text_extents_t before, item;
        cairo_text_extents(cr, (prefix + s.midi.substr(0, it.at)).c_str(), &before);
        cairo_text_extents(cr, s.midi.substr(it.at, it.length).c_str(), &item);
        w.switchX.emplace_back(10 + before.x_advance, 10 + before.x_advance + item.x_advance);
    }

    const int right = static_cast<int>(w.width) - 8;
    for (int i = 0; i < 3; ++i) {
        const int x0 = right - (3 - i) * (kButtonW + 6);
        const bool lit = (i == 0 && s.mute) || (i == 1 && s.learning);
        cairo_rectangle(cr, x0 + 0.5, 6.5, kButtonW, kStatusHeight - 13);
        if (lit) cairo_set_source_rgb(cr, 0.80, 0.30, 0.15);
        else cairo_set_source_rgb(cr, 0.25, 0.23, 0.21);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.55, 0.50, 0.45);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, kButtons[i], &ext);
        cairo_set_source_rgb(cr, 0.95, 0.92, 0.85);
        cairo_move_to(cr, x0 + (kButtonW - ext.width) / 2 - ext.x_bearing, kStatusHeight / 2.0 + 4);
        cairo_show_text(cr, kButtons[i]);
    }
    cairo_destroy(cr);
    cairo_surface_flush(w.surface);
    XFlush(w.dpy);
}

bool editorRequestsResize(void *window, uint32_t width, uint32_t height) {
    auto &w = *static_cast<EditorWindow *>(window);
    if (!w.dpy) return false;
    // Asked of the window manager, which may give another size: the layout
    // follows what it gives.
    w.editorW = width;
    w.editorH = height;
    XResizeWindow(w.dpy, w.top, width, height + kStatusHeight);
    // Should the window manager leave the window as it is (no configure
    // event), the editor is fitted to it again a moment later.
    w.refitAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    return true;
}

}  // namespace zrv100
