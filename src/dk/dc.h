#pragma once
// The operating point of a compiled circuit under constant inputs, solved
// directly: the state at which one more sample changes nothing (capacitors
// carry no current, windings hold no voltage), found by Newton on the port
// voltages alone. Much faster and more exact than stepping silence until the
// supply has stopped ringing. Allocates: for worker threads only.
#include "dk/runner.h"

namespace dk {

// Moves r to the operating point for inputs u[nu], starting Newton from r.vP.
// False, with r unchanged, when the circuit's equations are singular or
// Newton does not converge.
bool solveOperatingPoint(Runner& r, const double* u);

}  // namespace dk
