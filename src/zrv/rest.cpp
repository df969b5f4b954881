#include "zrv/rest.h"

#include "dk/dc.h"
#include "zrv/core.h"
#include "zrv/supply.h"

namespace zrv {

InsideReadout restReadout(const Parts& P, const Setting& s) {
  InsideReadout r;
  Core c;
  c.init(48000, P, s);  // the operating point does not depend on the rate
  const double u[3] = {0.0, supplyIn(P, s), biasIn(P, s)};
  if (!dk::solveOperatingPoint(c.runner, u)) return r;
  // One step at rest changes nothing and reports V(B1) among the outputs.
  double y[8] = {};
  c.runner.step(u, y);
  const int type = s.inside.powerTube < POWER_TUBE_COUNT ? s.inside.powerTube : 0;
  const int sides[2] = {c.built.port6L6a, c.built.port6L6b};
  for (int k = 0; k < 2; ++k) {
    const dk::Dev* side = nullptr;
    for (const dk::Dev& d : c.runner.devs)
      if (d.port0 == sides[k]) side = &d;
    if (!side || side->scale <= 0) return InsideReadout{};
    const std::size_t plate = static_cast<std::size_t>(sides[k]) + 2;
    const double ia = c.runner.iP[plate] / side->scale;
    r.idleMa[k] = 1e3 * ia;
    r.plateW[k] = ia * c.runner.vP[plate];
    r.share[k] = r.plateW[k] / PLATE_RATING_W[type];
  }
  r.bPlusIdle = y[2];
  return r;
}

}  // namespace zrv
