#include "dk/compiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace dk {

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Stamps a conductance-like value between nodes a and b (node numbers, 0 = ground).
void stampPair(Mat& M, int a, int b, int c, int d, double g) {
    if (a && c) M(a - 1, c - 1) += g;
    if (a && d) M(a - 1, d - 1) -= g;
    if (b && c) M(b - 1, c - 1) -= g;
    if (b && d) M(b - 1, d - 1) += g;
}

// u_a^T * Minv * u_b for node pairs, ground terms left out.
inline double pairForm(const Mat& Mi, int a1, int b1, int a2, int b2) {
    double s = 0.0;
    if (a1 && a2) s += Mi(a1 - 1, a2 - 1);
    if (a1 && b2) s -= Mi(a1 - 1, b2 - 1);
    if (b1 && a2) s -= Mi(b1 - 1, a2 - 1);
    if (b1 && b2) s += Mi(b1 - 1, b2 - 1);
    return s;
}

// Shapes Z as rows x cols in its own storage; the contents are left as they are.
void reshape(Mat& Z, int rows, int cols) {
    Z.rows = rows;
    Z.cols = cols;
    Z.v.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
}

// Z = -U_X^T Minv U_Y
void projPairs(Mat& Z, const Mat& Mi, const Pairs& X, const Pairs& Y) {
    const int nx = static_cast<int>(X.size());
    const int ny = static_cast<int>(Y.size());
    reshape(Z, nx, ny);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) Z(i, j) = -pairForm(Mi, X[i].first, X[i].second, Y[j].first, Y[j].second);
}

using Inj = Compiler::Inj;

// Z = U_X^T Minv B, B given as a list of node injections per input.
void projInputs(Mat& Z, const Mat& Mi, const Pairs& X, const std::vector<Inj>& inj, int nu) {
    const int nx = static_cast<int>(X.size());
    Z.rows = nx;
    Z.cols = nu;
    Z.v.assign(static_cast<std::size_t>(nx) * static_cast<std::size_t>(nu), 0.0);
    for (int i = 0; i < nx; ++i) {
        const int a = X[i].first;
        const int b = X[i].second;
        for (const Inj& e : inj) {
            double t = 0.0;
            if (a) t += Mi(a - 1, e.node - 1);
            if (b) t -= Mi(b - 1, e.node - 1);
            Z(i, e.in) += e.coef * t;
        }
    }
}

void transpose(Mat& t, const Mat& m) {
    reshape(t, m.cols, m.rows);
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j) t(j, i) = m(i, j);
}

// Room for every entry of rows x ncols: which entries are exactly 0 changes
// with the values, and a refill must never have to grow the storage.
void clearCsr(Csr& c, int rows, int ncols) {
    const std::size_t most = static_cast<std::size_t>(rows) * static_cast<std::size_t>(ncols);
    c.rp.clear();
    c.ci.clear();
    c.vals.clear();
    c.rp.reserve(static_cast<std::size_t>(rows) + 1);
    c.ci.reserve(most);
    c.vals.reserve(most);
}

// c = [ms[0] ms[1] ...] side by side, exact zeros left out (a NaN is stored:
// it must not vanish silently). The entries are written through pointers into
// room already there: a push per entry cost more than the projections.
void fillCsr(Csr& c, int ncols, std::initializer_list<const Mat*> ms) {
    const int rows = (*ms.begin())->rows;
    clearCsr(c, rows, ncols);
    c.rp.resize(static_cast<std::size_t>(rows) + 1);
    c.ci.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(ncols));
    c.vals.resize(c.ci.size());
    int* ci = c.ci.data();
    double* vals = c.vals.data();
    int n = 0;
    for (int i = 0; i < rows; ++i) {
        c.rp[i] = n;
        int off = 0;
        for (const Mat* m : ms) {
            const double* row = m->v.data() + static_cast<std::size_t>(i) * m->cols;
            for (int j = 0; j < m->cols; ++j) {
                ci[n] = off + j;
                vals[n] = row[j];
                n += row[j] != 0.0;
            }
            off += m->cols;
        }
    }
    c.rp[rows] = n;
    c.ci.resize(static_cast<std::size_t>(n));
    c.vals.resize(static_cast<std::size_t>(n));
    c.fin(ncols, false);
}

