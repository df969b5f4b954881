// The LV2 UI (ui:X11UI) of a bridged plug-in: the plug-in's own CLAP editor
// embedded in the window the host passes (ui:parent), reached through the
// host's instance-access feature, so that the UI and the plug-in share one
// CLAP instance. The UI's idle calls are the plug-in's main-thread ticks:
// they serve its timers, run its chores and pass the editor's edits on to
// the host as port writes.
//
// lv2ui_descriptor lists one UI per CLAP plug-in, shared by all its LV2
// plug-ins (urn:clap:<CLAP id>:ui); its ports are the instance's,
// so it asks the instance for their numbers.
//
// The bridge keeps an X connection of its own for what the host's embedding
// needs and CLAP does not give: the editor's window (the UI's widget, which
// hosts resize and forward keys to), the size hints hosts read from it, and
// the size the host gave it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include "clap/entry_count.h"
#include "lv2/bridge.h"

namespace lv2 {

struct Ui {
    Instance *in = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Resize *hostResize = nullptr;
    const LV2UI_Touch *touch = nullptr;
    Display *dpy = nullptr;
    Window parent = 0, window = 0;
    uint32_t w = 0, h = 0;  // the editor's size as last set
    std::vector<bool> touched;  // gestures the host was told of and not yet the end
};

namespace {

// ---------------------------------------------------------------- X errors

// Errors on the bridge's own connection (the editor's window may be gone by
// the time we look) are swallowed while a Trap lives; others go on to the
// handler that was in place.
thread_local Display *g_trapDisplay = nullptr;
thread_local XErrorHandler g_previous = nullptr;
thread_local bool g_failed = false;

int onXError(Display *d, XErrorEvent *e) {
    if (d == g_trapDisplay) {
        g_failed = true;
        return 0;
    }
    return g_previous ? g_previous(d, e) : 0;
}

struct Trap {
    explicit Trap(Display *d) {
        g_trapDisplay = d;
        g_failed = false;
        g_previous = XSetErrorHandler(onXError);
    }
    ~Trap() {
        XSync(g_trapDisplay, False);
        XSetErrorHandler(g_previous);
        g_trapDisplay = nullptr;
    }
    Trap(const Trap &) = delete;
    Trap &operator=(const Trap &) = delete;
};

// The child the editor put into the host's window: the topmost one.
Window editorWindow(Display *d, Window parent) {
    Trap trap(d);
    Window root = 0, par = 0, *kids = nullptr;
    unsigned n = 0;
    Window w = 0;
    if (XQueryTree(d, parent, &root, &par, &kids, &n) && n > 0) w = kids[n - 1];
    if (kids) XFree(kids);
    return w;
}

// The sizes the editor takes, for hosts that size their container from the
// widget's hints: its smallest, the one it has, and its fixed proportion.
void setHints(Ui &ui) {
    if (!ui.dpy || !ui.window) return;
    const clap_plugin_t *p = ui.in->plugin;
    uint32_t minW = 1, minH = 1;
    ui.in->gui->adjust_size(p, &minW, &minH);
    XSizeHints *hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = PMinSize | PBaseSize | PAspect;
    hints->min_width = static_cast<int>(minW);
    hints->min_height = static_cast<int>(minH);
    hints->base_width = static_cast<int>(ui.w);
    hints->base_height = static_cast<int>(ui.h);
    hints->min_aspect.x = hints->max_aspect.x = static_cast<int>(ui.w);
    hints->min_aspect.y = hints->max_aspect.y = static_cast<int>(ui.h);
    {
        Trap trap(ui.dpy);
        XSetWMNormalHints(ui.dpy, ui.window, hints);
    }
    XFree(hints);
}

void tellHost(Ui &ui) {
    if (ui.hostResize && ui.hostResize->ui_resize)
        ui.hostResize->ui_resize(ui.hostResize->handle, static_cast<int>(ui.w), static_cast<int>(ui.h));
}

// The editor at (w, h) as far as it keeps its proportion; under mainMu.
void applySize(Ui &ui, uint32_t w, uint32_t h) {
    const clap_plugin_t *p = ui.in->plugin;
    const clap_plugin_gui_t *g = ui.in->gui;
    if (!w || !h || !g->adjust_size(p, &w, &h) || !g->set_size(p, w, h)) return;
    ui.w = w;
    ui.h = h;
    setHints(ui);
}

// The host resized the editor's window itself (an embedding that follows
// its container): the editor takes the largest size of its proportion that
// fits.
void followHost(Ui &ui) {
    if (!ui.dpy || !ui.window) return;
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    bool ok;
    {
        Trap trap(ui.dpy);
        ok = XGetGeometry(ui.dpy, ui.window, &root, &x, &y, &w, &h, &border, &depth) && !g_failed;
    }
    if (ok && (w != ui.w || h != ui.h)) applySize(ui, w, h);
}

// ---------------------------------------------------------------- parameters

void writeParam(Ui &ui, uint32_t index, float v) {
    if (ui.write) ui.write(ui.controller, paramPort(*ui.in, index), sizeof(float), 0, &v);
}

void touch(Ui &ui, uint32_t index, bool grabbed) {
    if (!ui.touch || !ui.touch->touch || index >= ui.touched.size() || ui.touched[index] == grabbed) return;
    ui.touched[index] = grabbed;
    ui.touch->touch(ui.touch->handle, paramPort(*ui.in, index), grabbed);
}

// The editor's edits, in the order it made them, to the host.
void passReports(Ui &ui) {
    Instance &in = *ui.in;
    Report r;
    while (in.reports.pop(r)) {
        if (r.index >= in.info.size()) continue;
        if (r.kind == REPORT_VALUE) writeParam(ui, r.index, r.value);
        else touch(ui, r.index, r.kind == REPORT_BEGIN);
    }
    // Reports were dropped: the values the plug-in has now stand for them.
    if (in.reports.lost.exchange(false) && in.params) {
        std::vector<float> now(in.info.size());
        {
            std::lock_guard<std::recursive_mutex> lock(in.mainMu);
            for (size_t i = 0; i < now.size(); ++i) {
                double v = in.info[i].default_value;
                in.params->get_value(in.plugin, in.info[i].id, &v);
                now[i] = static_cast<float>(v);
            }
        }
        for (size_t i = 0; i < now.size(); ++i) writeParam(ui, static_cast<uint32_t>(i), now[i]);
    }
}

// ---------------------------------------------------------------- LV2 UI

uint32_t emptySize(const clap_input_events_t *) { return 0; }
const clap_event_header_t *emptyGet(const clap_input_events_t *, uint32_t) { return nullptr; }
const clap_input_events_t NO_EVENTS = {nullptr, emptySize, emptyGet};

float scaleOption(const LV2_Feature *const *features) {
    auto *map = static_cast<const LV2_URID_Map *>(feature(features, LV2_URID__map));
    auto *o = static_cast<const LV2_Options_Option *>(feature(features, LV2_OPTIONS__options));
    if (!map || !o) return 0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (; o->key; ++o)
        if (o->key == key && o->type == floatType && o->size == sizeof(float) && o->value)
            return *static_cast<const float *>(o->value);
    return 0;
}

void uiCleanup(LV2UI_Handle h);

LV2UI_Handle uiInstantiate(const LV2UI_Descriptor *, const char *, const char *, LV2UI_Write_Function write,
                           LV2UI_Controller controller, LV2UI_Widget *widget, const LV2_Feature *const *features) {
    auto *in = static_cast<Instance *>(const_cast<void *>(feature(features, LV2_INSTANCE_ACCESS_URI)));
    const void *parent = feature(features, LV2_UI__parent);
    if (!in || !parent || !widget || !in->plugin || !in->gui) return nullptr;
    const clap_plugin_t *p = in->plugin;
    const clap_plugin_gui_t *g = in->gui;
    if (!g->is_api_supported(p, CLAP_WINDOW_API_X11, false)) return nullptr;

    Ui *ui = new (std::nothrow) Ui();
    if (!ui) return nullptr;
    ui->in = in;
    ui->write = write;
    ui->controller = controller;
    ui->hostResize = static_cast<const LV2UI_Resize *>(feature(features, LV2_UI__resize));
    ui->touch = static_cast<const LV2UI_Touch *>(feature(features, LV2_UI__touch));
    ui->parent = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
    ui->touched.assign(in->info.size(), false);
    ui->dpy = XOpenDisplay(nullptr);
    if (!ui->dpy) {
        delete ui;
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(in->mainMu);
        if (in->ui || !g->create(p, CLAP_WINDOW_API_X11, false)) {
            XCloseDisplay(ui->dpy);
            delete ui;
            return nullptr;
        }
        in->ui = ui;
        // What an editor reported before this UI opened is old news.
        for (Report r; in->reports.pop(r);) {
        }
        in->reports.lost.store(false);
        const float scale = scaleOption(features);
        if (scale > 0) g->set_scale(p, scale);
        g->get_size(p, &ui->w, &ui->h);
        clap_window_t win{};
        win.api = CLAP_WINDOW_API_X11;
        win.x11 = ui->parent;
        if (!g->set_parent(p, &win) || !(ui->window = editorWindow(ui->dpy, ui->parent))) {
            uiCleanup(ui);
            return nullptr;
        }
        g->show(p);
        in->resizeWanted = false;  // the size just read is the one it has
        setHints(*ui);
    }
    tellHost(*ui);
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(ui->window));
    return ui;
}

void uiCleanup(LV2UI_Handle h) {
    Ui *ui = static_cast<Ui *>(h);
    {
        std::lock_guard<std::recursive_mutex> lock(ui->in->mainMu);
        if (ui->in->ui == ui) {
            ui->in->gui->hide(ui->in->plugin);
            ui->in->gui->destroy(ui->in->plugin);
            ui->in->ui = nullptr;
        }
    }
    // Edits made just before closing still reach the host, and a drag the
    // closing cut short ends for it (the plug-in reports that end later).
    passReports(*ui);
    for (uint32_t i = 0; i < ui->touched.size(); ++i) touch(*ui, i, false);
    XCloseDisplay(ui->dpy);
    delete ui;
}

// The editor reads the plug-in's values itself: the host's port updates
// need no passing on.
void uiPortEvent(LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void *) {}

int uiIdle(LV2UI_Handle h) {
    Ui &ui = *static_cast<Ui *>(h);
    Instance &in = *ui.in;
    {
        std::lock_guard<std::recursive_mutex> lock(in.mainMu);
        runChores(in);
        runTimers(in, steadyNowNs());
        checkFile(in, steadyNowNs());
        // No audio runs: the editor's edits come out of a flush instead.
        if (!in.active && in.flushWanted.exchange(false) && in.params && in.params->flush)
            in.params->flush(in.plugin, &NO_EVENTS, &in.outEvents);
        if (in.resizeWanted) {
            in.resizeWanted = false;
            applySize(ui, in.wantW, in.wantH);
            tellHost(ui);
        } else {
            followHost(ui);
        }
    }
    passReports(ui);
    return 0;
}

int uiShow(LV2UI_Handle h) {
    Ui &ui = *static_cast<Ui *>(h);
    std::lock_guard<std::recursive_mutex> lock(ui.in->mainMu);
    return ui.in->gui->show(ui.in->plugin) ? 0 : 1;
}

int uiHide(LV2UI_Handle h) {
    Ui &ui = *static_cast<Ui *>(h);
    std::lock_guard<std::recursive_mutex> lock(ui.in->mainMu);
    return ui.in->gui->hide(ui.in->plugin) ? 0 : 1;
}

// The host resizes: the editor takes the largest size of its proportion
// that fits and tells the host when that differs.
int uiResize(LV2UI_Feature_Handle h, int w, int hgt) {
    Ui &ui = *static_cast<Ui *>(h);
    if (w <= 0 || hgt <= 0) return 1;
    std::lock_guard<std::recursive_mutex> lock(ui.in->mainMu);
    applySize(ui, static_cast<uint32_t>(w), static_cast<uint32_t>(hgt));
    if (ui.w != static_cast<uint32_t>(w) || ui.h != static_cast<uint32_t>(hgt)) tellHost(ui);
    return 0;
}

const LV2UI_Idle_Interface IDLE = {uiIdle};
const LV2UI_Show_Interface SHOW = {uiShow, uiHide};

const void *uiExtensionData(const char *uri) {
    static const LV2UI_Resize RESIZE = {nullptr, uiResize};
    if (!uri) return nullptr;
    if (!std::strcmp(uri, LV2_UI__idleInterface)) return &IDLE;
    if (!std::strcmp(uri, LV2_UI__showInterface)) return &SHOW;
    if (!std::strcmp(uri, LV2_UI__resize)) return &RESIZE;
    return nullptr;
}

// ---------------------------------------------------------------- the list

constexpr uint32_t MAX_UIS = 8;

struct UiSlot {
    LV2UI_Descriptor desc;
    char uri[300];
};

UiSlot g_uis[MAX_UIS];
uint32_t g_uiCount = 0;
bool g_uiListed = false;

void listUis() {
    if (g_uiListed) return;
    g_uiListed = true;
    if (!clapfaces::enterClap()) return;
    const clap_plugin_factory_t *f = clapfaces::clapFactory();
    if (!f) return;
    const uint32_t n = f->get_plugin_count(f);
    for (uint32_t i = 0; i < n && g_uiCount < MAX_UIS; ++i) {
        const clap_plugin_descriptor_t *d = f->get_plugin_descriptor(f, i);
        if (!d || !d->id) continue;
        UiSlot &s = g_uis[g_uiCount++];
        std::snprintf(s.uri, sizeof s.uri, "urn:clap:%s:ui", d->id);
        s.desc = {s.uri, uiInstantiate, uiCleanup, uiPortEvent, uiExtensionData};
    }
}

}  // namespace

}  // namespace lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor *lv2ui_descriptor(uint32_t index) {
    lv2::listUis();
    return index < lv2::g_uiCount ? &lv2::g_uis[index].desc : nullptr;
}
