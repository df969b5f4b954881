// Tube models for the amplifier: 12AX7 triode sections (kind 0) and push-pull
// sides of 6L6GC output tubes (kind 1), and the other tube types' kinds
// (zrv/tubes.h), evaluated by the runner's Newton iterations. The softplus
// powers they need are tabulated.
#pragma once

#include <vector>

#include "dk/net.h"

namespace b15 {

// Uniformly sampled function with stored derivative, evaluated by cubic
// Hermite interpolation; beyond the ends the end cubic is extrapolated.
struct Tab1 {
  double x0 = 0;
  double rate = 1;  // samples per unit of x
  int n = 0;
  std::vector<double> y;
  std::vector<double> dy;

  void eval(double x, double& value, double& deriv) const;
};

// sp(t)^1.314 on -30..35 and sp(t)^1.26 on -40..35, sp(t) = log(1 + e^t),
// 32 samples per unit. Built on first use, thread-safely.
const Tab1& tabGrid();
const Tab1& tabPhi126();

}  // namespace b15

namespace zrv {

// Device callback of the amplifier (dk::DevFn). Triode ports: (Vgk, Vpk) ->
// (grid, plate current). Output pair ports: grid, screen, plate against the
// grounded cathode -> (grid, screen, plate current), times dev.scale.
// J is dI/dV row-major. Pure and allocation-free.
void devFn(const dk::Dev& dev, const double* v, double* i, double* J);

// All devices at once (dk::DevBatchFn), in vectors where their operating
// points allow: triode sections four to a vector, with devFn's bits; both
// output tube sides in one, from tables that stay within about 1e-8 of
// devFn's exact law.
void devBatch(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac);

// devBatch() for a device list with the other tube types (zrv/tubes.h):
// their preamp sections four of a type to a vector, with devFn's bits; their
// output sides both in one, from tables of their own that stay within about
// 1e-8 of devFn's exact law. (A function of its own, so that devBatch's code
// for the stock kinds is as it was.)
void devBatchTyped(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac);
// Whether a device list holds such devices.
bool hasTypedTubes(const std::vector<dk::Dev>& devs);

// Builds the tables devBatch reads, so that its first call allocates nothing.
void prepareDevices();

// The grid-current law both kinds share: current and its derivative at a
// grid-to-cathode voltage x.
void gridCurrent(double x, double& i, double& di);

}  // namespace zrv
