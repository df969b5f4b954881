#include "zrv/rectifier.h"

#include <cmath>

#include "zrv/devices.h"

namespace zrv {

void rectifierFn(const dk::Dev& dev, const double* v, double* i, double* J) {
  const double x = v[0];
  if (!(x > 0)) {  // reverse, and a NaN, conduct nothing
    i[0] = 0;
    J[0] = 0;
    return;
  }
  const double r = std::sqrt(x);
  const double k = RECT_PERVEANCE * dev.scale;
  i[0] = k * x * r;
  J[0] = 1.5 * k * r;
}

void devFnRect(const dk::Dev& dev, const double* v, double* i, double* J) {
  if (dev.kind == DEV_RECTIFIER)
    rectifierFn(dev, v, i, J);
  else
    devFn(dev, v, i, J);
}

namespace {

template <void (*kBatch)(const dk::Dev*, int, const double*, double*, double*)>
void batchAround(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
  // The tubes in runs between rectifiers (the netlist places its one after
  // them all); each rectifier's single Jacobian entry goes to its row.
  int from = 0;
  for (int k = 0; k < n; ++k) {
    if (devs[k].kind != DEV_RECTIFIER) continue;
    if (k > from) kBatch(devs + from, k - from, vP, iP, jac);
    const int p = devs[k].port0;
    rectifierFn(devs[k], vP + p, iP + p, jac + static_cast<std::size_t>(p) * 16);
    from = k + 1;
  }
  if (n > from) kBatch(devs + from, n - from, vP, iP, jac);
}

}  // namespace

void devBatchRect(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
  batchAround<devBatch>(devs, n, vP, iP, jac);
}

void devBatchRectTyped(const dk::Dev* devs, int n, const double* vP, double* iP, double* jac) {
  batchAround<devBatchTyped>(devs, n, vP, iP, jac);
}

}  // namespace zrv
