// The factory presets as a player steps through them: the bundled clip
// rendered through each (as a host plays it live), measured as perceived
// loudness (ITU-R BS.1770: K-weighted, gated, integrated; libebur128), so
// that no step jumps in loudness and the clean ones keep their peaks under
// full scale.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

using namespace itest;

namespace {

struct Level {
    double lufs = 0;    // integrated loudness
    double peakDb = 0;  // true peak, dBFS
};

Level measure(const Wav &w) {
    Level l;
    ebur128_state *s = ebur128_init(static_cast<unsigned>(w.info.channels), static_cast<unsigned long>(w.info.samplerate),
                                    EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!s) {
        ADD_FAILURE() << "ebur128_init";
        return l;
    }
    EXPECT_EQ(ebur128_add_frames_float(s, w.samples.data(), static_cast<size_t>(w.info.frames)), EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_loudness_global(s, &l.lufs), EBUR128_SUCCESS);
    double peak = 0;
    for (int c = 0; c < w.info.channels; ++c) {
        double p = 0;
        EXPECT_EQ(ebur128_true_peak(s, static_cast<unsigned>(c), &p), EBUR128_SUCCESS);
        peak = std::max(peak, p);
    }
    l.peakDb = 20 * std::log10(std::max(peak, 1e-12));
    ebur128_destroy(&s);
    return l;
}

struct Preset {
    std::string file, name, text;
};

std::vector<Preset> factoryPresets() {
    std::vector<Preset> out;
    for (const auto &e : std::filesystem::directory_iterator(ZRV_SOURCE_PRESETS)) {
        if (e.path().extension() != ".zrvpreset") continue;
        Preset p{e.path().string(), "", readFile(e.path().string())};
        const size_t at = p.text.find("# name: ");
        if (at != std::string::npos) p.name = p.text.substr(at + 8, p.text.find('\n', at) - at - 8);
        out.push_back(p);
    }
    std::sort(out.begin(), out.end(), [](const Preset &a, const Preset &b) { return a.file < b.file; });
    return out;
}

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

}  // namespace

// Within 1.5 LU of their mean, so that stepping from any preset to any other
// changes the loudness by 3 LU at most; the clean ones (by name) under
// -1 dBFS true peak.
TEST(FactoryPresets, MatchInLoudnessOnTheBundledClip) {
    const std::vector<Preset> presets = factoryPresets();
    ASSERT_GE(presets.size(), 12u);
    TempDir dir;
    std::vector<Level> levels;
    for (const Preset &p : presets) {
        const std::string out = dir.file("out.wav");
        const Result r = render({"--preset", p.file, ZRV_CLAP, GUITAR_CLIP, out}, {"XDG_DATA_HOME=/nonexistent"});
        ASSERT_EQ(r.status, 0) << p.file << ": " << r.err;
        levels.push_back(measure(readWav(out)));
    }
    double mean = 0;
    for (const Level &l : levels) mean += l.lufs / static_cast<double>(levels.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        // The figures of docs/presets.md, for whoever sets the levels again.
        std::printf("%-22s %6.2f LUFS  %6.2f dBTP\n", presets[i].name.c_str(), levels[i].lufs, levels[i].peakDb);
        EXPECT_NEAR(levels[i].lufs, mean, 1.5) << presets[i].name;
        if (has(presets[i].name, "Clean")) {
            EXPECT_LT(levels[i].peakDb, -1.0) << presets[i].name;
        }
    }
}

// Every factory sound plays through a speaker response, unless it says it is
// the raw amplifier, meant for a cabinet impulse response.
TEST(FactoryPresets, PlayThroughASpeakerUnlessTheySayTheyAreRaw) {
    for (const Preset &p : factoryPresets()) {
        const bool raw = has(p.text, "the raw amplifier, for a cabinet impulse response");
        EXPECT_NE(has(p.text, "\n16=1\n"), raw) << p.name;
    }
}
