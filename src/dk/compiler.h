#pragma once
// Compiles a netlist at one sample rate into a discrete-time state-space
// system (trapezoidal rule), projected onto the reactive branches, the device
// ports and the output probes. The compiler caches the inverse nodal matrix
// so that resistor-only changes (knob turns) cost rank-one updates.
#include <cstdint>
#include <utility>
#include <vector>

#include "dk/mat.h"
#include "dk/net.h"

namespace dk {

// A Csr whose copies keep room for every entry of its shape. Which entries
// are exactly 0 changes with the values, so a recompiled system may hold more
// of them than the one it replaces, and may cross into the dense form; with
// the room reserved (the dense copies' too), copying it into an engine's
// system (or a copy of that engine's) allocates nothing.
struct RoomyCsr : Csr {
    RoomyCsr() = default;
    RoomyCsr(const RoomyCsr& o) : Csr() { *this = o; }
    RoomyCsr(RoomyCsr&&) = default;
    RoomyCsr& operator=(RoomyCsr&&) = default;
    RoomyCsr& operator=(const RoomyCsr& o) {
        const int r = o.rows() > 0 ? o.rows() : 0;
        const std::size_t most = static_cast<std::size_t>(r) * static_cast<std::size_t>(o.ncols);
        const std::size_t panels = static_cast<std::size_t>((r + kPanel - 1) / kPanel);
        ci.reserve(most);
        vals.reserve(most);
        dv.reserve(most);
        pv.reserve(panels * static_cast<std::size_t>(o.ncols) * kPanel);
        Csr::operator=(o);
        return *this;
    }
};

struct Sys {
    using Csr = RoomyCsr;

    int n = 0;   // non-ground nodes
    int ns = 0;  // state branches (capacitors, then windings)
    int np = 0;  // ports
    int nu = 0;  // inputs
    int no = 0;  // output probes
    int nc = 0;  // capacitors (first nc states)
    double T = 0.0;
    Mat Zss, Zsu, Zsp;
    Mat Zps, Zpu, Zpp;
    Mat Zos, Zou, Zop;
    std::vector<double> gc;  // 2 C / T per capacitor
    std::vector<Mat> gam;    // (T/2) L^-1 per coupled group
    std::vector<int> cplStart;
    Mat ZppT;  // the runner's reference solve adds Zpp's columns
    Csr P;  // [Zps Zpu]
    Csr K;  // Zpp
    Csr S;  // [Zss Zsu Zsp]
    Csr O;  // [Zos Zou Zop]
    bool ready = false;

    // Zpp's transpose and the four Csr's from the Z matrices (no dense copies).
    void finish();
};

using Branches = std::vector<std::pair<int, int>>;

// Header fields, gc, gam, cplStart, the state-branch list and the nodal matrix.
// sys must be fresh (nu = 0).
void compileHead(const Net& net, double fs, Sys& sys, Branches& branches, Mat& M);
// The nine projections from the inverse nodal matrix, then finish; sets ready.
void compileTail(const Net& net, Sys& sys, const Branches& branches, const Mat& Minv);

struct Compiler {
    // An input entering a node: coef * u[in] flows into `node`.
    struct Inj {
        int in;
        int node;
        double coef;
    };

    Net prev;
    Mat Minv;
    double fs = 0.0;
    bool valid = false;
    int incr = 0;
    int maxIncr = 16;
    int maxChanged = 12;
    std::uint64_t nFull = 0;
    std::uint64_t nIncr = 0;

    // Working storage kept between compiles: a knob turn recompiles on the
    // audio thread, where a circuit of unchanged size must not allocate.
    std::vector<Mat> gamPrev;  // (T/2) L^-1 of prev's windings at fs
    Branches branches, portPairs, outPairs;
    std::vector<Inj> inj;
    Mat M;
    std::vector<double> work;
    std::vector<double> col, row;
    // The nine projections of Minv as the last compile left them, in Sys's
    // order (Zss Zsu Zsp Zps Zpu Zpp Zos Zou Zop): a resistor's rank-one
    // change of Minv changes each by a rank-one product of its projected
    // column and row, far cheaper than projecting Minv again.
    Mat proj[9];
    std::vector<double> projVec;  // that column and row projected, one change

    // Compiles net at fs, reusing the cached inverse when only resistor values
    // changed. A system with ready == false means the nodal matrix was singular.
    Sys compile(const Net& net, double fs);
    // The same into sys, reusing its storage: allocates nothing when net has
    // the shape of the last netlist compiled, into a system of that shape.
    void compileInto(const Net& net, double fs, Sys& sys);
    // True when a and b differ at most in resistor values.
    static bool sameTopo(const Net& a, const Net& b);
};

}  // namespace dk
