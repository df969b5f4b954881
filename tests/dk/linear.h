#pragma once
// Reference for linear circuits: a hand-written continuous state-space model
// x' = A x + B u, y = C x + D u, discretised by the trapezoidal rule.
#include <vector>

#include "dk/compiler.h"
#include "dk/mat.h"
#include "dk/runner.h"

namespace dktest {

struct Model {
    int nx = 0, nu = 0, ny = 0;
    std::vector<double> A, B, C, D;  // row-major
};

using Signal = std::vector<std::vector<double>>;  // [sample][channel]

inline Signal trapezoidal(const Model& m, double T, const Signal& u) {
    const int n = m.nx;
    std::vector<double> x(n, 0.0), uOld(m.nu, 0.0);
    Signal y;
    for (const auto& un : u) {
        std::vector<double> lhs(n * n), rhs(n, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double h = 0.5 * T * m.A[i * n + j];
                lhs[i * n + j] = (i == j ? 1.0 : 0.0) - h;
                rhs[i] += ((i == j ? 1.0 : 0.0) + h) * x[j];
            }
            for (int k = 0; k < m.nu; ++k) rhs[i] += 0.5 * T * m.B[i * m.nu + k] * (uOld[k] + un[k]);
        }
        dk::gaussSolve(n, lhs.data(), rhs.data());
        x = rhs;
        uOld = un;
        std::vector<double> yn(m.ny, 0.0);
        for (int r = 0; r < m.ny; ++r) {
            for (int j = 0; j < n; ++j) yn[r] += m.C[r * n + j] * x[j];
            for (int k = 0; k < m.nu; ++k) yn[r] += m.D[r * m.nu + k] * un[k];
        }
        y.push_back(yn);
    }
    return y;
}

// Runs a compiled system with a device-free runner.
inline Signal runLinear(const dk::Sys& s, const Signal& u) {
    dk::Runner r;
    r.set(s);
    Signal y;
    std::vector<double> out(s.no);
    for (const auto& un : u) {
        r.step(un.data(), out.data());
        y.push_back(out);
    }
    return y;
}

// Largest difference relative to the largest reference magnitude.
inline double relErr(const Signal& got, const Signal& ref) {
    double d = 0.0, m = 0.0;
    for (std::size_t n = 0; n < ref.size(); ++n)
        for (std::size_t k = 0; k < ref[n].size(); ++k) {
            d = std::max(d, std::abs(got[n][k] - ref[n][k]));
            m = std::max(m, std::abs(ref[n][k]));
        }
    return d / (m > 0 ? m : 1.0);
}

}  // namespace dktest
