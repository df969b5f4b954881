#include "zrv/rectifier.h"

#include <cmath>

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

}  // namespace zrv
