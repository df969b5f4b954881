// The LV2 instance's life: instantiation around a fresh CLAP instance,
// ports, activation and the audio thread's run.
#include <cmath>
#include <cstring>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include "clap/midi.h"
#include "lv2/bridge.h"
#include "lv2/entry.h"

namespace lv2 {

namespace {

constexpr const char *STATE_KEY = "urn:clap:state";

// The parameter changes (all at time 0), then the block's MIDI in time order.
uint32_t inSize(const clap_input_events_t *l) {
    auto *in = static_cast<const Instance *>(l->ctx);
    return in->eventCount + (in->midiEnd - in->midiFirst);
}

const clap_event_header_t *inGet(const clap_input_events_t *l, uint32_t i) {
    auto *in = static_cast<Instance *>(l->ctx);
    if (i < in->eventCount) return &in->events[i].header;
    const uint32_t m = in->midiFirst + (i - in->eventCount);
    if (m >= in->midiEnd) return nullptr;
    in->midiNow = in->midi[m];
    in->midiNow.header.time -= in->midiOffset;
    return &in->midiNow.header;
}

// The run's MIDI channel messages, in the sequence's order (which LV2 keeps
// by frame), and its patch messages (lv2/patch.cpp); the rest of what the
// port brings is not ours. Every event's header and then its body are
// checked against the sequence's size before they are read: a host's
// sequence may end inside its last event, and what lies beyond `atom.size`
// is not the port's.
void readMidi(Instance &in, uint32_t n) {
    in.midiCount = in.midiFirst = in.midiEnd = in.midiOffset = 0;
    if (!(in.midiIn || in.fileParam) || !in.midiPort || n == 0) return;
    const auto *seq = static_cast<const LV2_Atom_Sequence *>(in.midiPort);
    const auto *body = reinterpret_cast<const uint8_t *>(&seq->body);
    const uint64_t size = seq->atom.size;
    for (uint64_t at = sizeof(LV2_Atom_Sequence_Body); at < size && size - at >= sizeof(LV2_Atom_Event);) {
        const auto *ev = reinterpret_cast<const LV2_Atom_Event *>(body + at);
        const uint32_t bytes = ev->body.size;
        if (bytes > size - at - sizeof(LV2_Atom_Event)) break;
        at += sizeof(LV2_Atom_Event) + lv2_atom_pad_size(bytes);
        if (in.fileParam && ev->body.type == in.atomObject) {
            readPatch(in, &ev->body);
            continue;
        }
        zrv_midi_msg msg{};
        if (!in.midiIn || !in.midiType || ev->body.type != in.midiType || bytes > 3 ||
            !zrv_midi_parse(static_cast<const uint8_t *>(LV2_ATOM_BODY_CONST(&ev->body)), bytes, &msg))
            continue;
        if (in.midiCount == in.midi.size()) continue;  // full: the rest of the MIDI is dropped
        const int64_t f = ev->time.frames;
        clap_event_midi_t &m = in.midi[in.midiCount++];
        m = {};
        m.header = {sizeof m, static_cast<uint32_t>(f < 0 ? 0 : (f >= n ? n - 1 : f)), CLAP_CORE_EVENT_SPACE_ID,
                    CLAP_EVENT_MIDI, 0};
        m.data[0] = static_cast<uint8_t>(msg.kind | msg.channel);
        m.data[1] = msg.data1;
        m.data[2] = msg.data2;
    }
}

// How long after the editor's last change the host's port is awaited to show
// it (the UI writes at its idle rate, the host passes the write on at its
// next block): a second, so that a host that drops the write is given up on.
constexpr double SETTLE_SECONDS = 1.0;

int paramIndex(const Instance &in, clap_id id) {
    for (size_t i = 0; i < in.info.size(); ++i)
        if (in.info[i].id == id) return static_cast<int>(i);
    return -1;
}

// What the plug-in emits (its editor's values and gestures) is queued for
// the UI, which writes it to the host's ports; the holds keep the host's
// older port values from undoing the edit meanwhile. Called from process, or
// from a flush while inactive, never both at once.
bool outPush(const clap_output_events_t *l, const clap_event_header_t *e) {
    auto *in = static_cast<Instance *>(l->ctx);
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof(clap_event_param_value_t)) {
        auto *v = reinterpret_cast<const clap_event_param_value_t *>(e);
        const int i = paramIndex(*in, v->param_id);
        if (i < 0) return true;
        Hold &h = in->holds[static_cast<size_t>(i)];
        h.settle = static_cast<float>(v->value);
        h.settling = true;
        h.settleLeft = static_cast<uint64_t>(in->rate * SETTLE_SECONDS);
        in->reports.push({static_cast<uint32_t>(i), REPORT_VALUE, h.settle});
    } else if ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               e->size >= sizeof(clap_event_param_gesture_t)) {
        auto *g = reinterpret_cast<const clap_event_param_gesture_t *>(e);
        const int i = paramIndex(*in, g->param_id);
        if (i < 0) return true;
        const bool begin = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
        Hold &h = in->holds[static_cast<size_t>(i)];
        h.held = begin;
        if (!begin) h.settleLeft = static_cast<uint64_t>(in->rate * SETTLE_SECONDS);
        in->reports.push({static_cast<uint32_t>(i), begin ? REPORT_BEGIN : REPORT_END, 0.0f});
    }
    return true;
}

