// Impulse responses written by the test itself in several formats and rates.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rig/impulse.h"
#include "shell/fpmode.h"
#include "../common/sound_file.h"

namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/zrv-impulse-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return (path / name).string(); }
};

double energy(const std::vector<float> &h) {
    double e = 0;
    for (float v : h) e += double(v) * v;
    return e;
}

size_t peakAt(const std::vector<float> &h) {
    size_t k = 0;
    for (size_t i = 0; i < h.size(); ++i)
        if (std::fabs(h[i]) > std::fabs(h[k])) k = i;
    return k;
}

}  // namespace

// An impulse 10 ms in, in every format and sample width players meet, at
// several rates, read at 48 kHz: normalised to unit energy, its peak still
// 10 ms in (one sample's tolerance for the resampler's rounding).
TEST(Impulse, FormatsAndRatesReadAtTheHostRate) {
    TempDir dir;
    struct Case {
        const char *name;
        int format;
        int rate;
    } cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000},
        {"b.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 44100},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000},
        {"d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 88200},
        {"e.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100},
        {"f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000},
        {"g.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(c.rate / 10, 0.0f);
        x[c.rate / 100] = 0.5f;
        ASSERT_TRUE(testhost::writeSound(dir.file(c.name), c.format, c.rate, 1, x));
        rig::Impulse ir;
        std::string why;
        ASSERT_TRUE(rig::loadImpulse(dir.file(c.name), 48000, true, ir, why)) << why;
        EXPECT_TRUE(ir.right.empty());
        EXPECT_NEAR(energy(ir.left), 1.0, 1e-4);
        EXPECT_NEAR(static_cast<double>(peakAt(ir.left)), 480.0, 1.0);
        EXPECT_NEAR(ir.left.size(), 4800.0, 2.0);
    }
}

// Without normalising, a 44.1 kHz response at 48 kHz keeps its gain (the
// sum of its taps, its response at low frequencies) and its delay; a stereo
// one keeps its two channels apart.
TEST(Impulse, ResampledResponseKeepsGainAndDelay) {
    TempDir dir;
    const int rate = 44100;
    std::vector<float> x(2 * 4410, 0.0f);
    for (int i = 441; i < 4410; ++i) {
        x[2 * i] = 0.02f * std::exp(-(i - 441) / 200.0f);       // a decay 10 ms in
        x[2 * i + 1] = i == 882 ? 0.5f : 0.0f;                   // an impulse 20 ms in
    }
    ASSERT_TRUE(testhost::writeSound(dir.file("s.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, x));
    rig::Impulse ir;
    std::string why;
    ASSERT_TRUE(rig::loadImpulse(dir.file("s.wav"), 48000, false, ir, why)) << why;
    ASSERT_EQ(ir.right.size(), ir.left.size());
    double sumIn = 0, sumOut = 0;
    for (int i = 0; i < 4410; ++i) sumIn += x[2 * i];
    for (float v : ir.left) sumOut += v;
    EXPECT_NEAR(20 * std::log10(sumOut / sumIn), 0.0, 0.01);
    EXPECT_NEAR(static_cast<double>(peakAt(ir.right)), 960.0, 1.0);
    EXPECT_NEAR(static_cast<double>(peakAt(ir.left)), 480.0, 1.0);
}

// What cannot be a response is refused with a reason naming the file, and
// the response that was there stays.
TEST(Impulse, RefusalsLeaveThePreviousResponse) {
    TempDir dir;
    std::vector<float> one(4800, 0.0f);
    one[0] = 1.0f;
    ASSERT_TRUE(testhost::writeSound(dir.file("ok.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, one));
    ASSERT_TRUE(testhost::writeSound(dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                      std::vector<float>(8000 * 11, 0.1f)));
    ASSERT_TRUE(testhost::writeSound(dir.file("silent.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                      std::vector<float>(100, 0.0f)));
    ASSERT_TRUE(testhost::writeSound(dir.file("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, {}));
    ASSERT_TRUE(testhost::writeSound(dir.file("quad.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 4,
                      std::vector<float>(400, 0.1f)));
    {
        FILE *t = std::fopen(dir.file("notes.wav").c_str(), "w");
        std::fputs("not audio at all\n", t);
        std::fclose(t);
        // A damaged file: a real header cut short.
        std::filesystem::copy_file(dir.file("ok.wav"), dir.file("cut.wav"));
        std::filesystem::resize_file(dir.file("cut.wav"), 30);
        // What only looks like a file: opening a pipe for reading would wait
        // for a writer for ever.
        ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
        std::filesystem::create_directory(dir.file("folder.wav"));
        std::filesystem::create_symlink("/dev/zero", dir.file("zero.wav"));
        std::vector<float> bad = one;
        bad[7] = NAN;
        ASSERT_TRUE(testhost::writeSound(dir.file("nan.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, bad));
        bad[7] = INFINITY;
        ASSERT_TRUE(testhost::writeSound(dir.file("inf.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, bad));
    }
    rig::Impulse ir;
    std::string why;
    ASSERT_TRUE(rig::loadImpulse(dir.file("ok.wav"), 48000, true, ir, why)) << why;
    const std::vector<float> kept = ir.left;
    struct Case {
        const char *file, *says;
    } cases[] = {
        {"long.wav", "at most 10 s"}, {"silent.wav", "silent"},     {"empty.wav", "empty"},
        {"quad.wav", "4 channels"},   {"notes.wav", "cannot be read"}, {"cut.wav", "\"cut.wav\""},
        {"missing.wav", "cannot be read"}, {"pipe.wav", "a named pipe"}, {"folder.wav", "a folder"},
        {"zero.wav", "a device"},     {"nan.wav", "not numbers"},    {"inf.wav", "not numbers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        why.clear();
        EXPECT_FALSE(rig::loadImpulse(dir.file(c.file), 48000, true, ir, why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_NE(why.find(c.file), std::string::npos) << why;
        EXPECT_EQ(ir.left, kept);
    }
}

// Normalised, the file's level does not matter: samples near the float
// range's top (whose energy once underflowed the gain to zero) and tiny ones
// play at unit energy with the impulse where it was, resampled or not.
// Played as they are, samples that loud are refused.
TEST(Impulse, AnyLevelNormalisesTooLoudAsItIsIsRefused) {
    shell::DenormalGuard ftz;  // as the loader's worker runs
    TempDir dir;
    for (const float level : {3e38f, 1e30f, 1e-30f}) {
        for (const int rate : {48000, 44100}) {
            SCOPED_TRACE(std::to_string(level) + " at " + std::to_string(rate));
            std::vector<float> x(rate / 10, 0.0f);
            for (int i = rate / 100; i < rate / 20; ++i) x[i] = level * std::exp(-(i - rate / 100) / 30.0f);
            const std::string file = dir.file("level.wav");
            ASSERT_TRUE(testhost::writeSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, x));
            rig::Impulse ir;
            std::string why;
            ASSERT_TRUE(rig::loadImpulse(file, 48000, true, ir, why)) << why;
            EXPECT_NEAR(energy(ir.left), 1.0, 1e-4);
            EXPECT_NEAR(static_cast<double>(peakAt(ir.left)), 480.0, 1.0);
            if (level > 1) {
                EXPECT_FALSE(rig::loadImpulse(file, 48000, false, ir, why));
                EXPECT_NE(why.find("too loud"), std::string::npos) << why;
            }
        }
    }
}

// The magnitude curve against closed forms: one tap is flat; two taps N
// apart give |1 + e^(-jwN)| = 2|cos(wN/2)| (N = 1, and N far enough that the
// phasor runs over 100000 taps); a stereo response shows the channels' mean
// power. Relative to 1 kHz; above half the rate it is read at half the rate.
TEST(Impulse, MagnitudeCurveAgainstClosedForms) {
    const double rate = 48000;
    const std::vector<double> freqs = {20, 100, 1000, 3150, 12500, 20000, 30000};
    auto twoTaps = [&](size_t n) {
        std::vector<float> h(n + 1, 0.0f);
        h[0] = h[n] = 1.0f;
        return h;
    };
    auto cos2 = [&](double f, size_t n) {
        const double c = std::cos(M_PI * std::min(f, rate / 2) * n / rate);
        return c * c;
    };
    struct Case {
        std::vector<float> left, right;
        size_t n;  // 0: one tap
    } cases[] = {{{1.0f}, {}, 0}, {twoTaps(1), {}, 1}, {twoTaps(99999), {}, 99999}, {{0.5f}, twoTaps(1), 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left.size());
        rig::Impulse ir;
        ir.left = c.left;
        ir.right = c.right;
        ir.rate = rate;
        const std::vector<double> got = rig::impulseMagnitudeDb(ir, freqs, 1000);
        ASSERT_EQ(got.size(), freqs.size());
        for (size_t i = 0; i < freqs.size(); ++i) {
            // |H|^2 of the two-tap response is 4 cos^2; the stereo case
            // averages it with the single tap's 0.25.
            auto power = [&](double f) {
                if (c.n == 0) return 1.0;
                const double two = 4 * cos2(f, c.n);
                return c.right.empty() ? two : 0.5 * (0.25 + two);
            };
            const double want = 10 * std::log10(std::max(power(freqs[i]), 1e-20) / power(1000));
            if (want > -60) {
                EXPECT_NEAR(got[i], want, 1e-3) << freqs[i];
            } else {
                EXPECT_LT(got[i], -60) << freqs[i];
            }
        }
    }
}
