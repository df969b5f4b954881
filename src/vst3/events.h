// The event lists the bridge hands the plug-in: input parameter and MIDI
// events built on the audio thread in preallocated storage, and a single-producer,
// single-consumer ring that carries what the plug-in emits (editor gestures
// and values) from the thread that ran process or flush to the main thread.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "clap/core.h"

namespace vst3 {

class InEvents {
public:
    InEvents();
    // Main thread, before processing starts.
    void reserve(size_t capacity) { ev_.resize(capacity); }
    void clear() { n_ = 0; }
    bool push(uint32_t time, clap_id id, void *cookie, double value);
    // A MIDI message of up to three bytes for the note port `port`.
    bool pushMidi(uint32_t time, uint16_t port, const uint8_t data[3]);
    // Insertion sort: stable (points of one queue keep their order) and
    // allocation-free; the lists are short.
    void sortByTime();
    const clap_input_events_t *api() const { return &api_; }
    uint32_t size() const { return n_; }

private:
    static uint32_t sizeCb(const clap_input_events_t *l);
    static const clap_event_header_t *getCb(const clap_input_events_t *l, uint32_t i);
    // Either kind of event in one slot, the header first in both.
    union Slot {
        clap_event_header_t header;
        clap_event_param_value_t param;
        clap_event_midi_t midi;
    };
    clap_input_events_t api_;
    std::vector<Slot> ev_;
    uint32_t n_ = 0;
};

struct OutMsg {
    uint16_t type;  // CLAP_EVENT_PARAM_VALUE / _GESTURE_BEGIN / _GESTURE_END
    clap_id id;
    double value;
};

class OutRing {
public:
    static constexpr uint32_t CAP = 1024;
    OutRing();
    bool push(const OutMsg &m);
    bool pop(OutMsg &m);
    const clap_output_events_t *api() const { return &api_; }

private:
    static bool tryPushCb(const clap_output_events_t *l, const clap_event_header_t *h);
    clap_output_events_t api_;
    OutMsg buf_[CAP];
    std::atomic<uint32_t> head_{0}, tail_{0};
};

}  // namespace vst3
