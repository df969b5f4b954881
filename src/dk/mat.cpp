#include "dk/mat.h"

#include <algorithm>
#include <array>
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif
#include <cmath>
#include <type_traits>
#include <utility>

#include "dk/simd.h"

namespace dk {

namespace {

constexpr double kPivotMin = 1e-300;

using LuFn = bool (*)(int, double*, int*);
using LusFn = void (*)(int, const double*, const int*, double*);
using GaussFn = bool (*)(int, double*, double*);

constexpr int kUnrollMax = 16;
constexpr int kLuMax = 32;
constexpr int kGaussMax = 16;

#define DK_TARGET
namespace base {
#include "dk/mat_build.inc"
}  // namespace base
#undef DK_TARGET

#define DK_TARGET DK_AVX2
namespace avx2 {
#include "dk/mat_build.inc"
}  // namespace avx2
#undef DK_TARGET

// Indexed by kernelIsa(). The factorisations and solves have no FMA build:
// their cost is in the pivoting and the divisions, and the reference solve
// keeps them exactly as they were.
constexpr const std::array<LuFn, kLuMax + 1>* kLu[4] = {&base::kLu, &avx2::kLu, &avx2::kLu, &avx2::kLu};
constexpr const std::array<LusFn, kLuMax + 1>* kLus[4] = {&base::kLus, &avx2::kLus, &avx2::kLus, &avx2::kLus};
constexpr const std::array<GaussFn, kGaussMax + 1>* kGauss[4] = {&base::kGauss, &avx2::kGauss, &avx2::kGauss,
                                                                 &avx2::kGauss};

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
int detectKernelIsa() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    // The processor has AVX and the system saves the YMM registers.
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return 0;
    unsigned xcr0 = 0, xcr0hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0hi) : "c"(0));
    if ((xcr0 & 6) != 6) return 0;
    if (__get_cpuid_max(0, nullptr) < 7) return 0;
    const bool fma = (c & bit_FMA) != 0;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX2)) return 0;
    if (!fma) return 1;
    // AVX-512 where the system also saves the mask and upper ZMM registers.
    const bool zmm = (b & bit_AVX512F) != 0 && (xcr0 & 0xE0) == 0xE0;
    return zmm ? 3 : 2;
}
#elif defined(__aarch64__)
// Every AArch64 core has NEON and fused multiply-add: the FMA build of the
// kernels (built here without target attributes, its files fusing
// multiply-adds) is the one that runs, as on an x86-64 with AVX2 and FMA.
int detectKernelIsa() { return 2; }
#else
int detectKernelIsa() { return 0; }
#endif

int forceKernelIsa(int isa) {
    const int v = std::min(std::max(isa, 0), detectKernelIsa());
    g_kernelIsa.store(v, std::memory_order_relaxed);
    return v;
}

namespace loop {
bool lu(int n, double* a, int* piv) { return (*kLu[kernelIsa()])[kLuMax](n, a, piv); }
void lus(int n, const double* lu, const int* piv, double* b) { (*kLus[kernelIsa()])[kLuMax](n, lu, piv, b); }
bool gauss(int n, double* a, double* b) { return (*kGauss[kernelIsa()])[kGaussMax](n, a, b); }
}  // namespace loop

bool luAny(int n, double* a, int* piv) {
    if (n <= 0) return true;
    return (*kLu[kernelIsa()])[n <= kLuMax ? n - 1 : kLuMax](n, a, piv);
}

void lusAny(int n, const double* lu, const int* piv, double* b) {
    if (n <= 0) return;
    (*kLus[kernelIsa()])[n <= kLuMax ? n - 1 : kLuMax](n, lu, piv, b);
}

bool gaussSolve(int n, double* a, double* b) {
    if (n <= 0) return true;
    return (*kGauss[kernelIsa()])[n <= kGaussMax ? n - 1 : kGaussMax](n, a, b);
}

bool invert(Mat& m) {
    std::vector<double> w;
    return invert(m, w);
}

