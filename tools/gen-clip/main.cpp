// gen-clip: writes the project's demo guitar clip, a short riff in E minor
// (palm-muted single notes, power chords, a strummed open chord left to
// ring) as a dry electric guitar would reach an amplifier's input: mono,
// 48 kHz, 24-bit, peaks about 0.45 of full scale.
//
//   gen-clip OUT.wav
//
// Everything is deterministic, so the committed assets/guitar-clip.wav can
// be made again from this source.
//
//   gen-clip --arpeggio OUT.wav
//
// writes a second clip of the same kind for checks that must not be tuned to
// the bundled one alone: picked arpeggios over four chords in the middle of
// the neck, then a melody of held notes, softer and higher than the riff.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pluck.h"

namespace {

constexpr double kRate = 48000;
constexpr double kLength = 6.6;    // seconds
constexpr double kEighth = 0.27;   // about 111 beats per minute
constexpr double kPeak = 0.45;     // a hot single-coil pickup, hard picking

struct Score {
    std::vector<genclip::Pluck> notes;
    genclip::Rng &rng;

    // Timing and loudness vary a little, as a player's do.
    void note(double t, int midi, double hold, double velocity, double ring = 3) {
        notes.push_back({t + 0.004 * rng.uniform(), midi, hold, velocity * (1 + 0.08 * rng.uniform()), ring});
    }
    // A downstroke: low string first, a few milliseconds between strings.
    void strum(double t, std::initializer_list<int> midis, double hold, double velocity, double ring = 3) {
        double offset = 0;
        for (int m : midis) {
            note(t + offset, m, hold, velocity * 0.8, ring);
            offset += 0.011;
        }
    }
};

void writeScore(Score &s) {
    double t = 0.08;
    const double e = kEighth;
    // Bar 1 and 2: single notes; the open E is palm-muted (short hold, short ring).
    const int riff[] = {40, 40, 43, 45, 40, 40, 46, 45};
    for (int m : riff) {
        const bool muted = m == 40;
        s.note(t, m, muted ? 0.13 : e * 0.95, muted ? 0.7 : 0.9, muted ? 0.6 : 3);
        t += e;
    }
    // Bar 3 and 4: power chords (root, fifth, octave).
    struct Chord {
        int root;
        double eighths;
    };
    const Chord chords[] = {{40, 1}, {40, 1}, {43, 2}, {45, 2}, {50, 1}, {48, 1}};
    for (const Chord &c : chords) {
        s.strum(t, {c.root, c.root + 7, c.root + 12}, c.eighths * e * 0.92, 1.0);
        t += c.eighths * e;
    }
    // Then the open E minor chord, left to ring, with a high B and E picked over it.
    s.strum(t, {40, 47, 52, 55, 59, 64}, kLength - t - 0.15, 0.95, 4);
    s.note(t + 4 * e, 71, 2 * e, 0.6, 2);
    s.note(t + 6 * e, 76, kLength - t - 6 * e - 0.15, 0.55, 2);
}

// Arpeggios of A minor, C, G and D (root, then the upper strings up and down),
// then a melody of held, vibrato-free notes over a ringing low A.
void writeArpeggio(Score &s) {
    double t = 0.06;
    const double e = 0.2;
    const int chords[][4] = {{45, 52, 57, 60}, {48, 52, 55, 60}, {43, 50, 55, 59}, {50, 57, 62, 66}};
    for (const auto &c : chords) {
        const int order[] = {0, 1, 2, 3, 2, 1};
        for (int k : order) {
            s.note(t, c[k], 3 * e, k == 0 ? 0.75 : 0.55, 3);
            t += e;
        }
    }
    s.note(t, 45, kLength - t - 0.15, 0.6, 4);
    const int melody[] = {64, 67, 69, 72, 71, 69};
    for (int m : melody) {
        s.note(t, m, 0.32, 0.7, 2);
        t += 0.3;
    }
}

// The pickup's inductance with the cable's capacitance: a resonant lowpass
// near 4 kHz (biquad, bilinear transform), then a gentle high-pass that
// removes any offset.
void pickupTone(std::vector<double> &x) {
    const double f0 = 4000, q = 2.0;
    const double w = 2 * M_PI * f0 / kRate, alpha = std::sin(w) / (2 * q), cw = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, b2 = b0;
    const double a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    const double hp = std::exp(-2 * M_PI * 40 / kRate);
    double hpIn = 0, hpOut = 0;
    for (double &v : x) {
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = v, y2 = y1, y1 = y;
        hpOut = hp * (hpOut + y - hpIn);
        hpIn = y;
        v = hpOut;
    }
}

}  // namespace

int main(int argc, char **argv) {
    // An option is never taken for a file name: "--help" asks for the usage.
    const char *usage = "usage: gen-clip OUT.wav\n       gen-clip --arpeggio OUT.wav\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    const bool arpeggio = argc == 3 && std::strcmp(argv[1], "--arpeggio") == 0;
    for (int i = arpeggio ? 2 : 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "gen-clip: unknown option '%s' (see gen-clip --help)\n", argv[i]);
            return 2;
        }
    }
    if (argc != (arpeggio ? 3 : 2)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const char *outPath = argv[argc - 1];
    genclip::Rng rng(arpeggio ? 20270105 : 20261213);
    Score score{{}, rng};
    if (arpeggio)
        writeArpeggio(score);
    else
        writeScore(score);

    std::vector<double> mix(static_cast<size_t>(kLength * kRate), 0.0);
    for (const genclip::Pluck &n : score.notes) genclip::addPluck(mix, kRate, n, rng);
    pickupTone(mix);

    double peak = 0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    // The last few milliseconds fade out, so the clip ends without a click.
    const size_t fade = static_cast<size_t>(0.01 * kRate);
    std::vector<float> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
        const double tail = std::min(1.0, static_cast<double>(mix.size() - i) / fade);
        out[i] = static_cast<float>(mix[i] * kPeak / peak * tail);
    }

    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE *f = sf_open(outPath, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "gen-clip: cannot write '%s': %s\n", outPath, sf_strerror(nullptr));
        return 1;
    }
    const bool ok = sf_writef_float(f, out.data(), static_cast<sf_count_t>(out.size())) ==
                    static_cast<sf_count_t>(out.size());
    if (sf_close(f) != 0 || !ok) {
        std::fprintf(stderr, "gen-clip: write error in '%s'\n", outPath);
        return 1;
    }
    return 0;
}
