#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dk/mat.h"

namespace {

// Random matrix with exact zeros sprinkled in (so the zero-multiplier skips
// run) and a small diagonal (so that most steps exchange rows).
std::vector<double> randomMatrix(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double v = u(rng);
            if (i != j && (rng() % 5) == 0) v = 0.0;
            if (i == j) v *= 0.01;
            a[i * n + j] = v;
        }
    if (n > 1) {  // the first step must exchange rows
        a[0] = 0.0;
        a[n] = 0.5;
    }
    return a;
}

std::vector<double> matVec(int n, const std::vector<double>& a, const std::vector<double>& x) {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) y[i] += a[i * n + j] * x[j];
    return y;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// Every specialised size (and the first loop size above each range) must give
// the loop version's results bit for bit, and the results must solve the system.
TEST(Kernels, SpecialisedSizesMatchLoopBitForBit) {
    for (int n = 1; n <= 34; ++n) {
        SCOPED_TRACE(n);
        const auto a0 = randomMatrix(n, 1000u + n);
        std::vector<double> xTrue(n);
        for (int i = 0; i < n; ++i) xTrue[i] = 1.0 + 0.25 * i;
        const auto b0 = matVec(n, a0, xTrue);

        auto a1 = a0, a2 = a0;
        std::vector<int> p1(n, -1), p2(n, -1);
        ASSERT_TRUE(dk::luAny(n, a1.data(), p1.data()));
        ASSERT_TRUE(dk::loop::lu(n, a2.data(), p2.data()));
        EXPECT_TRUE(sameBits(a1, a2));
        EXPECT_EQ(p1, p2);
        int swaps = 0;
        for (int k = 0; k < n; ++k) swaps += p1[k] != k;
        if (n > 1) {
            EXPECT_GT(swaps, 0);
        }

        auto x1 = b0, x2 = b0;
        dk::lusAny(n, a1.data(), p1.data(), x1.data());
        dk::loop::lus(n, a2.data(), p2.data(), x2.data());
        EXPECT_TRUE(sameBits(x1, x2));
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x1[i], xTrue[i], 1e-8 * n);

        if (n <= 17) {
            auto g1 = a0, g2 = a0;
            auto y1 = b0, y2 = b0;
            ASSERT_TRUE(dk::gaussSolve(n, g1.data(), y1.data()));
            ASSERT_TRUE(dk::loop::gauss(n, g2.data(), y2.data()));
            EXPECT_TRUE(sameBits(g1, g2));
            EXPECT_TRUE(sameBits(y1, y2));
            // Same elimination as LU + solve, so the very same bits.
            EXPECT_TRUE(sameBits(y1, x1));
        }
    }
}

