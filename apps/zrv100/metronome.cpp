#include "metronome.h"

#include <algorithm>
#include <cmath>

namespace zrv100 {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kClickSeconds = 0.04;

}  // namespace

MetronomeSettings clamped(MetronomeSettings s) {
    s.bpm = std::clamp(std::isfinite(s.bpm) ? s.bpm : 120.0, 30.0, 300.0);
    s.beats = std::clamp(s.beats, 1, 16);
    s.levelDb = std::clamp(std::isfinite(s.levelDb) ? s.levelDb : -12.0, -60.0, 0.0);
    return s;
}

void Metronome::set(const MetronomeSettings &in) {
    shown_ = clamped(in);
    bpm_.store(static_cast<float>(shown_.bpm), std::memory_order_relaxed);
    beats_.store(shown_.beats, std::memory_order_relaxed);
    gain_.store(static_cast<float>(std::pow(10.0, shown_.levelDb / 20)), std::memory_order_relaxed);
    on_.store(shown_.on, std::memory_order_release);
}

void Metronome::addTo(float *left, float *right, uint32_t frames, double rate) {
    const bool on = on_.load(std::memory_order_acquire);
    if (!on || rate <= 0) {
        playing_ = false;
        return;
    }
    if (!playing_) {  // switched on: the bar starts now
        playing_ = true;
        pos_ = 0;
        beat_ = 0;
    }
    const double period = 60.0 * rate / bpm_.load(std::memory_order_relaxed);
    const int beats = beats_.load(std::memory_order_relaxed);
    const float gain = gain_.load(std::memory_order_relaxed);
    const double clickLen = kClickSeconds * rate, attack = 0.002 * rate;
    for (uint32_t i = 0; i < frames; ++i, pos_ += 1) {
        if (pos_ >= period) {
            pos_ -= period;
            beat_ = beat_ + 1 >= beats ? 0 : beat_ + 1;
        }
        if (pos_ >= clickLen) continue;
        // A sine under a soft attack and an exponential decay: a click that
        // does not crackle.
        const double f = beat_ == 0 ? 1600.0 : 1000.0;
        const double env = pos_ < attack ? std::sin(0.5 * kPi * pos_ / attack) : std::exp(-(pos_ - attack) / (0.008 * rate));
        const float v = gain * static_cast<float>(env * std::sin(2 * kPi * f * pos_ / rate));
        left[i] += v;
        right[i] += v;
    }
}

}  // namespace zrv100
