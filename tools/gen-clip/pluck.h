// One plucked string, after Karplus and Strong with the usual refinements:
// a fractional-delay allpass for exact tuning, a pick-position comb and a
// pick-hardness lowpass on the excitation, two slightly detuned loops for
// the string's two planes of vibration (slow beating, two decay rates), a
// quick damping when the note is released, and the pickup's position comb
// on the output.
#pragma once

#include <cstdint>
#include <vector>

namespace genclip {

// Small deterministic generator, so the clip is the same on every machine
// (the standard distributions are not specified bit for bit).
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(seed ? seed : 1) {}
    double uniform() {  // in [-1, 1)
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return static_cast<double>(s_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t s_;
};

struct Pluck {
    double start = 0;     // seconds
    int midi = 40;        // note number (E2 = 40)
    double hold = 1;      // seconds until the string is damped
    double velocity = 1;  // 0..1: loudness and brightness of the pick
    double ring = 3;      // seconds for an undamped note to fall by 60 dB at 110 Hz
};

// Adds the note to `out` (mono, `rate` Hz), clipped to the buffer's end.
void addPluck(std::vector<double> &out, double rate, const Pluck &note, Rng &rng);

}  // namespace genclip
