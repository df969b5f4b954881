// The bundled guitar clip and its generator: the format the README's demo
// relies on, and levels like a real pickup's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "harness.h"

using namespace itest;

namespace {

void expectGuitarLike(const Wav &w) {
    EXPECT_EQ(w.info.channels, 1);
    EXPECT_EQ(w.info.samplerate, 48000);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const double seconds = static_cast<double>(w.info.frames) / 48000;
    EXPECT_GE(seconds, 6.0);
    EXPECT_LE(seconds, 8.0);
    float peak = 0;
    for (float v : w.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GE(peak, 0.1f);
    EXPECT_LE(peak, 0.5f);
}

TEST(Clip, BundledClipIsAGuitarLevelMonoFile) { expectGuitarLike(readWav(GUITAR_CLIP)); }

// The bundled riff and the second score (arpeggios, for checks that must not
// be tuned to the bundled clip alone): the same kind of file, not the same music.
TEST(Clip, GeneratorWritesTheSameKindOfFile) {
    TempDir dir;
    Result r = run(GEN_CLIP, {dir.file("clip.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav riff = readWav(dir.file("clip.wav"));
    expectGuitarLike(riff);
    r = run(GEN_CLIP, {"--arpeggio", dir.file("arpeggio.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav arpeggio = readWav(dir.file("arpeggio.wav"));
    expectGuitarLike(arpeggio);
    EXPECT_NE(riff.samples, arpeggio.samples);
    EXPECT_EQ(run(GEN_CLIP, {"--arpeggio"}).status, 2);
}

// An option is not a file name: asking for help writes no WAV called "--help".
TEST(Clip, GeneratorTakesOptionsForOptions) {
    std::filesystem::remove("--help");
    const Result help = run(GEN_CLIP, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: gen-clip OUT.wav"), std::string::npos) << help.out;
    EXPECT_FALSE(std::filesystem::exists("--help"));
    const Result bad = run(GEN_CLIP, {"-x"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_FALSE(std::filesystem::exists("-x"));
}

// The demo path end to end, with the fixture standing in for the amplifier.
TEST(Clip, RendersThroughAPluginUnchangedAtUnityGain) {
    TempDir dir;
    const Result r = render({FIXTURE_CLAP, GUITAR_CLIP, dir.file("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav a = readWav(GUITAR_CLIP), b = readWav(dir.file("out.wav"));
    EXPECT_EQ(a.info.format, b.info.format);
    EXPECT_EQ(a.samples, b.samples);
}

}  // namespace
