// The automatic input reference: the loudest playing heard maps to full
// scale. Shared by the audio callback, which learns it, and the state, which
// keeps it.
#pragma once

#include <cmath>

namespace shell::inputref {

// Below this (-40 dBFS) nothing has been heard yet: the boost stops at 40 dB.
inline constexpr double FLOOR = 0.01;
// +12 dBFS. A host bus or a JACK port carries floats and can deliver
// anything; an instrument through a converter cannot come near this, so a
// sample beyond it is a glitch, not playing, and is never learnt. It is also
// the most a learned peak can be, so one spike costs at most 12 dB.
inline constexpr double CEIL = 3.9810717055349722;

// Whether an input magnitude may raise the learned peak.
inline bool playable(double m) { return std::isfinite(m) && m <= CEIL; }

// The peak a saved state brings back. A value no learning could have made
// (beyond CEIL: older versions learnt spikes up to +60 dBFS) is dropped
// rather than clamped: clamped, it would still leave a normal guitar 12 dB or
// more too quiet, while dropped, the next note is learnt afresh.
inline double loadedPeak(double saved) {
    return std::isfinite(saved) && saved > 0 && saved <= CEIL ? saved : 0.0;
}

}  // namespace shell::inputref
