// Event lists in the shape the plug-in ABI wants: an input list of parameter
// value events sorted by time, and an output sink that accepts whatever the
// plug-in emits and counts it, handing each event to an optional observer
// (the standalone watches the editor's parameter changes through it).
#pragma once

#include <cstdint>
#include <vector>

#include "clap/core.h"

namespace zhost {

class InputEvents {
public:
    InputEvents();
    InputEvents(const InputEvents &) = delete;
    InputEvents &operator=(const InputEvents &) = delete;

    void clear() { events_.clear(); }
    // Events must be added in time order; reserve() beforehand keeps the
    // audio thread free of allocation.
    void reserve(size_t n) { events_.reserve(n); }
    void addParamValue(uint32_t time, clap_id id, void *cookie, double value);
    // A MIDI Program Change (program 0..127, channel 1) on note port 0.
    void addProgramChange(uint32_t time, uint8_t program);
    size_t size() const { return events_.size(); }
    size_t capacity() const { return events_.capacity(); }
    const clap_input_events_t *list() const { return &list_; }

private:
    static uint32_t size(const clap_input_events_t *l);
    static const clap_event_header_t *get(const clap_input_events_t *l, uint32_t i);

    union Event {
        clap_event_header_t header;
        clap_event_param_value_t param;
        clap_event_midi_t midi;
    };
    std::vector<Event> events_;
    clap_input_events_t list_{};
};

class OutputSink {
public:
    // Called on the thread that runs process or flush, once per event; it
    // must keep to what that thread may do.
    using Observer = void (*)(void *ctx, const clap_event_header_t *event);

    OutputSink();
    OutputSink(Observer observer, void *ctx) : OutputSink() {
        observer_ = observer;
        ctx_ = ctx;
    }
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;

    const clap_output_events_t *list() const { return &list_; }
    uint64_t received() const { return received_; }

private:
    static bool tryPush(const clap_output_events_t *l, const clap_event_header_t *e);

    clap_output_events_t list_{};
    uint64_t received_ = 0;
    Observer observer_ = nullptr;
    void *ctx_ = nullptr;
};

}  // namespace zhost
