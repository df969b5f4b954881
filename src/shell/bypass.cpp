// The crossover between the amplifier and the delayed input. The delay equals
// the reported latency, so the host's bypass neither shifts the track in time
// nor clicks. Once the output is the delayed input alone the engines stop;
// they resume from the reference engine's rest state (the hand-over's
// re-synchronisation): continuing from the state they stopped in would
// release whatever swing their capacitors held then as a thump.
#include "shell/bypass.h"

#include <algorithm>
#include <cmath>

#include "shell/params.h"

namespace shell {

namespace {

constexpr double BYPASS_FADE = 0.005;  // seconds, each way

double fadeStep(const Plugin &pl) { return 1.0 / std::max(1.0, BYPASS_FADE * pl.sampleRate); }

bool wanted(const Plugin &pl) { return pl.param[P_BYPASS].load() > 0.5; }

}  // namespace

bool bypassResting(const Plugin &pl) { return pl.bypassOn && pl.bypassMix >= 1.0; }

void bypassJump(Plugin &pl) {
    pl.bypassOn = wanted(pl);
    pl.bypassMix = pl.bypassOn ? 1.0 : 0.0;
    pl.bypassHold = 0;
    pl.resumePos = -1;
}

void bypassEvents(Plugin &pl) {
    const bool on = wanted(pl);
    if (on == pl.bypassOn) return;
    if (!on && bypassResting(pl)) {
        // The engines start from rest on this block's input; the amplifier's
        // output is its latency late, so the mix waits that long.
        pl.resync.exchange(true);
        pl.bypassHold = LATENCY;
        pl.resumePos = 0;
    } else {
        pl.bypassHold = 0;
    }
    pl.bypassOn = on;
}

void clearDry(Plugin &pl) {
    for (auto &r : pl.dryRing)
        for (float &s : r) s = 0;
    pl.dryPos = 0;
}

void delayDry(Plugin &pl, const float *L, const float *R, float *dL, float *dR, uint32_t n) {
    int pos = pl.dryPos;
    for (uint32_t i = 0; i < n; ++i) {
        dL[i] = pl.dryRing[0][pos];
        dR[i] = pl.dryRing[1][pos];
        pl.dryRing[0][pos] = L[i];
        pl.dryRing[1][pos] = R[i];
        pos = pos + 1 == LATENCY ? 0 : pos + 1;
    }
    pl.dryPos = pos;
}

void rampResume(Plugin &pl, float *L, float *R, uint32_t n, bool stereo) {
    if (pl.resumePos < 0) return;
    const int len = static_cast<int>(std::lround(1.0 / fadeStep(pl)));
    for (uint32_t i = 0; i < n && pl.resumePos >= 0; ++i) {
        const double w = 0.5 - 0.5 * std::cos(M_PI * pl.resumePos / len);
        L[i] = static_cast<float>(L[i] * w);
        if (stereo) R[i] = static_cast<float>(R[i] * w);
        if (++pl.resumePos > len) pl.resumePos = -1;
    }
}

void mixDry(Plugin &pl, float *L, float *R, const float *dL, const float *dR, uint32_t n, bool stereo) {
    const double target = pl.bypassOn ? 1.0 : 0.0;
    if (pl.bypassMix == target && pl.bypassHold == 0) {
        if (target == 0.0) return;
        for (uint32_t i = 0; i < n; ++i) L[i] = dL[i];
        if (stereo)
            for (uint32_t i = 0; i < n; ++i) R[i] = dR[i];
        return;
    }
    const double step = fadeStep(pl);
    for (uint32_t i = 0; i < n; ++i) {
        if (pl.bypassHold > 0) {
            --pl.bypassHold;
        } else if (pl.bypassMix < target) {
            pl.bypassMix = std::min(target, pl.bypassMix + step);
        } else if (pl.bypassMix > target) {
            pl.bypassMix = std::max(target, pl.bypassMix - step);
        }
        // A raised cosine, so that neither side starts or ends with a corner.
        const double w = 0.5 - 0.5 * std::cos(M_PI * pl.bypassMix);
        L[i] = static_cast<float>(L[i] * (1.0 - w) + dL[i] * w);
        if (stereo) R[i] = static_cast<float>(R[i] * (1.0 - w) + dR[i] * w);
    }
}

}  // namespace shell
