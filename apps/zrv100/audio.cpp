#include "audio.h"

#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clap/midi.h"
#include "host/error.h"
#include "metronome.h"
#include "recorder.h"

namespace zrv100 {

namespace {

void silence(Audio &a, jack_nframes_t n) {
    for (jack_port_t *p : a.out) std::memset(jack_port_get_buffer(p, n), 0, n * sizeof(float));
}

// Of the block's Program Changes only the last counts (each would load a
// preset over the one before): it goes to the plug-in's note port after the
// parameter values. Every message goes to the main thread for the log and
// the mappings, the Program Changes marked with whether they counted.
struct Programs {
    uint32_t time = 0;
    uint8_t program = 0;
    bool any = false;
};

void readMidi(Audio &a, jack_nframes_t n, Programs &pc) {
    void *buf = jack_port_get_buffer(a.midi, n);
    const uint32_t count = jack_midi_get_event_count(buf);
    uint32_t lastPc = count;
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        zrv_midi_msg msg;
        if (jack_midi_event_get(&ev, buf, i) != 0 || !zrv_midi_parse(ev.buffer, ev.size, &msg)) continue;
        if (msg.kind == ZRV_MIDI_PROGRAM_CHANGE) {
            lastPc = i;
            pc.time = std::min<uint32_t>(ev.time, n - 1);
            pc.program = msg.data1;
            pc.any = true;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        zrv_midi_msg msg;
        if (jack_midi_event_get(&ev, buf, i) != 0) continue;
        if (!zrv_midi_parse(ev.buffer, ev.size, &msg)) {
            a.malformed.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (msg.kind != ZRV_MIDI_PROGRAM_CHANGE && msg.kind != ZRV_MIDI_CONTROL_CHANGE) continue;
        const bool superseded = msg.kind == ZRV_MIDI_PROGRAM_CHANGE && i != lastPc;
        if (!a.midiIn.push(MidiMsg{msg.kind, msg.data1, msg.data2, superseded}))
            a.dropped.fetch_add(1, std::memory_order_relaxed);
    }
}

int processBlock(Audio &a, jack_nframes_t n, float *in);

// The block's input in a buffer of our own (the port's when the block is
// longer than it).
float *takeInput(Audio &a, jack_nframes_t n) {
    auto *port = static_cast<float *>(jack_port_get_buffer(a.in, n));
    if (n > a.input.size()) return port;
    std::memcpy(a.input.data(), port, n * sizeof(float));
    return a.input.data();
}

// Every block, the silent ones too, so that a take keeps the time.
void takeAndClick(Audio &a, jack_nframes_t n, const float *in) {
    auto *l = static_cast<float *>(jack_port_get_buffer(a.out[0], n));
    auto *r = static_cast<float *>(jack_port_get_buffer(a.out[1], n));
    if (a.recorder) a.recorder->capture(in, l, r, n);
    if (a.metronome && !a.mute.load(std::memory_order_relaxed)) a.metronome->addTo(l, r, n, jack_get_sample_rate(a.client));
}

int process(jack_nframes_t n, void *arg) {
    Audio &a = *static_cast<Audio *>(arg);
    a.cycles.fetch_add(1, std::memory_order_relaxed);
    a.inProcess.store(true);
    if (a.closing.load()) {
        a.inProcess.store(false);
        silence(a, n);
        return 0;
    }
    float *in = takeInput(a, n);
    const int rc = processBlock(a, n, in);
    takeAndClick(a, n, in);
    a.inProcess.store(false);
    return rc;
}

// The plug-in over `n` frames of `input` (the block's copy) from `offset`,
// in slices no longer than it was activated for (a server that grew its
// buffer is followed without a gap until the plug-in is re-activated); the
// events go with the first.
bool runPlugin(Audio &a, float *input, jack_nframes_t offset, jack_nframes_t n, bool withEvents) {
    const clap_plugin_t *pl = a.plugin;
    const uint32_t most = std::max<uint32_t>(1, a.activeFrames.load(std::memory_order_relaxed));
    float *in = input + offset;
    float *outL = static_cast<float *>(jack_port_get_buffer(a.out[0], offset + n)) + offset;
    float *outR = static_cast<float *>(jack_port_get_buffer(a.out[1], offset + n)) + offset;
    bool ok = true;
    for (jack_nframes_t done = 0; done < n;) {
        const uint32_t len = std::min<uint32_t>(most, n - done);
        float *ins[1] = {in + done};
        float *outs[2] = {outL + done, outR + done};
        clap_audio_buffer_t inBuf{ins, nullptr, 1, 0, 0};
        clap_audio_buffer_t outBuf{outs, nullptr, 2, 0, 0};
        clap_process_t p{};
        p.steady_time = a.steadyTime;
        p.frames_count = len;
        p.audio_inputs = &inBuf;
        p.audio_inputs_count = 1;
        p.audio_outputs = &outBuf;
        p.audio_outputs_count = 1;
        p.in_events = withEvents && done == 0 ? a.events.list() : a.noEvents.list();
        p.out_events = a.sink.list();
        if (pl->process(pl, &p) == CLAP_PROCESS_ERROR) ok = false;
        a.steadyTime += len;
        done += len;
    }
    return ok;
}

// Gain ramps around a re-activation, so that the gap it leaves has no hard
// edges: `fade` counts the frames left of the ramp, down (out) or up (in).
void applyFade(Audio &a, jack_nframes_t n, bool out) {
    float *l = static_cast<float *>(jack_port_get_buffer(a.out[0], n));
    float *r = static_cast<float *>(jack_port_get_buffer(a.out[1], n));
    const float len = static_cast<float>(out ? a.fadeOutFrames : a.fadeInFrames);
    for (jack_nframes_t i = 0; i < n; ++i) {
        float g = 0;
        if (a.fadeLeft > 0) {
            const float t = static_cast<float>(a.fadeLeft) / len;  // 1 -> 0 over the ramp
            g = out ? t : 1.0f - t;
            --a.fadeLeft;
        } else {
            g = out ? 0.0f : 1.0f;
        }
        // Raised cosine: no corner where the ramp starts or ends.
        g = 0.5f - 0.5f * std::cos(g * 3.14159265f);
        l[i] *= g;
        r[i] *= g;
    }
}

int processBlock(Audio &a, jack_nframes_t n, float *input) {
    a.host->enterAudioThread();
    Programs pc;
    readMidi(a, n, pc);
    const clap_plugin_t *pl = a.plugin;
    int ph = a.phase.load(std::memory_order_acquire);
    if (ph == kStart) {
        ph = pl->start_processing(pl) ? kRun : kStopped;
        a.phase.store(ph, std::memory_order_release);
        a.fading = kFadeIn;
        a.fadeLeft = a.fadeInFrames;
    }
    if (ph == kStopRequest && a.fading != kFadeOut) {
        a.fading = kFadeOut;
        a.fadeLeft = a.fadeOutFrames;
    }
    if (ph != kRun && ph != kStopRequest) {
        silence(a, n);
        return 0;
    }

    a.events.clear();
    ParamMsg m;
    while (a.events.size() < a.events.capacity() && a.toAudio.pop(m)) a.events.addParamValue(0, m.id, m.cookie, m.value);
    if (pc.any && a.events.size() < a.events.capacity())
        a.events.addProgramChange(std::min<uint32_t>(pc.time, a.activeFrames.load(std::memory_order_relaxed) - 1),
                                  pc.program);
    // process drains the plug-in's parameter changes, which is all a flush would do.
    a.host->dropFlushRequest();

    if (!runPlugin(a, input, 0, n, true)) {
        a.processErrors.fetch_add(1, std::memory_order_relaxed);
        silence(a, n);
    } else if (a.mute.load(std::memory_order_relaxed)) {
        silence(a, n);
    } else if (a.fading == kFadeOut) {
        applyFade(a, n, true);
    } else if (a.fading == kFadeIn) {
        applyFade(a, n, false);
        if (a.fadeLeft == 0) a.fading = kNoFade;
    }
    if (a.fading == kFadeOut && a.fadeLeft == 0) {
        pl->stop_processing(pl);
        a.fading = kNoFade;
        a.phase.store(kStopped, std::memory_order_release);
    }
    return 0;
}

int xrun(void *arg) {
    static_cast<Audio *>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// JACK calls this on a thread of its own; the main loop notices the flag.
void shutdown(jack_status_t, const char *, void *arg) { static_cast<Audio *>(arg)->shutdown.store(true); }

// Nothing to do here: the main loop compares the buffer size with the
// plug-in's and re-activates it, while the process thread plays silence for
// blocks longer than the plug-in was activated for.
int bufferSize(jack_nframes_t, void *) { return 0; }

// The plug-in's own delay is added to what reaches our outputs, so that a
// recorder compensating latency lines the amplified sound up.
void latency(jack_latency_callback_mode_t mode, void *arg) {
    Audio &a = *static_cast<Audio *>(arg);
    const uint32_t pluginLatency = a.pluginLatency.load();
    jack_latency_range_t r;
    if (mode == JackCaptureLatency) {
        jack_port_get_latency_range(a.in, mode, &r);
        r.min += pluginLatency;
        r.max += pluginLatency;
        for (jack_port_t *p : a.out) jack_port_set_latency_range(p, mode, &r);
    } else {
        jack_latency_range_t sum{~0u, 0};
        for (jack_port_t *p : a.out) {
            jack_port_get_latency_range(p, mode, &r);
            sum.min = std::min(sum.min, r.min);
            sum.max = std::max(sum.max, r.max);
        }
        if (sum.min == ~0u) sum.min = 0;
        sum.min += pluginLatency;
        sum.max += pluginLatency;
        jack_port_set_latency_range(a.in, mode, &sum);
    }
}

}  // namespace

void Audio::observe(void *ctx, const clap_event_header_t *e) {
    auto &a = *static_cast<Audio *>(ctx);
    if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE) return;
    const auto *pv = reinterpret_cast<const clap_event_param_value_t *>(e);
    if (!a.edited.push(pv->param_id)) a.dropped.fetch_add(1, std::memory_order_relaxed);
}

// The library's lines while the client opens, kept for a failure that is
// not a missing server (main thread only: no process thread exists yet).
static std::string g_opening;
static void keep(const char *msg) { (g_opening += msg) += '\n'; }
static void quiet(const char *) {}
static void say(const char *msg) { std::fprintf(stderr, "zrv100: JACK: %s\n", msg); }

bool openClient(Audio &a, jack_status_t &status, std::string &why) {
    // The library's own lines about a missing server would bury the one
    // line that says what to do; after the open it speaks again.
    g_opening.clear();
    jack_set_error_function(&keep);
    jack_set_info_function(&quiet);
    a.client = jack_client_open("zrv100", JackNoStartServer, &status);
    jack_set_error_function(&say);
    why = std::move(g_opening);
    if (!a.client) return false;
    const char *env = std::getenv("JACK_DEFAULT_SERVER");
    a.serverName = env && *env ? env : "default";
    return true;
}

bool serverReachable() {
    jack_set_error_function(&quiet);
    jack_status_t st{};
    jack_client_t *probe = jack_client_open("zrv100-probe", JackNoStartServer, &st);
    jack_set_error_function(&say);
    if (probe) jack_client_close(probe);
    return probe || !(st & JackServerFailed);
}

void startClient(Audio &a) {
    a.in = jack_port_register(a.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    a.out[0] = jack_port_register(a.client, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    a.out[1] = jack_port_register(a.client, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    a.midi = jack_port_register(a.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!a.in || !a.out[0] || !a.out[1] || !a.midi) throw zhost::Error("the JACK server refused our ports");
    jack_set_process_callback(a.client, &process, &a);
    jack_set_xrun_callback(a.client, &xrun, &a);
    jack_set_buffer_size_callback(a.client, &bufferSize, &a);
    jack_set_latency_callback(a.client, &latency, &a);
    jack_on_info_shutdown(a.client, &shutdown, &a);
    if (jack_activate(a.client) != 0) throw zhost::Error("the JACK server refused to activate the client");
}

void connectPorts(Audio &a, const std::string &in, const std::vector<std::string> &outs) {
    auto link = [&](const std::string &from, const std::string &to) {
        const int rc = jack_connect(a.client, from.c_str(), to.c_str());
        if (rc != 0 && rc != EEXIST)
            std::fprintf(stderr, "zrv100: warning: cannot connect %s to %s\n", from.c_str(), to.c_str());
    };
    const std::string self = jack_get_client_name(a.client);
    if (!in.empty()) {
        link(in, self + ":in");
    } else if (const char **ports = jack_get_ports(a.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                   JackPortIsPhysical | JackPortIsOutput)) {
        if (ports[0]) link(ports[0], self + ":in");
        jack_free(ports);
    }
    if (!outs.empty()) {
        for (size_t i = 0; i < outs.size() && i < 2; ++i) link(self + (i ? ":out_r" : ":out_l"), outs[i]);
    } else if (const char **ports = jack_get_ports(a.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                   JackPortIsPhysical | JackPortIsInput)) {
        // A single playback port takes both outputs.
        if (ports[0]) link(self + ":out_l", ports[0]);
        if (ports[0]) link(self + ":out_r", ports[1] ? ports[1] : ports[0]);
        jack_free(ports);
    }
}

void stopOnMainThread(Audio &a) {
    a.closing.store(true);
    // Bounded: a process thread stuck for seconds is a server that hangs,
    // and the plug-in is torn down regardless.
    for (int i = 0; i < 2000 && a.inProcess.load(); ++i) usleep(1000);
    const int ph = a.phase.load();
    if (ph == kRun || ph == kStopRequest) {
        // The process thread is gone or no longer called: the main thread
        // takes its role for the one call left.
        a.host->enterAudioThread();
        a.plugin->stop_processing(a.plugin);
    }
    a.phase.store(kStopped);
}

uint32_t portLatency(const Audio &a) {
    jack_latency_range_t in{}, out{};
    jack_port_get_latency_range(a.in, JackCaptureLatency, &in);
    jack_port_get_latency_range(a.out[0], JackPlaybackLatency, &out);
    return in.max + out.max;
}

}  // namespace zrv100
