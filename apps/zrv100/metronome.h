// The practice metronome: a short tone on every beat, higher on the bar's
// first, mixed into the outputs after the take recorder has had them, so it
// is heard and never recorded. The main thread sets it; the process thread
// plays it (no allocation, no lock: the settings cross in atomics).
#pragma once

#include <atomic>
#include <cstdint>

namespace zrv100 {

struct MetronomeSettings {
    bool on = false;
    double bpm = 120;      // 30..300
    int beats = 4;         // beats per bar, 1..16
    double levelDb = -12;  // the click's peak, -60..0 dBFS
};

// Within the ranges above.
MetronomeSettings clamped(MetronomeSettings s);

class Metronome {
public:
    void set(const MetronomeSettings &s);
    MetronomeSettings get() const { return shown_; }  // main thread

    // Process thread: adds the clicks to both outputs.
    void addTo(float *left, float *right, uint32_t frames, double rate);

private:
    MetronomeSettings shown_;
    std::atomic<bool> on_{false};
    std::atomic<float> bpm_{120}, gain_{0.25f};
    std::atomic<int> beats_{4};
    // Process thread only.
    bool playing_ = false;
    double pos_ = 0;  // frames since the current beat began
    int beat_ = 0;
};

}  // namespace zrv100
