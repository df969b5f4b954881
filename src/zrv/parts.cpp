#include "zrv/parts.h"

#include <cmath>
#include <cstring>

namespace zrv {

static_assert(offsetof(Setting, overdrive) == 8 * sizeof(double) &&
                  offsetof(Setting, bassMod) == offsetof(Setting, overdrive) + 3,
              "the four flags are compared as one word after the knobs");

bool sameAll(const Setting& a, const Setting& b) {
  std::uint32_t fa, fb;
  std::memcpy(&fa, &a.overdrive, sizeof fa);
  std::memcpy(&fb, &b.overdrive, sizeof fb);
  if (fa != fb) return false;
  const double ka[8] = {a.preampOverdrive, a.preampNormal, a.bass, a.middle,
                        a.treble, a.masterOverdrive, a.masterNormal, a.presence};
  const double kb[8] = {b.preampOverdrive, b.preampNormal, b.bass, b.middle,
                        b.treble, b.masterOverdrive, b.masterNormal, b.presence};
  for (int k = 0; k < 8; ++k)
    if (!(ka[k] == kb[k])) return false;
  if (!(a.bias == b.bias && a.sag == b.sag && a.mains == b.mains)) return false;
  return a.inside == b.inside;
}

double logLaw(double x) {
  constexpr double A = 32.111111111111114;
  return (std::pow(A, x) - 1) / 31.111111111111114;
}

}  // namespace zrv
