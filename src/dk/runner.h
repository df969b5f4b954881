#pragma once
// Runs a compiled system one sample at a time, then outputs and the
// trapezoidal state update. The fast solve (joint.cpp) is a chord Newton over
// the whole circuit; the reference solve, which the fast one falls back on for
// the rare sample it cannot settle, is a predictor, block Gauss-Seidel sweeps
// of damped Newton over the local device groups, a global fallback and a
// careful recovery. Everything step() touches is sized by set(): step() never
// allocates.
#include <cstdint>
#include <vector>

#include "dk/compiler.h"
#include "dk/net.h"

namespace dk {

// Device callback: writes the device's nPorts currents to i and the row-major
// nPorts x nPorts Jacobian di/dv to J (16 entries available). Must be pure in
// (device, v), allocation-free and re-entrant.
using DevFn = void (*)(const Dev& dev, const double* v, double* i, double* J);
// Evaluates devices [0, n) at once: port voltages vP, currents into iP and
// Jacobian rows into jac (16 per port), as DevFn per device would up to
// rounding, so that a model can evaluate several devices per vector (with
// vector math functions and fused multiply-adds).
using DevBatchFn = void (*)(const Dev* devs, int n, const double* vP, double* iP, double* jac);

class Runner {
public:
    struct Blk {
        int port0 = 0;
        int nPorts = 0;
    };