TEST(Kernels, PivotThresholdTable) {
    struct Case {
        double v;
        bool ok;
    };
    const Case cases[] = {{0.0, false}, {1e-301, false}, {-1e-301, false}, {1e-300, true}, {-2.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        dk::Mat m(1, 1);
        m.v[0] = c.v;
        EXPECT_EQ(dk::invert(m), c.ok);
        if (c.ok) {
            EXPECT_EQ(m.v[0], 1.0 / c.v);
        }
        double a = c.v;
        int piv = -1;
        EXPECT_EQ(dk::luAny(1, &a, &piv), c.ok);
        double g = c.v, b = 1.0;
        EXPECT_EQ(dk::gaussSolve(1, &g, &b), c.ok);
    }
}

TEST(Kernels, SingularMatricesFail) {
    struct Case {
        const char* name;
        std::vector<double> a;
    };
    const Case cases[] = {
        {"zero first column", {0, 1, 2, 0, 3, 4, 0, 5, 6}},
        {"rank two", {1, 2, 3, 2, 4, 6, 1, 0, 1}},
        {"only the last pivot vanishes", {2, 0, 0, 0, 4, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = c.a;
        int piv[3];
        EXPECT_FALSE(dk::luAny(3, a.data(), piv));
        a = c.a;
        double b[3] = {1, 1, 1};
        EXPECT_FALSE(dk::gaussSolve(3, a.data(), b));
        dk::Mat m(3, 3);
        m.v = c.a;
        EXPECT_FALSE(dk::invert(m));
    }
}

TEST(Kernels, FirstOfEqualPivotsWins) {
    // First column (0, 2, 2): row 1 is chosen, not row 2.
    const std::vector<double> a0 = {0, 1, 1, 2, 0, 1, 2, 3, 0};
    auto a = a0;
    int piv[3];
    ASSERT_TRUE(dk::luAny(3, a.data(), piv));
    EXPECT_EQ(piv[0], 1);
    // invert swaps the same rows: the inverse is correct, A * inv = I.
    dk::Mat m(3, 3);
    m.v = a0;
    ASSERT_TRUE(dk::invert(m));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a0[i * 3 + k] * m(k, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
        }
}

TEST(Kernels, InvertUsesColsAsStrideAndEmptySizes) {
    // 2x2 matrix stored with row stride 3 (the third column is ignored).
    dk::Mat m;
    m.rows = 2;
    m.cols = 3;
    m.v = {4, 7, 99, 2, 6, 99};
    ASSERT_TRUE(dk::invert(m));
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 2);
    ASSERT_EQ(m.v.size(), 4u);
    EXPECT_NEAR(m(0, 0), 0.6, 1e-15);
    EXPECT_NEAR(m(0, 1), -0.7, 1e-15);
    EXPECT_NEAR(m(1, 0), -0.2, 1e-15);
    EXPECT_NEAR(m(1, 1), 0.4, 1e-15);

    dk::Mat e;
    EXPECT_TRUE(dk::invert(e));
    EXPECT_EQ(e.rows, 0);
    EXPECT_TRUE(e.v.empty());
    EXPECT_TRUE(dk::luAny(0, nullptr, nullptr));
    double b = 42.0;
    dk::lusAny(0, nullptr, nullptr, &b);
    EXPECT_EQ(b, 42.0);
}

namespace {

dk::Csr csrFromDense(int rows, int cols, const std::vector<double>& d) {
    dk::Csr c;
    for (int i = 0; i < rows; ++i) {
        c.rp.push_back(static_cast<int>(c.vals.size()));
        for (int j = 0; j < cols; ++j)
            if (d[i * cols + j] != 0.0) {
                c.ci.push_back(j);
                c.vals.push_back(d[i * cols + j]);
            }
    }
    c.rp.push_back(static_cast<int>(c.vals.size()));
    return c;
}

}  // namespace

TEST(Kernels, CsrDensityRuleAndProducts) {
    struct Case {
        int rows, cols, nnz;
        bool allow, dense;
    };
    const Case cases[] = {
        {1, 7, 7, true, false},    // never below 8 columns
        {2, 8, 10, true, true},    // 100 >= 96
        {2, 8, 9, true, false},    // 90 < 96
        {2, 8, 16, false, false},  // not allowed
        {0, 8, 0, true, false},    // no rows
        {3, 9, 27, true, true},
        {6, 8, 40, true, true},  // four-row block plus a remainder
        // Dense products run on panels of 8 rows, two panels at a time; the
        // rows beyond the last whole pair go through a partly used pair or a
        // single panel, and only real rows may be written.
        {9, 8, 72, true, true},
        {16, 10, 150, true, true},
        {26, 12, 300, true, true},
        {35, 9, 315, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " nnz " << c.nnz);
        std::vector<double> d(static_cast<std::size_t>(c.rows) * c.cols, 0.0);
        for (int e = 0; e < c.nnz; ++e) d[e] = 0.5 + e;  // row-major fill from the top
        dk::Csr m = csrFromDense(c.rows, c.cols, d);
        m.fin(c.cols, c.allow);
        EXPECT_EQ(m.dense, c.dense);
        EXPECT_EQ(m.dv.size(), c.dense ? d.size() : 0u);
        if (c.dense) {
            EXPECT_EQ(m.dv, d);
        }

        std::vector<double> x(c.cols);
        for (int j = 0; j < c.cols; ++j) x[j] = 1.0 / (j + 1);
        struct Restore {
            int isa = dk::kernelIsa();
            ~Restore() { dk::forceKernelIsa(isa); }
        } restore;
        for (int isa : {0, 1, 2, 3}) {
            if (dk::forceKernelIsa(isa) != isa) continue;
            SCOPED_TRACE(isa);
            std::vector<double> y(c.rows + 1, -7.0);
            m.apply(x.data(), y.data());
            for (int i = 0; i < c.rows; ++i) {
                double s = 0.0, mag = 0.0;
                for (int j = 0; j < c.cols; ++j) {
                    s += d[i * c.cols + j] * x[j];
                    mag += std::fabs(d[i * c.cols + j] * x[j]);
                }
                // Same summation order: the same bits, or with fused
                // multiply-adds the same sum to rounding.
                if (isa < 2) EXPECT_EQ(y[i], s);
                else EXPECT_NEAR(y[i], s, 1e-15 * c.cols * mag);
            }
            EXPECT_EQ(y[c.rows], -7.0);  // writes exactly `rows` entries
        }

        // Finalising again without permission drops the dense copy.
        m.fin(c.cols, false);
        EXPECT_FALSE(m.dense);
        EXPECT_TRUE(m.dv.empty());
        EXPECT_TRUE(m.pv.empty());
    }
}

// The single-precision product about an anchor: the first product and every
// kEvery-th are the double product itself; in between, the baseline and
// AVX2 builds agree bit for bit, as do the FMA and AVX-512 builds, and the
// error follows the swing since the latest anchor (a slow drift of the
// whole vector far from the first anchor must not raise it), and only
// `rows` entries are written.
TEST(Kernels, SinglePrecisionProductAboutARecentAnchor) {
    struct Case {
        int rows, cols;
    };
    // One to four panels of 16 and more than four (a second pass), with
    // column counts that leave a tail of the deviation's vectors of four.
    const Case cases[] = {{10, 10}, {16, 27}, {17, 9}, {25, 37}, {36, 52}, {54, 80}, {70, 13}};
    struct Restore {
        int isa = dk::kernelIsa();
        ~Restore() { dk::forceKernelIsa(isa); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
        std::mt19937 rng(static_cast<unsigned>(c.rows * 131 + c.cols));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> d(static_cast<std::size_t>(c.rows) * c.cols);
        for (double& v : d) v = u(rng) * 1e3;
        dk::Csr m = csrFromDense(c.rows, c.cols, d);
        m.fin(c.cols, true);
        ASSERT_TRUE(m.dense);
        // Per build: every product of a run of 3 kEvery samples; the vector
        // drifts far (500 per sample) and swings by 1 about the drift.
        constexpr int kRun = 3 * dk::CsrF::kEvery;
        std::vector<std::vector<double>> runs[4];
        for (int isa : {0, 1, 2, 3}) {
            if (dk::forceKernelIsa(isa) != isa) continue;
            SCOPED_TRACE(isa);
            dk::CsrF f;
            f.fill(m);
            ASSERT_TRUE(f.on);
            for (int n = 0; n < kRun; ++n) {
                std::vector<double> x(c.cols), y(c.rows + 1, -7.0), ref(c.rows);
                for (int j = 0; j < c.cols; ++j) x[j] = 500.0 * n + std::sin(0.7 * n + j);
                f.apply(m, x.data(), y.data());
                m.apply(x.data(), ref.data());
                EXPECT_EQ(y[c.rows], -7.0);
                y.pop_back();
                if (n % dk::CsrF::kEvery == 0) {
                    EXPECT_TRUE(sameBits(y, ref));
                } else {
                    // The deviation since the anchor: at most kEvery samples
                    // of drift and two of swing per entry.
                    const double dev = 500.0 * (n % dk::CsrF::kEvery) + 2.0;
                    for (int i = 0; i < c.rows; ++i) {
                        double mag = 0.0;
                        for (int j = 0; j < c.cols; ++j) mag += std::fabs(d[i * c.cols + j]) * dev;
                        EXPECT_NEAR(y[i], ref[i], 2e-7 * mag);
                    }
                }
                runs[isa].push_back(y);
            }
        }
        if (!runs[1].empty()) {
            EXPECT_EQ(runs[0], runs[1]);
        }
        if (!runs[3].empty()) {
            EXPECT_EQ(runs[2], runs[3]);
        }
    }
    // A matrix without its dense panels has no single-precision copy.
    dk::Csr sparse = csrFromDense(2, 8, std::vector<double>(16, 1.0));
    sparse.fin(8, false);
    dk::CsrF f;
    f.fill(sparse);
    EXPECT_FALSE(f.on);
}