// compileHead; gam, when given, holds Gamma of these very windings at this
// rate from an earlier compile and is copied instead of inverting each L.
void head(const Net& net, double fs, Sys& sys, Branches& branches, Mat& M, const std::vector<Mat>* gam) {
    sys.n = net.nodes;
    sys.np = static_cast<int>(net.ports.size());
    sys.no = static_cast<int>(net.outs.size());
    sys.nc = static_cast<int>(net.cs.size());
    sys.T = 1.0 / fs;
    for (const auto& s : net.srcs) sys.nu = std::max(sys.nu, s.in + 1);
    for (const auto& s : net.iss) sys.nu = std::max(sys.nu, s.in + 1);

    branches.clear();
    for (const auto& c : net.cs) branches.emplace_back(c.a, c.b);
    sys.cplStart.clear();
    for (const auto& cp : net.cpls) {
        sys.cplStart.push_back(static_cast<int>(branches.size()));
        for (const auto& wd : cp.w) branches.push_back(wd);
    }
    sys.ns = static_cast<int>(branches.size());

    const int n = net.nodes;
    M.rows = n;
    M.cols = n;
    M.v.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    for (const auto& r : net.rs) {
        const double G = 1.0 / r.v;
        stampPair(M, r.a, r.b, r.a, r.b, G);
    }
    for (const auto& s : net.srcs)
        if (s.node) M(s.node - 1, s.node - 1) += 1.0 / s.R;
    for (const auto& e : net.vcs) stampPair(M, e.a, e.b, e.c, e.d, e.g);

    sys.gc.assign(static_cast<std::size_t>(sys.nc), 0.0);
    for (int k = 0; k < sys.nc; ++k) {
        const auto& c = net.cs[k];
        const double G = 2.0 * c.v / sys.T;
        sys.gc[k] = G;
        stampPair(M, c.a, c.b, c.a, c.b, G);
    }

    if (gam) {
        sys.gam = *gam;
    } else {
        sys.gam.resize(net.cpls.size());
        for (std::size_t g = 0; g < net.cpls.size(); ++g) {
            const auto& cp = net.cpls[g];
            Mat& G = sys.gam[g];
            G = cp.L;
            invert(G);  // a singular L is a builder error; Γ is then meaningless
            const int k = static_cast<int>(cp.w.size());
            G.rows = k;
            G.cols = k;
            G.v.resize(static_cast<std::size_t>(k) * k);
            for (double& v : G.v) v *= sys.T * 0.5;
        }
    }
    for (std::size_t g = 0; g < net.cpls.size(); ++g) {
        const auto& cp = net.cpls[g];
        const Mat& G = sys.gam[g];
        const int k = static_cast<int>(cp.w.size());
        for (int p = 0; p < k; ++p)
            for (int q = 0; q < k; ++q)
                stampPair(M, cp.w[p].first, cp.w[p].second, cp.w[q].first, cp.w[q].second, G(p, q));
    }

    // A node reached only through devices or floating capacitors is tied to
    // ground by 1e12 ohm so that M stays invertible.
    for (int i = 0; i < n; ++i)
        if (M(i, i) == 0.0) M(i, i) = 1e-12;
}

void tail(const Net& net, Sys& sys, const Branches& branches, const Mat& Minv, Pairs& P, Pairs& O,
          std::vector<Inj>& inj) {
    P.clear();
    for (const auto& p : net.ports) P.emplace_back(p.a, p.b);
    O.clear();
    for (const auto& o : net.outs) O.emplace_back(o.a, o.b);

    inj.clear();
    for (const auto& s : net.srcs)
        if (s.node) inj.push_back({s.in, s.node, 1.0 / s.R});
    for (const auto& s : net.iss) {
        // g * u leaves node a and enters node b.
        if (s.b) inj.push_back({s.in, s.b, s.g});
        if (s.a) inj.push_back({s.in, s.a, -s.g});
    }

    projPairs(sys.Zss, Minv, branches, branches);
    projPairs(sys.Zsp, Minv, branches, P);
    projInputs(sys.Zsu, Minv, branches, inj, sys.nu);
    projPairs(sys.Zps, Minv, P, branches);
    projPairs(sys.Zpp, Minv, P, P);
    projInputs(sys.Zpu, Minv, P, inj, sys.nu);
    projPairs(sys.Zos, Minv, O, branches);
    projPairs(sys.Zop, Minv, O, P);
    projInputs(sys.Zou, Minv, O, inj, sys.nu);
    sys.finish();
    sys.ready = true;
}

// Same windings with the same inductances: Gamma at one rate is then the same.
bool sameCoupling(const Net& a, const Net& b) {
    if (a.cpls.size() != b.cpls.size()) return false;
    for (std::size_t k = 0; k < a.cpls.size(); ++k) {
        if (a.cpls[k].w != b.cpls[k].w) return false;
        if (a.cpls[k].L.v != b.cpls[k].L.v) return false;
    }
    return true;
}

