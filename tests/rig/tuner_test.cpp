// The tuner's pitch detection on synthetic plucked strings: partials that
// decay, each faster than the one below, stretched by the string's
// inharmonicity, with a burst of pick noise; and silence and noise, which
// must give no reading. Also the ring the audio thread fills.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "rig/tuner.h"

namespace {

constexpr double RATE = 48000;

struct Pluck {
    const char *what;
    double f0;       // the string's nominal fundamental
    double B;        // inharmonicity: partial n at n f0 sqrt(1 + B n^2)
    double decay;    // seconds, of the lowest partial
    int step;        // 1 an open string; 2 its 12th-fret harmonic, 3 the 7th-fret one
};

// A string plucked a fifth of its length from the bridge, at -12 dBFS peak
// or so, starting at t0.
std::vector<float> pluck(const Pluck &p, double seconds, double t0 = 0.05) {
    std::vector<float> x(static_cast<size_t>(seconds * RATE), 0.0f);
    uint32_t seed = 99;
    for (size_t i = static_cast<size_t>(t0 * RATE); i < x.size(); ++i) {
        const double t = i / RATE - t0;
        double s = 0;
        for (int n = p.step; n <= 40; n += p.step) {
            const double f = n * p.f0 * std::sqrt(1 + p.B * n * n);
            if (f > 0.45 * RATE) break;
            const double amp = std::fabs(std::sin(n * M_PI * 0.2)) / n;
            s += amp * std::exp(-t * (1 + 0.4 * (n - 1)) / p.decay) * std::sin(2 * M_PI * f * t + 0.7 * n);
        }
        seed = seed * 1664525u + 1013904223u;
        const double noise = t < 0.005 ? ((seed >> 8) / 16777216.0 - 0.5) : 0.0;
        x[i] = static_cast<float>(0.25 * (s + noise));
    }
    return x;
}

double cents(double hz, double ref) { return 1200.0 * std::log2(hz / ref); }

TEST(Tuner, PluckedStringsWithinACentFrom300Milliseconds) {
    const Pluck table[] = {
        {"low B, 7-string", 30.868, 2.0e-4, 2.0, 1}, {"low E, bass", 41.203, 1.5e-4, 2.0, 1},
        {"A, bass", 55.000, 1.0e-4, 1.8, 1},         {"low E", 82.407, 1.0e-4, 1.5, 1},
        {"A", 110.000, 8.0e-5, 1.4, 1},              {"D", 146.832, 6.0e-5, 1.2, 1},
        {"G", 195.998, 5.0e-5, 1.0, 1},              {"B", 246.942, 4.0e-5, 0.9, 1},
        {"high E", 329.628, 3.0e-5, 0.8, 1},         {"low E, 12th-fret harmonic", 82.407, 1.0e-4, 1.5, 2},
        {"A, 7th-fret harmonic", 110.000, 8.0e-5, 1.4, 3}, {"high E, 12th-fret harmonic", 329.628, 3.0e-5, 0.8, 2},
    };
    rig::PitchSearch s;
    s.rate = RATE;
    std::vector<double> scratch;
    const uint32_t need = rig::pitchSamples(s);
    for (const Pluck &p : table) {
        SCOPED_TRACE(p.what);
        const std::vector<float> x = pluck(p, 2.0);
        // What a tuner reads: the lowest partial that sounds.
        const double want = p.step * p.f0 * std::sqrt(1 + p.B * p.step * p.step);
        double worst = 0;
        for (double at : {0.30, 0.45, 0.7, 1.0, 1.5}) {
            const size_t end = static_cast<size_t>((0.05 + at) * RATE);
            ASSERT_GE(end, need);
            const rig::Pitch r = rig::detectPitch(x.data(), static_cast<uint32_t>(end), s, scratch);
            ASSERT_TRUE(r.valid) << at << " s";
            worst = std::max(worst, std::fabs(cents(r.hz, want)));
        }
        EXPECT_LE(worst, 1.0);
    }
}

TEST(Tuner, NoReadingOnSilenceOrNoise) {
    rig::PitchSearch s;
    s.rate = RATE;
    std::vector<double> scratch;
    const uint32_t need = rig::pitchSamples(s);
    std::vector<float> x(need, 0.0f);
    EXPECT_FALSE(rig::detectPitch(x.data(), need, s, scratch).valid);
    for (double level : {0.3, 0.01, 0.0001}) {
        SCOPED_TRACE(level);
        uint32_t seed = 7;
        int readings = 0;
        for (int trial = 0; trial < 20; ++trial) {
            for (float &v : x) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>(level * ((seed >> 8) / 16777216.0 - 0.5) * 3.4);
            }
            readings += rig::detectPitch(x.data(), need, s, scratch).valid;
        }
        EXPECT_EQ(readings, 0);
    }
    // Too few samples yet: none either.
    EXPECT_FALSE(rig::detectPitch(x.data(), need - 1, s, scratch).valid);
}