void readOptions(Instance &in, const LV2_Options_Option *o) {
    if (!o || !in.map) return;
    const LV2_URID maxLen = in.map->map(in.map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = in.map->map(in.map->handle, LV2_ATOM__Int);
    for (; o->key; ++o)
        if (o->key == maxLen && o->type == intType && o->size == sizeof(int32_t) && o->value) {
            int32_t v = *static_cast<const int32_t *>(o->value);
            if (v > 0) in.maxBlock = static_cast<uint32_t>(v);
        }
}

void passParams(Instance &in) {
    in.eventCount = 0;
    for (size_t i = 0; i < in.control.size(); ++i) {
        const float *p = in.control[i];
        if (!p) continue;
        const float v = *p;
        if (std::isnan(v) || v == in.sent[i]) continue;
        in.sent[i] = v;
        // The host's port catching up with the editor: the plug-in has the
        // value, or a newer one, already.
        Hold &h = in.holds[i];
        if (h.held) continue;
        if (h.settling) {
            if (v == h.settle) h.settling = false;
            continue;
        }
        clap_event_param_value_t &e = in.events[in.eventCount++];
        e = {};
        e.header.size = sizeof e;
        e.header.time = 0;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = in.info[i].id;
        e.cookie = in.info[i].cookie;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = v;
    }
}

}  // namespace

LV2_Handle instantiate(const LV2_Descriptor *d, double rate, const char *, const LV2_Feature *const *features) {
    Variant v{};
    if (!variantOf(d, v) || !(rate > 0)) return nullptr;
    Instance *in = new (std::nothrow) Instance();
    if (!in) return nullptr;
    initHost(*in);
    in->rate = rate;
    in->channels = v.channels;
    in->map = static_cast<LV2_URID_Map *>(const_cast<void *>(feature(features, LV2_URID__map)));
    in->schedule = static_cast<LV2_Worker_Schedule *>(const_cast<void *>(feature(features, LV2_WORKER__schedule)));
    in->mapPath = static_cast<const LV2_State_Map_Path *>(feature(features, LV2_STATE__mapPath));
    in->freePath = static_cast<const LV2_State_Free_Path *>(feature(features, LV2_STATE__freePath));
    readOptions(*in, static_cast<const LV2_Options_Option *>(feature(features, LV2_OPTIONS__options)));
    if (in->map) {
        in->stateKey = in->map->map(in->map->handle, STATE_KEY);
        in->chunkType = in->map->map(in->map->handle, LV2_ATOM__Chunk);
    }

    const clap_plugin_t *p = v.factory->create_plugin(v.factory, &in->host, v.desc->id);
    if (!p || !p->init(p)) {
        if (p) p->destroy(p);
        delete in;
        return nullptr;
    }
    in->plugin = p;
    auto ext = [p](const char *id) { return p->get_extension(p, id); };
    in->params = static_cast<const clap_plugin_params_t *>(ext(CLAP_EXT_PARAMS));
    in->latency = static_cast<const clap_plugin_latency_t *>(ext(CLAP_EXT_LATENCY));
    in->render = static_cast<const clap_plugin_render_t *>(ext(CLAP_EXT_RENDER));
    in->state = static_cast<const clap_plugin_state_t *>(ext(CLAP_EXT_STATE));
    in->gui = static_cast<const clap_plugin_gui_t *>(ext(CLAP_EXT_GUI));
    in->timersExt = static_cast<const clap_plugin_timer_support_t *>(ext(CLAP_EXT_TIMER_SUPPORT));
    auto *cap = static_cast<const clap_plugin_configurable_audio_ports_t *>(ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS));
    if (!cap) cap = static_cast<const clap_plugin_configurable_audio_ports_t *>(ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT));

    // The variant's channels on the main ports; a plug-in that cannot take
    // them is not this variant.
    const clap_audio_port_configuration_request_t reqs[2] = {{true, 0, v.channels, nullptr, nullptr},
                                                             {false, 0, v.channels, nullptr, nullptr}};
    if (!cap || !cap->apply_configuration(p, reqs, 2)) {
        p->destroy(p);
        delete in;
        return nullptr;
    }

    const uint32_t n = in->params ? in->params->count(p) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        if (!in->params->get_info(p, i, &info)) std::memset(&info, 0, sizeof info);
        in->info.push_back(info);
        double now = info.default_value;
        in->params->get_value(p, info.id, &now);
        in->sent.push_back(static_cast<float>(now));
    }
    in->control.assign(n, nullptr);
    if (auto *np = static_cast<const clap_plugin_note_ports_t *>(ext(CLAP_EXT_NOTE_PORTS));
        np && np->count(p, true) > 0) {
        clap_note_port_info_t info{};
        in->midiIn = np->get(p, 0, true, &info) && (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI);
    }
    // Not every variant takes MIDI (clap/lv2_layout.h).
    in->midiIn = in->midiIn && v.midi;
    if (in->midiIn) {
        in->midi.resize(512);
        if (in->map) in->midiType = in->map->map(in->map->handle, LV2_MIDI__MidiEvent);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(in->mainMu);
        initFileParam(*in, v.desc->id);
    }
    in->events.resize(n);
    in->holds.assign(n, Hold{});
    // Room for a few seconds of an editor's drag between two UI idles.
    in->reports.init(4096);
    in->inEvents = {in, inSize, inGet};
    in->outEvents = {in, outPush};
    return in;
}

