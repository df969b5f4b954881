// A minimal in-process host for driving the plug-in through its entry record:
// counts the callbacks the plug-in makes and collects the events it sends.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "clap/ext.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace testhost {

struct FakeHost {
    clap_host_t host{};
    bool offerParams = true;
    bool offerTimer = true;
    bool offerLog = true;
    bool offerTail = true;
    std::atomic<int> tailChanges{0};
    int callbacks = 0;
    int flushes = 0;
    int rescans = 0;
    uint32_t lastRescanFlags = 0;
    std::vector<std::pair<uint32_t, uint32_t>> timers;  // id, period
    uint32_t nextTimer = 7;

    clap_host_params_t params{};
    clap_host_timer_support_t timer{};
    clap_host_log_t log{};
    clap_host_tail_t tail{};
    // What the plug-in logged (any thread may log).
    std::mutex logMu;
    std::vector<std::string> logs;
    std::vector<std::string> logged() {
        std::lock_guard<std::mutex> lock(logMu);
        return logs;
    }

    FakeHost() {
        host.clap_version = {1, 2, 2};
        host.host_data = this;
        host.name = "test";
        host.vendor = "test";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host_t *h, const char *id) -> const void * {
            auto *f = static_cast<FakeHost *>(h->host_data);
            if (f->offerParams && !std::strcmp(id, CLAP_EXT_PARAMS)) return &f->params;
            if (f->offerTimer && !std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &f->timer;
            if (f->offerLog && !std::strcmp(id, CLAP_EXT_LOG)) return &f->log;
            if (f->offerTail && !std::strcmp(id, CLAP_EXT_TAIL)) return &f->tail;
            return nullptr;
        };
        host.request_restart = [](const clap_host_t *) {};
        host.request_process = [](const clap_host_t *) {};
        host.request_callback = [](const clap_host_t *h) { static_cast<FakeHost *>(h->host_data)->callbacks++; };
        params.rescan = [](const clap_host_t *h, uint32_t flags) {
            auto *f = static_cast<FakeHost *>(h->host_data);
            f->rescans++;
            f->lastRescanFlags = flags;
        };
        params.clear = [](const clap_host_t *, clap_id, uint32_t) {};
        params.request_flush = [](const clap_host_t *h) { static_cast<FakeHost *>(h->host_data)->flushes++; };
        tail.changed = [](const clap_host_t *h) { static_cast<FakeHost *>(h->host_data)->tailChanges++; };
        log.log = [](const clap_host_t *h, clap_log_severity, const char *msg) {
            auto *f = static_cast<FakeHost *>(h->host_data);
            std::lock_guard<std::mutex> lock(f->logMu);
            f->logs.emplace_back(msg ? msg : "");
        };
        timer.register_timer = [](const clap_host_t *h, uint32_t period, clap_id *id) {
            auto *f = static_cast<FakeHost *>(h->host_data);
            *id = f->nextTimer++;
            f->timers.push_back({*id, period});
            return true;
        };
        timer.unregister_timer = [](const clap_host_t *h, clap_id id) {
            auto *f = static_cast<FakeHost *>(h->host_data);
            for (size_t i = 0; i < f->timers.size(); ++i)
                if (f->timers[i].first == id) {
                    f->timers.erase(f->timers.begin() + static_cast<long>(i));
                    return true;
                }
            return false;
        };
    }
};

