#pragma once
// Dense and sparse linear algebra for the simulator: small real matrices in
// double precision. The per-sample kernels (LU, solve, Csr products) run on
// the audio thread: they never allocate and touch only the arrays given.
#include <atomic>
#include <vector>

// The per-sample kernels are built for the baseline instruction set and for
// AVX2, and every call takes the AVX2 build when the processor and the system
// support it; this halves the cost of the dense products. Only the width of
// the vector instructions differs: AVX2 without FMA does the same IEEE
// operations in the same order, so those two builds give the same bits.
// The dense products, the fast solve and the device laws are built a third
// time for AVX2 with fused multiply-add (DK_FMA), which processors with AVX2
// nearly all have and which then runs: a multiply-add rounded once instead of
// twice, fewer instructions and a shorter chain. Its results differ from the
// other two in the last bits only. Where the processor and the system have
// AVX-512, the dense products take whole panels of eight rows per
// instruction (DK_AVX512): each row's sum still gets the FMA build's
// multiply-adds in the FMA build's order, so it gives that build's bits;
// everything else runs the FMA build there. The processor is asked on first
// use, not at load time, so loading the plug-in runs none of our code.
// On aarch64 the builds are compiled alike (no target attributes; NEON is
// part of the baseline, and the vector types of dk/simd.h become NEON
// instructions), and the FMA build runs: fused multiply-add is in every core.
#if defined(__x86_64__) && defined(__GNUC__)
#define DK_AVX2 __attribute__((target("avx2")))
#define DK_FMA __attribute__((target("avx2,fma")))
#define DK_AVX512 __attribute__((target("avx512f,avx2,fma")))
#else
#define DK_AVX2
#define DK_FMA
#define DK_AVX512
#endif

namespace dk {

// Which build of the kernels runs: 0 baseline, 1 AVX2, 2 AVX2 with FMA,
// 3 the FMA build with AVX-512 dense products (on aarch64: 2).
inline std::atomic<int> g_kernelIsa{-1};
int detectKernelIsa();
inline int kernelIsa() {
    int v = g_kernelIsa.load(std::memory_order_relaxed);
    if (v < 0) {
        // Racing first calls all find the same answer.
        v = detectKernelIsa();
        g_kernelIsa.store(v, std::memory_order_relaxed);
    }
    return v;
}
// Tests run each build to compare them; a request for a build the processor
// cannot run gets the best one it can (the answer is the build that will run).
int forceKernelIsa(int isa);

// Dense row-major matrix: element (i, j) is v[i * cols + j].
struct Mat {
    int rows = 0;
    int cols = 0;
    std::vector<double> v;

    Mat() = default;
    Mat(int r, int c) : rows(r), cols(c), v(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 0.0) {}

    double& operator()(int i, int j) { return v[static_cast<std::size_t>(i) * cols + j]; }
    double operator()(int i, int j) const { return v[static_cast<std::size_t>(i) * cols + j]; }
};

// Inverse by Gauss-Jordan elimination with partial pivoting. n = m.rows and
// m.cols is the row stride of the input. False when a pivot is below 1e-300
// (m is then partly reduced). On success m is the n x n inverse.
bool invert(Mat& m);
// The same, growing the inverse in w, whose storage then changes places with
// m's: repeated calls of one size allocate nothing.
bool invert(Mat& m, std::vector<double>& w);

// In-place LU with partial pivoting of the row-major n x n array a. Straight-
// line code for n = 1..32, a loop above; every path gives identical bits.
// U's diagonal is stored as the reciprocals of the pivots, so that solves
// multiply instead of divide.
bool luAny(int n, double* a, int* piv);
// Solves lu * x = b in place with the output of luAny.
void lusAny(int n, const double* lu, const int* piv, double* b);
// One-shot Gaussian elimination a * x = b (x left in b); specialised up to 16.
bool gaussSolve(int n, double* a, double* b);

// The generic loop versions behind the specialised kernels, exposed so the
// specialisations can be checked against them bit for bit.
namespace loop {
bool lu(int n, double* a, int* piv);
void lus(int n, const double* lu, const int* piv, double* b);
bool gauss(int n, double* a, double* b);
}  // namespace loop

// Compressed sparse rows, with an optional dense copy for products of blocks
// that are mostly non-zero (a dense dot product beats the indirection then).
// Filled row by row by its owner, then finalised with fin().
struct Csr {
    std::vector<int> rp;       // row starts, rows + 1 entries
    std::vector<int> ci;       // column of each stored entry
    std::vector<double> vals;  // value of each stored entry
    int ncols = 0;
    bool dense = false;
    std::vector<double> dv;  // rows * ncols, only while dense
    // The dense copy once more, for the products: panels of kPanel rows, each
    // stored column by column (row r of panel b, column j at
    // pv[(b * ncols + j) * kPanel + r]), the last panel padded with zero rows.
    // A product then runs down whole columns of a panel as vector operations
    // while every row's sum keeps its order. Only while dense.
    static constexpr int kPanel = 8;
    std::vector<double> pv;

    int rows() const { return rp.empty() ? 0 : static_cast<int>(rp.size()) - 1; }
    void fin(int ncols, bool allowDense);
    // y[i] = row i . x; x and y must not overlap.
    void apply(const double* x, double* y) const;
};

// A dense Csr's product in single precision, on deviations from an anchor:
// y = y0 + M (x - x0), with x0 a recent x and y0 = M x0 in double. Single
// precision cannot resolve microvolts on an absolute 500 V, but it resolves
// them on the swing about a recent point: the deviation is formed in double,
// the product runs eight floats a vector (twice the entries of a vector of
// doubles), and its result is added back in double. The anchor is taken
// afresh every kEvery products (a product in double, which is also that
// call's result): the error then follows the swing of the last kEvery
// samples, not the slow drift of the supply and the coupling capacitors
// since the first one, which in a quiet passage after a loud one would
// otherwise stand out of the signal. Each row's sum keeps Csr's order
// (columns in increasing order, from zero), so the baseline and AVX2 builds
// give the same bits, and the FMA and AVX-512 builds give each other's.
struct CsrF {
    // Rows per panel: one vector of sixteen floats with AVX-512, two of
    // eight otherwise.
    static constexpr int kPanel = 16;
    static constexpr int kEvery = 64;
    int rows = 0;
    int ncols = 0;
    bool on = false;            // filled from a dense Csr
    bool anchored = false;      // x0 and y0 hold an anchor
    int left = 0;               // products until the next anchor
    std::vector<float> pv;      // panels column by column, as Csr::pv
    std::vector<double> x0, y0; // the anchor and the product there
    std::vector<float> d;       // x - x0, padded

    // Sizes the storage for products of up to rows x ncols (vectors sized,
    // not only reserved, so that a copy has the room too): a later fill()
    // within that shape allocates nothing, whatever fills came between.
    void room(int rows, int ncols);
    // From m's panels (m dense); off when m is not dense. Drops the anchor.
    // Allocates nothing within the room made, or the largest shape filled.
    void fill(const Csr& m);
    // y = M x as above; the first call after fill(), and every kEvery-th,
    // is m's own product in double and becomes the anchor. x and y must not
    // overlap.
    void apply(const Csr& m, const double* x, double* y);
};

}  // namespace dk
