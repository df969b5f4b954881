// zrv100: the amplifier plug-in as a program of its own, on JACK (or
// PipeWire's JACK library). It loads the installed zrv.clap like any host,
// so the sound and the editor are the plug-in's own; the JACK process
// callback calls the plug-in's process directly (audio.cpp), and the main
// thread below does everything else: the plug-in's main-thread calls and
// timers, the window, MIDI program changes and learn, re-activation when the
// server's buffer size changes, and saving.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "audio.h"
#include "clap/midi.h"
#include "cli.h"
#include "host/error.h"
#include "host/host.h"
#include "host/instance.h"
#include "host/module.h"
#include "host/presets.h"
#include "host/state_stream.h"
#include "midi_map.h"
#include "notice.h"
#include "plugin_path.h"
#include "port_choice.h"
#include "practice.h"
#include "session.h"
#include "status_controls.h"
#include "watchdog.h"
#include "window.h"

namespace zrv100 {
namespace {

volatile sig_atomic_t g_quit = 0;
void onSignal(int) { g_quit = 1; }

void catchSignals() {
    struct sigaction sa {};
    sa.sa_handler = &onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

constexpr const char *kNoServer =
    "zrv100: no JACK server is running. Start one first (for example with qjackctl, or\n"
    "        jackd -d alsa), or on a PipeWire system install pipewire-jack and run: pw-jack zrv100\n";

constexpr const char *kNoServerWindow =
    "zrv100 found no JACK server to play on.\n"
    "\n"
    "Start one first, for example with qjackctl, or: jackd -d alsa\n"
    "On a PipeWire desktop install PipeWire's JACK library (sudo apt-get install pipewire-jack):\n"
    "zrv100 then finds it by itself, or run: pw-jack zrv100\n";

// Mono in, stereo out: ask the plug-in for that before it is activated.
void configurePorts(const zhost::Instance &inst) {
    const auto *c = inst.configurablePorts;
    if (!c || !c->apply_configuration) return;
    clap_audio_port_configuration_request_t req[2] = {{true, 0, 1, CLAP_PORT_MONO, nullptr},
                                                      {false, 0, 2, CLAP_PORT_STEREO, nullptr}};
    if ((c->can_apply_configuration && !c->can_apply_configuration(inst.plugin(), req, 2)) ||
        !c->apply_configuration(inst.plugin(), req, 2))
        std::fprintf(stderr, "zrv100: warning: the plug-in kept its own port layout\n");
}

// Out quickly (the gap should be short), in slowly enough to cover the
// settling of a freshly activated plug-in, which would otherwise overshoot.
void setFades(Audio &a, double rate) {
    a.fadeOutFrames = std::max(1u, static_cast<uint32_t>(rate * 0.010));
    a.fadeInFrames = std::max(1u, static_cast<uint32_t>(rate * 0.050));
}

uint32_t pluginLatency(const zhost::Instance &inst) {
    return inst.latency && inst.latency->get ? inst.latency->get(inst.plugin()) : 0;
}

struct App {
    Audio audio;
    zhost::Instance *inst = nullptr;
    std::vector<ParamInfo> params;
    zhost::PresetIndex presets;
    MidiMap midi;
    Session session;
    Practice practice;
    EditorWindow window;
    bool windowOpen = false;
    double activeRate = 0;
    bool failed = false;  // the plug-in refused the server's new settings
    bool clearAsked = false;  // Clear MIDI clicked once: the next click clears
};

std::string midiText(const App &app, std::vector<StatusInfo::Item> &switches) {
    if (app.midi.armed) {
        std::string t = "learn: ";
        const ParamInfo *p = findParam(app.params, app.midi.learnParam);
        t += p ? p->name + " chosen" : "move a control in the editor";
        t += app.midi.learnCc < 0 ? ", send a MIDI CC" : ", CC " + std::to_string(app.midi.learnCc) + " chosen";
        return t;
    }
    if (app.clearAsked)
        return "click Clear MIDI again to remove all " + std::to_string(app.midi.mappings.size()) +
               " mappings (anything else keeps them)";
    if (app.midi.mappings.empty()) return "no CC mappings (Learn, then move a control and a pedal)";
    std::string t;
    for (size_t i = 0; i < app.midi.mappings.size(); ++i) {
        const Mapping &m = app.midi.mappings[i];
        const ParamInfo *p = findParam(app.params, m.param);
        if (!t.empty()) t += ", ";
        const size_t at = t.size();
        t += "CC" + std::to_string(m.cc) + " " + (p ? p->name : "?");
        if (p && p->onOff) {
            t += m.mode == SwitchMode::Absolute ? " (latching)" : " (toggle)";
            switches.push_back(StatusInfo::Item{at, t.size() - at, static_cast<int>(i)});
        }
    }
    return t;
}

// The plug-in took the block's last Program Change on its note port, in the
// block it came in (its editor shows the preset); this only tells the player.
void programChange(const MidiMsg &m) {
    if (m.superseded)
        std::fprintf(stderr, "zrv100: program %d: skipped, a later Program Change in the same period replaced it\n",
                     m.data1);
    else
        std::fprintf(stderr, "zrv100: program %d: passed to the plug-in\n", m.data1);
}

void controlChange(App &app, int cc, int value) {
    if (learnCc(app.midi, cc)) {
        saveMappings(app.session, app.midi.mappings, app.params);
        return;
    }
    const auto *ext = app.inst->params;
    for (const Mapping &m : app.midi.mappings) {
        if (m.cc != cc) continue;
        const ParamInfo *p = findParam(app.params, m.param);
        double current = 0;
        if (!p || !ext->get_value || !ext->get_value(app.inst->plugin(), p->id, &current)) continue;
        if (const auto v = ccValue(app.midi, *p, m, value, current)) {
            if (!app.audio.toAudio.push(ParamMsg{p->id, p->cookie, *v})) app.audio.dropped.fetch_add(1);
            markDirty(app.session);
        }
    }
}

// The server's buffer size or rate differs from the plug-in's: the process
// thread stops processing (and plays silence), then the plug-in is
// re-activated here and handed back.
void followServer(App &app) {
    Audio &a = app.audio;
    const uint32_t frames = jack_get_buffer_size(a.client);
    const double rate = jack_get_sample_rate(a.client);
    int ph = a.phase.load();
    if (ph == kRun && (frames != a.activeFrames.load() || rate != app.activeRate)) {
        a.phase.compare_exchange_strong(ph, kStopRequest);
    } else if (ph == kStopped) {
        app.inst->deactivate();
        try {
            app.inst->activate(rate, 1, frames);
        } catch (const zhost::Error &e) {
            std::fprintf(stderr, "zrv100: %s; saving the state and exiting\n", e.what());
            app.failed = true;
            return;
        }
        app.activeRate = rate;
        setFades(a, rate);
        a.activeFrames.store(frames);
        a.pluginLatency.store(pluginLatency(*app.inst));
        a.phase.store(kStart);
        std::fprintf(stderr, "zrv100: the plug-in follows the server: %u frames at %.0f Hz\n", frames, rate);
    }
}

StatusInfo status(const App &app) {
    const Audio &a = app.audio;
    StatusInfo s;
    s.server = a.serverName;
    s.rate = jack_get_sample_rate(a.client);
    s.frames = jack_get_buffer_size(a.client);
    s.latencyMs = s.rate ? 1000.0 * (portLatency(a) + a.pluginLatency.load()) / s.rate : 0;
    s.xruns = a.xruns.load();
    s.load = jack_cpu_load(a.client);
    s.mute = a.mute.load();
    s.learning = app.midi.armed;
    s.midi = midiText(app, s.switches);
    s.recording = app.practice.recorder.recording();
    s.metronome = app.practice.settings.metronome.on;
    s.practice = practiceText(app.practice);
    s.warning = statusWarning(app.practice, a);
    return s;
}

void mainLoop(App &app, zhost::Host &host) {
    Audio &a = app.audio;
    auto now = [] { return std::chrono::steady_clock::now(); };
    auto nextStatus = now();
    auto nextStateLook = now() + std::chrono::seconds(2);
    Watchdog pulse;
    while (!g_quit && !a.shutdown.load() && !app.window.closed && !app.failed) {
        host.serviceMainThread();
        if (app.windowOpen) {
            const Click click = pumpWindow(app.window);
            // Clearing every mapping takes a second click, right after the first.
            const bool confirmed = click == Click::Clear && app.clearAsked;
            if (click != Click::Nothing) app.clearAsked = false;
            switch (click) {
                case Click::Mute: a.mute.store(!a.mute.load()); break;
                case Click::Learn:
                    app.midi.armed = !app.midi.armed;
                    app.midi.learnParam = CLAP_INVALID_ID;
                    app.midi.learnCc = -1;
                    break;
                case Click::Clear:
                    if (!confirmed && !app.midi.mappings.empty()) {
                        app.clearAsked = true;
                        break;
                    }
                    app.midi.mappings.clear();
                    saveMappings(app.session, app.midi.mappings, app.params);
                    break;
                case Click::SwitchMode: {
                    // A click on a foot switch's mapping: the other mode.
                    const int i = app.window.clickedMapping;
                    if (i >= 0 && static_cast<size_t>(i) < app.midi.mappings.size()) {
                        SwitchMode &mode = app.midi.mappings[static_cast<size_t>(i)].mode;
                        mode = mode == SwitchMode::Toggle ? SwitchMode::Absolute : SwitchMode::Toggle;
                        saveMappings(app.session, app.midi.mappings, app.params);
                    }
                    break;
                }
                case Click::Nothing: break;
                default: statusClick(app.practice, app.audio, app.window, *app.inst, click); break;
            }
        }
        pollTake(app.practice, jack_get_sample_rate(a.client));
        MidiMsg m;
        while (a.midiIn.pop(m)) {
            if (m.kind == ZRV_MIDI_PROGRAM_CHANGE) programChange(m);
            else controlChange(app, m.data1, m.data2);
        }
        if (const uint32_t bad = a.malformed.exchange(0))
            std::fprintf(stderr, "zrv100: %u malformed MIDI message%s dropped\n", bad, bad == 1 ? "" : "s");
        clap_id edited;
        while (a.edited.pop(edited)) {
            if (learnParam(app.midi, edited)) saveMappings(app.session, app.midi.mappings, app.params);
            markDirty(app.session);
        }
        if (host.takeStateDirty()) markDirty(app.session);
        if (host.takeLatencyChanged()) {
            a.pluginLatency.store(pluginLatency(*app.inst));
            jack_recompute_total_latencies(a.client);
        }
        if (host.takeRestartRequest()) {
            int ph = kRun;
            a.phase.compare_exchange_strong(ph, kStopRequest);
        }
        followServer(app);
        if (serverVanished(pulse, a.cycles.load(std::memory_order_relaxed))) {
            std::fprintf(stderr, "zrv100: no process call for %lld s and no server answers\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSilentFor).count()));
            a.shutdown.store(true);
        }
        if (now() >= nextStateLook) {
            if (changedUnseen(app.session, *app.inst)) markDirty(app.session);
            nextStateLook = now() + std::chrono::seconds(2);
        }
        if (dueForSave(app.session)) saveState(app.session, *app.inst);
        if (app.windowOpen && now() >= nextStatus) {
            drawStatus(app.window, status(app));
            nextStatus = now() + std::chrono::milliseconds(250);
        }
        host.idle(std::chrono::milliseconds(5));
    }
}

int run(const Options &o, char **argv) {
    const std::string pluginPath = o.plugin.empty() ? findPlugin() : o.plugin;
    if (pluginPath.empty()) {
        std::string where;
        for (const std::string &p : pluginCandidates()) where += "\n  " + p;
        throw zhost::Error("cannot find zrv.clap; install the plug-in (bash scripts/main.sh) or give --plugin PATH. "
                           "Looked in:" + where);
    }
    App app;
    Audio &a = app.audio;
    jack_status_t st{};
    std::string why;
    if (!openClient(a, st, why)) {
        if (st & JackServerFailed) {
            retryThroughPwJack(argv);
            std::fputs(kNoServer, stderr);
            // Started from the desktop's menu, nobody reads standard error.
            if (!o.noGui) showNotice("ZRV-100: no JACK server", kNoServerWindow);
            return 2;
        }
        // A server that is there but does not take the client (its shared
        // memory out of step, a version apart): say so in the library's words.
        char head[96];
        std::snprintf(head, sizeof head, "the JACK server did not take the client (status 0x%x)", unsigned(st));
        throw zhost::Error(head + ("\n" + why));
    }

    zhost::Host host("zrv100", false);
    zhost::Module module(pluginPath);
    zhost::Instance inst(module, host, "");
    app.inst = &inst;
    // On an error past this point the JACK client goes first, so that the
    // instance is never destroyed under a running process callback.
    struct CloseOnError {
        Audio &a;
        ~CloseOnError() {
            if (!a.client) return;
            stopOnMainThread(a);
            jack_client_close(a.client);
        }
    } closeOnError{a};
    host.serviceMainThread();
    configurePorts(inst);
    app.params = readParams(inst.plugin(), inst.params);
    app.presets = zhost::indexPresets(module, "zrv100");
    const std::string client = jack_get_client_name(a.client);
    app.session = openSession(client);
    const bool second = client != "zrv100";
    if (second)
        std::fprintf(stderr,
                     "zrv100: warning: another zrv100 is on this server; this one is '%s', keeps its own state (%s) "
                     "and connects only the ports given with --in and --out\n",
                     client.c_str(), app.session.statePath.c_str());
    openPractice(app.practice, app.session.statePath);
    if (!o.metronome.empty()) {
        const auto m = metronomeOption(o.metronome, app.practice.settings.metronome);
        if (!m) throw UsageError{"--metronome wants BPM[,BEATS[,LEVEL]] (30..300, 1..16, -60..0), not '" + o.metronome + "'"};
        app.practice.metronome.set(app.practice.settings.metronome = *m);
    }
    const std::string presetFile = o.preset.empty() ? "" : zhost::findPreset(app.presets, o.preset);
    loadStartState(app.session, inst, o.state, presetFile);
    if (!o.ir.empty()) applyIr(inst, app.params, o.ir);
    app.midi.mappings = loadMappings(app.session, app.params);
    host.serviceMainThread();

    // Sized once here: the process thread adds at most this many values a block.
    a.events.reserve(512);
    a.input.assign(8192, 0.0f);  // JACK's largest buffer size
    a.noEvents.reserve(1);
    a.plugin = inst.plugin();
    a.host = &host;
    app.activeRate = jack_get_sample_rate(a.client);
    // The buffer size chosen in the window last time, asked of the server.
    const uint32_t kept = app.practice.settings.bufferFrames;
    if (kept && kept != jack_get_buffer_size(a.client) && jack_set_buffer_size(a.client, kept) != 0)
        std::fprintf(stderr, "zrv100: warning: the server refused the buffer size of %u frames\n", kept);
    const uint32_t frames = jack_get_buffer_size(a.client);
    inst.activate(app.activeRate, 1, frames);
    setFades(a, app.activeRate);
    a.activeFrames.store(frames);
    a.pluginLatency.store(pluginLatency(inst));
    a.phase.store(kStart);
    a.recorder = &app.practice.recorder;
    a.metronome = &app.practice.metronome;
    if (!o.record.empty() && !startTake(app.practice, inst, o.record, static_cast<int>(app.activeRate)))
        throw zhost::Error("no take recorded");
    startClient(a);
    if (!jack_is_realtime(a.client))
        std::fprintf(stderr, "zrv100: warning: the JACK server runs without real-time scheduling: expect xruns "
                             "(join the audio group and log in again)\n");
    // A second instance on the first one's ports would double the sound.
    if (!o.noConnect && (!second || !o.in.empty() || !o.outs.empty())) {
        std::string in = o.in;
        std::vector<std::string> outs = o.outs;
        keptPorts(a, app.practice.settings, in, outs);
        connectPorts(a, in, outs);
    }
    std::fprintf(stderr, "zrv100: playing on JACK server '%s' at %.0f Hz, %u frames (plug-in %s)\n",
                 a.serverName.c_str(), app.activeRate, frames, module.path().c_str());

    if (!o.noGui) {
        zhost::GuiHandlers g;
        g.ctx = &app.window;
        g.requestResize = &editorRequestsResize;
        host.setGui(g);
        app.windowOpen = openWindow(app.window, inst.plugin(), inst.gui, "ZRV-100 Guitar Amp");
    }

    mainLoop(app, host);

    const bool serverGone = a.shutdown.load();
    if (serverGone) std::fprintf(stderr, "zrv100: the JACK server went away; saving the state and exiting\n");
    if (app.windowOpen) closeWindow(app.window);
    stopTake(app.practice);
    // The plug-in leaves the process thread first: the client's deactivation
    // may cancel that thread, which must not happen inside the plug-in.
    stopOnMainThread(a);
    if (!serverGone) jack_deactivate(a.client);
    inst.deactivate();
    host.serviceMainThread();
    saveState(app.session, inst);
    saveMappings(app.session, app.midi.mappings, app.params);
    jack_client_close(a.client);
    a.client = nullptr;
    return app.failed ? 1 : 0;
}

}  // namespace
}  // namespace zrv100

int main(int argc, char **argv) {
    using namespace zrv100;
    catchSignals();
    bool gui = true;
    try {
        const Options o = parseCommandLine(argc, argv);
        gui = !o.noGui;
        if (o.help) {
            std::fputs(helpText(), stdout);
            return 0;
        }
        return run(o, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "zrv100: %s (see zrv100 --help)\n", e.text.c_str());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zrv100: %s\n", e.what());
        // Started from the menu, nobody reads standard error; from a
        // terminal, the line above is enough.
        if (gui && !g_quit && !isatty(STDERR_FILENO)) showNotice("zrv100: cannot start", std::string("zrv100: ") + e.what());
        return 1;
    }
}
