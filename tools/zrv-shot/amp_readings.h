// What the editor shows of the amplifier for a picture: the response curves
// of the setting and the readings of an engine that played a guitar clip.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "zrv/inside.h"

namespace zshot {

struct Readings {
    std::vector<double> curveNow, curveRef;  // dB re 1 kHz at the plot's points
    // The meter values the plug-in publishes every 0.1 s, oldest first.
    std::vector<std::array<double, 7>> meters;
    // The largest input and output sample magnitudes in each tick of the
    // editor's timer, oldest first; the output after the output level.
    std::vector<std::array<double, 2>> levels;
    double inputPeakDb = -999.0;             // learned input peak, -999 when none
    double cpuShare = 0;                     // seconds of processing per second of audio
    double sampleRate = 48000;
    // What the tuner hears in the clip at the chosen moment (Hz, 0 none).
    double tunerHz = 0;
    // The inside face's readings: the output tubes and the supply at rest for
    // the setting, and the plate supply of the engine at the chosen moment.
    zrv::InsideReadout inside;
    double bPlus = 0;
};

// The editor's timer period: one entry of `levels` per period.
constexpr double TICK_S = 0.033;

// Runs `clipPath` (its first channel) through an engine for the setting in
// `param` until `seconds`, as the plug-in would with mono input, and computes
// the plot curves. Throws std::runtime_error with a message on failure.
Readings readAmplifier(const double *param, const std::string &clipPath, double seconds);

}  // namespace zshot
