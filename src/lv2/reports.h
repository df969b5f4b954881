// The plug-in's own parameter changes (its editor's edits and gestures), as
// the bridge hears them from process (or from a flush while inactive), queued
// for the UI, which writes them to the host's ports. One producer, one
// consumer, fixed capacity: pushing never allocates. A full queue drops and
// says so; the UI then reads every value afresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace lv2 {

enum ReportKind : uint32_t { REPORT_VALUE, REPORT_BEGIN, REPORT_END };

struct Report {
    uint32_t index;  // the parameter's position
    ReportKind kind;
    float value;
};

struct Reports {
    std::vector<Report> slots;  // a power of two
    std::atomic<uint32_t> head{0}, tail{0};
    std::atomic<bool> lost{false};

    void init(uint32_t capacity) { slots.assign(capacity, Report{}); }
    bool push(const Report &r) {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        if (slots.empty() || t - head.load(std::memory_order_acquire) >= slots.size()) {
            lost.store(true);
            return false;
        }
        slots[t & (slots.size() - 1)] = r;
        tail.store(t + 1, std::memory_order_release);
        return true;
    }
    bool pop(Report &r) {
        const uint32_t h = head.load(std::memory_order_relaxed);
        if (h == tail.load(std::memory_order_acquire)) return false;
        r = slots[h & (slots.size() - 1)];
        head.store(h + 1, std::memory_order_release);
        return true;
    }
};

}  // namespace lv2