inline const clap_plugin_factory_t *factory() {
    return static_cast<const clap_plugin_factory_t *>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// Creates and initialises the one plug-in; destroyed by the guard.
struct Instance {
    const clap_plugin_t *p = nullptr;
    explicit Instance(const clap_host_t *h) {
        auto *f = factory();
        p = f->create_plugin(f, h, f->get_plugin_descriptor(f, 0)->id);
        if (p) p->init(p);
    }
    ~Instance() {
        if (p) p->destroy(p);
    }
    template <class T>
    const T *ext(const char *id) const {
        return static_cast<const T *>(p->get_extension(p, id));
    }
};

// Input events from a list of parameter values.
struct InEvents {
    std::vector<clap_event_param_value_t> evs;
    std::vector<clap_event_header_t> others;
    clap_input_events_t list{};
    std::vector<const clap_event_header_t *> all;
    InEvents() {
        list.ctx = this;
        list.size = [](const clap_input_events_t *l) {
            return static_cast<uint32_t>(static_cast<InEvents *>(l->ctx)->all.size());
        };
        list.get = [](const clap_input_events_t *l, uint32_t i) { return static_cast<InEvents *>(l->ctx)->all[i]; };
    }
    void param(uint32_t id, double v, uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
        clap_event_param_value_t e{};
        e.header.size = sizeof e;
        e.header.space_id = space;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = id;
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = v;
        evs.push_back(e);
    }
    // A MIDI message on note port 0, at the block's start before the values.
    std::vector<clap_event_midi_t> midis;
    void midi(uint8_t status, uint8_t data1, uint8_t data2 = 0) {
        clap_event_midi_t e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        e.data[0] = status;
        e.data[1] = data1;
        e.data[2] = data2;
        midis.push_back(e);
    }
    const clap_input_events_t *get() {
        all.clear();
        for (auto &e : midis) all.push_back(&e.header);
        for (auto &e : evs) all.push_back(&e.header);
        return &list;
    }
};

// Output events as (kind, id, value): kind 0 value, 1 begin, 2 end.
struct OutEvents {
    struct Ev {
        int kind;
        uint32_t id;
        double value;
        uint32_t size;
        uint32_t time = 0;
        bool operator==(const Ev &o) const { return kind == o.kind && id == o.id && value == o.value; }
    };
    std::vector<Ev> got;
    clap_output_events_t list{};
    OutEvents() {
        list.ctx = this;
        list.try_push = [](const clap_output_events_t *l, const clap_event_header_t *h) {
            auto *o = static_cast<OutEvents *>(l->ctx);
            if (h->type == CLAP_EVENT_PARAM_VALUE) {
                auto *e = reinterpret_cast<const clap_event_param_value_t *>(h);
                o->got.push_back({0, e->param_id, e->value, h->size, h->time});
            } else {
                auto *e = reinterpret_cast<const clap_event_param_gesture_t *>(h);
                o->got.push_back({h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 2, e->param_id, 0, h->size, h->time});
            }
            return true;
        };
    }
};

// Streams over a string.
struct OStream {
    std::string data;
    int64_t failAfter = -1;  // bytes accepted before the stream refuses
    size_t maxChunk = 1 << 20;
    clap_ostream_t s{this, [](const clap_ostream_t *st, const void *b, uint64_t n) -> int64_t {
                         auto *o = static_cast<OStream *>(st->ctx);
                         if (o->failAfter >= 0 && static_cast<int64_t>(o->data.size()) >= o->failAfter) return -1;
                         size_t k = std::min<size_t>(n, o->maxChunk);
                         o->data.append(static_cast<const char *>(b), k);
                         return static_cast<int64_t>(k);
                     }};
};

struct IStream {
    std::string data;
    size_t pos = 0;
    int64_t failAfter = -1;  // bytes handed out before the stream fails
    size_t maxChunk = 1 << 20;
    clap_istream_t s{this, [](const clap_istream_t *st, void *b, uint64_t n) -> int64_t {
                         auto *i = static_cast<IStream *>(st->ctx);
                         if (i->failAfter >= 0 && static_cast<int64_t>(i->pos) >= i->failAfter) return -1;
                         size_t k = std::min<size_t>({n, i->data.size() - i->pos, i->maxChunk});
                         std::memcpy(b, i->data.data() + i->pos, k);
                         i->pos += k;
                         return static_cast<int64_t>(k);
                     }};
    explicit IStream(std::string d) : data(std::move(d)) {}
};

}  // namespace testhost
