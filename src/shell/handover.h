// The audio thread's engine hand-over at the start of every block.
#pragma once

#include "shell/plugin.h"

namespace shell {

// steadyTime is the host's sample clock at the block's first frame, -1 when
// the host keeps none.
void handover(Plugin &pl, uint32_t n, int64_t steadyTime);

// Output fade helpers shared by the hand-over and the processing loop.
void startFade(Plugin &pl, int dir, double seconds, int hold = 0);
void clearFade(Plugin &pl);
void clearRings(Plugin &pl);
int64_t steadyNs();

}  // namespace shell