bool invert(Mat& m, std::vector<double>& w) {
    const int n = m.rows;
    const int st = m.cols;  // row stride of the input
    w.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) w[static_cast<std::size_t>(i) * n + i] = 1.0;
    double* a = m.v.data();
    for (int k = 0; k < n; ++k) {
        double best;
        const int p = base::rolled::pivotRow<0>(n, a, st, k, best);
        if (best < kPivotMin) return false;
        if (p != k) {
            for (int j = 0; j < n; ++j) {
                std::swap(a[k * st + j], a[p * st + j]);
                std::swap(w[k * n + j], w[p * n + j]);
            }
        }
        const double r = 1.0 / a[k * st + k];
        for (int j = 0; j < n; ++j) {
            a[k * st + j] *= r;
            w[k * n + j] *= r;
        }
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const double f = a[i * st + k];
            if (f == 0.0) continue;
            for (int j = 0; j < n; ++j) {
                a[i * st + j] -= f * a[k * st + j];
                w[i * n + j] -= f * w[k * n + j];
            }
        }
    }
    m.rows = n;
    m.cols = n;
    m.v.swap(w);
    return true;
}

void Csr::fin(int nc, bool allowDense) {
    ncols = nc;
    const int r = rows();
    const long nnz = static_cast<long>(vals.size());
    // Dense products pay off only for wide rows that are mostly filled.
    if (allowDense && ncols > 7 && r > 0 && nnz * 10 >= static_cast<long>(r) * ncols * 6) {
        dense = true;
        const std::size_t panels = static_cast<std::size_t>((r + kPanel - 1) / kPanel);
        dv.assign(static_cast<std::size_t>(r) * ncols, 0.0);
        pv.assign(panels * ncols * kPanel, 0.0);
        for (int i = 0; i < r; ++i) {
            const std::size_t pan = static_cast<std::size_t>(i / kPanel) * ncols;
            for (int e = rp[i]; e < rp[i + 1]; ++e) {
                dv[static_cast<std::size_t>(i) * ncols + ci[e]] = vals[e];
                pv[(pan + ci[e]) * kPanel + i % kPanel] = vals[e];
            }
        }
    } else {
        // Cleared, not released: a runner's system recompiled in place keeps
        // its room for the next dense copy.
        dense = false;
        dv.clear();
        pv.clear();
    }
}

