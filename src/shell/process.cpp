// The audio callback: one block of host audio through the live engines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/bypass.h"
#include "shell/engines.h"
#include "shell/fpmode.h"
#include "shell/handover.h"
#include "shell/inputref.h"
#include "shell/lifecycle.h"
#include "shell/params.h"
#include "shell/programs.h"
#include "zrv/amp.h"
#include "zrv/readouts.h"

namespace shell {

namespace {

constexpr double SWITCH_FADE_OUT = 0.003;
constexpr double SWITCH_FADE_IN = 0.004;
constexpr int SWITCH_MUTE_AFTER = 49;  // the switch sample itself is muted too
constexpr double GAIN_TAU = 0.02;
constexpr double TUNER_MUTE_TAU = 0.001;
constexpr double IDLE_IN = 1e-6;
constexpr double IDLE_OUT = 0.0003;
constexpr float SAME_TOL = 1e-7f;

void zeroOut(const clap_process_t *proc) {
    if (!proc->audio_outputs) return;
    for (uint32_t port = 0; port < proc->audio_outputs_count; ++port) {
        clap_audio_buffer_t &b = proc->audio_outputs[port];
        b.constant_mask = ~uint64_t{0};
        for (uint32_t c = 0; c < b.channel_count; ++c) {
            if (b.data32) {
                if (b.data32[c]) std::fill_n(b.data32[c], proc->frames_count, 0.0f);
            } else if (b.data64) {
                if (b.data64[c]) std::fill_n(b.data64[c], proc->frames_count, 0.0);
            }
        }
    }
}

void readChannel(const clap_audio_buffer_t &b, uint32_t c, float *dst, uint32_t n) {
    // A constant channel holds its first sample throughout (a host's silent
    // channel, whatever its buffer was left holding).
    if (c < 64 && ((b.constant_mask >> c) & 1)) {
        float v = 0.0f;
        if (b.data32 && b.data32[c]) v = b.data32[c][0];
        else if (b.data64 && b.data64[c]) v = static_cast<float>(b.data64[c][0]);
        std::fill_n(dst, n, v);
    } else if (b.data32 && b.data32[c]) {
        std::memcpy(dst, b.data32[c], n * sizeof(float));
    } else if (b.data64 && b.data64[c]) {
        for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(b.data64[c][i]);
    } else {
        std::fill_n(dst, n, 0.0f);
    }
}

void writeChannel(const clap_audio_buffer_t &b, uint32_t c, const float *src, uint32_t n) {
    if (b.data32) {
        if (b.data32[c]) std::memcpy(b.data32[c], src, n * sizeof(float));
    } else if (b.data64 && b.data64[c]) {
        for (uint32_t i = 0; i < n; ++i) b.data64[c][i] = src[i];
    }
}

// One engine over part of a block; without oversampling the engine has no
// delay of its own, and the 50-sample line keeps the reported latency.
void runEngine(Plugin &pl, int ch, float *buf, uint32_t len) {
    zrv::Amp &e = *pl.eng[ch];
    e.process(buf, static_cast<int>(len));
    if (e.factor != 1) return;
    float *ring = pl.ring[ch];
    int pos = pl.ringPos[ch];
    for (uint32_t i = 0; i < len; ++i) {
        float out = ring[pos];
        ring[pos] = buf[i];
        buf[i] = out;
        pos = pos + 1 == LATENCY ? 0 : pos + 1;
    }
    pl.ringPos[ch] = pos;
}

void applyParams(Plugin &pl) {
    for (int i = 0; i < NP; ++i) pl.appliedVals[i] = pl.param[i].load();
    pl.applyTo(*pl.eng[0], false);
    if (!pl.rightStale) pl.applyTo(*pl.eng[1], false);
}

double fadeFactor(Plugin &pl) {
    if (pl.fadeHold > 0) {
        --pl.fadeHold;
        return 0.0;
    }
    if (pl.fadeDir == 0) return 1.0;
    double x = pl.fadeLen > 0 ? static_cast<double>(pl.fadePos) / pl.fadeLen : 1.0;
    double w = x < 1 ? 0.5 - 0.5 * std::cos(M_PI * x) : 1.0;
    double f = pl.fadeDir > 0 ? w : 1.0 - w;
    if (pl.fadePos < pl.fadeLen) ++pl.fadePos;
    if (pl.fadeDir > 0 && pl.fadePos >= pl.fadeLen) pl.fadeDir = 0;
    return f;
}

// Cross-thread hand-off of the level meters: the audio thread only ever
// raises a level, the editor's tick takes it and leaves 0 (exchange); the
// compare-exchange loses no block's peak between the two.
static_assert(std::atomic<float>::is_always_lock_free);
void raiseLevel(std::atomic<float> &level, float peak) {
    float seen = level.load(std::memory_order_relaxed);
    while (peak > seen && !level.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
}

void publishMeters(Plugin &pl, bool runRight) {
    double left[7], right[7], value[7];
    double leftPower = 0, rightPower = 0;
    takeMeters(*pl.eng[0], left, leftPower);
    if (runRight) takeMeters(*pl.eng[1], right, rightPower);
    zrv::meterValues(left, leftPower, runRight ? right : nullptr, rightPower, pl.eng[0]->tapOn, value);
    for (int k = 0; k < 7; ++k) pl.meters[k].exchange(value[k]);
    // The plate supply as the left engine has it now, for the inside face's
    // B+ readout: the same hand-off as the meters (one atomic store, read
    // by the editor's tick; no lock).
    pl.bPlus.exchange(zrv::bPlusOf(*pl.eng[0]));
}

// The bypass crossover, the output level and the output copy (extra channels
// repeat the left one). `zeros`: the amplifier idles, and all it sends is
// exact zeros, which the constant mask tells the host.
clap_process_status finish(Plugin &pl, clap_audio_buffer_t &out, float *L, float *R, const float *dL, const float *dR,
                           uint32_t n, bool stereo, bool zeros) {
    const bool dryBefore = pl.bypassMix != 0.0;
    mixDry(pl, L, R, dL, dR, n, stereo);
    zeros = zeros && !dryBefore && pl.bypassMix == 0.0;
    float o = 0;
    for (uint32_t i = 0; i < n; ++i) o = std::max({o, std::fabs(L[i]), stereo ? std::fabs(R[i]) : 0.0f});
    raiseLevel(pl.outLevel, o);
    for (uint32_t c = 0; c < out.channel_count; ++c) writeChannel(out, c, (c == 1 && stereo) ? R : L, n);
    out.constant_mask = zeros ? ~uint64_t{0} : 0;
    // The host may stop calling once the input has been silent for the tail.
    return CLAP_PROCESS_TAIL;
}

clap_process_status pl_process_impl(Plugin &pl, const clap_process_t *proc) {
    // 1. Program changes (the preset they select, then any parameter event
    // of the block on top), host parameter events in, editor events out.
    programEvents(pl, proc->in_events, proc->out_events, proc->frames_count);
    apply_events(pl, proc->in_events);
    emit_gui(pl, proc->out_events);
    bypassEvents(pl);

    // 2. Nothing to run.
    if (!pl.eng[0] || proc->audio_inputs_count == 0 || proc->audio_outputs_count == 0 || !proc->audio_inputs ||
        !proc->audio_outputs) {
        zeroOut(proc);
        return CLAP_PROCESS_CONTINUE;
    }
    const uint32_t n = proc->frames_count;
    if (n == 0) return CLAP_PROCESS_CONTINUE;

    // 3. Only a host exceeding its declared maximum block gets here.
    if (pl.bufL.size() < n || pl.bufR.size() < n || pl.dryL.size() < n || pl.dryR.size() < n) {
        pl.bufL.assign(n + 16, 0.0f);
        pl.bufR.assign(n + 16, 0.0f);
        pl.dryL.assign(n + 16, 0.0f);
        pl.dryR.assign(n + 16, 0.0f);
    }
    if (pl.cab.scratch[0].size() < n || pl.cab.scratch[1].size() < n)
        for (auto &s : pl.cab.scratch) s.assign(n + 16, 0.0f);
    const clap_audio_buffer_t &in = proc->audio_inputs[0];
    clap_audio_buffer_t &out = proc->audio_outputs[0];
    const bool stereo = in.channel_count > 1 && out.channel_count > 1;

    // 5. Engine hand-over.
    handover(pl, n, proc->steady_time);

    // 6. Parameter changes; a switch change first fades the output out. While
    // bypassed they wait: the engines' resumption applies them all.
    const bool resting = bypassResting(pl);
    if (!resting && pl.paramsDirty.exchange(false)) {
        bool skipApply = pl.switchFade;
        if (!skipApply && pl.fadeDir == 0 && pl.outGainNow >= 0 && !pl.idle.load()) {
            for (int id : {P_CHANNEL, P_CRUNCH, P_BRIGHT, P_BASSMOD}) {
                if (pl.param[id].load() != pl.appliedVals[id]) {
                    pl.switchFade = true;
                    startFade(pl, -1, SWITCH_FADE_OUT);
                    skipApply = true;
                    break;
                }
            }
        }
        if (!skipApply) applyParams(pl);
        pl.outGain = std::pow(10.0, pl.value(P_OUTPUT) / 20.0);
        pl.silentSamples = 0;
        if (pl.cfgWant() != pl.osFactor.load()) ask_main(pl);
    }

    const int64_t t0 = steadyNs();

    // 8. Input copy.
    float *L = pl.bufL.data();
    float *R = pl.bufR.data();
    if (in.channel_count > 0) {
        readChannel(in, 0, L, n);
    } else {
        std::fill_n(L, n, 0.0f);
    }
    if (in.channel_count > 1) {
        readChannel(in, 1, R, n);
    } else {
        std::memcpy(R, L, n * sizeof(float));
    }
    // The tuner hears the input as it arrives, before the gate and the input
    // reference: the audio thread only copies it (see rig/tuner.h).
    if (pl.tunerOn.load(std::memory_order_relaxed)) rig::ringWrite(pl.tunerRing, L, n);
    float *dL = pl.dryL.data();
    float *dR = pl.dryR.data();
    delayDry(pl, L, R, dL, dR, n);
    if (resting) {
        float p = 0;
        for (uint32_t i = 0; i < n; ++i) p = std::max({p, std::fabs(L[i]), stereo ? std::fabs(R[i]) : 0.0f});
        raiseLevel(pl.inLevel, p);
        if (pl.cpuLoad.load() != 0.0) {
            pl.cpuLoad.exchange(0.0);
            for (auto &m : pl.meters) m.exchange(0.0);
            pl.bPlus.exchange(0.0);
        }
        return finish(pl, out, L, R, dL, dR, n, stereo, false);
    }

    // 9. Identical stereo channels share the left engine.
    bool runRight = false, checkRight = false;
    if (!stereo) {
        pl.inSame = pl.rightStale = true;
    } else if (std::memcmp(L, R, n * sizeof(float)) == 0) {
        runRight = !pl.inSame;
        checkRight = true;
    } else {
        pl.inSame = false;
        if (pl.rightStale) {
            assignAmp(*pl.eng[1], *pl.eng[0]);
            std::memcpy(pl.ring[1], pl.ring[0], sizeof pl.ring[0]);
            pl.ringPos[1] = pl.ringPos[0];
            pl.rightStale = false;
        }
        runRight = true;
    }

    // 10. Silence suspends everything until the first audible input sample.
    float p = 0;
    for (uint32_t i = 0; i < n; ++i) p = std::max({p, std::fabs(L[i]), stereo ? std::fabs(R[i]) : 0.0f});
    raiseLevel(pl.inLevel, p);
    if (pl.idle.load() && p >= IDLE_IN) {
        pl.idle.exchange(false);
        pl.silentSamples = 0;
        // Muted for tuning while silent: the first note starts muted.
        if (pl.tunerMute.load(std::memory_order_relaxed)) pl.outGainNow = 0;
    }
    if (pl.idle.load()) {
        std::fill_n(L, n, 0.0f);
        std::fill_n(R, n, 0.0f);
        return finish(pl, out, L, R, dL, dR, n, stereo, true);
    }

    // 10b. The noise gate, keyed from the input as the host delivers it, so
    // that its threshold means what the interface's meter shows. Off and
    // fully open it is skipped: the samples stay exactly as they came.
    {
        const bool on = pl.param[P_GATE].load() > 0.5;
        if (!rig::gateIdle(pl.gate, on)) {
            rig::gateSet(pl.gate, pl.value(P_GATE_THRESHOLD), pl.value(P_GATE_RELEASE));
            rig::gateProcess(pl.gate, L, stereo ? R : nullptr, n, on);
        }
        pl.gateOpen.store(on && pl.gate.open, std::memory_order_relaxed);
    }

    // 11. Automatic input reference: the loudest playing heard so far maps to
    // 1. Non-finite samples and spikes beyond the ceiling pass on scaled (the
    // engine clamps its input) but never teach the reference.
    if (pl.param[P_INPUT_REF].load() < 0.5) {
        if (pl.inPeakReset.exchange(false)) pl.inPeak.exchange(0.0);
        double W = pl.inPeak.load();
        for (uint32_t i = 0; i < n; ++i) {
            double m = std::fabs(L[i]);
            if (stereo) m = std::max(m, static_cast<double>(std::fabs(R[i])));
            if (inputref::playable(m) && m > W) W = m;
            const double g = W < inputref::FLOOR ? 1.0 / inputref::FLOOR : 1.0 / W;
            L[i] = static_cast<float>(L[i] * g);
            if (stereo) R[i] = static_cast<float>(R[i] * g);
        }
        pl.inPeak.exchange(W);
    }

    rampResume(pl, L, R, n, stereo);

    // 12. The engines, with the switch applied where its fade-out ends.
    auto run = [&](uint32_t start, uint32_t len) {
        if (len == 0) return;
        runEngine(pl, 0, L + start, len);
        if (runRight) runEngine(pl, 1, R + start, len);
    };
    int64_t sw = -1;
    if (!pl.switchFade) {
        run(0, n);
    } else {
        int64_t k = std::min<int64_t>(pl.fadeLen - pl.fadePos, n);
        if (k > 0) run(0, static_cast<uint32_t>(k));
        if (k < static_cast<int64_t>(n)) {
            if (k < 0) k = 0;
            pl.switchFade = false;
            applyParams(pl);
            sw = k;
            run(static_cast<uint32_t>(k), static_cast<uint32_t>(n - k));
        }
    }

    // 13. Right channel.
    if (!runRight && stereo) {
        std::memcpy(R, L, n * sizeof(float));
    } else if (runRight && checkRight) {
        bool agree = true;
        for (uint32_t i = 0; i < n && agree; ++i) agree = std::fabs(L[i] - R[i]) <= SAME_TOL;
        if (agree) pl.inSame = pl.rightStale = true;
    }

    // 13b. The cabinet impulse response, after the amplifier and its speaker
    // output (whatever the signal tap), before the output level. A stereo
    // response makes a mono input's output stereo where the port is.
    cabinetUpdate(pl);
    bool wide = stereo;
    if (!stereo && out.channel_count > 1 && cabinetWidens(pl)) {
        std::memcpy(R, L, n * sizeof(float));
        wide = true;
    }
    cabinetProcess(pl, L, R, n, wide);

    // 14. Load as a share of real time.
    const int64_t t1 = steadyNs();
    double measured = ((t1 - t0) / 1e9) / (n / pl.sampleRate);
    pl.cpuLoad.exchange(0.9 * pl.cpuLoad.load() + 0.1 * measured);

    // 15. Output gain and fades.
    float q = 0;
    for (uint32_t i = 0; i < n; ++i) q = std::max({q, std::fabs(L[i]), wide ? std::fabs(R[i]) : 0.0f});
    double g = pl.outGainNow >= 0 ? pl.outGainNow : pl.outGain;
    // Muted for tuning: down within a few milliseconds (the note being tuned
    // must not be heard), back with the level's own smoothing.
    const bool tunerMuted = pl.tunerMute.load(std::memory_order_relaxed);
    const double a = 1.0 - std::exp(-1.0 / ((tunerMuted ? TUNER_MUTE_TAU : GAIN_TAU) * pl.sampleRate));
    const double target = tunerMuted ? 0.0 : pl.outGain;
    for (uint32_t j = 0; j < n; ++j) {
        double gain;
        if (static_cast<int64_t>(j) == sw) {
            startFade(pl, +1, SWITCH_FADE_IN, SWITCH_MUTE_AFTER);
            g += (target - g) * a;
            gain = 0;
        } else {
            g += (target - g) * a;
            gain = g * fadeFactor(pl);
        }
        L[j] = static_cast<float>(L[j] * gain);
        if (wide) R[j] = static_cast<float>(R[j] * gain);
    }
    pl.outGainNow = g;

    // 16. Meters for the editor, about ten times a second.
    pl.meterSamples += static_cast<int32_t>(n);
    if (pl.meterSamples >= pl.sampleRate / 10) {
        pl.meterSamples = 0;
        publishMeters(pl, runRight);
    }

    // 17. Silence detection.
    if (p < IDLE_IN && q < IDLE_OUT) {
        pl.silentSamples = pl.workerBusy.load() ? 0 : pl.silentSamples + n;
    } else {
        pl.silentSamples = 0;
    }
    if (pl.silentSamples >= static_cast<int64_t>(2 * pl.sampleRate) && !pl.idle.load()) {
        pl.idle.exchange(true);
        pl.cpuLoad.exchange(0.0);
        for (auto &m : pl.meters) m.exchange(0.0);
        pl.bPlus.exchange(0.0);
    }
    return finish(pl, out, L, R, dL, dR, n, wide, false);
}

}  // namespace

namespace {

// A Program Change inside a block takes effect at its frame: the block is
// run in parts, each starting at a Program Change. A part is a range of the
// host's list (the events from its Program Change up to the next one) and of
// frames; these views give it its events (times made relative to the part,
// kept inside it) and put its own output events back on the block's time
// line. Ranges, not copies: any number of events, nothing allocated.
struct PartEvents {
    const clap_input_events_t *in;
    uint32_t first, count;  // the part's events: in[first .. first + count)
    uint32_t from, frames;
    clap_input_events_t list{};
    union {
        clap_event_header_t header;
        clap_event_param_value_t param;
        clap_event_midi_t midi;
        unsigned char bytes[128];
    } shifted{};
};

const clap_event_header_t *partGet(const clap_input_events_t *l, uint32_t i) {
    auto *pe = static_cast<PartEvents *>(l->ctx);
    if (i >= pe->count) return nullptr;
    const clap_event_header_t *h = pe->in->get(pe->in, pe->first + i);
    if (!h || h->size > sizeof pe->shifted) return h;
    std::memcpy(pe->shifted.bytes, h, h->size);
    const uint32_t last = pe->frames > 0 ? pe->frames - 1 : 0;
    pe->shifted.header.time = h->time >= pe->from ? std::min(h->time - pe->from, last) : 0;
    return &pe->shifted.header;
}

uint32_t partSize(const clap_input_events_t *l) { return static_cast<const PartEvents *>(l->ctx)->count; }

struct PartOut {
    const clap_output_events_t *out;
    uint32_t from;
    clap_output_events_t list{};
};

bool partPush(const clap_output_events_t *l, const clap_event_header_t *h) {
    auto *po = static_cast<const PartOut *>(l->ctx);
    if (!po->out || !po->out->try_push) return false;
    union {
        clap_event_header_t header;
        unsigned char bytes[128];
    } e;
    if (!h || h->size > sizeof e.bytes) return po->out->try_push(po->out, h);
    std::memcpy(e.bytes, h, h->size);
    e.header.time += po->from;
    return po->out->try_push(po->out, &e.header);
}

// Whether the block has a shape the parts can be cut from (a host's other
// shapes get its Program Changes at the block's start).
bool splittable(const clap_process_t *proc) {
    const clap_input_events_t *in = proc->in_events;
    if (!in || !in->size || !in->get || proc->frames_count == 0 || proc->audio_inputs_count > 1 ||
        proc->audio_outputs_count > 1)
        return false;
    for (uint32_t c = 0; c < proc->audio_inputs_count; ++c)
        if (proc->audio_inputs[c].channel_count > 2 || !proc->audio_inputs[c].data32) return false;
    for (uint32_t c = 0; c < proc->audio_outputs_count; ++c)
        if (proc->audio_outputs[c].channel_count > 2 || !proc->audio_outputs[c].data32) return false;
    return true;
}

// A parameter's value or modulation acts from its frame on: the block is cut
// there too, but no nearer than MIN_PART frames after the part before (such
// an event then waits for that frame), so that a host's dense automation
// costs a bounded number of parts. The engine reads its knobs every 64
// samples whatever the parts; the output level and the gate follow at once.
constexpr uint32_t MIN_PART = 16;

bool timedParam(const clap_event_header_t *h) {
    return h && h->space_id == CLAP_CORE_EVENT_SPACE_ID &&
           (h->type == CLAP_EVENT_PARAM_VALUE || h->type == CLAP_EVENT_PARAM_MOD);
}

// Events that nothing but a Program Change acts on: between two Program
// Changes at one frame they leave the later one all there is to do.
bool inert(const clap_event_header_t *h) {
    if (!h) return true;
    if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    return h->type <= CLAP_EVENT_NOTE_EXPRESSION || h->type == CLAP_EVENT_MIDI || h->type == CLAP_EVENT_MIDI_SYSEX ||
           h->type == CLAP_EVENT_MIDI2;
}

clap_process_status processPart(Plugin &pl, const clap_process_t *proc, uint32_t first, uint32_t last, uint32_t from,
                                 uint32_t to) {
    PartEvents pe{proc->in_events, first, last - first, from, to - from};
    pe.list = {&pe, partSize, partGet};
    PartOut po{proc->out_events, from, {}};
    po.list = {&po, partPush};
    float *ins[2] = {}, *outs[2] = {};
    clap_audio_buffer_t ib{}, ob{};
    if (proc->audio_inputs_count) {
        ib = proc->audio_inputs[0];
        for (uint32_t c = 0; c < ib.channel_count; ++c) ins[c] = ib.data32[c] + from;
        ib.data32 = ins;
    }
    if (proc->audio_outputs_count) {
        ob = proc->audio_outputs[0];
        for (uint32_t c = 0; c < ob.channel_count; ++c) outs[c] = ob.data32[c] + from;
        ob.data32 = outs;
    }
    clap_process_t part = *proc;
    part.steady_time = proc->steady_time >= 0 ? proc->steady_time + from : -1;
    part.frames_count = to - from;
    part.audio_inputs = proc->audio_inputs_count ? &ib : nullptr;
    part.audio_outputs = proc->audio_outputs_count ? &ob : nullptr;
    part.in_events = &pe.list;
    part.out_events = proc->out_events ? &po.list : nullptr;
    const clap_process_status st = pl_process_impl(pl, &part);
    if (proc->audio_outputs_count)
        proc->audio_outputs[0].constant_mask =
            from == 0 ? ob.constant_mask : proc->audio_outputs[0].constant_mask & ob.constant_mask;
    return st;
}

// The block in parts, one more at each Program Change and at each parameter
// event after the part's start (MIN_PART above). A Program Change is taken at
// its frame, kept inside the block and never before the part it follows (a
// host's list is in time order; one that is not still plays every event in
// its list's order); a parameter event never before its frame.
clap_process_status processInParts(Plugin &pl, const clap_process_t *proc) {
    const clap_input_events_t *in = proc->in_events;
    const uint32_t count = in->size(in), frames = proc->frames_count;
    uint32_t first = 0, from = 0;
    bool onlyPrograms = true;  // the part so far holds nothing but what inert() names
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t *h = in->get(in, i);
        uint8_t program;
        if (!programChange(h, program)) {
            if (timedParam(h) && h->time > from) {
                const uint32_t at = std::min(std::max(h->time, from + MIN_PART), frames - 1);
                if (at > from) {
                    processPart(pl, proc, first, i, from, at);
                    first = i;
                    from = at;
                    onlyPrograms = false;
                    continue;
                }
            }
            onlyPrograms = onlyPrograms && inert(h);
            continue;
        }
        const uint32_t at = std::clamp(h->time, from, frames - 1);
        if (onlyPrograms && at == from) continue;  // the same moment: one part, the later program wins
        processPart(pl, proc, first, i, from, at);
        first = i;
        from = at;
        onlyPrograms = true;
    }
    return first == 0 && from == 0 ? pl_process_impl(pl, proc) : processPart(pl, proc, first, count, from, frames);
}

}  // namespace

clap_process_status pl_process(const clap_plugin_t *p, const clap_process_t *proc) {
    if (!p || !proc) return CLAP_PROCESS_CONTINUE;
    Plugin &pl = *self(p);
    DenormalGuard ftz;
    clap_process_status st = CLAP_PROCESS_CONTINUE;
    try {
        st = splittable(proc) ? processInParts(pl, proc) : pl_process_impl(pl, proc);
    } catch (...) {
        zeroOut(proc);
        st = CLAP_PROCESS_CONTINUE;
    }
    // The wall clock matters only where the sample clock did not judge the
    // block (nextSteadyTime unknown), and only live.
    pl.lastProcessNs = pl.nextSteadyTime < 0 && !pl.offline.load() ? steadyNs() : 0;
    return st;
}

}  // namespace shell
