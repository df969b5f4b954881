// The runner's fast solve: chord Newton over the whole circuit at once.
//
// The stages of an amplifier pull on each other within one sample (Miller
// capacitances, cathode followers, the shared supply, the feedback loop), so
// solving device groups one after another makes them negotiate for many
// sweeps. Solved together, Newton needs two or three iterations.
//
// The Newton matrix I - K J is never formed. The device Jacobian J has few
// rows worth keeping (a triode's grid row is zero, or nearly so, until the
// grid conducts), so with J ~ E G, E picking the kept rows R and G holding
// them, the step follows from the small matrix of the kept rows:
//   dv = -F - K E y,   (I - G K E) y = G F.
// Rows left out only make the matrix approximate: the residual F is always
// exact, so the answer is the same, and a stalled convergence rebuilds the
// matrix from the current Jacobian.
//
// The factors are kept across iterations and samples (a chord method) and
// rebuilt whenever an iteration fails to shrink the residual by jointRho. Each
// sample starts with one chord step from the previous solution towards the
// new inputs (v_prev + A^-1 (p - p_prev)): it needs no device evaluation,
// because the residual of the previous solution under the new inputs is
// exactly p_prev - p.
//
// At a port whose law has a knee (an output tube's plate falling into its
// knee and on to no current at all, its grid starting to conduct) the
// tangent is a poor guide: from the flat side it sends the port far past
// the knee, from the far side, where the law is flat at zero, straight back,
// and Newton alternates between the two for as long as it is let. Such a
// port moves along its device's curve instead (the wave variables of wave
// digital filters): the step's prediction of the port's voltage and current
// is kept as the wave a = v + R i, R a fraction of the port's own impedance,
// and the port goes to the point of its device's law, the other ports at
// their new voltages, with that same a. Along the law a grows with v
// (1 + R di/dv > 0), and v and i follow a with slopes of at most 1 and 1/R,
// so the move neither overshoots a knee nor stalls where the law is flat.
// A step of zero leaves the port where it is: the solution is the same.
#include <algorithm>
#include <cmath>

#include "dk/mat.h"
#include "dk/runner.h"
#include "dk/simd.h"

namespace dk {

namespace {

// A row of the device Jacobian smaller than this (siemens) is left out of the
// Newton matrix: through impedances of up to 1 Mohm it moves a port by less
// than 1 % of the step.
constexpr double kRowMin = 1e-8;
// Output-tube plates swing by hundreds of volts within a few samples; a
// tighter limit on the Newton step would only hold the iteration back.
constexpr double kJointMaxStep = 1000.0;
// A knee port's move is found by a guarded Newton on its device's law; it
// only has to be close, as the next iteration's residual is exact.
constexpr int kKneeIters = 8;
constexpr double kKneeTol = 1e-6;

#define DK_TARGET
namespace base {
#include "dk/joint_kernels.inc"
}  // namespace base
#undef DK_TARGET

#define DK_TARGET DK_AVX2
namespace avx2 {
#include "dk/joint_kernels.inc"
}  // namespace avx2
#undef DK_TARGET

#define DK_TARGET DK_FMA
namespace fma {
#include "dk/joint_kernels.inc"
}  // namespace fma
#undef DK_TARGET

}  // namespace

void Runner::kneeMove(const Knee& e, double h) {
    const Dev& dv = devs[static_cast<std::size_t>(e.dev)];
    const int q = e.q;
    const int k = e.port;
    double* v = vP.data();
    const double vNew = v[k];
    const double vOld = vNew - h * dx[k];
    const double R = -kneeR * kPad[static_cast<std::size_t>(k) * npPad + k];
    if (!(R > 0)) return;
    const double* jr = jac.data() + static_cast<std::size_t>(k) * 16;
    double di = 0.0;
    for (int c = 0; c < dv.nPorts; ++c) di += jr[c] * h * dx[dv.port0 + c];
    const double a = vNew + R * (iP[k] + di);
    double loc[4] = {};
    for (int c = 0; c < dv.nPorts; ++c) loc[c] = v[dv.port0 + c];
    // Newton on x + R i(x) = a, kept inside the bracket it has found.
    double x = vNew, lo = -HUGE_VAL, hi = HUGE_VAL;
    for (int it = 0; it < kKneeIters; ++it) {
        loc[q] = x;
        double i[4], J[16];
        fn(dv, loc, i, J);
        const double phi = x + R * i[q] - a;
        if (!(std::fabs(phi) < HUGE_VAL)) break;
        if (phi > 0) hi = std::min(hi, x);
        else lo = std::max(lo, x);
        if (std::fabs(phi) < kKneeTol * (1.0 + std::fabs(a))) break;
        const double slope = std::max(1.0 + R * J[q * dv.nPorts + q], 0.05);
        double next = x - phi / slope;
        if (!(next > lo && next < hi) && lo > -HUGE_VAL && hi < HUGE_VAL) next = 0.5 * (lo + hi);
        x = next;
    }
    if (!(std::fabs(x) < HUGE_VAL)) return;
    v[k] = x;
    dx[k] = (x - vOld) / h;
}

void Runner::stepFast(const double* in, double* out) {
    const int isa = kernelIsa();
    const bool done = isa >= 2 ? fma::jointSolve(*this, in)
                      : isa == 1 ? avx2::jointSolve(*this, in)
                                 : base::jointSolve(*this, in);
    if (done) {
        passes = 0;
        heldRun = 0;
        finishStep(out);
        return;
    }
    // The rare sample the whole-circuit Newton cannot settle goes through the
    // reference solve from the previous solution.
    ++nFallbacks;
    jValid = false;
    pPrevValid = false;
    const int failsBefore = fails;
    vP = vPrevStep;
    for (auto& ok : luOk) ok = 0;
    if (!solveSweeps(!boundedFallback)) {
        vP = vPrevStep;
        const int nd = static_cast<int>(devs.size());
        for (int d = 0; d < nd; ++d) evalDev(d);
        ++nHeld;
        // The held point's residual under the new inputs: far beyond any
        // voltage of the circuit it is a blow-up, not a hard sample, and
        // fails at once.
        sys.K.apply(iP.data(), q.data());
        double rmax = 0.0;
        for (int k = 0; k < sys.np; ++k) rmax = std::max(rmax, std::fabs(vP[k] - p[k] - q[k]));
        if (!(rmax < heldResidualMax) || ++heldRun >= heldMax) {
            ++fails;
            heldRun = 0;
        }
        finishStep(out);
        return;
    }
    heldRun = 0;
    finishStep(out);
    // A sample without a solution leaves its best try in the output; the next
    // sample starts again from the last solution found.
    if (fails != failsBefore) vP = vPrevStep;
}

}  // namespace dk
