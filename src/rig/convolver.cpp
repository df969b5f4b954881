// Uniformly partitioned convolution with a direct first partition. The first
// P taps are a dot product with the newest P inputs, computed per sample, so
// no latency is added. Each later partition j acts on input blocks at least
// one block old: when an input block of P samples completes, its spectrum
// (overlap-save over the last two blocks, FFT of 2P) joins a ring of the
// last `parts` spectra, and the sum over j of ring[b - j] x IR_j gives, after
// one inverse FFT, the later partitions' share of the next P output samples
// in one go. The work per completed block is fixed (two FFTs and the
// spectra's products), so the cost of any host block is bounded by its length
// and the number of partition boundaries it crosses.
#include "rig/convolver.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace rig {

FftPlan::FftPlan(FftPlan &&o) noexcept : fwd(std::exchange(o.fwd, nullptr)), inv(std::exchange(o.inv, nullptr)) {}

FftPlan &FftPlan::operator=(FftPlan &&o) noexcept {
    if (this != &o) {
        this->~FftPlan();
        fwd = std::exchange(o.fwd, nullptr);
        inv = std::exchange(o.inv, nullptr);
    }
    return *this;
}

FftPlan::~FftPlan() {
    kiss_fftr_free(fwd);
    kiss_fftr_free(inv);
    fwd = inv = nullptr;
}

int convolverPartition(size_t len) {
    // Short responses need no spectra; long ones balance the dot product
    // (P per sample) against the spectra's products (about len / P per sample).
    if (len <= 64) return 64;
    return len <= 4096 ? 128 : 256;
}

void convolverPrepare(Convolver &c, const float *ir, size_t len) {
    const int P = convolverPartition(len);
    c.part = P;
    c.headLen = static_cast<int>(std::min<size_t>(len, static_cast<size_t>(P)));
    c.parts = len > static_cast<size_t>(P) ? static_cast<int>((len - P + P - 1) / P) : 0;
    c.head.assign(P, 0.0f);
    for (int k = 0; k < c.headLen; ++k) c.head[P - 1 - k] = ir[k];
    c.line.assign(2 * P, 0.0f);
    const int bins = P + 1;
    c.plan = FftPlan();
    c.plan.fwd = kiss_fftr_alloc(2 * P, 0, nullptr, nullptr);
    c.plan.inv = kiss_fftr_alloc(2 * P, 1, nullptr, nullptr);
    c.irRe.assign(static_cast<size_t>(c.parts) * bins, 0.0f);
    c.irIm.assign(static_cast<size_t>(c.parts) * bins, 0.0f);
    c.fdlRe.assign(static_cast<size_t>(c.parts) * bins, 0.0f);
    c.fdlIm.assign(static_cast<size_t>(c.parts) * bins, 0.0f);
    c.frame.assign(2 * P, 0.0f);
    c.tail.assign(P, 0.0f);
    c.accRe.assign(bins, 0.0f);
    c.accIm.assign(bins, 0.0f);
    c.time.assign(2 * P, 0.0f);
    c.spectrum.assign(2 * bins, 0.0f);
    // Overlap-save keeps the second half of each inverse transform, which is
    // the block convolved with a partition zero-padded in its second half.
    // kissfft's inverse is unscaled: the 1/2P goes into the IR's spectra.
    const float scale = 1.0f / static_cast<float>(2 * P);
    auto *cpx = reinterpret_cast<kiss_fft_cpx *>(c.spectrum.data());
    for (int j = 0; j < c.parts; ++j) {
        std::fill(c.time.begin(), c.time.end(), 0.0f);
        const size_t from = static_cast<size_t>(P) * (j + 1);
        const size_t n = std::min<size_t>(P, len - from);
        for (size_t k = 0; k < n; ++k) c.time[k] = ir[from + k] * scale;
        kiss_fftr(c.plan.fwd, c.time.data(), cpx);
        for (int k = 0; k < bins; ++k) {
            c.irRe[static_cast<size_t>(j) * bins + k] = cpx[k].r;
            c.irIm[static_cast<size_t>(j) * bins + k] = cpx[k].i;
        }
    }
    convolverReset(c);
}

