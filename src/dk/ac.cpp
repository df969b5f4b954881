#include "dk/ac.h"

#include <cmath>

namespace dk {

namespace {

using C = std::complex<double>;

struct CMat {
    int n;
    std::vector<C> v;
    explicit CMat(int size) : n(size), v(static_cast<std::size_t>(size) * size) {}
    C& operator()(int i, int j) { return v[static_cast<std::size_t>(i) * n + j]; }
};

void stamp(CMat& Y, int a, int b, int c, int d, C g) {
    if (a && c) Y(a - 1, c - 1) += g;
    if (a && d) Y(a - 1, d - 1) -= g;
    if (b && c) Y(b - 1, c - 1) -= g;
    if (b && d) Y(b - 1, d - 1) += g;
}

// Row of the largest complex magnitude in column k from row k on; the first
// maximum is kept.
int pivotRow(CMat& m, int k) {
    int p = k;
    double best = std::abs(m(k, k));
    for (int i = k + 1; i < m.n; ++i) {
        const double a = std::abs(m(i, k));
        if (a > best) {
            best = a;
            p = i;
        }
    }
    return p;
}

// Gauss-Jordan inverse without a singularity threshold: a singular winding
// matrix (zero frequency) yields infinities, which the caller tolerates.
CMat invertC(CMat a) {
    const int n = a.n;
    CMat w(n);
    for (int i = 0; i < n; ++i) w(i, i) = 1.0;
    for (int k = 0; k < n; ++k) {
        const int p = pivotRow(a, k);
        if (p != k)
            for (int j = 0; j < n; ++j) {
                std::swap(a(k, j), a(p, j));
                std::swap(w(k, j), w(p, j));
            }
        const C r = 1.0 / a(k, k);
        for (int j = 0; j < n; ++j) {
            a(k, j) *= r;
            w(k, j) *= r;
        }
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const C f = a(i, k);
            if (f == 0.0) continue;
            for (int j = 0; j < n; ++j) {
                a(i, j) -= f * a(k, j);
                w(i, j) -= f * w(k, j);
            }
        }
    }
    return w;
}

}  // namespace

std::complex<double> acResponse(const Net& net, const std::vector<std::vector<double>>& blocks,
                                const std::vector<std::pair<int, int>>& blockPorts, double f, int in, int outA,
                                int outB) {
    const int n = net.nodes;
    CMat Y(n);
    std::vector<C> J(static_cast<std::size_t>(n));
    const double om = 6.283185307179586 * f;

    for (const auto& r : net.rs) stamp(Y, r.a, r.b, r.a, r.b, C(1.0 / r.v, 0.0));
    for (const auto& c : net.cs) stamp(Y, c.a, c.b, c.a, c.b, C(0.0, om * c.v));
    for (const auto& s : net.srcs) {
        if (!s.node) continue;
        Y(s.node - 1, s.node - 1) += 1.0 / s.R;
        if (s.in == in) J[s.node - 1] += 1.0 / s.R;
    }
    for (const auto& e : net.vcs) stamp(Y, e.a, e.b, e.c, e.d, C(e.g, 0.0));
    for (const auto& cp : net.cpls) {
        const int k = static_cast<int>(cp.w.size());
        CMat Z(k);
        for (int r = 0; r < k; ++r)
            for (int c = 0; c < k; ++c) Z(r, c) = C(0.0, om * cp.L.v[static_cast<std::size_t>(r) * cp.L.cols + c]);
        CMat Gm = invertC(Z);
        for (int p = 0; p < k; ++p)
            for (int q = 0; q < k; ++q)
                stamp(Y, cp.w[p].first, cp.w[p].second, cp.w[q].first, cp.w[q].second, Gm(p, q));
    }
    for (std::size_t l = 0; l < blocks.size() && l < blockPorts.size(); ++l) {
        const int p0 = blockPorts[l].first;
        const int k = blockPorts[l].second;
        for (int r = 0; r < k; ++r)
            for (int c = 0; c < k; ++c) {
                const double g = blocks[l][static_cast<std::size_t>(r) * k + c];
                if (g == 0.0) continue;
                const auto& pr = net.ports[p0 + r];
                const auto& pc = net.ports[p0 + c];
                stamp(Y, pr.a, pr.b, pc.a, pc.b, C(g, 0.0));
            }
    }
    for (int i = 0; i < n; ++i)
        if (Y(i, i).real() == 0.0 && Y(i, i).imag() == 0.0) Y(i, i) = 1e-12;

    // Gaussian elimination with partial pivoting, then back substitution.
    for (int k = 0; k < n; ++k) {
        const int p = pivotRow(Y, k);
        if (p != k) {
            for (int j = 0; j < n; ++j) std::swap(Y(k, j), Y(p, j));
            std::swap(J[k], J[p]);
        }
        const C d = 1.0 / Y(k, k);
        for (int i = k + 1; i < n; ++i) {
            const C m = Y(i, k) * d;
            if (m == 0.0) continue;
            for (int j = k + 1; j < n; ++j) Y(i, j) -= m * Y(k, j);
            J[i] -= m * J[k];
        }
    }
    std::vector<C> V(static_cast<std::size_t>(n));
    for (int i = n - 1; i >= 0; --i) {
        C s = J[i];
        for (int j = i + 1; j < n; ++j) s -= Y(i, j) * V[j];
        V[i] = s / Y(i, i);
    }
    const C va = outA > 0 ? V[outA - 1] : C(0.0);
    const C vb = outB > 0 ? V[outB - 1] : C(0.0);
    return va - vb;
}

}  // namespace dk
