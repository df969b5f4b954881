// A file path from the main thread to the audio thread, which reports it to
// the host: a triple buffer of fixed slots, so that neither side waits or
// allocates. The main thread fills its own slot and swaps it for the shared
// one; the audio thread, when the shared one is fresh, swaps its own for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace lv2 {

class PathBox {
public:
    static constexpr uint32_t CAP = 4096;  // bytes with the terminating zero
    struct Slot {
        uint32_t size = 0;  // without the zero
        char bytes[CAP] = {};
    };

    // Main thread. A path too long for a slot is not passed on.
    bool publish(const std::string &path) {
        if (path.size() >= CAP) return false;
        Slot &s = slots_[back_];
        s.size = static_cast<uint32_t>(path.size());
        std::memcpy(s.bytes, path.data(), path.size());
        s.bytes[path.size()] = 0;
        back_ = shared_.exchange(back_ | FRESH, std::memory_order_acq_rel) & INDEX;
        return true;
    }
    // Audio thread: true when a path newer than current() arrived.
    bool take() {
        if (!(shared_.load(std::memory_order_acquire) & FRESH)) return false;
        front_ = shared_.exchange(front_, std::memory_order_acq_rel) & INDEX;
        return true;
    }
    // Audio thread: the path last taken.
    const Slot &current() const { return slots_[front_]; }

private:
    static constexpr uint32_t INDEX = 3, FRESH = 4;
    Slot slots_[3];
    std::atomic<uint32_t> shared_{1};
    uint32_t back_ = 0;   // main thread's
    uint32_t front_ = 2;  // audio thread's
};

}  // namespace lv2