namespace {

// Row sums of NB consecutive panels (NB * kPanel rows) into s: column by
// column, each row's sum gets its terms in increasing column order starting
// from 0, exactly as a row-by-row dot product adds them. Up to four panels at
// once: each column's entry of x is then read once for 32 rows, and eight
// independent vector sums hide the adder's latency. Always inlined, so that
// it is compiled for the instruction set of each build of apply().
template <int NB>
[[gnu::always_inline]] inline void panelSums(const double* pv, int nc, const double* x, double* s) {
    constexpr int L = Csr::kPanel / 4;  // vectors per panel
    const std::size_t stride = static_cast<std::size_t>(nc) * Csr::kPanel;
    v4d acc[NB * L];
    for (int v = 0; v < NB * L; ++v) acc[v] = v4d{0, 0, 0, 0};
    // Four columns an iteration: with one or two panels a column is only
    // two to four vector multiply-adds, and the loop's own count, compare
    // and branch cost about as much. Each sum still takes its terms one
    // column after the other, so the bits do not change.
#pragma GCC unroll 4
    for (int j = 0; j < nc; ++j) {
        const double xj = x[j];
        for (int b = 0; b < NB; ++b) {
            const double* col = pv + b * stride + static_cast<std::size_t>(j) * Csr::kPanel;
            for (int v = 0; v < L; ++v) {
                v4d c;
                __builtin_memcpy(&c, col + 4 * v, sizeof c);
                acc[b * L + v] += c * xj;
            }
        }
    }
    for (int v = 0; v < NB * L; ++v) __builtin_memcpy(s + 4 * v, &acc[v], sizeof acc[v]);
}

// The product, compiled into each build of apply() below.
[[gnu::always_inline]] inline void applyBody(const Csr& m, const double* x, double* y) {
    constexpr int kPanel = Csr::kPanel;
    const int r = m.rows();
    if (m.dense) {
        const int nc = m.ncols;
        const std::size_t stride = static_cast<std::size_t>(nc) * kPanel;
        const double* pan = m.pv.data();
        int i = 0;
        for (; i + 4 * kPanel <= r; i += 4 * kPanel, pan += 4 * stride) panelSums<4>(pan, nc, x, y + i);
        if (i < r) {
            // The last one to four panels, through a scratch so that padding
            // rows are not written.
            double s[4 * kPanel];
            switch ((r - i + kPanel - 1) / kPanel) {
                case 1: panelSums<1>(pan, nc, x, s); break;
                case 2: panelSums<2>(pan, nc, x, s); break;
                case 3: panelSums<3>(pan, nc, x, s); break;
                default: panelSums<4>(pan, nc, x, s);
            }
            for (int k = 0; i + k < r; ++k) y[i + k] = s[k];
        }
        return;
    }
    const int* rpp = m.rp.data();
    const int* cip = m.ci.data();
    const double* vp = m.vals.data();
    for (int i = 0; i < r; ++i) {
        double s = 0.0;
        for (int e = rpp[i]; e < rpp[i + 1]; ++e) s += vp[e] * x[cip[e]];
        y[i] = s;
    }
}

void applyBase(const Csr& m, const double* x, double* y) { applyBody(m, x, y); }
DK_AVX2 void applyAvx2(const Csr& m, const double* x, double* y) { applyBody(m, x, y); }
DK_FMA void applyFma(const Csr& m, const double* x, double* y) { applyBody(m, x, y); }

// Panels of eight rows as one vector of eight: the same multiply-adds per
// row, in the same order, as the FMA build's two vectors of four.
typedef double v8d __attribute__((vector_size(64)));
template <int NB>
[[gnu::always_inline]] inline void panelSums8(const double* pv, int nc, const double* x, double* s) {
    static_assert(Csr::kPanel == 8);
    const std::size_t stride = static_cast<std::size_t>(nc) * Csr::kPanel;
    v8d acc[NB];
    for (int b = 0; b < NB; ++b) acc[b] = v8d{};
#pragma GCC unroll 4
    for (int j = 0; j < nc; ++j) {
        const double xj = x[j];
        for (int b = 0; b < NB; ++b) {
            v8d c;
            __builtin_memcpy(&c, pv + b * stride + static_cast<std::size_t>(j) * Csr::kPanel, sizeof c);
            acc[b] += c * xj;
        }
    }
    for (int b = 0; b < NB; ++b) __builtin_memcpy(s + 8 * b, &acc[b], sizeof acc[b]);
}

DK_AVX512 void applyAvx512(const Csr& m, const double* x, double* y) {
    if (!m.dense) {
        applyBody(m, x, y);
        return;
    }
    constexpr int kPanel = Csr::kPanel;
    const int r = m.rows();
    const int nc = m.ncols;
    const std::size_t stride = static_cast<std::size_t>(nc) * kPanel;
    const double* pan = m.pv.data();
    int i = 0;
    for (; i + 4 * kPanel <= r; i += 4 * kPanel, pan += 4 * stride) panelSums8<4>(pan, nc, x, y + i);
    if (i < r) {
        double s[4 * kPanel];
        switch ((r - i + kPanel - 1) / kPanel) {
            case 1: panelSums8<1>(pan, nc, x, s); break;
            case 2: panelSums8<2>(pan, nc, x, s); break;
            case 3: panelSums8<3>(pan, nc, x, s); break;
            default: panelSums8<4>(pan, nc, x, s);
        }
        for (int k = 0; i + k < r; ++k) y[i + k] = s[k];
    }
}

typedef float v4f __attribute__((vector_size(16)));
typedef float v16f __attribute__((vector_size(64)));

// Row sums of NB consecutive single-precision panels, as panelSums: each
// row's terms in increasing column order from zero. W16 holds a panel in
// one vector of sixteen (AVX-512), else in two of eight: the same
// operations lane for lane.
template <int NB, bool W16>
[[gnu::always_inline]] inline void panelSumsF(const float* pv, int nc, const float* d, float* s) {
    constexpr int P = CsrF::kPanel;
    constexpr int L = W16 ? 1 : 2;  // vectors per panel
    typedef std::conditional_t<W16, v16f, v8f> V;
    constexpr int W = P / L;
    const std::size_t stride = static_cast<std::size_t>(nc) * P;
    V acc[NB * L];
    for (int v = 0; v < NB * L; ++v) acc[v] = V{};
#pragma GCC unroll 4
    for (int j = 0; j < nc; ++j) {
        const float dj = d[j];
        for (int b = 0; b < NB; ++b) {
            const float* col = pv + b * stride + static_cast<std::size_t>(j) * P;
            for (int v = 0; v < L; ++v) {
                V c;
                __builtin_memcpy(&c, col + W * v, sizeof c);
                acc[b * L + v] += c * dj;
            }
        }
    }
    for (int v = 0; v < NB * L; ++v) __builtin_memcpy(s + W * v, &acc[v], sizeof acc[v]);
}

template <bool W16>
[[gnu::always_inline]] inline void applyFBody(CsrF& f, const double* x, double* y) {
    constexpr int P = CsrF::kPanel;
    const int nc = f.ncols;
    const int r = f.rows;
    const double* x0 = f.x0.data();
    float* d = f.d.data();
    // The deviation in double, then rounded once to single.
    int j = 0;
    for (; j + 4 <= nc; j += 4) {
        v4d a, b;
        __builtin_memcpy(&a, x + j, sizeof a);
        __builtin_memcpy(&b, x0 + j, sizeof b);
        const v4f e = __builtin_convertvector(a - b, v4f);
        __builtin_memcpy(d + j, &e, sizeof e);
    }
    for (; j < nc; ++j) d[j] = static_cast<float>(x[j] - x0[j]);
    const std::size_t stride = static_cast<std::size_t>(nc) * P;
    const float* pan = f.pv.data();
    const double* y0 = f.y0.data();
    float s[4 * P];
    for (int i = 0; i < r; i += 4 * P, pan += 4 * stride) {
        switch (std::min((r - i + P - 1) / P, 4)) {
            case 1: panelSumsF<1, W16>(pan, nc, d, s); break;
            case 2: panelSumsF<2, W16>(pan, nc, d, s); break;
            case 3: panelSumsF<3, W16>(pan, nc, d, s); break;
            default: panelSumsF<4, W16>(pan, nc, d, s);
        }
        const int n = std::min(r - i, 4 * P);
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            v4f e;
            v4d b;
            __builtin_memcpy(&e, s + k, sizeof e);
            __builtin_memcpy(&b, y0 + i + k, sizeof b);
            b += __builtin_convertvector(e, v4d);
            __builtin_memcpy(y + i + k, &b, sizeof b);
        }
        for (; k < n; ++k) y[i + k] = y0[i + k] + static_cast<double>(s[k]);
    }
}