void connectPort(LV2_Handle h, uint32_t port, void *data) {
    Instance &in = *static_cast<Instance *>(h);
    const uint32_t ch = in.channels;
    if (port == PORT_LATENCY) in.latencyOut = static_cast<float *>(data);
    else if (port == PORT_FREEWHEEL) in.freewheelIn = static_cast<const float *>(data);
    else if (port < PORT_AUDIO + ch) in.audioIn[port - PORT_AUDIO] = static_cast<const float *>(data);
    else if (port < PORT_AUDIO + 2 * ch) in.audioOut[port - PORT_AUDIO - ch] = static_cast<float *>(data);
    else {
        // The first parameters, the atom input, `notify`, then the parameters
        // added since (see bridge.h).
        const uint32_t k = port - PORT_AUDIO - 2 * ch;
        const uint32_t n = static_cast<uint32_t>(in.control.size());
        const uint32_t first = clapfaces::lv2ParamsBeforeAtoms(n);
        const bool atomIn = in.midiIn || in.filePorts;
        const uint32_t atoms = atomPorts(in);
        if (k < first) in.control[k] = static_cast<const float *>(data);
        else if (k - first < atoms) {
            const uint32_t extra = k - first;
            if (atomIn && extra == 0) in.midiPort = data;
            else if (in.filePorts && extra == (atomIn ? 1u : 0u)) in.notifyPort = data;
        } else if (k - atoms < n) in.control[k - atoms] = static_cast<const float *>(data);
    }
}

void activate(LV2_Handle h) {
    Instance &in = *static_cast<Instance *>(h);
    std::lock_guard<std::recursive_mutex> lock(in.mainMu);
    if (in.active) return;
    // Inputs set aside for in-place processing, and a silent input and a
    // throw-away output for ports the host left unconnected.
    in.scratch.assign(static_cast<size_t>(in.maxBlock) * (MAX_CHANNELS + 2), 0.0f);
    // Values the host set before activating reach the plug-in now, so that
    // it builds its engines for them (the oversampling above all) rather
    // than change over once running.
    passParams(in);
    if (in.eventCount && in.params && in.params->flush) in.params->flush(in.plugin, &in.inEvents, &in.outEvents);
    in.eventCount = 0;
    runChores(in);
    in.active = in.plugin->activate(in.plugin, in.rate, 1, in.maxBlock);
    in.latencyValue = in.active && in.latency ? in.latency->get(in.plugin) : 0;
}

void deactivate(LV2_Handle h) {
    Instance &in = *static_cast<Instance *>(h);
    std::lock_guard<std::recursive_mutex> lock(in.mainMu);
    if (!in.active) return;
    // The host runs nothing meanwhile, so stopping here is safe.
    if (in.started) in.plugin->stop_processing(in.plugin);
    in.started = false;
    in.plugin->deactivate(in.plugin);
    in.active = false;
    runChores(in);
}

