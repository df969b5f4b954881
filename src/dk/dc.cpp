#include "dk/dc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dk/mat.h"

namespace dk {

bool solveOperatingPoint(Runner& r, const double* u) {
    const Sys& s = r.sys;
    const int ns = s.ns, nu = s.nu, np = s.np, nc = s.nc;
    if (!s.ready || static_cast<int>(r.x.size()) != ns || static_cast<int>(r.vP.size()) != np) return false;

    // At rest a capacitor's state is -gc v and a winding's voltage is 0:
    // rows x_c + gc (vS)_c = 0 and (vS)_w = 0 with vS = Zss x + Zsu u + Zsp i,
    // so x = xu + Xi i with A = D + b Zss, xu = -A^-1 b Zsu u, Xi = -A^-1 b Zsp.
    std::vector<double> b(static_cast<std::size_t>(ns));
    for (int k = 0; k < ns; ++k) b[static_cast<std::size_t>(k)] = k < nc ? s.gc[static_cast<std::size_t>(k)] : 1.0;
    Mat A(ns, ns);
    for (int k = 0; k < ns; ++k)
        for (int j = 0; j < ns; ++j) A(k, j) = b[static_cast<std::size_t>(k)] * s.Zss(k, j) + (k == j && k < nc ? 1.0 : 0.0);
    if (ns > 0 && !invert(A)) return false;
    std::vector<double> t(static_cast<std::size_t>(ns)), xu(static_cast<std::size_t>(ns), 0.0);
    for (int k = 0; k < ns; ++k) {
        double acc = 0.0;
        for (int j = 0; j < nu; ++j) acc += s.Zsu(k, j) * u[j];
        t[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(k)] * acc;
    }
    for (int k = 0; k < ns; ++k) {
        double acc = 0.0;
        for (int j = 0; j < ns; ++j) acc += A(k, j) * t[static_cast<std::size_t>(j)];
        xu[static_cast<std::size_t>(k)] = -acc;
    }
    Mat bZsp(ns, np), Xi(ns, np);
    for (int j = 0; j < ns; ++j)
        for (int l = 0; l < np; ++l) bZsp(j, l) = b[static_cast<std::size_t>(j)] * s.Zsp(j, l);
    for (int k = 0; k < ns; ++k)
        for (int j = 0; j < ns; ++j) {
            const double a = A(k, j);
            if (a != 0.0)
                for (int l = 0; l < np; ++l) Xi(k, l) -= a * bZsp(j, l);
        }

    // The ports: v = p0 + Kdc i(v).
    std::vector<double> p0(static_cast<std::size_t>(np), 0.0);
    Mat Kdc(np, np);
    for (int k = 0; k < np; ++k) {
        double acc = 0.0;
        for (int j = 0; j < ns; ++j) acc += s.Zps(k, j) * xu[static_cast<std::size_t>(j)];
        for (int j = 0; j < nu; ++j) acc += s.Zpu(k, j) * u[j];
        p0[static_cast<std::size_t>(k)] = acc;
        for (int l = 0; l < np; ++l) {
            double z = s.Zpp(k, l);
            for (int j = 0; j < ns; ++j) z += s.Zps(k, j) * Xi(j, l);
            Kdc(k, l) = z;
        }
    }

    // Damped Newton from the present port voltages, halving a step that
    // does not lower the residual.
    const Runner saved = r;
    const int nd = static_cast<int>(r.devs.size());
    std::vector<double> F(static_cast<std::size_t>(np)), N(static_cast<std::size_t>(np) * np), dv(static_cast<std::size_t>(np)),
        v0(static_cast<std::size_t>(np));
    auto residual = [&]() {
        for (int d = 0; d < nd; ++d) r.evalDev(d);
        double m = 0.0;
        for (int k = 0; k < np; ++k) {
            double acc = 0.0;
            for (int l = 0; l < np; ++l) acc += Kdc(k, l) * r.iP[static_cast<std::size_t>(l)];
            const double f = r.vP[static_cast<std::size_t>(k)] - p0[static_cast<std::size_t>(k)] - acc;
            F[static_cast<std::size_t>(k)] = f;
            m = std::max(m, std::fabs(f));
            if (f != f) m = INFINITY;
        }
        return m;
    };
    double fmax = residual();
    bool done = false;
    for (int it = 0; it < 200 && np > 0; ++it) {
        if (fmax < 1e-9) {
            done = true;
            break;
        }
        // N = I - Kdc J, J block-diagonal in the devices' ports.
        for (int k = 0; k < np; ++k)
            for (int l = 0; l < np; ++l) N[static_cast<std::size_t>(k) * np + l] = k == l ? 1.0 : 0.0;
        for (const Dev& d : r.devs)
            for (int a = 0; a < d.nPorts; ++a)
                for (int c = 0; c < d.nPorts; ++c) {
                    const double jv = r.jac[static_cast<std::size_t>(d.port0 + a) * 16 + c];
                    if (jv == 0.0) continue;
                    for (int k = 0; k < np; ++k) N[static_cast<std::size_t>(k) * np + d.port0 + c] -= Kdc(k, d.port0 + a) * jv;
                }
        for (int k = 0; k < np; ++k) dv[static_cast<std::size_t>(k)] = -F[static_cast<std::size_t>(k)];
        if (!gaussSolve(np, N.data(), dv.data())) break;
        double big = 0.0;
        for (double d : dv) big = std::max(big, std::fabs(d));
        double h = big > 20.0 ? 20.0 / big : 1.0;
        v0 = r.vP;
        for (int tries = 0; tries < 30; ++tries, h *= 0.5) {
            for (int k = 0; k < np; ++k) r.vP[static_cast<std::size_t>(k)] = v0[static_cast<std::size_t>(k)] + h * dv[static_cast<std::size_t>(k)];
            const double f = residual();
            if (f < fmax || tries == 29) {
                fmax = f;
                break;
            }
        }
    }
    if (np == 0) done = true;
    if (!done) {
        r = saved;
        return false;
    }
    for (int k = 0; k < ns; ++k) {
        double acc = xu[static_cast<std::size_t>(k)];
        for (int l = 0; l < np; ++l) acc += Xi(k, l) * r.iP[static_cast<std::size_t>(l)];
        r.x[static_cast<std::size_t>(k)] = acc;
    }
    r.vPrevStep = r.vP;
    r.jValid = false;
    r.pPrevValid = false;
    return true;
}

}  // namespace dk
