// A single-producer single-consumer queue of samples, sized once before the
// audio thread starts: how a take travels from the JACK process thread to
// the recorder's writer thread. Frames go in whole (all channels of a block
// or nothing); neither side allocates, locks or makes a system call.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace zrv100 {

class SampleRing {
public:
    // `capacity` in samples, rounded up to a power of two.
    explicit SampleRing(size_t capacity) {
        size_t n = 1;
        while (n < capacity) n <<= 1;
        size_ = n;
        data_ = std::make_unique<float[]>(n);
    }

    size_t space() const { return size_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire)); }

    // Producer: `count` samples from `chan` channels interleaved, or none
    // when they do not fit (false).
    bool push(const float *const *chan, size_t channels, size_t frames) {
        if (channels * frames > space()) return false;
        size_t w = write_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < channels; ++c) data_[w++ & (size_ - 1)] = chan[c][i];
        write_.store(w, std::memory_order_release);
        return true;
    }

    // Consumer: up to `max` samples into `out`; returns how many.
    size_t pop(float *out, size_t max) {
        size_t r = read_.load(std::memory_order_relaxed);
        const size_t avail = write_.load(std::memory_order_acquire) - r;
        const size_t n = avail < max ? avail : max;
        for (size_t i = 0; i < n; ++i) out[i] = data_[r++ & (size_ - 1)];
        read_.store(r, std::memory_order_release);
        return n;
    }

    void clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::unique_ptr<float[]> data_;
    size_t size_ = 0;
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace zrv100