    Sys sys;
    Csr so;                         // S's rows, then O's: panels only
    bool stacked = false;           // so is in use
    std::vector<double> x;          // reactive states
    std::vector<double> vP;         // port voltages
    std::vector<double> iP;         // port currents
    std::vector<double> vS;         // state-branch voltages, then the outputs
    std::vector<double> p;          // P * (x, u)
    std::vector<double> jac;        // np rows of 16
    std::vector<double> A;          // Newton matrix scratch
    std::vector<double> dx;         // Newton step
    std::vector<double> res;        // residual of the group being solved
    std::vector<double> w;          // p + Zpp * iP
    std::vector<double> iOld;       // currents before the latest evaluation
    std::vector<double> vPrevStep;  // port voltages of the previous sample
    std::vector<double> vStart;     // line search start
    bool lsActive = false;
    std::vector<Dev> devs;
    DevFn fn = nullptr;
    DevBatchFn batchFn = nullptr;  // optional; the fast solve uses it when set
    int maxIter = 12;
    int globalIters = 4;
    int maxSweeps = 6;
    double tol = 1e-5;
    double maxStep = 30.0;
    int iters = 0;
    int passes = 0;
    int fails = 0;
    bool denseCsr = true;
    bool reuseLU = false;
    int reuseMin = 8;
    bool lineSearch = false;
    bool reuseAlways = false;
    double rho = 0.25;
    std::vector<std::vector<double>> lu;
    std::vector<std::vector<int>> piv;
    std::vector<char> luOk;
    std::uint64_t nFactor = 0;
    std::uint64_t nReuse = 0;
    std::vector<std::vector<int>> grpDevs;
    std::vector<std::vector<int>> grpPorts;
    std::vector<int> devGroup;
    std::vector<int> probeCaps;
    std::vector<double> probeI;
    std::vector<double> z;
    std::vector<double> q;
    double tolLoose = 1e-4;
    int sweepIdx = 0;
    std::vector<std::vector<Blk>> grpBlks;
    std::vector<int> integDevs;
    int nonEmpty = 1;
    // The solve as it stood before the fast path: kept as the yardstick the
    // fast path is nulled against. Set before set().
    bool reference = false;
    // The fast solve rebuilds its factors when an iteration shrinks the
    // residual by less than this.
    double jointRho = 0.03;
    // The fast solve's own tolerance on the largest port residual (volts);
    // zero: tol, the reference solve's.
    double jointTol = 0.0;
    // A fast-solve sample still above its tolerance after maxIter iterations
    // keeps its last iterate when the residual is below this (volts: its
    // currents are the devices' own at that point, so the states stay
    // consistent), rather than going through the reference solve, whose cost
    // has no bound worth the name; zero: always the reference solve.
    double jointAccept = 0.0;
    // Iterations the fast solve may take on one sample; zero: maxIter.
    int jointMaxIter = 0;
    std::uint64_t nAccepted = 0;  // samples ended by jointAccept
    // A fast-solve step from a residual below this ends the solve, its
    // currents updated through the device Jacobians instead of evaluated.
    double tolLinear = 1e-3;
    // The same for a step taken with factors rebuilt from the Jacobian just
    // evaluated: a full Newton step, whose error is of the order of the step
    // squared rather than of the step times the factors' staleness. Zero:
    // tolLinear.
    double tolLinearFresh = 0.0;
    // The fast solve's small matrix is about the identity plus the stages'
    // gains, and its pivots in its own order stay near one: it is factored
    // without row exchanges unless a pivot falls below this.
    double jointPivotMin = 1e-3;
    // The dense products of the live solve in single precision, on
    // deviations from a recent point (dk::CsrF): S with O stacked (the
    // states' branch voltages and the outputs), and with singlePorts also P
    // and K (the ports' voltages from the states and the currents). The
    // residual, the solution and the states stay in double. Not for the
    // reference solve. P and K have ten to sixteen rows in the amplifier's
    // halves: in AVX2 their double panels are already one or two vectors a
    // column, and the deviation and its conversions cost more than the
    // narrower vectors save (2 % more instructions per host sample), while
    // NEON, two doubles a vector, gains by them (2 % fewer): they are on
    // where the processor is an aarch64. Set before set() or refresh().
    bool single = false;
#if defined(__aarch64__)
    bool singlePorts = true;
#else
    bool singlePorts = false;
#endif
    // A few sparse output rows (a block whose outputs are local nodes) are
    // stacked under a dense S as well: their zeros cost less than a second
    // pass over the same vector. Set before set() or refresh().
    bool stackFewOutputs = false;
    CsrF pF, kF, soF;
    // A knee port's wave resistance, as a fraction of the port's own
    // impedance in the linear circuit (see joint.cpp).
    double kneeR = 0.5;
    // Running totals for measurements: samples stepped, Newton iterations.
    std::uint64_t nSteps = 0;
    std::uint64_t nIters = 0;
    std::uint64_t nEvals = 0;  // evaluations of every device (fast solve)
    std::uint64_t nFallbacks = 0;  // samples the fast solve left to the reference
    std::uint64_t nRefEvals = 0;   // device evaluations of the reference solve
    std::uint64_t nCareful = 0;    // samples that needed the careful restart
    int carefulItersMax = 0;       // the most Newton iterations one took
    // The fast solve's fallback without the careful restart: when the sweeps
    // and the global Newton have not settled a sample, it is held (the port
    // voltages of the previous sample, the devices' own currents there)
    // instead. The careful restart's line-searched Newton of up to 240
    // iterations is the one step whose cost has no useful bound (broadband
    // noise into a high-gain setting reaches it a few times a second, and
    // a block holding one costs up to twice a usual one); on played signals
    // it is never reached, so their output is the same either way. A held
    // sample feeds the states the currents of a real solution one sample
    // old, so they stay bounded; heldMax held samples in a row, or one whose
    // residual at the held point is above heldResidualMax (volts: states
    // blown up), count as a failure, for the caller's restart. Off: the
    // careful restart.
    bool boundedFallback = false;
    int heldMax = 32;
    double heldResidualMax = 1e4;
    int heldRun = 0;               // held samples in a row
    std::uint64_t nHeld = 0;       // samples held
    // Fast path scratch: the active current rows of the device Jacobian, the
    // reduced Newton matrix over them and its right-hand side.
    std::vector<int> actRow, actC0, actN;
    std::vector<double> gFro;     // the kept Jacobian rows, 4 per row
    std::vector<double> redM;     // LU factors of I - G K E, pivoted (jS = 0)
    std::vector<float> redMf;     // the same without exchanges (jS > 0)
    std::vector<int> redPiv;
    std::vector<double> redY;
    std::vector<double> kPad;   // K with rows padded to npPad
    std::vector<double> ktPad;  // K^T likewise
    std::vector<double> pPrev;  // p of the previous sample
    std::vector<int> portC0;    // each port's device's first port, padded to npPad
    struct Knee {
        int port = 0;          // the port
        int dev = 0;           // its device
        int q = 0;             // the port's place in the device
        double lo = 0, hi = 0; // the window of the knee, volts
    };
    std::vector<Knee> knees;   // the devices' knee ports
    int npPad = 0;              // np rounded up to a multiple of four
    int jm = 0;                 // kept rows
    int jS = 0;                 // size of the factors in redMf; 0: pivoted, in redM
    std::vector<float> kSel;    // K's columns at the kept rows, a row of jS per port
    std::vector<int> kSelRows;  // the kept rows kSel holds
    int kSelM = -1;             // their number; -1: kSel is stale
    int kSelS = 0;              // its row length
    bool jValid = false;        // factors usable
    bool pPrevValid = false;

    // Adopts a system, keeping x (same ns) and vP/iP (same np).
    void set(const Sys& s);
    // The same for a system compiled straight into sys: a knob turn's
    // recompile then costs no copy of the projections.
    void refresh();
    // One sample: in[nu] -> out[no].
    void step(const double* in, double* out);
    // Damped Newton on group g; returns the largest residual on entry (or the
    // diverging residual, >= 1e30).
    double solveGroup(int g);
    // Newton matrix of group g, m x m row-major.
    void buildA(int g, double* a) const;

    // Number of local groups (the global group has this index).
    int localGroups() const { return static_cast<int>(grpDevs.size()) - 1; }

    // Evaluates device d at vP into iP and its Jacobian rows.
    void evalDev(int d);

    // Moves a knee port that a fast-solve step of h * dx took into or
    // across its window along its device's curve (see joint.cpp); dx then
    // holds the step as taken.
    void kneeMove(const Knee& e, double h);

private:
    void stepFast(const double* in, double* out);
    int careful();
    // False when the sweeps and the global Newton did not settle and
    // withCareful is off (vP is then their last iterate).
    bool solveSweeps(bool withCareful = true);
    void finishStep(double* out);
    void evalGroup(int g);
    double groupResidual(int g);
};

}  // namespace dk
