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

struct Sys {
    using Csr = dk::Csr;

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
    Mat ZssT, ZsuT, ZspT, ZpsT, ZpuT, ZppT;
    Csr P;  // [Zps Zpu]
    Csr K;  // Zpp
    Csr S;  // [Zss Zsu Zsp]
    Csr O;  // [Zos Zou Zop]
    bool ready = false;

    // Transposes and the four Csr's from the Z matrices (no dense copies).
    void finish();
};

using Branches = std::vector<std::pair<int, int>>;

// Header fields, gc, gam, cplStart, the state-branch list and the nodal matrix.
// sys must be fresh (nu = 0).
void compileHead(const Net& net, double fs, Sys& sys, Branches& branches, Mat& M);
// The nine projections from the inverse nodal matrix, then finish; sets ready.
void compileTail(const Net& net, Sys& sys, const Branches& branches, const Mat& Minv);

struct Compiler {
    Net prev;
    Mat Minv;
    double fs = 0.0;
    bool valid = false;
    int incr = 0;
    int maxIncr = 16;
    int maxChanged = 12;
    std::uint64_t nFull = 0;
    std::uint64_t nIncr = 0;

    // Compiles net at fs, reusing the cached inverse when only resistor values
    // changed. A system with ready == false means the nodal matrix was singular.
    Sys compile(const Net& net, double fs);
    // True when a and b differ at most in resistor values.
    static bool sameTopo(const Net& a, const Net& b);
};

}  // namespace dk
