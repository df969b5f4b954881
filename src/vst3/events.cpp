#include "vst3/events.h"

namespace vst3 {

InEvents::InEvents() : api_{this, sizeCb, getCb} {}

bool InEvents::push(uint32_t time, clap_id id, void *cookie, double value) {
    if (n_ >= ev_.size()) return false;
    clap_event_param_value_t &e = ev_[n_++].param;
    e = {};
    e.header.size = sizeof e;
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.param_id = id;
    e.cookie = cookie;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return true;
}

bool InEvents::pushMidi(uint32_t time, uint16_t port, const uint8_t data[3]) {
    if (n_ >= ev_.size()) return false;
    clap_event_midi_t &e = ev_[n_++].midi;
    e = {};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.port_index = port;
    std::memcpy(e.data, data, 3);
    return true;
}

void InEvents::sortByTime() {
    for (uint32_t i = 1; i < n_; ++i) {
        Slot e = ev_[i];
        uint32_t j = i;
        for (; j > 0 && ev_[j - 1].header.time > e.header.time; --j) ev_[j] = ev_[j - 1];
        ev_[j] = e;
    }
}

uint32_t InEvents::sizeCb(const clap_input_events_t *l) { return static_cast<const InEvents *>(l->ctx)->n_; }

const clap_event_header_t *InEvents::getCb(const clap_input_events_t *l, uint32_t i) {
    auto *self = static_cast<const InEvents *>(l->ctx);
    return i < self->n_ ? &self->ev_[i].header : nullptr;
}

OutRing::OutRing() : api_{this, tryPushCb}, buf_{} {}

bool OutRing::push(const OutMsg &m) {
    uint32_t h = head_.load(std::memory_order_relaxed);
    if (h - tail_.load(std::memory_order_acquire) >= CAP) return false;
    buf_[h % CAP] = m;
    head_.store(h + 1, std::memory_order_release);
    return true;
}

bool OutRing::pop(OutMsg &m) {
    uint32_t t = tail_.load(std::memory_order_relaxed);
    if (t == head_.load(std::memory_order_acquire)) return false;
    m = buf_[t % CAP];
    tail_.store(t + 1, std::memory_order_release);
    return true;
}

bool OutRing::tryPushCb(const clap_output_events_t *l, const clap_event_header_t *h) {
    if (!l || !h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    auto *self = static_cast<OutRing *>(l->ctx);
    if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
        auto *e = reinterpret_cast<const clap_event_param_value_t *>(h);
        return self->push({CLAP_EVENT_PARAM_VALUE, e->param_id, e->value});
    }
    if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
        h->size >= sizeof(clap_event_param_gesture_t)) {
        auto *e = reinterpret_cast<const clap_event_param_gesture_t *>(h);
        return self->push({h->type, e->param_id, 0.0});
    }
    return true;  // other events have no VST3 counterpart here; accepted and dropped
}

}  // namespace vst3
