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

void Runner::stepFast(const double* in, double* out) {
    const int isa = kernelIsa();
    const bool done = isa >= 2 ? fma::jointSolve(*this, in)
                      : isa == 1 ? avx2::jointSolve(*this, in)
                                 : base::jointSolve(*this, in);
    if (done) {
        passes = 0;
        finishStep(out);
        return;
    }
    // The rare sample the whole-circuit Newton cannot settle goes through the
    // reference solve from the previous solution.
    jValid = false;
    pPrevValid = false;
    const int failsBefore = fails;
    vP = vPrevStep;
    for (auto& ok : luOk) ok = 0;
    solveSweeps();
    finishStep(out);
    // A sample without a solution leaves its best try in the output; the next
    // sample starts again from the last solution found.
    if (fails != failsBefore) vP = vPrevStep;
}

}  // namespace dk
