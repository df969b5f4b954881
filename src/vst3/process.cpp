// The audio thread: VST3 process data to one CLAP process call. Nothing here
// allocates, locks or calls the system; all storage was sized in setActive.
#include <cmath>
#include <cstring>

#include "clap/midi.h"
#include "vst3/bridge.h"
#include "vst3/guard.h"

namespace vst3 {

namespace {

constexpr double BEAT = static_cast<double>(1LL << 31);  // CLAP beat and second times are 31-bit fixed point

// The context fields fillTransport and process read, and no others: a host
// fills in what is asked for, and fields it was not asked for may be stale.
// Project time in samples and the sample rate need no flag.
constexpr uint32 CONTEXT_NEEDS =
    IProcessContextRequirements::kNeedContinousTimeSamples | IProcessContextRequirements::kNeedProjectTimeMusic |
    IProcessContextRequirements::kNeedBarPositionMusic | IProcessContextRequirements::kNeedCycleMusic |
    IProcessContextRequirements::kNeedTempo | IProcessContextRequirements::kNeedTimeSignature |
    IProcessContextRequirements::kNeedTransportState;

void fillTransport(const ProcessContext &c, clap_event_transport_t &t) {
    t = {};
    t.header.size = sizeof t;
    t.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    t.header.type = CLAP_EVENT_TRANSPORT;
    if (c.state & ProcessContext::kPlaying) t.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (c.state & ProcessContext::kRecording) t.flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (c.state & ProcessContext::kCycleActive) t.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    if (c.state & ProcessContext::kTempoValid) {
        t.flags |= CLAP_TRANSPORT_HAS_TEMPO;
        t.tempo = c.tempo;
    }
    if (c.state & ProcessContext::kProjectTimeMusicValid) {
        t.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        t.song_pos_beats = static_cast<clap_beattime>(std::llround(c.projectTimeMusic * BEAT));
        if (c.state & ProcessContext::kBarPositionValid)
            t.bar_start = static_cast<clap_beattime>(std::llround(c.barPositionMusic * BEAT));
        if (c.state & ProcessContext::kCycleValid) {
            t.loop_start_beats = static_cast<clap_beattime>(std::llround(c.cycleStartMusic * BEAT));
            t.loop_end_beats = static_cast<clap_beattime>(std::llround(c.cycleEndMusic * BEAT));
        }
    }
    if (c.sampleRate > 0) {
        t.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        t.song_pos_seconds = static_cast<clap_sectime>(std::llround(c.projectTimeSamples / c.sampleRate * BEAT));
    }
    if ((c.state & ProcessContext::kTimeSigValid) && c.timeSigNumerator > 0 && c.timeSigDenominator > 0) {
        t.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        t.tsig_num = static_cast<uint16_t>(c.timeSigNumerator);
        t.tsig_denom = static_cast<uint16_t>(c.timeSigDenominator);
        if ((c.state & ProcessContext::kBarPositionValid) && (c.state & ProcessContext::kProjectTimeMusicValid)) {
            double beatsPerBar = 4.0 * c.timeSigNumerator / c.timeSigDenominator;
            t.bar_number = static_cast<int32_t>(std::floor(c.barPositionMusic / beatsPerBar + 1e-9));
        }
    }
}

uint64 channelMask(uint32_t channels) { return channels >= 64 ? ~uint64{0} : (uint64{1} << channels) - 1; }

// Exact zeros, as the plug-in sends when it idles: the output's constant
// mask says so when the plug-in set it, a look at the samples otherwise.
// Host channels beyond the port's were zeroed by the face itself.
uint64 silentChannels(const AudioBusBuffers &b, const clap_audio_buffer_t &cb, uint32_t n, bool is64) {
    uint64 flags = 0;
    for (int32 c = 0; c < b.numChannels && c < 64; ++c) {
        const bool hostHas = is64 ? b.channelBuffers64 && b.channelBuffers64[c] : b.channelBuffers32 && b.channelBuffers32[c];
        if (!hostHas) continue;
        bool silent = true;
        if (static_cast<uint32_t>(c) < cb.channel_count) {
            const bool constant = (cb.constant_mask >> c) & 1;
            if (is64) {
                const double *x = b.channelBuffers64[c];
                for (uint32_t k = 0; k < (constant ? 1u : n) && silent; ++k) silent = x[k] == 0.0;
            } else {
                const float *x = b.channelBuffers32[c];
                for (uint32_t k = 0; k < (constant ? 1u : n) && silent; ++k) silent = x[k] == 0.0f;
            }
        }
        if (silent) flags |= uint64{1} << c;
    }
    return flags;
}

}  // namespace

uint32 Bridge::getProcessContextRequirements() { return CONTEXT_NEEDS; }

// The event bus's notes and pressures as MIDI 1.0 channel messages on the
// note port, at their sample offsets; what makes no well-formed message
// (a pitch or channel out of range, system data) is dropped.
void Bridge::readEvents(IEventList *list, uint32_t n) {
    if (!list) return;
    const int32 count = list->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (list->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
        int channel = 0, key = 0;
        float amount = 0;
        uint8_t status = 0;
        switch (e.type) {
            case Event::kNoteOnEvent:
                channel = e.noteOn.channel, key = e.noteOn.pitch, amount = e.noteOn.velocity;
                status = ZRV_MIDI_NOTE_ON;
                break;
            case Event::kNoteOffEvent:
                channel = e.noteOff.channel, key = e.noteOff.pitch, amount = e.noteOff.velocity;
                status = ZRV_MIDI_NOTE_OFF;
                break;
            case Event::kPolyPressureEvent:
                channel = e.polyPressure.channel, key = e.polyPressure.pitch, amount = e.polyPressure.pressure;
                status = ZRV_MIDI_POLY_PRESSURE;
                break;
            default:
                continue;
        }
        if (channel < 0 || channel > 15 || key < 0 || key > 127 || !(amount >= 0)) continue;
        int value = static_cast<int>(std::lround((amount <= 1 ? amount : 1.0f) * 127));
        // A note-on at velocity 0 would be read as a note-off.
        if (status == ZRV_MIDI_NOTE_ON && value == 0) value = 1;
        const uint8_t bytes[3] = {static_cast<uint8_t>(status | channel), static_cast<uint8_t>(key),
                                  static_cast<uint8_t>(value)};
        zrv_midi_msg msg;
        if (!zrv_midi_parse(bytes, 3, &msg)) continue;
        const int32 off = e.sampleOffset;
        const uint32_t t = off <= 0 || n == 0 ? 0 : static_cast<uint32_t>(off) >= n ? n - 1 : static_cast<uint32_t>(off);
        inEvents_.pushMidi(t, 0, bytes);
    }
}

tresult Bridge::process(ProcessData &d) {
    if (isNullRef(d)) return kInvalidArgument;
    if (!plugin_ || !setupDone_ || !active_) return kNotInitialized;
    if (d.numSamples < 0 || d.numSamples > setup_.maxSamplesPerBlock) return kInvalidArgument;
    if (d.symbolicSampleSize != setup_.symbolicSampleSize) return kInvalidArgument;
    if (d.numInputs < 0 || d.numOutputs < 0 || (d.numInputs > 0 && !d.inputs) || (d.numOutputs > 0 && !d.outputs))
        return kInvalidArgument;
    const uint32_t n = static_cast<uint32_t>(d.numSamples);

    // Parameter points at their sample offsets, in time order.
    inEvents_.clear();
    if (IParameterChanges *pc = d.inputParameterChanges) {
        const int32 queues = pc->getParameterCount();
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue *queue = pc->getParameterData(q);
            if (!queue) continue;
            if (hasProgram() && queue->getParameterId() == programId_) {
                passProgram(queue, n);
                continue;
            }
            int idx = paramIndex(queue->getParameterId());
            if (idx < 0) continue;
            const Param &p = paramList_[static_cast<size_t>(idx)];
            const int32 points = queue->getPointCount();
            for (int32 k = 0; k < points; ++k) {
                int32 offset = 0;
                ParamValue v = 0;
                if (queue->getPoint(k, offset, v) != kResultOk || std::isnan(v)) continue;
                uint32_t t = offset <= 0 ? 0 : n == 0 ? 0 : static_cast<uint32_t>(offset) >= n ? n - 1 : offset;
                inEvents_.push(t, p.info.id, p.info.cookie, toPlain(p, v));
            }
        }
    }
    if (midiIn_) readEvents(d.inputEvents, n);
    inEvents_.sortByTime();

