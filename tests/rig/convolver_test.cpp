#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "rig/convolver.h"

namespace {

// A decaying random response, as a room or a cabinet gives.
std::vector<float> response(size_t len) {
    std::mt19937 rng(static_cast<unsigned>(len));
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> h(len);
    for (size_t k = 0; k < len; ++k) h[k] = u(rng) * std::exp(-3.0f * k / len);
    return h;
}

std::vector<double> direct(const std::vector<float> &x, const std::vector<float> &h) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n) {
        double s = 0;
        const size_t kmax = std::min(h.size() - 1, n);
        for (size_t k = 0; k <= kmax; ++k) s += double(h[k]) * x[n - k];
        y[n] = s;
    }
    return y;
}

}  // namespace

// Against direct convolution, for short, medium and a second's length of
// response and for fixed and varying block sizes; the output starts with
// the input's first sample (no latency).
TEST(Convolver, MatchesDirectConvolutionForEveryBlockSize) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (size_t len : {size_t{1}, size_t{1000}, size_t{48000}}) {
        SCOPED_TRACE(len);
        const std::vector<float> h = response(len);
        std::vector<float> x(len + 6000);
        for (float &s : x) s = u(rng);
        const std::vector<double> want = direct(x, h);
        double scale = 0;
        for (double v : want) scale = std::max(scale, std::fabs(v));
        rig::Convolver c;
        rig::convolverPrepare(c, h.data(), h.size());
        for (int block : {1, 64, 192, 1024, 0}) {  // 0: varying, 1..1024
            SCOPED_TRACE(block);
            rig::convolverReset(c);
            std::vector<float> y(x.size());
            std::uniform_int_distribution<int> bs(1, 1024);
            for (size_t i = 0; i < x.size();) {
                const size_t n = std::min<size_t>(block ? block : bs(rng), x.size() - i);
                rig::convolverProcess(c, x.data() + i, y.data() + i, static_cast<uint32_t>(n));
                i += n;
            }
            double worst = 0;
            for (size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - want[i]));
            EXPECT_LT(worst / scale, 2e-6);
        }
    }
}

// A unit impulse passes audio unchanged, in place.
TEST(Convolver, UnitImpulsePassesTheInput) {
    const float one = 1.0f;
    rig::Convolver c;
    rig::convolverPrepare(c, &one, 1);
    std::vector<float> x(1000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.01 * i * i));
    std::vector<float> y = x;
    rig::convolverProcess(c, y.data(), y.data(), static_cast<uint32_t>(y.size()));
    EXPECT_EQ(y, x);
}

// Processing allocates nothing, whatever the block sizes.
TEST(Convolver, ProcessingAllocatesNothing) {
    if (!testhost::AllocCounter::active()) GTEST_SKIP() << "sanitizer runtime owns operator new";
    const std::vector<float> h = response(24000);
    rig::Convolver c;
    rig::convolverPrepare(c, h.data(), h.size());
    std::vector<float> x(4096, 0.25f), y(4096);
    testhost::AllocCounter count;
    for (uint32_t n : {1u, 7u, 256u, 1000u, 4096u}) rig::convolverProcess(c, x.data(), y.data(), n);
    count.stop();
    EXPECT_EQ(count.allocs(), 0u);
    EXPECT_EQ(count.frees(), 0u);
}