void applyFBase(CsrF& f, const double* x, double* y) { applyFBody<false>(f, x, y); }
DK_AVX2 void applyFAvx2(CsrF& f, const double* x, double* y) { applyFBody<false>(f, x, y); }
DK_FMA void applyFFma(CsrF& f, const double* x, double* y) { applyFBody<false>(f, x, y); }
DK_AVX512 void applyFAvx512(CsrF& f, const double* x, double* y) { applyFBody<true>(f, x, y); }

}  // namespace

void Csr::apply(const double* x, double* y) const {
    switch (kernelIsa()) {
        case 3: applyAvx512(*this, x, y); break;
        case 2: applyFma(*this, x, y); break;
        case 1: applyAvx2(*this, x, y); break;
        default: applyBase(*this, x, y);
    }
}

namespace {

// Grows v to at least n entries (never shrinks it, so that the room stays),
// and zeroes the first n.
template <class T>
void atLeast(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), T(0));
}

std::size_t panelFloats(int rows, int ncols) {
    return static_cast<std::size_t>((rows + CsrF::kPanel - 1) / CsrF::kPanel) * static_cast<std::size_t>(ncols) *
           CsrF::kPanel;
}

}  // namespace

void CsrF::room(int r, int c) {
    atLeast(pv, panelFloats(r, c));
    atLeast(x0, static_cast<std::size_t>(c));
    atLeast(y0, static_cast<std::size_t>(r));
    atLeast(d, static_cast<std::size_t>(c + 3) / 4 * 4);
}

void CsrF::fill(const Csr& m) {
    anchored = false;
    on = m.dense && !m.pv.empty();
    if (!on) return;
    rows = m.rows();
    ncols = m.ncols;
    constexpr int P8 = Csr::kPanel;
    room(rows, ncols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < ncols; ++j)
            pv[(static_cast<std::size_t>(i / kPanel) * ncols + j) * kPanel + i % kPanel] =
                static_cast<float>(m.pv[(static_cast<std::size_t>(i / P8) * ncols + j) * P8 + i % P8]);
}

void CsrF::apply(const Csr& m, const double* x, double* y) {
    if (!anchored || --left <= 0) {
        left = kEvery;
        m.apply(x, y);
        std::copy(x, x + ncols, x0.begin());
        std::copy(y, y + rows, y0.begin());
        anchored = true;
        return;
    }
    switch (kernelIsa()) {
        case 3: applyFAvx512(*this, x, y); break;
        case 2: applyFFma(*this, x, y); break;
        case 1: applyFAvx2(*this, x, y); break;
        default: applyFBase(*this, x, y);
    }
}

}  // namespace dk
