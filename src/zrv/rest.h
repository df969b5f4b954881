// The amplifier at rest for one setting: the output tubes' idle state and the
// plate supply, solved as the operating point of the whole circuit with no
// signal. Allocates and takes about a millisecond: main thread or worker.
#pragma once

#include "zrv/inside.h"
#include "zrv/parts.h"

namespace zrv {

// Per push-pull side, one tube's idle plate current and plate dissipation
// (the side's two tubes share alike) and that over PLATE_RATING_W of the
// power tube type; the plate supply V(B1). All zero when the operating point
// cannot be found.
InsideReadout restReadout(const Parts& P, const Setting& s);

}  // namespace zrv
