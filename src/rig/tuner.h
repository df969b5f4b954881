// A chromatic tuner: the raw input handed from the audio thread through a
// lock-free ring, and pitch detection by the YIN method
// (A. de Cheveigné and H. Kawahara, "YIN, a fundamental frequency estimator
// for speech and music", J. Acoust. Soc. Am. 111 (4), 2002: the difference
// function, its cumulative mean normalisation, an absolute threshold and
// parabolic interpolation of the chosen dip), run off the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace rig {

// One writer (the audio thread, which only copies samples in) and one
// reader (the editor's timer, which copies the newest ones out). Samples are
// relaxed atomics and the count is published with release, so a read that
// the writer overtook meanwhile is seen and dropped rather than torn.
struct TunerRing {
    static constexpr uint32_t SIZE = 65536;  // a power of two, twice an analysis at 96 kHz
    std::atomic<float> data[SIZE];
    std::atomic<uint32_t> written{0};
    TunerRing() {
        for (auto &d : data) d.store(0.0f, std::memory_order_relaxed);
    }
};

// Audio thread: no allocation, no lock, no system call.
void ringWrite(TunerRing &r, const float *x, uint32_t n);
// The newest n (at most SIZE / 2) samples into out; false when fewer were
// written yet or the writer overtook the copy.
bool ringRead(const TunerRing &r, float *out, uint32_t n);

struct PitchSearch {
    double rate = 48000;
    double fmin = 28.0;    // below low B (30.87 Hz) with room
    double fmax = 1400.0;  // above the high E's harmonics a tuner is used on
    double window = 0.043;  // seconds integrated per lag
    double threshold = 0.15;  // YIN's absolute threshold on the normalised difference
    double floorDb = -70.0;   // quieter input (RMS, dBFS) gives no reading
};
// The samples one analysis needs (about 0.19 s): the window, the longest lag
// and room for the second search's low-pass to settle.
uint32_t pitchSamples(const PitchSearch &s);

struct Pitch {
    bool valid = false;
    double hz = 0;
    double aperiodicity = 1;  // YIN's normalised difference at the dip: 0 periodic, about 1 noise
};
// The pitch of the last pitchSamples(s) samples of x (n of them). Works in
// `scratch`, which it sizes on first use.
Pitch detectPitch(const float *x, uint32_t n, const PitchSearch &s, std::vector<double> &scratch);

// The nearest equal-tempered note to `hz` for A4 = `a4` Hz.
struct Note {
    int name = 0;    // 0 C, 1 C#, ... 11 B
    int octave = 4;  // scientific: A4 = 440 Hz, C4 middle C
    double cents = 0;
};
Note nearestNote(double hz, double a4);
const char *noteName(int name);

}  // namespace rig
