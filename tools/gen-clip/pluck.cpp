#include "pluck.h"

#include <algorithm>
#include <cmath>

namespace genclip {

namespace {

// One loop of the string: delay line + two-point average (loss, half a
// sample of delay) + first-order allpass (the fractional rest of the delay).
class Loop {
public:
    Loop(double rate, double freq, double t60) {
        const double period = rate / freq;
        // Keep the allpass delay within [0.5, 1.5) where its phase delay is flat enough.
        size_t len = static_cast<size_t>(std::floor(period - 1.0));
        const double frac = period - 0.5 - static_cast<double>(len);
        coef_ = (1.0 - frac) / (1.0 + frac);
        line_.assign(len, 0.0);
        setDecay(freq, t60);
    }
    void setDecay(double freq, double t60) {
        // Gain per period so that the fundamental falls by 60 dB in t60 seconds.
        gain_ = std::pow(10.0, -3.0 / (t60 * freq));
    }
    double tick(double in) {
        const double delayed = line_[pos_];
        const double averaged = 0.5 * (delayed + last_);
        last_ = delayed;
        const double ap = coef_ * averaged + apIn_ - coef_ * apOut_;
        apIn_ = averaged;
        apOut_ = ap;
        const double y = in + gain_ * ap;
        line_[pos_] = y;
        if (++pos_ == line_.size()) pos_ = 0;
        return y;
    }

private:
    std::vector<double> line_;
    size_t pos_ = 0;
    double last_ = 0, apIn_ = 0, apOut_ = 0;
    double coef_ = 0, gain_ = 0;
};

}  // namespace

void addPluck(std::vector<double> &out, double rate, const Pluck &note, Rng &rng) {
    const double freq = 440.0 * std::pow(2.0, (note.midi - 69) / 12.0);
    // Low strings ring longer than high ones.
    const double t60 = note.ring * std::sqrt(110.0 / freq);
    const double detune = 1.0 + 0.0007;  // about 1.2 cents between the two planes
    Loop a(rate, freq, t60), b(rate, freq * detune, t60 * 0.7);

    // Excitation: one period of noise, darker for soft picks, with the comb
    // of a pick about an eighth of the string from the bridge.
    const size_t period = static_cast<size_t>(rate / freq);
    std::vector<double> burst(period);
    const double bright = 0.25 + 0.6 * note.velocity;
    double lp = 0;
    for (double &x : burst) {
        lp += bright * (rng.uniform() - lp);
        x = lp;
    }
    const size_t pickGap = std::max<size_t>(1, static_cast<size_t>(0.13 * period));
    std::vector<double> excite(period);
    for (size_t i = 0; i < period; ++i) excite[i] = burst[i] - (i >= pickGap ? burst[i - pickGap] : 0.0);

    // The pickup sees the string's slope a fifth of the way from the bridge.
    const size_t pickupGap = std::max<size_t>(1, static_cast<size_t>(0.2 * period));
    std::vector<double> history(pickupGap, 0.0);
    size_t hpos = 0;

    const size_t first = static_cast<size_t>(note.start * rate);
    const size_t held = static_cast<size_t>(note.hold * rate);
    const size_t length = held + static_cast<size_t>(0.25 * rate);  // release tail
    const double level = 0.5 * note.velocity;
    for (size_t i = 0; i < length && first + i < out.size(); ++i) {
        if (i == held) {
            // Finger or palm lands on the string: a fast decay from here on.
            a.setDecay(freq, 0.06);
            b.setDecay(freq * detune, 0.05);
        }
        const double in = i < period ? excite[i] : 0.0;
        const double s = 0.6 * a.tick(in) + 0.4 * b.tick(in);
        const double picked = s - history[hpos];
        history[hpos] = s;
        if (++hpos == pickupGap) hpos = 0;
        out[first + i] += level * picked;
    }
}

}  // namespace genclip