// A system whose nodal matrix was singular keeps no projections, as if fresh.
void dropProjections(Sys& sys) {
    for (Mat* m : {&sys.Zss, &sys.Zsu, &sys.Zsp, &sys.Zps, &sys.Zpu, &sys.Zpp, &sys.Zos, &sys.Zou, &sys.Zop,
                   &sys.ZppT}) {
        m->rows = m->cols = 0;
        m->v.clear();
    }
    for (Csr* c : {&sys.P, &sys.K, &sys.S, &sys.O}) {
        clearCsr(*c, 0, 0);
        c->ncols = 0;
        c->dense = false;
        c->dv.clear();
    }
}

// The nine projections of sys, in the order of Compiler::proj.
std::array<Mat*, 9> projections(Sys& sys) {
    return {&sys.Zss, &sys.Zsu, &sys.Zsp, &sys.Zps, &sys.Zpu, &sys.Zpp, &sys.Zos, &sys.Zou, &sys.Zop};
}

// v's difference across each pair (node 0, ground, reads as 0).
void pairDiffs(const double* v, const Pairs& X, double* out) {
    for (const auto& [a, b] : X) *out++ = (a ? v[a - 1] : 0.0) - (b ? v[b - 1] : 0.0);
}

// Z += s * x y^T
void rankOne(Mat& Z, double s, const double* x, const double* y) {
    for (int i = 0; i < Z.rows; ++i) {
        const double f = s * x[i];
        if (f == 0.0) continue;
        double* z = &Z.v[static_cast<std::size_t>(i) * Z.cols];
        for (int j = 0; j < Z.cols; ++j) z[j] += f * y[j];
    }
}

}  // namespace

void Sys::finish() {
    transpose(ZppT, Zpp);

    fillCsr(P, ns + nu, {&Zps, &Zpu});
    fillCsr(K, np, {&Zpp});
    fillCsr(S, ns + nu + np, {&Zss, &Zsu, &Zsp});
    fillCsr(O, ns + nu + np, {&Zos, &Zou, &Zop});
}

void compileHead(const Net& net, double fs, Sys& sys, Branches& branches, Mat& M) {
    head(net, fs, sys, branches, M, nullptr);
}

void compileTail(const Net& net, Sys& sys, const Branches& branches, const Mat& Minv) {
    Pairs P, O;
    std::vector<Inj> inj;
    tail(net, sys, branches, Minv, P, O, inj);
}

Sys Compiler::compile(const Net& net, double rate) {
    Sys sys;
    compileInto(net, rate, sys);
    return sys;
}

