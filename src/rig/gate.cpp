// The key is a short mean square of the input, not its peak: the peaks of a
// noise floor stand about 12 dB above its level and would open a gate whose
// threshold sits just above that level, while a plucked note's mean square
// crosses the threshold within a few samples. A fast mean square opens the
// gate, so that even a soft note opens it within a fraction of a
// millisecond; a slower one, steady on noise, decides when to close. The hysteresis and the hold
// keep a decaying note from chattering at the threshold: the gate closes
// only after the key stayed below the lower threshold for the hold time, and
// only the higher one opens it again. The gain follows a raised cosine of a
// phase that moves at a fixed pace, so it starts and ends without a corner;
// a short attack passes the first cycle of a note almost whole.
#include "rig/gate.h"

#include <algorithm>
#include <cmath>

namespace rig {

namespace {

double fromDb(double db) { return std::pow(10.0, db / 10.0); }  // of a mean square

}  // namespace

void gateSetup(Gate &g, double rate) {
    g.rate = rate > 0 ? rate : 48000.0;
    g.keyCoef = 1.0 - std::exp(-1.0 / (GATE_KEY_TAU * g.rate));
    g.fastCoef = 1.0 - std::exp(-1.0 / (GATE_FAST_TAU * g.rate));
    g.holdSamples = static_cast<int32_t>(std::lround(GATE_HOLD * g.rate));
    g.attackStep = 1.0 / std::max(1.0, GATE_ATTACK * g.rate);
    g.releaseMs = -1;  // the release step depends on the rate too
    gateSet(g, g.thresholdDb, g.releaseMs);
}

void gateSet(Gate &g, double thresholdDb, double releaseMs) {
    if (thresholdDb == g.thresholdDb && releaseMs == g.releaseMs) return;
    g.thresholdDb = thresholdDb;
    g.releaseMs = releaseMs;
    g.openLevel = fromDb(thresholdDb);
    g.closeLevel = fromDb(thresholdDb - GATE_HYSTERESIS_DB);
    g.releaseStep = 1.0 / std::max(1.0, std::max(releaseMs, 0.0) * 0.001 * g.rate);
}

void gateReset(Gate &g, bool on) {
    g.key = 0;
    g.fastKey = 0;
    g.open = !on;
    g.phase = on ? 0.0 : 1.0;
    g.hold = g.holdSamples;
    g.closes = 0;
}

double gateGain(const Gate &g) { return 0.5 - 0.5 * std::cos(M_PI * g.phase); }

bool gateIdle(const Gate &g, bool on) { return !on && g.phase >= 1.0; }

void gateProcess(Gate &g, float *l, float *r, uint32_t n, bool on) {
    for (uint32_t i = 0; i < n; ++i) {
        double k = std::fabs(static_cast<double>(l[i]));
        if (r) k = std::max(k, std::fabs(static_cast<double>(r[i])));
        if (!std::isfinite(k)) k = 0;  // a broken sample must not stick in the key
        g.key += g.keyCoef * (k * k - g.key);
        g.fastKey += g.fastCoef * (k * k - g.fastKey);
        if (!on) {
            g.open = true;
            g.hold = g.holdSamples;
        } else if (g.open) {
            if (g.key >= g.closeLevel) {
                g.hold = g.holdSamples;
            } else if (--g.hold <= 0) {
                g.open = false;
                ++g.closes;
            }
        } else if (g.fastKey >= g.openLevel) {
            g.open = true;
            g.hold = g.holdSamples;
        }
        if (g.open) {
            g.phase = std::min(1.0, g.phase + g.attackStep);
        } else {
            g.phase = std::max(0.0, g.phase - g.releaseStep);
        }
        if (g.phase >= 1.0) continue;  // unity gain: the samples stay as they are
        const double gain = gateGain(g);
        l[i] = static_cast<float>(l[i] * gain);
        if (r) r[i] = static_cast<float>(r[i] * gain);
    }
}

}  // namespace rig
