// The host's bypass: the input delayed by the reported latency in place of
// the amplifier, crossed over in a few milliseconds each way. Audio thread.
#pragma once

#include <cstdint>

#include "shell/plugin.h"

namespace shell {

// Acts on a change of the Bypass parameter; call after the block's events and
// before the engine hand-over, which re-synchronises engines that resume.
void bypassEvents(Plugin &pl);
// The engines rest: the output is the delayed input alone.
bool bypassResting(const Plugin &pl);
// Takes the bypass to the parameter's value at once (activation).
void bypassJump(Plugin &pl);
// Forgets the delayed input (a reset or a new start of the host's transport).
void clearDry(Plugin &pl);
// Pushes the block's input (n samples) through the dry delay line.
void delayDry(Plugin &pl, const float *L, const float *R, float *dL, float *dR, uint32_t n);
// Fades the engines' input in after they resumed from rest.
void rampResume(Plugin &pl, float *L, float *R, uint32_t n, bool stereo);
// Crosses the amplifier's output (L, R) over to the delayed input.
void mixDry(Plugin &pl, float *L, float *R, const float *dL, const float *dR, uint32_t n, bool stereo);

}  // namespace shell