void cleanup(LV2_Handle h) {
    Instance *in = static_cast<Instance *>(h);
    deactivate(h);
    {
        std::lock_guard<std::recursive_mutex> lock(in->mainMu);
        in->plugin->destroy(in->plugin);
        in->plugin = nullptr;
    }
    delete in;
}

void run(LV2_Handle h, uint32_t n) {
    Instance &in = *static_cast<Instance *>(h);
    if (in.latencyOut) *in.latencyOut = static_cast<float>(in.latencyValue);
    if (!in.active) return;

    // Free-wheeling (an export) asks for the offline render mode, which the
    // plug-in may only hear on its main thread: the worker passes it on.
    const bool fw = in.freewheelIn && *in.freewheelIn > 0.5f;
    if (fw != in.freewheel) {
        in.freewheel = fw;
        in.offlineWanted.store(fw);
        in.renderWanted.store(true);
    }
    if (!in.started && !(in.started = in.plugin->start_processing(in.plugin))) {
        for (uint32_t c = 0; c < in.channels; ++c)
            if (in.audioOut[c]) std::memset(in.audioOut[c], 0, n * sizeof(float));
        return;
    }

    passParams(in);
    readMidi(in, n);
    const uint32_t ch = in.channels, maxBlock = in.maxBlock;
    float *setAside = in.scratch.data();
    float *silence = setAside + static_cast<size_t>(MAX_CHANNELS) * maxBlock;
    float *dump = silence + maxBlock;
    for (uint32_t done = 0; done < n;) {
        const uint32_t k = n - done < maxBlock ? n - done : maxBlock;
        float *ins[MAX_CHANNELS], *outs[MAX_CHANNELS];
        for (uint32_t c = 0; c < ch; ++c) {
            outs[c] = in.audioOut[c] ? in.audioOut[c] + done : dump;
            ins[c] = in.audioIn[c] ? const_cast<float *>(in.audioIn[c]) + done : silence;
        }
        // The host may hand the same buffer in and out, while a CLAP plug-in
        // that declares no in-place pair may write an output before it has
        // read the input sharing its buffer: such inputs are copied aside.
        for (uint32_t c = 0; c < ch; ++c)
            for (uint32_t o = 0; o < ch; ++o)
                if (ins[c] == outs[o] && ins[c] != silence) {
                    float *s = setAside + static_cast<size_t>(c) * maxBlock;
                    std::memcpy(s, ins[c], k * sizeof(float));
                    ins[c] = s;
                    break;
                }
        clap_audio_buffer_t ain{}, aout{};
        ain.data32 = ins;
        ain.channel_count = ch;
        aout.data32 = outs;
        aout.channel_count = ch;
        clap_process_t cp{};
        cp.steady_time = in.clock;
        cp.frames_count = k;
        cp.audio_inputs = &ain;
        cp.audio_inputs_count = 1;
        cp.audio_outputs = &aout;
        cp.audio_outputs_count = 1;
        // This block's share of the MIDI.
        in.midiOffset = done;
        in.midiFirst = in.midiEnd;
        while (in.midiEnd < in.midiCount && in.midi[in.midiEnd].header.time < done + k) ++in.midiEnd;
        cp.in_events = &in.inEvents;
        cp.out_events = &in.outEvents;
        if (in.plugin->process(in.plugin, &cp) == CLAP_PROCESS_ERROR)
            for (uint32_t c = 0; c < ch; ++c) std::memset(outs[c], 0, k * sizeof(float));
        in.eventCount = 0;  // parameter changes go with the first block only
        done += k;
        in.clock += k;
    }
    in.midiFirst = in.midiEnd = 0;  // none left for a flush between runs
    if (in.fileParam) writeNotify(in);
    for (Hold &hd : in.holds)
        if (hd.settling && !hd.held) {
            hd.settleLeft = hd.settleLeft > n ? hd.settleLeft - n : 0;
            if (!hd.settleLeft) hd.settling = false;
        }

    if ((in.callbackWanted.load() || in.renderWanted.load()) && in.schedule && !in.workScheduled.exchange(true)) {
        const char tick = 0;
        if (in.schedule->schedule_work(in.schedule->handle, sizeof tick, &tick) != LV2_WORKER_SUCCESS)
            in.workScheduled.store(false);
    }
}

}  // namespace lv2