    if (!started_.load()) {
        if (!plugin_->start_processing(plugin_)) return kResultFalse;
        started_.store(true);
    }

    // A zero-frame call only carries parameters.
    if (n == 0) {
        if (params_ && params_->flush) params_->flush(plugin_, inEvents_.api(), out_.api());
        return kResultOk;
    }

    const bool is64 = setup_.symbolicSampleSize == kSample64;
    const uint32_t frames = static_cast<uint32_t>(setup_.maxSamplesPerBlock);
    size_t column = 0;
    // Host buses fill the plug-in's ports; a missing bus or channel reads
    // silence from, or writes into, a scratch column of its own.
    auto bind = [&](std::vector<clap_audio_buffer_t> &ports, const std::vector<uint32_t> &chans, AudioBusBuffers *bufs,
                    int32 nbufs, bool input) {
        for (size_t i = 0; i < ports.size(); ++i) {
            const uint32_t ch = chans[i];
            AudioBusBuffers *b = static_cast<int32>(i) < nbufs ? &bufs[i] : nullptr;
            clap_audio_buffer_t &cb = ports[i];
            cb = {};
            cb.channel_count = ch;
            uint64 scratch = 0;  // channels that read the face's own silence
            for (uint32_t c = 0; c < ch; ++c, ++column) {
                bool host = b && static_cast<int32>(c) < b->numChannels &&
                            (is64 ? b->channelBuffers64 && b->channelBuffers64[c] : b->channelBuffers32 && b->channelBuffers32[c]);
                if (!host && c < 64) scratch |= uint64{1} << c;
                if (is64) {
                    double *s = &scratch64_[column * frames];
                    if (!host && input) std::memset(s, 0, n * sizeof(double));
                    ptr64_[column] = host ? b->channelBuffers64[c] : s;
                } else {
                    float *s = &scratch32_[column * frames];
                    if (!host && input) std::memset(s, 0, n * sizeof(float));
                    ptr32_[column] = host ? b->channelBuffers32[c] : s;
                }
            }
            if (is64) cb.data64 = ptr64_.data() + (column - ch);
            else cb.data32 = ptr32_.data() + (column - ch);
            // The host's silent channels are constant (at zero) for the plug-in.
            if (input) cb.constant_mask = ((b ? b->silenceFlags : 0) | scratch) & channelMask(ch);
            if (b && !input) {
                // Host channels beyond the port's are not the plug-in's to fill: silence them.
                for (int32 c = static_cast<int32>(ch); c < b->numChannels; ++c) {
                    if (is64 && b->channelBuffers64 && b->channelBuffers64[c])
                        std::memset(b->channelBuffers64[c], 0, n * sizeof(double));
                    else if (!is64 && b->channelBuffers32 && b->channelBuffers32[c])
                        std::memset(b->channelBuffers32[c], 0, n * sizeof(float));
                }
            }
        }
    };
    bind(clapIn_, inCh_, d.inputs, d.numInputs, true);
    bind(clapOut_, outCh_, d.outputs, d.numOutputs, false);

    clap_process_t cp{};
    cp.steady_time = -1;
    cp.frames_count = n;
    if (d.processContext) {
        fillTransport(*d.processContext, transport_);
        cp.transport = &transport_;
        if (d.processContext->state & ProcessContext::kContTimeValid) cp.steady_time = d.processContext->continousTimeSamples;
    }
    cp.audio_inputs = clapIn_.data();
    cp.audio_inputs_count = static_cast<uint32_t>(clapIn_.size());
    cp.audio_outputs = clapOut_.data();
    cp.audio_outputs_count = static_cast<uint32_t>(clapOut_.size());
    cp.in_events = inEvents_.api();
    cp.out_events = out_.api();
    const bool ok = plugin_->process(plugin_, &cp) != CLAP_PROCESS_ERROR;
    for (int32 i = 0; i < d.numOutputs; ++i) {
        AudioBusBuffers &b = d.outputs[i];
        const clap_audio_buffer_t *cb = static_cast<size_t>(i) < clapOut_.size() ? &clapOut_[i] : nullptr;
        b.silenceFlags = ok && cb ? silentChannels(b, *cb, n, is64) : 0;
    }
    return ok ? kResultOk : kResultFalse;
}

}  // namespace vst3
