// Event lists in the shape the plug-in ABI wants: an input list of parameter
// value events sorted by time, and an output sink that accepts whatever the
// plug-in emits (this tool records no automation, so it keeps only a count).
#pragma once

#include <cstdint>
#include <vector>

#include "clap/core.h"

namespace zrender {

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
    OutputSink();
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;

    const clap_output_events_t *list() const { return &list_; }
    uint64_t received() const { return received_; }

private:
    static bool tryPush(const clap_output_events_t *l, const clap_event_header_t *e);

    clap_output_events_t list_{};
    uint64_t received_ = 0;
};

}  // namespace zrender
