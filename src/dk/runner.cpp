#include "dk/runner.h"

#include <algorithm>
#include <cmath>

#include "dk/mat.h"
#include "dk/simd.h"

namespace dk {

namespace {

// Largest magnitude; a NaN sticks so that it can never pass a threshold test.
inline void maxInto(double& m, double v) {
    if (m != m) return;
    if (v > m || v != v) m = v;
}

// The Newton matrix columns of one device block with first port c and K
// ports, at column offset col, for every row r (port b = P[r]):
//   a[r][col + i] = delta(b, c + i) - sum_j Zpp[b][c + j] * jac[c + j][i],
// the sum running over j in order. The device's currents depend only on its
// own ports, hence the short sum. The block's Jacobian is loaded once for all
// rows, and columns go two at a time as one vector.
template <int K>
[[gnu::always_inline]] inline void fillBlockBody(double* a, int m, int col, const int* P, const double* Z, int np,
                                                 const double* jac, int c) {
    constexpr int NV = K / 2;  // column pairs; an odd K leaves one column
    v2d jv[K][NV > 0 ? NV : 1];
    double js[K];
    for (int j = 0; j < K; ++j) {
        for (int v = 0; v < NV; ++v) jv[j][v] = load2(jac + (c + j) * 16 + 2 * v);
        js[j] = jac[(c + j) * 16 + K - 1];
    }
    for (int r = 0; r < m; ++r) {
        const int b = P[r];
        const double* zb = Z + static_cast<std::size_t>(b) * np + c;
        double* row = a + static_cast<std::size_t>(r) * m + col;
        // Only rows of the block's own ports meet an identity entry.
        const bool own = static_cast<unsigned>(b - c) < static_cast<unsigned>(K);
        for (int v = 0; v < NV; ++v) {
            v2d s = zb[0] * jv[0][v];
            for (int j = 1; j < K; ++j) s += zb[j] * jv[j][v];
            v2d d = {0.0, 0.0};
            if (own) d = v2d{b == c + 2 * v ? 1.0 : 0.0, b == c + 2 * v + 1 ? 1.0 : 0.0};
            store2(row + 2 * v, d - s);
        }
        if constexpr (K % 2 == 1) {
            double s = zb[0] * js[0];
            for (int j = 1; j < K; ++j) s += zb[j] * js[j];
            row[K - 1] = (b == c + K - 1 ? 1.0 : 0.0) - s;
        }
    }
}

// Each body is compiled into a baseline and an AVX2 build (see dk/mat.h).
template <int K>
void fillBlockBase(double* a, int m, int col, const int* P, const double* Z, int np, const double* jac, int c) {
    fillBlockBody<K>(a, m, col, P, Z, np, jac, c);
}
template <int K>
DK_AVX2 void fillBlockAvx2(double* a, int m, int col, const int* P, const double* Z, int np, const double* jac,
                           int c) {
    fillBlockBody<K>(a, m, col, P, Z, np, jac, c);
}
template <int K>
void fillBlock(double* a, int m, int col, const int* P, const double* Z, int np, const double* jac, int c) {
    if (kernelIsa()) fillBlockAvx2<K>(a, m, col, P, Z, np, jac, c);
    else fillBlockBase<K>(a, m, col, P, Z, np, jac, c);
}

void fillBlockAny(double* a, int m, int col, const int* P, const double* Z, int np, const double* jac, int c, int k) {
    for (int r = 0; r < m; ++r) {
        const int b = P[r];
        const double* zb = Z + static_cast<std::size_t>(b) * np;
        double* row = a + static_cast<std::size_t>(r) * m + col;
        for (int i = 0; i < k; ++i) {
            double s = zb[c] * jac[c * 16 + i];
            for (int j = 1; j < k; ++j) s += zb[c + j] * jac[(c + j) * 16 + i];
            row[i] = (b == c + i ? 1.0 : 0.0) - s;
        }
    }
}

// w += delta1 * col1 (+ delta2 * col2): the second column is added after the
// first for every entry, exactly as two separate passes would, but w is read
// and written once.
[[gnu::always_inline]] inline void addColsBody(double* __restrict w, int n, double d1, const double* c1) {
    for (int j = 0; j < n; ++j) w[j] += d1 * c1[j];
}
[[gnu::always_inline]] inline void addColsBody(double* __restrict w, int n, double d1, const double* c1, double d2,
                                               const double* c2) {
    for (int j = 0; j < n; ++j) w[j] = (w[j] + d1 * c1[j]) + d2 * c2[j];
}
void addColsBase(double* __restrict w, int n, double d1, const double* c1) { addColsBody(w, n, d1, c1); }
DK_AVX2 void addColsAvx2(double* __restrict w, int n, double d1, const double* c1) { addColsBody(w, n, d1, c1); }
void addColsBase(double* __restrict w, int n, double d1, const double* c1, double d2, const double* c2) {
    addColsBody(w, n, d1, c1, d2, c2);
}
DK_AVX2 void addColsAvx2(double* __restrict w, int n, double d1, const double* c1, double d2, const double* c2) {
    addColsBody(w, n, d1, c1, d2, c2);
}
void addCols(double* __restrict w, int n, double d1, const double* c1) {
    if (kernelIsa()) addColsAvx2(w, n, d1, c1);
    else addColsBase(w, n, d1, c1);
}
void addCols(double* __restrict w, int n, double d1, const double* c1, double d2, const double* c2) {
    if (kernelIsa()) addColsAvx2(w, n, d1, c1, d2, c2);
    else addColsBase(w, n, d1, c1, d2, c2);
}

}  // namespace

void Runner::set(const Sys& s) {
    sys = s;
    refresh();
}

void Runner::refresh() {
    const Sys& s = sys;
    const bool keepX = !x.empty() && static_cast<int>(x.size()) == s.ns;
    if (!keepX) x.assign(static_cast<std::size_t>(s.ns), 0.0);
    if (denseCsr) {
        sys.P.fin(sys.P.ncols, true);
        sys.K.fin(sys.K.ncols, true);
        sys.S.fin(sys.S.ncols, true);
        sys.O.fin(sys.O.ncols, true);
    }
    // The state-branch voltages and the outputs are products of the same
    // vector: one pass over S's rows followed by O's fills the last panel
    // and reads that vector once. Only the panels are built, of a size fixed
    // by the circuit's shape, so that a recompile allocates nothing.
    // The panels are sized also while S or O is sparse (and then unused), so
    // that a copy of this runner has them when a recompile in place makes
    // both dense.
    stacked = sys.S.dense && (sys.O.dense || (stackFewOutputs && sys.O.rows() <= 4)) && sys.S.ncols == sys.O.ncols;
    {
        const int rows = sys.S.rows() + sys.O.rows(), nc = std::max(sys.S.ncols, sys.O.ncols);
        constexpr int kP = Csr::kPanel;
        so.rp.assign(static_cast<std::size_t>(rows) + 1, 0);
        so.pv.assign(static_cast<std::size_t>((rows + kP - 1) / kP) * nc * kP, 0.0);
    }
    if (stacked) {
        const int rs = sys.S.rows(), rows = rs + sys.O.rows(), nc = sys.S.ncols;
        constexpr int kP = Csr::kPanel;
        so.ncols = nc;
        so.dense = true;
        for (int i = 0; i < rows; ++i) {
            const std::size_t at = static_cast<std::size_t>(i / kP) * nc;
            if (i < rs || sys.O.dense) {
                const double* row = i < rs ? &sys.S.dv[static_cast<std::size_t>(i) * nc]
                                           : &sys.O.dv[static_cast<std::size_t>(i - rs) * nc];
                for (int j = 0; j < nc; ++j) so.pv[(at + j) * kP + i % kP] = row[j];
            } else {
                const int r = i - rs;
                for (int j = 0; j < nc; ++j) so.pv[(at + j) * kP + i % kP] = 0.0;
                for (int e = sys.O.rp[r]; e < sys.O.rp[r + 1]; ++e)
                    so.pv[(at + sys.O.ci[e]) * kP + i % kP] = sys.O.vals[e];
            }
        }
    }
    // The single-precision copies; their anchors are taken at the first
    // product after this, so a recompile starts them afresh.
    const bool sp = single && !reference;
    pF.on = kF.on = soF.on = false;
    // Room for the dense forms also while they are sparse, as for the
    // panels above: a recompile in place that makes them dense (a source
    // resistance moved by the sag) then allocates nothing.
    if (sp) {
        soF.room(sys.S.rows() + sys.O.rows(), std::max(sys.S.ncols, sys.O.ncols));
        if (singlePorts) {
            pF.room(sys.P.rows(), sys.P.ncols);
            kF.room(sys.K.rows(), sys.K.ncols);
        }
    }
    if (sp && stacked) soF.fill(so);
    if (sp && singlePorts) {
        pF.fill(sys.P);
        kF.fill(sys.K);
    }
    const std::size_t ns = static_cast<std::size_t>(sys.ns);
    const std::size_t np = static_cast<std::size_t>(sys.np);
    const std::size_t nu = static_cast<std::size_t>(sys.nu);
    if (vP.size() != np) {
        vP.assign(np, 0.0);
        iP.assign(np, 0.0);
    }
    vS.assign(ns + static_cast<std::size_t>(sys.O.rows()), 0.0);
    p.assign(np, 0.0);
    A.assign(np * np, 0.0);
    dx.assign(np, 0.0);
    vStart.assign(np, 0.0);
    res.assign(np, 0.0);
    w.assign(np, 0.0);
    iOld.assign(np, 0.0);
    // Rows of 16 per port, padded to whole vectors of four ports.
    const std::size_t jacRows = (np + 3) / 4 * 4;
    if (jac.size() != jacRows * 16) jac.assign(jacRows * 16, 0.0);
    vPrevStep = vP;

    int G = 0;
    const int nd = static_cast<int>(devs.size());
    auto groupOf = [&](int d) { return d < static_cast<int>(devGroup.size()) ? std::max(0, devGroup[d]) : 0; };
    for (int d = 0; d < nd; ++d) G = std::max(G, groupOf(d) + 1);
    grpDevs.assign(static_cast<std::size_t>(G) + 1, {});
    grpPorts.assign(static_cast<std::size_t>(G) + 1, {});
    grpBlks.assign(static_cast<std::size_t>(G) + 1, {});
    auto addDev = [&](int g, int d) {
        const Dev& dv = devs[d];
        grpDevs[g].push_back(d);
        grpBlks[g].push_back({dv.port0, dv.nPorts});
        for (int k = 0; k < dv.nPorts; ++k) grpPorts[g].push_back(dv.port0 + k);
    };
    for (int d = 0; d < nd; ++d) addDev(groupOf(d), d);
    for (int d = 0; d < nd; ++d) addDev(G, d);

    integDevs.clear();
    for (int d = 0; d < nd; ++d) {
        if (devs[d].integ) {
            integDevs.push_back(d);
            devs[d].halfT = sys.T / 2;
        }
    }

    z.assign(ns + nu + np, 0.0);
    q.assign(np, 0.0);
    lu.assign(static_cast<std::size_t>(G) + 1, {});
    piv.assign(static_cast<std::size_t>(G) + 1, {});
    luOk.assign(static_cast<std::size_t>(G) + 1, 0);
    for (int g = 0; g <= G; ++g) {
        const std::size_t m = grpPorts[g].size();
        lu[g].assign(m * m, 0.0);
        piv[g].assign(m, 0);
    }
    nonEmpty = 0;
    for (int g = 0; g < G; ++g)
        if (!grpPorts[g].empty()) ++nonEmpty;
    // The fast solve's vectors are padded to whole vectors of four, and the
    // residual by four more: a device's row of G is read four wide. The kept
    // rows are padded to 8, 16, 24 or 32 for the factors without exchanges.
    npPad = static_cast<int>((np + 3) / 4 * 4);
    const std::size_t nk = std::max<std::size_t>(static_cast<std::size_t>(npPad), 32);
    actRow.assign(nk + 4, 0);
    actC0.assign(nk, 0);
    actN.assign(nk, 0);
    res.assign(npPad + 4, 0.0);
    dx.assign(npPad + 4, 0.0);
    portC0.assign(static_cast<std::size_t>(npPad), 0);
    for (const Dev& dv : devs)
        for (int k = 0; k < dv.nPorts; ++k) portC0[static_cast<std::size_t>(dv.port0 + k)] = dv.port0;
    knees.clear();
    for (int d = 0; d < nd; ++d)
        for (int k = 0; k < std::min(devs[d].nPorts, 4); ++k)
            if (devs[d].knees >> k & 1u) knees.push_back({devs[d].port0 + k, d, k, devs[d].kneeLo[k], devs[d].kneeHi[k]});
    kPad.assign(np * npPad, 0.0);
    ktPad.assign((np + 1) * npPad + 4, 0.0);  // a zero row past the last
    for (std::size_t j = 0; j < np; ++j)
        for (std::size_t k = 0; k < np; ++k) {
            kPad[j * npPad + k] = sys.Zpp.v[j * np + k];
            ktPad[j * npPad + k] = sys.ZppT.v[j * np + k];
        }
    q.assign(static_cast<std::size_t>(npPad) + 4, 0.0);  // also the fast solve's scratch row
    redM.assign(static_cast<std::size_t>(npPad) * npPad + 4, 0.0);
    redMf.assign(32 * 32, 0.0f);
    kSel.assign((static_cast<std::size_t>(npPad) + 3) * 32, 0.0f);
    kSelRows.assign(nk, 0);
    kSelM = -1;
    gFro.assign(nk * 4, 0.0);
    pPrev.assign(np, 0.0);
    jValid = false;
    pPrevValid = false;
    redPiv.assign(np, 0);
    redY.assign(nk, 0.0);
    // Sized here so that step() never has to grow it.
    probeI.assign(probeCaps.size(), 0.0);
}

void Runner::evalDev(int d) {
    const Dev& dv = devs[d];
    if (!fn) return;
    ++nRefEvals;
    const int p0 = dv.port0;
    const int k = dv.nPorts;
    double J[16];
    fn(dv, vP.data() + p0, iP.data() + p0, J);
    double* jr = jac.data() + static_cast<std::size_t>(p0) * 16;
    // Two- and three-port devices (the tubes) get a copy without loops.
    switch (k) {
        case 2:
            jr[0] = J[0], jr[1] = J[1];
            jr[16] = J[2], jr[17] = J[3];
            break;
        case 3:
            jr[0] = J[0], jr[1] = J[1], jr[2] = J[2];
            jr[16] = J[3], jr[17] = J[4], jr[18] = J[5];
            jr[32] = J[6], jr[33] = J[7], jr[34] = J[8];
            break;
        default:
            for (int r = 0; r < k; ++r, jr += 16)
                for (int c = 0; c < k; ++c) jr[c] = J[r * k + c];
    }
}

void Runner::evalGroup(int g) {
    const std::vector<int>& P = grpPorts[g];
    for (int k : P) iOld[k] = iP[k];
    for (int d : grpDevs[g]) evalDev(d);
    // Keep w = p + Zpp*iP current for every port, so that groups solved later
    // in the sweep see these currents at once. Ports are added in order; two
    // changed ports share one pass over w.
    const int np = sys.np;
    double* wp = w.data();
    const double* zt = sys.ZppT.v.data();
    double dPend = 0.0;
    const double* cPend = nullptr;
    for (int k : P) {
        const double delta = iP[k] - iOld[k];
        if (delta == 0.0) continue;
        const double* col = zt + static_cast<std::size_t>(k) * np;
        if (!cPend) {
            dPend = delta;
            cPend = col;
        } else {
            addCols(wp, np, dPend, cPend, delta, col);
            cPend = nullptr;
        }
    }
    if (cPend) addCols(wp, np, dPend, cPend);
}

double Runner::groupResidual(int g) {
    const std::vector<int>& P = grpPorts[g];
    const int m = static_cast<int>(P.size());
    double rmax = 0.0;
    for (int r = 0; r < m; ++r) {
        const double e = vP[P[r]] - w[P[r]];
        res[r] = e;
        maxInto(rmax, std::fabs(e));
    }
    return rmax;
}

void Runner::buildA(int g, double* a) const {
    const std::vector<int>& P = grpPorts[g];
    const int m = static_cast<int>(P.size());
    const int np = sys.np;
    const double* Z = sys.Zpp.v.data();
    const double* jc = jac.data();
    int col = 0;
    for (const Blk& bl : grpBlks[g]) {
        switch (bl.nPorts) {
            case 1: fillBlock<1>(a, m, col, P.data(), Z, np, jc, bl.port0); break;
            case 2: fillBlock<2>(a, m, col, P.data(), Z, np, jc, bl.port0); break;
            case 3: fillBlock<3>(a, m, col, P.data(), Z, np, jc, bl.port0); break;
            case 4: fillBlock<4>(a, m, col, P.data(), Z, np, jc, bl.port0); break;
            default: fillBlockAny(a, m, col, P.data(), Z, np, jc, bl.port0, bl.nPorts); break;
        }
        col += bl.nPorts;
    }
}

double Runner::solveGroup(int g) {
    if (maxIter < 1) return 0.0;
    const std::vector<int>& P = grpPorts[g];
    const int m = static_cast<int>(P.size());
    const double tau = sweepIdx < 1 ? tol : tolLoose;
    const bool chord = !lsActive && (reuseAlways || (reuseLU && m >= reuseMin));

    // Same factor for every port, so the step keeps its direction.
    auto stepScale = [&]() {
        double s = 0.0;
        for (int r = 0; r < m; ++r) s = std::max(s, std::fabs(dx[r]));
        return s > maxStep ? maxStep / s : 1.0;
    };

    double r0 = 0.0;
    if (!chord) {
        for (int it = 0;;) {
            const double rmax = groupResidual(g);
            if (it == 0) r0 = rmax;
            if (!(rmax < 1e30)) {
                ++fails;
                return rmax;
            }
            if (rmax < tau) return r0;
            buildA(g, A.data());
            for (int r = 0; r < m; ++r) dx[r] = -res[r];
            if (!gaussSolve(m, A.data(), dx.data())) {
                ++fails;
                return r0;
            }
            const double h = stepScale();
            if (lsActive) {
                for (int r = 0; r < m; ++r) vStart[r] = vP[P[r]];
                double alpha = 1.0;
                for (int t = 0; t < 6; ++t, alpha *= 0.5) {
                    const double ah = alpha * h;
                    for (int r = 0; r < m; ++r) vP[P[r]] = vStart[r] + ah * dx[r];
                    evalGroup(g);
                    if (groupResidual(g) < rmax) break;
                }
            } else {
                for (int r = 0; r < m; ++r) vP[P[r]] += h * dx[r];
                evalGroup(g);
            }
            ++it;
            ++iters;
            if (it >= maxIter) return r0;
        }
    }

    // Chord Newton: factors survive across iterations and samples and are
    // refreshed only when convergence stalls.
    double* luG = lu[g].data();
    int* pivG = piv[g].data();
    bool fresh = false;
    double rPrev = 0.0;
    for (int it = 0;;) {
        const double rmax = groupResidual(g);
        if (it == 0) r0 = rmax;
        if (!(rmax < 1e30)) {
            ++fails;
            luOk[g] = 0;
            return rmax;
        }
        if (rmax < tau) return r0;
        if (it > 0 && !fresh && rmax > rho * rPrev) luOk[g] = 0;
        if (!luOk[g]) {
            buildA(g, luG);
            if (!luAny(m, luG, pivG)) {
                ++fails;
                return r0;
            }
            luOk[g] = 1;
            ++nFactor;
            fresh = true;
        } else {
            ++nReuse;
            fresh = false;
        }
        for (int r = 0; r < m; ++r) dx[r] = -res[r];
        lusAny(m, luG, pivG, dx.data());
        const double h = stepScale();
        for (int r = 0; r < m; ++r) vP[P[r]] += h * dx[r];
        evalGroup(g);
        rPrev = rmax;
        ++it;
        ++iters;
        if (it >= maxIter) return r0;
    }
}

void Runner::step(const double* in, double* out) {
    if (!reference) {
        stepFast(in, out);
        return;
    }
    const int ns = sys.ns;
    const int nu = sys.nu;
    const int np = sys.np;

    // An expensive previous sample means the stored Jacobians are stale.
    if (reuseLU && nonEmpty < iters)
        for (auto& ok : luOk) ok = 0;

    double* zp = z.data();
    for (int k = 0; k < ns; ++k) zp[k] = x[k];
    for (int k = 0; k < nu; ++k) zp[ns + k] = in[k];
    sys.P.apply(zp, p.data());

    // Linear extrapolation from the last two samples as the first guess.
    for (int k = 0; k < np; ++k) {
        const double v = vP[k];
        vP[k] = 2.0 * v - vPrevStep[k];
        vPrevStep[k] = v;
    }
    iters = 0;
    solveSweeps();
    finishStep(out);
}

// From the guess in vP: block Gauss-Seidel sweeps of Newton over the groups,
// then Newton over the whole circuit, then the careful restart.
bool Runner::solveSweeps(bool withCareful) {
    const int np = sys.np;
    const int G = localGroups();
    const int nd = static_cast<int>(devs.size());
    for (int d = 0; d < nd; ++d) evalDev(d);
    sys.K.apply(iP.data(), q.data());
    for (int k = 0; k < np; ++k) w[k] = p[k] + q[k];

    int r = 0;
    bool done = false;
    if (maxSweeps >= 1) {
        sweepIdx = 0;
        for (;;) {
            double F = 0.0;
            for (int g = 0; g < G; ++g) maxInto(F, solveGroup(g));
            const double thr = sweepIdx >= 1 ? tolLoose : tol;
            if (F < thr) {
                sweepIdx = 0;
                passes = r;
                done = true;
                break;
            }
            ++r;
            if (r >= maxSweeps) break;
            sweepIdx = r;
        }
    }

    if (!done) {
        lsActive = lineSearch;
        sweepIdx = 0;
        for (int t = 0; t < globalIters; ++t) {
            if (solveGroup(G) < tol) {
                passes = r;
                done = true;
                break;
            }
            ++r;
        }
        lsActive = false;
    }

    if (!done) {
        if (!withCareful) {
            passes = r;
            return false;
        }
        ++nCareful;
        const int it0 = iters;
        passes = r + careful();
        carefulItersMax = std::max(carefulItersMax, iters - it0);
    }
    return true;
}

// Restarts from the previous sample's solution with a careful Newton on the
// whole circuit (line search, short steps). Returns the calls it took.
int Runner::careful() {
    const int np = sys.np;
    const int nd = static_cast<int>(devs.size());
    const int G = localGroups();
    for (int k = 0; k < np; ++k) vP[k] = vPrevStep[k];
    for (int d = 0; d < nd; ++d) evalDev(d);
    sys.K.apply(iP.data(), q.data());
    for (int k = 0; k < np; ++k) w[k] = p[k] + q[k];
    const int saveIter = maxIter;
    const double saveStep = maxStep;
    maxIter = 60;
    lsActive = true;
    maxStep = 10.0;
    int calls = 0;
    double last = 0.0;
    while (calls < 4) {
        last = solveGroup(G);
        ++calls;
        if (last < tol) break;
    }
    maxIter = saveIter;
    maxStep = saveStep;
    lsActive = false;
    if (!(last < tol)) ++fails;
    return calls;
}

void Runner::finishStep(double* out) {
    const int ns = sys.ns;
    const int nu = sys.nu;
    const int np = sys.np;
    double* zp = z.data();
    ++nSteps;
    nIters += static_cast<std::uint64_t>(iters);
    for (int idx : integDevs) {
        Dev& d = devs[idx];
        const double v = d.nPorts > 0 ? vP[d.port0] : 0.0;
        const double s = (d.vPrev + v) * d.halfT;
        const int nk = std::min(d.nClamp, 8);
        for (int k = 0; k < nk; ++k) d.clamp[k] = std::max(std::min(d.clamp[k] + s, d.limit[k]), -d.limit[k]);
        d.acc += s;
        d.vPrev = v;
    }

    for (int k = 0; k < np; ++k) zp[ns + nu + k] = iP[k];
    if (stacked) {
        if (soF.on) soF.apply(so, zp, vS.data());
        else so.apply(zp, vS.data());
        for (int k = 0; k < sys.no; ++k) out[k] = vS[static_cast<std::size_t>(sys.ns) + k];
    } else {
        sys.S.apply(zp, vS.data());
        sys.O.apply(zp, out);
    }

    probeI.resize(probeCaps.size());
    for (std::size_t j = 0; j < probeCaps.size(); ++j) {
        const int c = probeCaps[j];
        probeI[j] = sys.gc[c] * vS[c] + x[c];
    }

    for (int k = 0; k < sys.nc; ++k) x[k] = -(2.0 * sys.gc[k] * vS[k] + x[k]);
    // Each winding's history depends only on its own previous value and the
    // branch voltages, so the update can be done in place.
    for (std::size_t c = 0; c < sys.gam.size(); ++c) {
        const Mat& gm = sys.gam[c];
        const int s0 = sys.cplStart[c];
        const int k = gm.rows;
        for (int rr = 0; rr < k; ++rr) {
            double s = 0.0;
            for (int cc = 0; cc < k; ++cc) s += gm(rr, cc) * vS[s0 + cc];
            x[s0 + rr] = x[s0 + rr] + 2.0 * s;
        }
    }
}

}  // namespace dk
