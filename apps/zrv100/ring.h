// A fixed-size single-producer single-consumer queue: how events cross
// between the JACK process thread and the main thread. One thread pushes,
// the other pops; neither allocates, locks or makes a system call. A full
// ring drops the new item (the producer learns so and may count it).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace zrv100 {

template <class T, size_t N>
class Ring {
    static_assert((N & (N - 1)) == 0, "the size must be a power of two");

public:
    bool push(const T &item) {
        const size_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) == N) return false;
        slots_[w & (N - 1)] = item;
        // Release: the slot is written before the consumer can see it.
        write_.store(w + 1, std::memory_order_release);
        return true;
    }

    bool pop(T &item) {
        const size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        item = slots_[r & (N - 1)];
        // Release: the slot is read before the producer may overwrite it.
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, N> slots_{};
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace zrv100
