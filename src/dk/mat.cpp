#include "dk/mat.h"

#include <array>
#include <cmath>
#include <utility>

namespace dk {

namespace {

constexpr double kPivotMin = 1e-300;

// Two doubles as one vector (GCC/Clang vector extension, SSE2 on x86-64).
// Its operations are the elementwise IEEE operations: a lane computes bit
// for bit what the scalar code computes, without any reordering of sums.
typedef double v2d __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
    v2d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, v2d v) { __builtin_memcpy(p, &v, sizeof v); }

// Four doubles: one instruction in the AVX2 build, two in the baseline one.
// Never passed or returned by value (that would depend on the build's ABI):
// the helpers below load, compute and store in one piece.
typedef double v4d __attribute__((vector_size(32)));

// r[0..3] -= l * k[0..3]
inline void subScaled4(double* r, const double* k, double l) {
    v4d a, b;
    __builtin_memcpy(&a, r, sizeof a);
    __builtin_memcpy(&b, k, sizeof b);
    a -= l * b;
    __builtin_memcpy(r, &a, sizeof a);
}

// Sizes up to 16 run fully unrolled straight-line code. Sizes 17..32 keep
// their compile-time size but leave unrolling to the compiler: unrolled in
// full they took over two minutes to build and 3 MB of code, while at those
// sizes the O(n^3) arithmetic, not the loop overhead, sets the cost.
namespace unrolled {
#define DK_UNROLL _Pragma("GCC unroll 32")
#include "dk/mat_kernels.inc"
#undef DK_UNROLL
}  // namespace unrolled

namespace rolled {
#define DK_UNROLL
#include "dk/mat_kernels.inc"
#undef DK_UNROLL
}  // namespace rolled

using LuFn = bool (*)(int, double*, int*);
using LusFn = void (*)(int, const double*, const int*, double*);
using GaussFn = bool (*)(int, double*, double*);

constexpr int kUnrollMax = 16;
constexpr int kLuMax = 32;
constexpr int kGaussMax = 16;

template <int N>
constexpr LuFn luFor() {
    if constexpr (N <= kUnrollMax) return &unrolled::luT<N>;
    else return &rolled::luT<N>;
}
template <int N>
constexpr LusFn lusFor() {
    if constexpr (N <= kUnrollMax) return &unrolled::lusT<N>;
    else return &rolled::lusT<N>;
}

template <int... I>
constexpr auto luTable(std::integer_sequence<int, I...>) {
    return std::array<LuFn, sizeof...(I)>{luFor<I + 1>()...};
}
template <int... I>
constexpr auto lusTable(std::integer_sequence<int, I...>) {
    return std::array<LusFn, sizeof...(I)>{lusFor<I + 1>()...};
}
template <int... I>
constexpr auto gaussTable(std::integer_sequence<int, I...>) {
    return std::array<GaussFn, sizeof...(I)>{&unrolled::gaussT<I + 1>...};
}

constexpr auto kLu = luTable(std::make_integer_sequence<int, kLuMax>{});
constexpr auto kLus = lusTable(std::make_integer_sequence<int, kLuMax>{});
constexpr auto kGauss = gaussTable(std::make_integer_sequence<int, kGaussMax>{});

}  // namespace

namespace loop {
bool lu(int n, double* a, int* piv) { return rolled::luT<0>(n, a, piv); }
void lus(int n, const double* lu, const int* piv, double* b) { rolled::lusT<0>(n, lu, piv, b); }
bool gauss(int n, double* a, double* b) { return rolled::gaussT<0>(n, a, b); }
}  // namespace loop

bool luAny(int n, double* a, int* piv) {
    if (n <= 0) return true;
    if (n <= kLuMax) return kLu[n - 1](n, a, piv);
    return rolled::luT<0>(n, a, piv);
}

void lusAny(int n, const double* lu, const int* piv, double* b) {
    if (n <= 0) return;
    if (n <= kLuMax) return kLus[n - 1](n, lu, piv, b);
    rolled::lusT<0>(n, lu, piv, b);
}

bool gaussSolve(int n, double* a, double* b) {
    if (n <= 0) return true;
    if (n <= kGaussMax) return kGauss[n - 1](n, a, b);
    return rolled::gaussT<0>(n, a, b);
}

bool invert(Mat& m) {
    const int n = m.rows;
    const int st = m.cols;  // row stride of the input
    std::vector<double> w(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) w[static_cast<std::size_t>(i) * n + i] = 1.0;
    double* a = m.v.data();
    for (int k = 0; k < n; ++k) {
        double best;
        const int p = rolled::pivotRow<0>(n, a, st, k, best);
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
    m.v = std::move(w);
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
        dense = false;
        dv.clear();
        dv.shrink_to_fit();
        pv.clear();
        pv.shrink_to_fit();
    }
}

namespace {

// Row sums of NB consecutive panels (NB * kPanel rows) into s: column by
// column, each row's sum gets its terms in increasing column order starting
// from 0, exactly as a row-by-row dot product adds them. Two panels at once
// give many independent vector sums, enough to hide the adder's latency.
// Always inlined, so that it is compiled for the instruction set of each
// build of apply().
template <int NB>
[[gnu::always_inline]] inline void panelSums(const double* pv, int nc, const double* x, double* s) {
    constexpr int L = Csr::kPanel / 4;  // vectors per panel
    const std::size_t stride = static_cast<std::size_t>(nc) * Csr::kPanel;
    v4d acc[NB * L] = {};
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
    __builtin_memcpy(s, acc, sizeof acc);
}

}  // namespace

DK_SIMD_CLONES void Csr::apply(const double* x, double* y) const {
    const int r = rows();
    if (dense) {
        const int nc = ncols;
        const std::size_t stride = static_cast<std::size_t>(nc) * kPanel;
        const double* pan = pv.data();
        int i = 0;
        for (; i + 2 * kPanel <= r; i += 2 * kPanel, pan += 2 * stride) panelSums<2>(pan, nc, x, y + i);
        if (i < r) {
            // The rest, through a scratch so that padding rows are not written.
            double s[2 * kPanel];
            if (r - i > kPanel) panelSums<2>(pan, nc, x, s);
            else panelSums<1>(pan, nc, x, s);
            for (int k = 0; i + k < r; ++k) y[i + k] = s[k];
        }
        return;
    }
    const int* rpp = rp.data();
    const int* cip = ci.data();
    const double* vp = vals.data();
    for (int i = 0; i < r; ++i) {
        double s = 0.0;
        for (int e = rpp[i]; e < rpp[i + 1]; ++e) s += vp[e] * x[cip[e]];
        y[i] = s;
    }
}

}  // namespace dk