void convolverReset(Convolver &c) {
    std::fill(c.line.begin(), c.line.end(), 0.0f);
    std::fill(c.frame.begin(), c.frame.end(), 0.0f);
    std::fill(c.tail.begin(), c.tail.end(), 0.0f);
    c.linePos = 0;
    c.fdlPos = 0;
    c.seen = 0;
    c.fill = 0;
}

namespace {

// Eight partial sums, which the compiler keeps in vector registers (a single
// float sum would have to stay in order).
float dot(const float *a, const float *b, int n) {
    float s[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int m = 0; m < 8; ++m) s[m] += a[k + m] * b[k + m];
    float r = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    for (; k < n; ++k) r += a[k] * b[k];
    return r;
}

// A whole input block is in: the later partitions' share of the next block.
void blockDone(Convolver &c) {
    const int P = c.part, bins = P + 1;
    auto *cpx = reinterpret_cast<kiss_fft_cpx *>(c.spectrum.data());
    kiss_fftr(c.plan.fwd, c.frame.data(), cpx);
    float *xr = c.fdlRe.data() + static_cast<size_t>(c.fdlPos) * bins;
    float *xi = c.fdlIm.data() + static_cast<size_t>(c.fdlPos) * bins;
    for (int k = 0; k < bins; ++k) {
        xr[k] = cpx[k].r;
        xi[k] = cpx[k].i;
    }
    std::fill(c.accRe.begin(), c.accRe.end(), 0.0f);
    std::fill(c.accIm.begin(), c.accIm.end(), 0.0f);
    float *ar = c.accRe.data(), *ai = c.accIm.data();
    // Partition j (after the first) meets the block j - 1 blocks before this
    // one; blocks from before the reset were silence and add nothing.
    if (c.seen < c.parts) ++c.seen;
    int slot = c.fdlPos;
    for (int j = 0; j < c.seen; ++j) {
        const float *hr = c.irRe.data() + static_cast<size_t>(j) * bins;
        const float *hi = c.irIm.data() + static_cast<size_t>(j) * bins;
        const float *br = c.fdlRe.data() + static_cast<size_t>(slot) * bins;
        const float *bi = c.fdlIm.data() + static_cast<size_t>(slot) * bins;
        for (int k = 0; k < bins; ++k) {
            ar[k] += br[k] * hr[k] - bi[k] * hi[k];
            ai[k] += br[k] * hi[k] + bi[k] * hr[k];
        }
        slot = slot == 0 ? c.parts - 1 : slot - 1;
    }
    c.fdlPos = c.fdlPos + 1 == c.parts ? 0 : c.fdlPos + 1;
    for (int k = 0; k < bins; ++k) {
        cpx[k].r = ar[k];
        cpx[k].i = ai[k];
    }
    kiss_fftri(c.plan.inv, cpx, c.time.data());
    std::memcpy(c.tail.data(), c.time.data() + P, sizeof(float) * P);
    // The current block becomes the previous one.
    std::memcpy(c.frame.data(), c.frame.data() + P, sizeof(float) * P);
}

}  // namespace

void convolverProcess(Convolver &c, const float *in, float *out, uint32_t n) {
    const int P = c.part;
    if (P == 0) {
        std::fill_n(out, n, 0.0f);
        return;
    }
    const float *h = c.head.data() + (P - c.headLen);
    for (uint32_t i = 0; i < n; ++i) {
        const float x = in[i];
        c.line[c.linePos] = x;
        c.line[c.linePos + P] = x;
        // The newest headLen inputs, oldest first, end at linePos + P.
        const float direct = dot(h, c.line.data() + c.linePos + P + 1 - c.headLen, c.headLen);
        c.linePos = c.linePos + 1 == P ? 0 : c.linePos + 1;
        float y = direct;
        if (c.parts > 0) {
            y += c.tail[c.fill];
            c.frame[P + c.fill] = x;
            if (++c.fill == P) {
                c.fill = 0;
                blockDone(c);
            }
        }
        out[i] = y;
    }
}

}  // namespace rig
