// Convolution of a signal with a long impulse response at zero added
// latency, for any block size from one sample up and changing from block to
// block. Prepared off the audio thread (allocates); processing allocates
// nothing, takes no lock and makes no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct kiss_fftr_state;

namespace rig {

struct FftPlan {
    kiss_fftr_state *fwd = nullptr;
    kiss_fftr_state *inv = nullptr;
    FftPlan() = default;
    FftPlan(const FftPlan &) = delete;
    FftPlan &operator=(const FftPlan &) = delete;
    FftPlan(FftPlan &&o) noexcept;
    FftPlan &operator=(FftPlan &&o) noexcept;
    ~FftPlan();
};

struct Convolver {
    int part = 0;    // partition length P; spectra have P + 1 bins
    int parts = 0;   // partitions after the first, done by FFT
    int headLen = 0; // taps of the first partition, done directly
    FftPlan plan;
    std::vector<float> head;     // first partition, reversed: a dot product with the newest inputs
    std::vector<float> line;     // the last P inputs twice over, so that they lie in one piece
    int linePos = 0;
    std::vector<float> irRe, irIm;    // spectra of the partitions after the first
    std::vector<float> fdlRe, fdlIm;  // spectra of the last `parts` input blocks (a ring)
    int fdlPos = 0;
    int seen = 0;                // ring slots written since the reset (the rest hold no signal of ours)
    std::vector<float> frame;    // the previous and the current input block (2P)
    int fill = 0;                // samples of the current input block so far
    std::vector<float> tail;     // the later partitions' share of the current output block
    std::vector<float> accRe, accIm;
    std::vector<float> time;     // 2P scratch
    std::vector<float> spectrum; // 2(P+1) scratch, interleaved complex
};

// The partition length for an impulse response of `len` samples: the cost
// per sample is a direct dot product of this length plus the spectra's
// products, which fall as it grows.
int convolverPartition(size_t len);
// Prepares `c` for the impulse response (len >= 1). Off the audio thread.
void convolverPrepare(Convolver &c, const float *ir, size_t len);
// Forgets the signal heard so far. Costs O(P), not O(len): the ring's old
// spectra are skipped rather than cleared, so it may run on the audio thread.
void convolverReset(Convolver &c);
// Convolves n samples; `in` and `out` may be the same buffer.
void convolverProcess(Convolver &c, const float *in, float *out, uint32_t n);

}  // namespace rig
