// Glue between the host's GUI extension and the editor, the timer tick that
// feeds the editor, and the background job that builds the plot circuits.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "shell/engines.h"
#include "shell/fpmode.h"
#include "shell/library.h"
#include "shell/lifecycle.h"
#include "shell/params.h"
#include "zrv/amp.h"
#include "zrv/core.h"
#include "zrv/readouts.h"

#ifdef ZRV_HAS_EDITOR
#include "zgui/gui.h"
#include "zgui/xtrap.h"
#endif

namespace shell {

// ---------------------------------------------------------------- plot circuits

void freePlotCores(Plugin &pl) {
    for (auto *&c : pl.plotCore) {
        delete c;
        c = nullptr;
    }
    std::lock_guard<std::mutex> lock(pl.plotMutex);
    for (auto *&c : pl.pendingPlotCore) {
        delete c;
        c = nullptr;
    }
}

#ifdef ZRV_HAS_EDITOR

namespace {

constexpr uint32_t EDITOR_TIMER_MS = 33;

// The plot circuits are compiled once per sample rate and inside, off the
// main thread; each curve afterwards costs only small-signal solves during
// drawing. Cross-thread hand-off: the job fills pendingPlotCore under
// plotMutex and raises plotJobDone; the main thread takes the pair over
// under the same mutex.
void plotJob(Plugin *pl, double rate, int inside) {
    DenormalGuard ftz;
    zrv::Core *made[2] = {nullptr, nullptr};
    try {
        zrv::Amp *e = newAmp(rate, formKey(1, false, inside), &pl->plotStop);
        if (e) {
            made[0] = new zrv::Core(e->main);
            made[1] = new zrv::Core(e->tap);
            freeAmp(e);
            std::lock_guard<std::mutex> lock(pl->plotMutex);
            for (int i = 0; i < 2; ++i) {
                delete pl->pendingPlotCore[i];
                pl->pendingPlotCore[i] = made[i];
                made[i] = nullptr;
            }
            pl->pendingPlotRate = rate;
            pl->pendingPlotInside = inside;
        }
    } catch (...) {
        delete made[0];
        delete made[1];
    }
    pl->plotJobRunning.exchange(false);
    pl->plotJobDone.exchange(true);
}

void startPlotJob(Plugin &pl, double rate, int inside) {
    if (pl.plotJobRunning.exchange(true)) return;
    if (pl.plotThread.joinable()) pl.plotThread.join();  // it has already finished
    try {
        pl.plotThread = std::thread(plotJob, &pl, rate, inside);
    } catch (...) {
        pl.plotJobRunning.exchange(false);
    }
}

void requestCurves(Plugin &pl, std::vector<double> &now, std::vector<double> &ref) {
    // The curves are those of the inside the parameters choose: until its
    // circuits are compiled the plot shows none rather than another amp's.
    double v[NP];
    for (int id = 0; id < NP; ++id) v[id] = pl.param[id].load();
    const int inside = zrv::insideKey(zrv::insideOf(v));
    auto current = [&] { return pl.plotCore[0] && pl.plotCoreRate == pl.sampleRate && pl.plotCoreInside == inside; };
    if (!current()) {
        {
            std::lock_guard<std::mutex> lock(pl.plotMutex);
            if (pl.pendingPlotCore[0] && pl.pendingPlotRate == pl.sampleRate && pl.pendingPlotInside == inside) {
                for (int i = 0; i < 2; ++i) {
                    delete pl.plotCore[i];
                    pl.plotCore[i] = pl.pendingPlotCore[i];
                    pl.pendingPlotCore[i] = nullptr;
                }
                pl.plotCoreRate = pl.pendingPlotRate;
                pl.plotCoreInside = pl.pendingPlotInside;
            }
        }
        if (!current()) {
            startPlotJob(pl, pl.sampleRate, inside);
            now.clear();
            ref.clear();
            return;
        }
    }
    plotCurves(*pl.plotCore[0], pl.plotCore[1], v, now, ref);
}

// The cabinet impulse response as the editor shows it: the worker fills
// these fields (and the curve, computed there) under the cabinet's mutex.
zgui::IrView irView(const Plugin &pl) {
    std::lock_guard<std::mutex> lock(pl.cab.mu);
    zgui::IrView v;
    v.path = pl.cab.path;
    v.message = pl.cab.message;
    v.loaded = pl.cab.loaded;
    v.normalise = pl.cab.normalise;
    v.curve = pl.cab.curve;
    v.generation = pl.cab.generation;
    return v;
}

// The presets as the editor shows them (main thread, like the list).
zgui::PresetView presetView(const Plugin &pl) {
    const PresetMemory &m = pl.presets;
    zgui::PresetView v;
    v.items.reserve(m.list.size());
    for (size_t i = 0; i < m.list.size(); ++i) {
        const PresetEntry &e = m.list[i];
        v.items.push_back({e.name, e.group, e.factory});
        if (!m.path.empty() && e.path == m.path) v.current = static_cast<int>(i);
    }
    v.name = m.name;
    v.own = !m.path.empty() && isUserPreset(m.path);
    v.changed = presetChanged(pl);
    v.message = m.message;
    v.messageIsError = m.messageIsError;
    v.lastProgram = pl.lastProgram.load(std::memory_order_relaxed);
    v.generation = m.generation;
    v.abActive = pl.compare.active;
    v.canUndo = !pl.history.undo.empty();
    v.canRedo = !pl.history.redo.empty();
    return v;
}

// One analysis of the newest input, on the editor's timer while the tuner
// is shown.
zgui::TunerView tunerRead(Plugin &pl) {
    zgui::TunerView v;
    v.a4 = pl.tunerA4;
    v.mute = pl.tunerMuteOption;
    rig::PitchSearch s;
    s.rate = pl.sampleRate > 0 ? pl.sampleRate : 48000;
    const uint32_t n = rig::pitchSamples(s);
    if (n > rig::TunerRing::SIZE / 2) return v;
    pl.tunerBuf.resize(n);
    if (!rig::ringRead(pl.tunerRing, pl.tunerBuf.data(), n)) return v;
    const rig::Pitch p = rig::detectPitch(pl.tunerBuf.data(), n, s, pl.tunerScratch);
    if (!p.valid) return v;
    const rig::Note note = rig::nearestNote(p.hz, pl.tunerA4);
    v.valid = true;
    v.note = rig::noteName(note.name);
    v.octave = note.octave;
    v.cents = note.cents;
    v.hz = p.hz;
    return v;
}

// Each editor action leaves its line for the bar: the reason it failed, or
// what it did.
// (A done action may still have a warning: a rig preset's missing IR.)
bool say(Plugin &pl, bool ok, const std::string &done, const std::string &why) {
    pl.presets.message = ok && why.empty() ? done : why;
    pl.presets.messageIsError = !why.empty();
    ++pl.presets.generation;
    return ok;
}

// A preset load from the editor is one step of its history.
bool loadPresetEntry(Plugin &pl, const std::string &path) {
    std::string note;
    historyBegin(pl);
    const bool ok = loadPresetFile(pl, path, note);
    historyEnd(pl);
    return say(pl, ok, "", note);
}

// "folder/name" saves into a subfolder (a group) of the player's folder.
bool savePresetNamed(Plugin &pl, const std::string &typed, bool rig) {
    std::string group, name = typed;
    const size_t slash = typed.rfind('/');
    if (slash != std::string::npos) {
        name = typed.substr(slash + 1);
        size_t pos = 0;
        while (pos < slash) {
            size_t end = typed.find('/', pos);
            if (end == std::string::npos || end > slash) end = slash;
            const std::string part = presetFileName(typed.substr(pos, end - pos));
            if (!part.empty()) group += (group.empty() ? "" : "/") + part;
            pos = end + 1;
        }
    }
    std::string why;
    const bool ok = savePresetAs(pl, name, group, rig, false, why);
    return say(pl, ok, ok ? "Saved" + std::string(rig ? " with cabinet and gate" : "") : "", why);
}

// ---------------------------------------------------------------- clap.gui

bool g_supported(const clap_plugin_t *, const char *api, bool floating) {
    return api && !std::strcmp(api, CLAP_WINDOW_API_X11) && !floating;
}

bool g_preferred(const clap_plugin_t *, const char **api, bool *floating) {
    if (api) *api = CLAP_WINDOW_API_X11;
    if (floating) *floating = false;
    return true;
}

bool g_create(const clap_plugin_t *p, const char *api, bool floating) {
    qfx::Guard guard;
    if (!g_supported(p, api, floating)) return false;
    Plugin &pl = *self(p);
    {
        std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
        if (!pl.guiDisplay) {
            pl.guiDisplay = qfx::open();
            if (!pl.guiDisplay) return false;
        }
        if (!pl.gui) {
            auto *g = new zgui::Gui();
            g->inputPeakDb = -999;
            g->dragKnob = -1;
            g->hover = -1;
            g->lastClickKnob = -2;
            Plugin *ip = &pl;
            g->getParam = [ip](int id) { return id >= 0 && id < NP ? ip->param[id].load() : 0.0; };
            // Every change the editor makes is a step of the history: a
            // drag from its gesture's begin to its end, anything else alone.
            g->setParam = [ip](int id, double v) {
                const bool alone = !ip->history.dragging;
                if (alone) historyBegin(*ip);
                setParam(*ip, id, v);
                if (alone) historyEnd(*ip);
            };
            g->gesture = [ip](int id, bool begin) {
                gesture(*ip, id, begin);
                if (begin == ip->history.dragging) return;
                ip->history.dragging = begin;
                begin ? historyBegin(*ip) : historyEnd(*ip);
            };
            // The inside face's knobs turn over the ranges of the table.
            g->paramRange = [](int id) {
                if (id < 0 || id >= NP) return zgui::ParamRange{0, 1, 0};
                return zgui::ParamRange{PD[id].min, PD[id].max, PD[id].def};
            };
            g->compare = [ip](int action) {
                action == 2 ? compareCopyAToB(*ip) : compareSelect(*ip, action);
                ++ip->presets.generation;
            };
            g->history = [ip](int dir) {
                const bool done = dir < 0 ? historyUndo(*ip) : historyRedo(*ip);
                ++ip->presets.generation;
                return done;
            };
            g->resetPeak = [ip] {
                ip->inPeak.exchange(0.0);
                ip->inPeakReset.exchange(true);
            };
            g->statusText = [ip] { return ip->cpuText; };
            g->requestCurves = [ip](std::vector<double> &now, std::vector<double> &ref) {
                requestCurves(*ip, now, ref);
            };
            // The audio thread publishes the gate's state once per block.
            g->gateOpen = [ip] { return ip->gateOpen.load(std::memory_order_relaxed); };
            g->irView = [ip] { return irView(*ip); };
            g->loadIr = [ip](const std::string &path) { cabinetChoose(*ip, path); };
            g->setIrNormalise = [ip](bool on) { cabinetSetNormalise(*ip, on); };
            g->presetView = [ip] { return presetView(*ip); };
            g->loadPreset = [ip](int index) {
                if (index < 0 || static_cast<size_t>(index) >= ip->presets.list.size()) return false;
                return loadPresetEntry(*ip, ip->presets.list[static_cast<size_t>(index)].path);
            };
            g->loadPresetFile = [ip](const std::string &path) { return loadPresetEntry(*ip, path); };
            g->savePresetAs = [ip](const std::string &name, bool rig) { return savePresetNamed(*ip, name, rig); };
            g->savePreset = [ip](bool rig) {
                std::string why;
                const bool ok = savePresetOver(*ip, rig, why);
                return say(*ip, ok, "Saved" + std::string(rig ? " with cabinet and gate" : ""), why);
            };
            g->renamePreset = [ip](const std::string &name) {
                std::string why;
                const bool ok = renamePreset(*ip, ip->presets.path, name, why);
                return say(*ip, ok, "Renamed", why);
            };
            g->deletePreset = [ip] {
                std::string why;
                const std::string name = ip->presets.name;
                const bool ok = deletePreset(*ip, ip->presets.path, why);
                return say(*ip, ok, "Deleted \u201c" + name + "\u201d", why);
            };
            g->rescanPresets = [ip] { rescanPresets(*ip); };
            g->tunerShown = [ip](bool on) {
                ip->tunerOn.store(on);
                ip->tunerMute.store(on && ip->tunerMuteOption);
            };
            g->tunerRead = [ip] { return tunerRead(*ip); };
            g->setTunerA4 = [ip](double a4) { ip->tunerA4 = std::clamp(a4, 430.0, 450.0); };
            g->setTunerMute = [ip](bool on) {
                ip->tunerMuteOption = on;
                ip->tunerMute.store(on && ip->tunerOn.load());
            };
            if (pl.presets.list.empty()) rescanPresets(pl);
            pl.gui = g;
            pl.restKnown = false;  // a new editor has no readings yet
            // What was played while no editor was open is not news.
            pl.inLevel.exchange(0.0f);
            pl.outLevel.exchange(0.0f);
        }
        pl.guiHeight = zgui::heightFor(pl.guiWidth);
    }
    if (pl.timerId == CLAP_INVALID_ID) {
        if (auto *ts = hostTimers(pl)) {
            clap_id id = CLAP_INVALID_ID;
            if (ts->register_timer(pl.host, EDITOR_TIMER_MS, &id)) pl.timerId = id;
        }
    }
    return true;
}

void g_destroy(const clap_plugin_t *p) {
    qfx::Guard guard;
    Plugin &pl = *self(p);
    pl.tunerOn.store(false);
    pl.tunerMute.store(false);
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(pl.guiEvMu);
        if (pl.gestureParam >= 0) {
            pl.guiEvents.push_back({pl.gestureParam, 0, 2});
            pl.gestureParam = -1;
            ended = true;
        }
    }
    if (ended) requestFlush(pl);
    if (pl.timerId != CLAP_INVALID_ID) {
        if (auto *ts = hostTimers(pl)) ts->unregister_timer(pl.host, pl.timerId);
        pl.timerId = CLAP_INVALID_ID;
    }
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    delete pl.gui;  // releases its window, surfaces and faceplate
    pl.gui = nullptr;
    pl.guiShown = false;
    if (pl.guiDisplay) XSync(pl.guiDisplay, False);
}

// The host looks at the editor's window through a connection of its own
// (and some hosts map or reparent their window right after our call): what
// a call did must be on the server when it returns, not in our buffer.
void settle(Plugin &pl) {
    if (pl.guiDisplay) XSync(pl.guiDisplay, False);
}

// The editor draws everything in proportion to its width, so a new scale is
// a new width: the current one times the change of scale. An open editor asks
// the host for that size.
bool g_set_scale(const clap_plugin_t *p, double scale) {
    if (!std::isfinite(scale) || scale <= 0) return false;
    Plugin &pl = *self(p);
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    uint32_t w = static_cast<uint32_t>(std::lround(pl.guiWidth * scale / pl.guiScale)), h = 0;
    zgui::adjustSize(w, h);
    pl.guiScale = scale;
    pl.guiWidth = w;
    pl.guiHeight = h;
    auto *hg = static_cast<const clap_host_gui_t *>(host_ext(pl, CLAP_EXT_GUI));
    if (pl.gui && pl.gui->window && hg && hg->request_resize) hg->request_resize(pl.host, w, h);
    return true;
}

bool g_get_size(const clap_plugin_t *p, uint32_t *w, uint32_t *h) {
    Plugin &pl = *self(p);
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    if (w) *w = static_cast<uint32_t>(std::lround(pl.guiWidth));
    if (h) *h = static_cast<uint32_t>(std::lround(pl.guiHeight));
    return true;
}

bool g_can_resize(const clap_plugin_t *) { return true; }

bool g_resize_hints(const clap_plugin_t *, clap_gui_resize_hints_t *hints) {
    if (!hints) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    hints->aspect_ratio_width = zgui::ASPECT_W;
    hints->aspect_ratio_height = zgui::ASPECT_H;
    return true;
}

// The largest editor that fits inside the proposal, so that a host resizing
// by dragging either edge keeps the whole picture in its window. (Heights are
// rounded, so a height may stand for up to half a pixel more: a size the
// editor gave is a size it keeps.)
bool g_adjust_size(const clap_plugin_t *, uint32_t *w, uint32_t *h) {
    if (!w || !h) return false;
    const double widthForHeight = std::floor((*h + 0.49) * zgui::FACE_W / zgui::heightFor(zgui::FACE_W));
    *w = static_cast<uint32_t>(std::min<double>(*w, widthForHeight));
    zgui::adjustSize(*w, *h);
    return true;
}

bool g_set_size(const clap_plugin_t *p, uint32_t w, uint32_t h) {
    qfx::Guard guard;
    Plugin &pl = *self(p);
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    pl.guiWidth = w;
    pl.guiHeight = h;
    if (pl.gui && pl.gui->window) {
        if (pl.gui->surface) {
            pl.gui->resize(static_cast<int>(w), static_cast<int>(h));
        } else {
            pl.gui->width = static_cast<int>(w);
            pl.gui->height = static_cast<int>(h);
        }
        settle(pl);
    }
    return true;
}

// Maps and draws the editor (once it has a window).
void showEditor(Plugin &pl) {
    pl.gui->show();
    if (pl.gui->bar.tunerOpen) pl.gui->showTuner(true);
}

bool g_set_parent(const clap_plugin_t *p, const clap_window_t *window) {
    qfx::Guard guard;
    Plugin &pl = *self(p);
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    if (!pl.gui) return false;
    if (pl.gui->window) pl.gui->detach();
    if (!pl.guiDisplay) return false;
    Window parent = window ? static_cast<Window>(window->x11) : 0;
    const bool ok = pl.gui->attach(pl.guiDisplay, parent, static_cast<int>(std::lround(pl.guiWidth)),
                                   static_cast<int>(std::lround(pl.guiHeight)));
    // A host may show the editor before it gives the parent, or give a new
    // parent to a shown editor: it appears there at once.
    if (ok && pl.guiShown) showEditor(pl);
    settle(pl);
    return ok;
}

bool g_set_transient(const clap_plugin_t *, const clap_window_t *) { return false; }

void g_suggest_title(const clap_plugin_t *, const char *) {}

bool g_show(const clap_plugin_t *p) {
    qfx::Guard guard;
    Plugin &pl = *self(p);
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    if (!pl.gui) return false;
    pl.guiShown = true;
    showEditor(pl);
    settle(pl);
    return true;
}

bool g_hide(const clap_plugin_t *p) {
    qfx::Guard guard;
    Plugin &pl = *self(p);
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    if (!pl.gui) return false;
    pl.guiShown = false;
    pl.gui->hide();
    settle(pl);
    // A tuner nobody sees neither listens nor mutes.
    pl.tunerOn.store(false);
    pl.tunerMute.store(false);
    return true;
}

const clap_plugin_gui_t EXT_GUI = {
    g_supported,   g_preferred, g_create,     g_destroy,       g_set_scale,     g_get_size, g_can_resize, g_resize_hints,
    g_adjust_size, g_set_size,  g_set_parent, g_set_transient, g_suggest_title, g_show,     g_hide,
};

// The inside face's readings: the operating point at rest is solved only
// when the setting it depends on changed, at most every INSIDE_TICKS ticks
// while it keeps changing (a drag), the last one always; the live B+ comes
// from the audio thread as the meters do.
constexpr int32_t INSIDE_TICKS = 3;

void refreshInside(Plugin &pl, zgui::Gui &g) {
    ++pl.restTicks;
    double v[NP];
    for (int id = 0; id < NP; ++id) v[id] = pl.param[id].load();
    const zrv::Setting s = zrv::settingOf(v);
    if (!pl.restKnown || (!zrv::sameAll(s, pl.restSetting) && pl.restTicks >= INSIDE_TICKS)) {
        g.insideReadout = zrv::insideAtRest(zrv::Parts{}, s);
        pl.restSetting = s;
        pl.restKnown = true;
        pl.restTicks = 0;
    }
    g.bPlusVolts = pl.active.load() && !pl.idle.load() ? pl.bPlus.load() : 0.0;
}

// Feeds the editor what the audio thread measured, then lets it handle input
// and repaint when its redraw key changed.
void tick(Plugin &pl) {
    zgui::Gui &g = *pl.gui;
    double peak = pl.inPeak.load();
    g.inputPeakDb = peak > 0 ? 20.0 * std::log10(peak) : -999.0;
    if (pl.plotJobDone.exchange(false)) g.invalidateCurves();
    char text[160];
    std::snprintf(text, sizeof text, "CPU %.0f %% of one core \xc2\xb7 %.0f Hz%s", pl.cpuLoad.load() * 100.0,
                  pl.sampleRate, pl.idle.load() ? " \xc2\xb7 idle (silent input)" : "");
    const char *dot = std::strstr(text, " \xc2\xb7 ");
    std::string tail = dot ? dot : "";
    if (++pl.cpuTick > 14 || tail != pl.cpuTail || pl.cpuText.empty()) {
        pl.cpuTick = 0;
        pl.cpuTail = tail;
        pl.cpuText = text;
    }
    g.metersValid = pl.active.load() && !pl.idle.load();
    g.rendering = pl.offline.load();
    if (pl.offline.load()) {
        g.activeOversampling = nearestInt(pl.param[P_OVERSAMPLING].load());
    } else {
        int f = formFactor(pl.osFactor.load());
        g.activeOversampling = f == 1 ? 0 : (f == 2 ? 1 : 2);
    }
    double m[7];
    for (int k = 0; k < 7; ++k) m[k] = pl.meters[k].load();
    g.holdDrive(m);
    refreshInside(pl, g);
    g.holdLevels(pl.inLevel.exchange(0.0f), pl.outLevel.exchange(0.0f));
    g.pump();
}

}  // namespace

const void *guiExtension() { return &EXT_GUI; }

void on_timer(const clap_plugin_t *p, clap_id timerId) {
    Plugin &pl = *self(p);
    if (engineTimerTick(pl, timerId)) return;
    qfx::Guard guard;
    std::unique_lock<std::recursive_mutex> lock(pl.guiMu, std::try_to_lock);
    if (!lock.owns_lock() || !pl.gui) return;
    tick(pl);
}

void destroyEditor(Plugin &pl) {
    qfx::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    delete pl.gui;
    pl.gui = nullptr;
    if (pl.guiDisplay) {
        qfx::close(pl.guiDisplay);
        pl.guiDisplay = nullptr;
    }
}

#else  // built without the editor

const void *guiExtension() { return nullptr; }

void on_timer(const clap_plugin_t *p, clap_id timerId) { engineTimerTick(*self(p), timerId); }

void destroyEditor(Plugin &) {}

#endif

}  // namespace shell