void Compiler::compileInto(const Net& net, double rate, Sys& sys) {
    // Same windings and inductances at the same rate: their Gamma is that of
    // the last full compile, and inverting L again would only allocate.
    const bool sameL = valid && rate == fs && sameCoupling(prev, net);
    const bool same = sameL && sameTopo(prev, net);
    sys.nu = 0;
    sys.ready = false;
    head(net, rate, sys, branches, M, sameL ? &gamPrev : nullptr);

    if (same && incr < maxIncr) {
        int nChanged = 0;
        for (std::size_t k = 0; k < net.rs.size(); ++k)
            if (!(net.rs[k].v == prev.rs[k].v)) ++nChanged;
        bool ok = nChanged <= maxChanged;
        const int n = Minv.rows;
        col.resize(static_cast<std::size_t>(n));  // sized by the full path already
        row.resize(static_cast<std::size_t>(n));
        double* c = col.data();
        double* r = row.data();
        // Changed resistors in increasing order; each is compared before its
        // value in prev is updated.
        for (std::size_t k = 0; ok && k < net.rs.size(); ++k) {
            if (net.rs[k].v == prev.rs[k].v) continue;
            const double Rold = prev.rs[k].v;
            const double Rnew = net.rs[k].v;
            // Small resistors make the rank-one update lose too many digits.
            if (std::min(Rold, Rnew) < 10.0) {
                ok = false;
                break;
            }
            const double w = 1.0 / Rnew - 1.0 / Rold;
            const int a = net.rs[k].a;
            const int b = net.rs[k].b;
            for (int i = 0; i < n; ++i) {
                double ci = 0.0, ri = 0.0;
                if (a) {
                    ci += Minv(i, a - 1);
                    ri += Minv(a - 1, i);
                }
                if (b) {
                    ci -= Minv(i, b - 1);
                    ri -= Minv(b - 1, i);
                }
                c[i] = ci;
                r[i] = ri;
            }
            double L = 0.0;
            if (a) L += c[a - 1];
            if (b) L -= c[b - 1];
            const double den = 1.0 + w * L;
            if (std::fabs(den) <= 1e-9) {
                ok = false;
                break;
            }
            const double wp = w / den;
            for (int i = 0; i < n; ++i) {
                const double m = c[i] * wp;
                if (m == 0.0) continue;
                double* mrow = &Minv.v[static_cast<std::size_t>(i) * n];
                for (int j = 0; j < n; ++j) mrow[j] -= m * r[j];
            }
            // Minv lost wp c r^T, so Z_XY = -U_X^T Minv U_Y gains
            // wp (U_X^T c)(r^T U_Y) and Z_Xu = U_X^T Minv B loses
            // wp (U_X^T c)(r^T B).
            const std::size_t nb = branches.size(), np = portPairs.size(), no = outPairs.size();
            double* cb = projVec.data();
            double* cp = cb + nb;
            double* co = cp + np;
            double* rb = co + no;
            double* rp = rb + nb;
            double* ru = rp + np;
            pairDiffs(c, branches, cb);
            pairDiffs(c, portPairs, cp);
            pairDiffs(c, outPairs, co);
            pairDiffs(r, branches, rb);
            pairDiffs(r, portPairs, rp);
            for (int u = 0; u < sys.nu; ++u) ru[u] = 0.0;
            for (const Inj& e : inj) ru[e.in] += e.coef * r[e.node - 1];
            const double* xs[3] = {cb, cp, co};
            for (int x = 0; x < 3; ++x) {
                rankOne(proj[3 * x + 0], wp, xs[x], rb);
                rankOne(proj[3 * x + 1], -wp, xs[x], ru);
                rankOne(proj[3 * x + 2], wp, xs[x], rp);
            }
            prev.rs[k].v = Rnew;
        }
        if (ok) {
            ++incr;
            ++nIncr;
            const auto z = projections(sys);
            for (int m = 0; m < 9; ++m) *z[m] = proj[m];
            sys.finish();
            sys.ready = true;
            return;
        }
    }

    Minv = M;
    if (!invert(Minv, work)) {
        valid = false;
        dropProjections(sys);
        return;
    }
    prev = net;
    gamPrev = sys.gam;
    // The incremental path's storage, sized while allocating is still fine.
    col.resize(static_cast<std::size_t>(Minv.rows));
    row.resize(static_cast<std::size_t>(Minv.rows));
    ++nFull;
    valid = true;
    incr = 0;
    fs = rate;
    tail(net, sys, branches, Minv, portPairs, outPairs, inj);
    const auto z = projections(sys);
    for (int m = 0; m < 9; ++m) proj[m] = *z[m];
    projVec.resize(2 * (branches.size() + portPairs.size()) + outPairs.size() + static_cast<std::size_t>(sys.nu));
}

bool Compiler::sameTopo(const Net& a, const Net& b) {
    if (a.nodes != b.nodes) return false;
    if (a.rs.size() != b.rs.size() || a.cs.size() != b.cs.size() || a.srcs.size() != b.srcs.size() ||
        a.ports.size() != b.ports.size() || a.outs.size() != b.outs.size() || a.vcs.size() != b.vcs.size() ||
        a.iss.size() != b.iss.size() || a.cpls.size() != b.cpls.size())
        return false;
    for (std::size_t k = 0; k < a.rs.size(); ++k)
        if (a.rs[k].a != b.rs[k].a || a.rs[k].b != b.rs[k].b) return false;
    for (std::size_t k = 0; k < a.cs.size(); ++k)
        if (a.cs[k].a != b.cs[k].a || a.cs[k].b != b.cs[k].b || !(a.cs[k].v == b.cs[k].v)) return false;
    for (std::size_t k = 0; k < a.srcs.size(); ++k)
        if (a.srcs[k].node != b.srcs[k].node || !(a.srcs[k].R == b.srcs[k].R) || a.srcs[k].in != b.srcs[k].in)
            return false;
    for (std::size_t k = 0; k < a.ports.size(); ++k)
        if (a.ports[k].a != b.ports[k].a || a.ports[k].b != b.ports[k].b) return false;
    for (std::size_t k = 0; k < a.outs.size(); ++k)
        if (a.outs[k].a != b.outs[k].a || a.outs[k].b != b.outs[k].b) return false;
    for (std::size_t k = 0; k < a.vcs.size(); ++k) {
        const auto& x = a.vcs[k];
        const auto& y = b.vcs[k];
        if (x.a != y.a || x.b != y.b || x.c != y.c || x.d != y.d || !(x.g == y.g)) return false;
    }
    for (std::size_t k = 0; k < a.iss.size(); ++k) {
        const auto& x = a.iss[k];
        const auto& y = b.iss[k];
        if (x.a != y.a || x.b != y.b || x.in != y.in || !(x.g == y.g)) return false;
    }
    return sameCoupling(a, b);
}

}  // namespace dk