TEST(Tuner, NotesAndCentsForTheReference) {
    struct Case {
        double hz, a4;
        const char *name;
        int octave;
        double cents;
    };
    for (Case c : {Case{440, 440, "A", 4, 0}, Case{30.8677, 440, "B", 0, 0}, Case{329.6276, 440, "E", 4, 0},
                   Case{432, 432, "A", 4, 0}, Case{440, 450, "A", 4, 1200 * std::log2(440.0 / 450.0)},
                   Case{261.6256 * std::pow(2, 0.45 / 12), 440, "C", 4, 45}}) {
        const rig::Note n = rig::nearestNote(c.hz, c.a4);
        EXPECT_STREQ(rig::noteName(n.name), c.name) << c.hz;
        EXPECT_EQ(n.octave, c.octave) << c.hz;
        EXPECT_NEAR(n.cents, c.cents, 0.01) << c.hz;
    }
}

// The reader gets the newest samples whole, while the writer runs on.
TEST(Tuner, RingHandsOverTheNewestSamples) {
    rig::TunerRing ring;
    std::vector<float> out(4096);
    EXPECT_FALSE(rig::ringRead(ring, out.data(), 4096));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<float> block(64);
        uint32_t k = 0;
        while (!stop.load()) {
            for (float &v : block) v = static_cast<float>(k++ % 100000);
            rig::ringWrite(ring, block.data(), 64);
        }
    });
    while (ring.written.load() < 8192) std::this_thread::yield();
    int whole = 0;
    for (int i = 0; i < 2000 && whole < 50; ++i) {
        if (!rig::ringRead(ring, out.data(), 4096)) continue;
        bool consecutive = true;
        for (size_t j = 1; j < out.size(); ++j)
            consecutive = consecutive && (out[j] == out[j - 1] + 1 || (out[j] == 0 && out[j - 1] == 99999));
        EXPECT_TRUE(consecutive);
        whole += consecutive;
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(whole, 0);
}

}  // namespace

namespace {

// The bundled clip's open A string, as it rings in the riff (twice), and the
// fretted G before it: the note it is written as, within a cent.
TEST(Tuner, TheClipsRingingNotes) {
    SF_INFO info{};
    SNDFILE *f = sf_open(ZRV_GUITAR_CLIP, SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> all(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> x(static_cast<size_t>(info.frames));
    for (size_t i = 0; i < x.size(); ++i) x[i] = all[i * info.channels];
    rig::PitchSearch s;
    s.rate = info.samplerate;
    std::vector<double> scratch;
    struct Case {
        double at;
        const char *name;
        int octave;
    };
    for (Case c : {Case{0.8, "G", 2}, Case{1.0, "A", 2}, Case{1.1, "A", 2}, Case{2.1, "A", 2}, Case{2.2, "A", 2}}) {
        SCOPED_TRACE(c.at);
        const rig::Pitch p = rig::detectPitch(x.data(), static_cast<uint32_t>(c.at * s.rate), s, scratch);
        ASSERT_TRUE(p.valid);
        const rig::Note n = rig::nearestNote(p.hz, 440);
        EXPECT_STREQ(rig::noteName(n.name), c.name);
        EXPECT_EQ(n.octave, c.octave);
        EXPECT_LE(std::fabs(n.cents), 1.0);
    }
}

}  // namespace
