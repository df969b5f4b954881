#pragma once
// Small-signal transfer function of a netlist by complex nodal analysis, with
// each nonlinear device replaced by its conductance matrix at the present
// operating point. Allocates; not for the audio thread.
#include <complex>
#include <utility>
#include <vector>

#include "dk/net.h"

namespace dk {

// V(outA) - V(outB) when input `in` is a unit sinusoid at f hertz.
// blocks[l] is device l's k x k conductance matrix (row-major), blockPorts[l]
// its (first port, port count).
std::complex<double> acResponse(const Net& net, const std::vector<std::vector<double>>& blocks,
                                const std::vector<std::pair<int, int>>& blockPorts, double f, int in,
                                int outA, int outB);

}  // namespace dk
