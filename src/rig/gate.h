// A noise gate for a guitar's input: it opens within a fraction of a
// millisecond of a note, holds while the note rings and closes once, on a
// smooth curve, when the note has decayed into the noise. Knows nothing of
// what comes after it. Audio thread: no allocation, no system call.
#pragma once

#include <cstdint>

namespace rig {

struct Gate {
    // Constants of the sample rate and the settings (gateSetup, gateSet).
    double rate = 48000.0;
    double keyCoef = 0;       // one-pole smoothing of the key's mean square
    double fastCoef = 0;      // and of the fast one that opens the gate
    double openLevel = 0;     // mean square at which a closed gate opens
    double closeLevel = 0;    // and below which an open one starts its hold
    int32_t holdSamples = 0;
    double attackStep = 0;    // per-sample step of the gain's phase, opening
    double releaseStep = 0;   // and closing
    double thresholdDb = 0;   // the settings the constants were made for
    double releaseMs = 0;
    // State.
    double key = 0;           // smoothed mean square of the key
    double fastKey = 0;
    double phase = 1;         // 0 closed .. 1 open; the gain is a raised cosine of it
    bool open = true;
    int32_t hold = 0;         // samples left before an open gate closes
    uint32_t closes = 0;      // times it closed since the reset
};

constexpr double GATE_HYSTERESIS_DB = 6.0;  // the close threshold lies this far below the open one
constexpr double GATE_HOLD = 0.05;          // seconds: longer than the period of a bass's lowest string
constexpr double GATE_ATTACK = 0.0003;      // seconds from closed to open
constexpr double GATE_KEY_TAU = 0.003;      // seconds: the key's mean-square time constant
constexpr double GATE_FAST_TAU = 0.0002;    // and the opening key's

// Rate-dependent constants; keeps the state.
void gateSetup(Gate &g, double rate);
// The threshold (dBFS, mean-square level of the key) and the release time;
// cheap when nothing changed, so it may run every block.
void gateSet(Gate &g, double thresholdDb, double releaseMs);
// Forgets the signal: closed when `on`, else fully open (so that an unused
// gate passes the signal untouched).
void gateReset(Gate &g, bool on);
// The gain of the current phase.
double gateGain(const Gate &g);
// True once a gate that was turned off passes its input untouched: the
// caller may skip it then.
bool gateIdle(const Gate &g, bool on);
// Runs the gate over n samples, keyed from the larger of |l| and |r| (r may
// be null), and applies its gain to both. A gate that is off opens and stays
// open.
void gateProcess(Gate &g, float *l, float *r, uint32_t n, bool on);

}  // namespace rig
