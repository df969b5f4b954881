#include "window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo/cairo-xlib.h>

#include <cairo/cairo.h>

#include <algorithm>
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

// Left to right at the right end of the status line.
constexpr int kButtonCount = 5;
const char *const kButtons[kButtonCount] = {"Rec", "Click", "Mute", "Learn", "Clear MIDI"};
constexpr Click kButtonClicks[kButtonCount] = {Click::Record, Click::Metronome, Click::Mute, Click::Learn, Click::Clear};

// The narrowest the first line can be drawn (its shortest form at large
// figures) and the narrowest a button's label fits in.
constexpr int kLeastText = 280;
constexpr int kLeastButtonW = 66;

// Narrower buttons in a narrow window, so that all of them and the shortest
// text stay inside it.
int buttonW(const EditorWindow &w) {
    const int fit = (static_cast<int>(w.width) - 8 - 10 - 8 - kLeastText) / kButtonCount - 6;
    return fit < kButtonW ? (fit < kLeastButtonW ? kLeastButtonW : fit) : kButtonW;
}
int buttonX(const EditorWindow &w, int i) { return static_cast<int>(w.width) - 8 - (kButtonCount - i) * (buttonW(w) + 6); }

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

// Buttons sit at the right end of the status line, Rec first; the buffer
// size and the server's name on the first row, the foot-switch mappings on
// the second, where they were last drawn.
Click hit(EditorWindow &w, int x, int y, unsigned button, unsigned state) {
    if (y >= 24 && button <= 3) {
        for (size_t i = 0; i < w.switchX.size() && i < w.shown.switches.size(); ++i)
            if (x >= w.switchX[i].first && x < w.switchX[i].second) {
                w.clickedMapping = w.shown.switches[i].mapping;
                return Click::SwitchMode;
            }
    }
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
    if (w.dpy) closePortMenu(w.ports, w.dpy);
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
        if (portMenuEvent(w.ports, w.dpy, e)) {
            if (w.ports.chosen >= 0) return Click::PortChosen;
            continue;
        }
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
        } else if (e.type == ButtonPress && e.xbutton.window == w.status && e.xbutton.button <= 5) {
            focusEditor(w);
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
    // Text stops short of the buttons: on a narrow window the line drops its
    // words for figures, then the server's name; the second row is cut.
    const double room = buttonX(w, 0) - 10 - 8;
    auto advance = [&](const std::string &t) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, t.c_str(), &ext);
        return ext.x_advance;
    };
    auto fits = [&](const std::string &t) { return advance(t) <= room; };
    // Each form: what comes before the buffer size, the buffer size, the
    // rest, and the server's name as it is shown (empty: not shown).
    struct Form {
        char head[160], frames[32], tail[96];
        std::string server;
    } forms[3];
    std::snprintf(forms[0].head, sizeof forms[0].head, "JACK %s  |  %u Hz  |  ", s.server.c_str(), s.rate);
    std::snprintf(forms[0].frames, sizeof forms[0].frames, "%u frames", s.frames);
    std::snprintf(forms[0].tail, sizeof forms[0].tail, "  |  latency %.1f ms  |  xruns %u  |  DSP %.0f%%", s.latencyMs,
                  s.xruns, s.load);
    forms[0].server = "JACK " + s.server;
    std::snprintf(forms[1].head, sizeof forms[1].head, "%s | %u Hz | ", s.server.c_str(), s.rate);
    std::snprintf(forms[1].frames, sizeof forms[1].frames, "%u fr", s.frames);
    std::snprintf(forms[1].tail, sizeof forms[1].tail, " | %.1f ms | xruns %u | DSP %.0f%%", s.latencyMs, s.xruns,
                  s.load);
    forms[1].server = s.server;
    std::snprintf(forms[2].head, sizeof forms[2].head, "%u Hz | ", s.rate);
    std::snprintf(forms[2].frames, sizeof forms[2].frames, "%u", s.frames);
    std::snprintf(forms[2].tail, sizeof forms[2].tail, " | %.1f ms | xr %u | DSP %.0f%%", s.latencyMs, s.xruns, s.load);
    const Form *first = &forms[2];
    for (const Form &f : forms) {
        if (fits(std::string(f.head) + f.frames + f.tail)) {
            first = &f;
            break;
        }
    }
    const std::string line = std::string(first->head) + first->frames + first->tail;
    // The buffer size and the server's name are controls: where they are drawn.
    w.framesX0 = 10 + advance(first->head);
    w.framesX1 = w.framesX0 + advance(first->frames);
    w.serverX1 = first->server.empty() ? 0 : 10 + advance(first->server);
    cairo_set_source_rgb(cr, 0.90, 0.86, 0.78);
    cairo_move_to(cr, 10, 18);
    cairo_show_text(cr, line.c_str());
    // The second row: a warning, the take and the metronome, the MIDI
    // mappings; cut with "..." where it would reach the buttons.
    const std::string warning = s.warning.empty() ? "" : s.warning + "  |  ";
    const std::string prefix = (s.practice.empty() ? "" : s.practice + "  |  ") + "MIDI: ";
    const std::string row = warning + prefix + s.midi;
    size_t visible = row.size();
    const bool cut = !fits(row);
    if (cut) {
        while (visible > 0 && !fits(row.substr(0, visible) + "...")) {
            do --visible;  // a whole UTF-8 character
            while (visible > 0 && (static_cast<unsigned char>(row[visible]) & 0xc0) == 0x80);
        }
    }
    cairo_move_to(cr, 10, 37);
    const size_t warned = std::min(visible, warning.size());
    if (warned) {
        cairo_set_source_rgb(cr, 1.0, 0.55, 0.25);
        cairo_show_text(cr, row.substr(0, warned).c_str());
    }
    cairo_set_source_rgb(cr, s.learning ? 1.0 : 0.65, s.learning ? 0.75 : 0.63, s.learning ? 0.30 : 0.58);
    cairo_show_text(cr, (row.substr(warned, visible - warned) + (cut ? "..." : "")).c_str());
    // Where each foot-switch mapping's text landed (a cut one is not there).
    w.switchX.clear();
    const size_t midiAt = warning.size() + prefix.size();
    for (const StatusInfo::Item &it : s.switches) {
        if (midiAt + it.at + it.length > visible) break;
        const double x0 = 10 + advance(row.substr(0, midiAt + it.at));
        w.switchX.emplace_back(x0, x0 + advance(s.midi.substr(it.at, it.length)));
    }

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
