#include "host/events.h"

namespace zhost {

InputEvents::InputEvents() {
    list_.ctx = this;
    list_.size = &InputEvents::size;
    list_.get = &InputEvents::get;
}

void InputEvents::addParamValue(uint32_t time, clap_id id, void *cookie, double value) {
    clap_event_param_value_t e{};
    e.header.size = sizeof(e);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = id;
    e.cookie = cookie;
    // -1 everywhere: the value applies to every note, port, channel and key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    Event ev{};
    ev.param = e;
    events_.push_back(ev);
}

void InputEvents::addProgramChange(uint32_t time, uint8_t program) {
    Event ev{};
    ev.midi.header = {sizeof(clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    ev.midi.port_index = 0;
    ev.midi.data[0] = 0xC0;
    ev.midi.data[1] = static_cast<uint8_t>(program & 0x7F);
    events_.push_back(ev);
}

uint32_t InputEvents::size(const clap_input_events_t *l) {
    return static_cast<uint32_t>(static_cast<const InputEvents *>(l->ctx)->events_.size());
}

const clap_event_header_t *InputEvents::get(const clap_input_events_t *l, uint32_t i) {
    const auto &events = static_cast<const InputEvents *>(l->ctx)->events_;
    return i < events.size() ? &events[i].header : nullptr;
}

OutputSink::OutputSink() {
    list_.ctx = this;
    list_.try_push = &OutputSink::tryPush;
}

bool OutputSink::tryPush(const clap_output_events_t *l, const clap_event_header_t *e) {
    if (!e) return false;
    auto *sink = static_cast<OutputSink *>(l->ctx);
    ++sink->received_;
    if (sink->observer_) sink->observer_(sink->ctx_, e);
    return true;
}

}  // namespace zhost
