// zrv-render driving the real plug-in module, zrv.clap, through its CLAP
// interface only: loading, listing, processing, parameters by name, state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "harness.h"

using namespace itest;

namespace {

const std::string kModule = ZRV_CLAP;

// The preset files kept in the repository, sorted.
std::vector<std::string> presetFiles() {
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(ZRV_SOURCE_PRESETS))
        if (e.path().extension() == ".zrvpreset") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The value of a "# key: value" header line of a preset.
std::string headerLine(const std::string &text, const std::string &key) {
    const std::string tag = "# " + key + ": ";
    const size_t at = text.find(tag);
    if (at == std::string::npos) return "";
    const size_t from = at + tag.size();
    return text.substr(from, text.find('\n', from) - from);
}

TEST(ZrvModule, ListShowsOnePluginWithItsParameters) {
    const Result r = render({"--list", kModule});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("(1 plug-in)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("audio inputs: \"Input\" 2 ch (main)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("audio outputs: \"Output\" 2 ch (main)"), std::string::npos) << r.out;
    const Listing l = parseListing(r.out);
    EXPECT_EQ(l.count, 36);
    ASSERT_EQ(l.rows.size(), 36u) << r.out;
    for (size_t i = 0; i < l.rows.size(); ++i) EXPECT_EQ(l.rows[i][0], std::to_string(i));
    ASSERT_NE(l.byName("Channel"), nullptr);
    EXPECT_EQ(l.byName("Channel")->at(5), "Overdrive");
    ASSERT_NE(l.byName("Bypass"), nullptr);
    EXPECT_EQ(l.byName("Bypass")->at(5), "Off");
    ASSERT_NE(l.byName("Gate threshold"), nullptr);
    EXPECT_EQ(l.byName("Gate threshold")->at(5), "-60.0 dBFS");
    ASSERT_NE(l.byName("Power section rate"), nullptr);
    EXPECT_EQ(l.byName("Power section rate")->at(0), "25");
    EXPECT_EQ(l.byName("Power section rate")->at(5), "Same as the preamp");
    // The inside's, after it, at the stock amplifier's values.
    const char *inside[][2] = {{"Preamp tubes", "12AX7"}, {"V1 tube", "As the others"}, {"Power tubes", "6L6GC"},
                               {"Bias", "+0.0 V"},        {"Rectifier", "Solid state"}, {"Sag", "100 %"},
                               {"Mains", "100 %"},        {"Negative feedback", "Stock"}, {"Output tap", "8 \xce\xa9"},
                               {"Speaker load", "8 \xce\xa9"}};
    for (int k = 0; k < 10; ++k) {
        const auto *row = l.byName(inside[k][0]);
        ASSERT_NE(row, nullptr) << inside[k][0];
        EXPECT_EQ(row->at(0), std::to_string(26 + k));
        EXPECT_EQ(row->at(5), inside[k][1]);
    }
}

// Bypassed from the start, the render is the input 50 samples late (the
// reported latency), bit for bit in a float file.
TEST(ZrvModule, BypassedRenderIsTheInputDelayedByTheLatency) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    std::vector<float> x(2 * 4800);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.4 * std::sin(0.01 * i + (i % 2)));
    writeWav(in, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, x);
    const Result r = render({"--set", "Bypass=on", kModule, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav w = readWav(out);
    ASSERT_EQ(w.samples.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(w.samples[i], i < 100 ? 0.0f : x[i - 100]) << i;
}

// Silence in: the output has the input's format and length, and stays quiet
// (a loose bound: no thump, no runaway, no NaN).
TEST(ZrvModule, ProcessesSilence) {
    struct Case {
        int channels, subtype;
        double seconds;
        std::vector<std::string> options;
    } cases[] = {
        {2, SF_FORMAT_PCM_16, 0.5, {}},
        {1, SF_FORMAT_PCM_24, 0.5, {"--block", "64"}},
        {1, SF_FORMAT_FLOAT, 0.1, {"--offline"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        TempDir dir;
        const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
        const size_t frames = static_cast<size_t>(c.seconds * 48000);
        writeWav(in, c.channels, 48000, SF_FORMAT_WAV | c.subtype, std::vector<float>(frames * c.channels, 0.0f));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {kModule, in, out});
        const Result r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Wav w = readWav(out);
        EXPECT_EQ(w.info.channels, c.channels);
        EXPECT_EQ(w.info.format, SF_FORMAT_WAV | c.subtype);
        ASSERT_EQ(w.info.frames, static_cast<sf_count_t>(frames));
        float peak = 0;
        for (float v : w.samples) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 0.1f);
    }
}

TEST(ZrvModule, SetsParametersByNamePrefixAndText) {
    struct Case {
        std::string set;
        std::string name;
        std::string shown;  // empty: only check that it differs from the default's text
    } cases[] = {
        {"Channel=Normal", "Channel", "Normal"},
        {"8=0", "Channel", "Normal"},
        {"Normal channel: Clean/Crunch=Crunch", "Normal channel: Clean/Crunch", "Crunch"},
        {"Oversampling (d=4x", "Oversampling (distortion)", "4x"},
        {"Signal tap=FX send (before V4B and tone stack)", "Signal tap", "FX send (before V4B and tone stack)"},
        {"Input reference=0 dBFS (fixed, before this version)", "Input reference",
         "0 dBFS (fixed, before this version)"},
        {"Input reference= Peak of your playing (auto) ", "Input reference", "Peak of your playing (auto)"},
        {"Input reference=  0 dbfs (fixed, before this version)", "Input reference",
         "0 dBFS (fixed, before this version)"},
        {"Speaker=On", "Speaker (data-sheet curve)", "On"},  // beside "Speaker load": the note may be left out
        {"Oversampling=4x", "Oversampling (distortion)", "4x"},
        {"Power tubes=EL34", "Power tubes", "EL34"},
        {"Speaker load=16", "Speaker load", "16 \xce\xa9"},
        {"Bias=-5", "Bias", "-5.0 V (colder)"},
        {"Sag=250", "Sag", "250 %"},
        {"Bypass=On", "Bypass", "On"},
        {"Bass=7", "Bass", ""},
        {"output level=-6", "Output level (dB)", ""},
    };
    const Listing defaults = parseListing(render({"--list", kModule}).out);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        const Result r = render({"--list", "--set", c.set, kModule});
        ASSERT_EQ(r.status, 0) << r.err;
        const Listing l = parseListing(r.out);
        const auto *row = l.byName(c.name);
        const auto *before = defaults.byName(c.name);
        ASSERT_NE(row, nullptr) << r.out;
        ASSERT_NE(before, nullptr);
        if (c.shown.empty())
            EXPECT_NE(row->at(5), before->at(5));
        else
            EXPECT_EQ(row->at(5), c.shown);
    }
    // Names that several parameters start with, and values the plug-in cannot take.
    for (const char *bad : {"Preamp=5", "Master=2", "Channel=Loud", "Bass=11", "Treble=bright"}) {
        SCOPED_TRACE(bad);
        const Result r = render({"--list", "--set", bad, kModule});
        EXPECT_NE(r.status, 0);
        EXPECT_FALSE(r.crashed());
        EXPECT_EQ(r.errLines().size(), 1u) << r.err;
    }
}

TEST(ZrvModule, StateSavedLoadedAndUsedForRendering) {
    TempDir dir;
    const std::string a = dir.file("a.state"), b = dir.file("b.state"), c = dir.file("c.state");
    Result r = render({"--list", "--set", "Bass=7", "--set", "Channel=Normal", "--set", "Speaker=On", "--state-out", a,
                       kModule});
    ASSERT_EQ(r.status, 0) << r.err;
    const Listing set = parseListing(r.out);

    r = render({"--list", "--state-in", a, "--state-out", b, kModule});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(a), readFile(b));
    EXPECT_EQ(parseListing(r.out).rows, set.rows);

    // Rendering from the state and saving afterwards keeps it.
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, std::vector<float>(4800, 0.0f));
    r = render({"--state-in", a, "--state-out", c, kModule, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(a), readFile(c));
}

// The module's preset-discovery factory as our own host indexes it: every
// preset kept in the repository, by name and description, from the folder
// beside the module.
TEST(ZrvModule, PresetsAreListedByName) {
    const Result r = render({"--presets", kModule}, {"XDG_DATA_HOME=/nonexistent"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("provider: com.quillfen.zrv100.presets"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("file type: .zrvpreset"), std::string::npos) << r.out;
    const std::string folder = kModule.substr(0, kModule.rfind('/')) + "/zrv-presets";
    size_t count = 0;
    for (const std::string &file : presetFiles()) {
        const std::string text = readFile(file);
        const std::string name = headerLine(text, "name"), description = headerLine(text, "description");
        const std::string base = file.substr(file.rfind('/'));
        EXPECT_NE(r.out.find("(factory) " + folder + base + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("* \"" + name + "\" (factory; for clap:com.quillfen.zrv100)\n    " + description + "\n    " +
                             folder + base + "\n"),
                  std::string::npos)
            << name << "\n" << r.out;
        ++count;
    }
    EXPECT_GE(count, 10u);
    EXPECT_NE(r.out.find("presets: " + std::to_string(count) + "\n"), std::string::npos) << r.out;
}

// A preset by name through the preset-load extension renders exactly as its
// file loaded as state.
TEST(ZrvModule, PresetByNameRendersAsItsFileAsState) {
    TempDir dir;
    const Wav clip = readWav(GUITAR_CLIP);
    ASSERT_GE(clip.samples.size(), 48000u);
    const std::string in = dir.file("in.wav");
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
             std::vector<float>(clip.samples.begin(), clip.samples.begin() + 48000));
    const std::string file = presetFiles().at(4);
    const std::string name = headerLine(readFile(file), "name");
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), sa = dir.file("a.state"), sb = dir.file("b.state");
    Result r = render({"--preset", name, "--state-out", sa, kModule, in, a});
    ASSERT_EQ(r.status, 0) << r.err;
    r = render({"--state-in", file, "--state-out", sb, kModule, in, b});
    ASSERT_EQ(r.status, 0) << r.err;
    // (Samples compared, not bytes: the float WAV header holds a time stamp.)
    const Wav wa = readWav(a), wb = readWav(b);
    EXPECT_EQ(wa.samples, wb.samples);
    EXPECT_NE(wa.samples, readWav(in).samples);
    EXPECT_EQ(readFile(sa), readFile(sb));
    // The file itself works too; an unknown name names the ones there are.
    r = render({"--list", "--preset", file, kModule});
    EXPECT_EQ(r.status, 0) << r.err;
    r = render({"--list", "--preset", "No Such Preset", kModule});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.errLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    r = render({"--list", "--preset", name, "--state-in", file, kModule});
    EXPECT_EQ(r.status, 2) << r.err;
}

// The player's presets as our host indexes them: what the plug-in's own
// listing holds (a linked folder's too, a loop of links entered once) and
// nothing it would not load.
TEST(ZrvModule, PlayersPresetsListedOnceThroughLinks) {
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path user = fs::path(dir.file("data")) / "zrv100" / "presets", other = dir.file("other");
    fs::create_directories(user);
    fs::create_directories(other);
    writeFile((user / "mine.zrvpreset").string(), "# name: Mine\n0=2\n");
    writeFile((other / "linked.zrvpreset").string(), "# name: Linked\n0=3\n");
    writeFile((user / "blank.zrvpreset").string(), "\n");
    fs::create_directory_symlink(other, user / "Other");
    fs::create_directory_symlink(".", user / "loop");
    const Result r = render({"--presets", kModule}, {"XDG_DATA_HOME=" + dir.file("data")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("presets: " + std::to_string(presetFiles().size() + 2) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("* \"Mine\" (user;"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("* \"Linked\" (user;"), std::string::npos) << r.out;
}

// A state or preset that cannot be loaded ends the run with the reason, at
// once: a pipe or a device is not read, nor more than a state may hold.
TEST(ZrvModule, RefusedStatesAndPresetsSayWhy) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writeFile(dir.file("big"), "0=1\n" + std::string(70000, '#'));
    writeFile(dir.file("foreign"), "<preset/>\n");
    writeFile(dir.file("blank.zrvpreset"), "\n \n");
    struct Case {
        const char *option;
        std::string path, reason;
    } cases[] = {
        {"--state-in", "/dev/zero", "no regular file"},
        {"--state-in", fifo, "no regular file"},
        {"--state-in", dir.file("big"), "larger than the 64 KiB"},
        {"--state-in", dir.file("foreign"), "rejected the state in '" + dir.file("foreign") + "': state not loaded: "},
        {"--preset", "/dev/zero", "no regular file"},
        {"--preset", fifo, "no regular file"},
        {"--preset", dir.file("big"), "larger than the 64 KiB"},
        {"--preset", dir.file("blank.zrvpreset"), "holds no setting"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        const Result r = render({"--list", c.option, c.path, kModule}, {"XDG_DATA_HOME=/nonexistent"});
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.errLines().size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

// A MIDI Program Change through the module's note port: preset 4 of the list
// (the factory presets, none of the player's) from the event's frame on, in
// the middle of a block; until then the output is the render without it.
TEST(ZrvModule, ProgramChangeSelectsThePresetAtItsFrame) {
    TempDir dir;
    const Wav clip = readWav(GUITAR_CLIP);
    ASSERT_GE(clip.samples.size(), 48000u);
    const std::string in = dir.file("in.wav");
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
             std::vector<float>(clip.samples.begin(), clip.samples.begin() + 48000));
    const std::string plain = dir.file("plain.wav"), pc = dir.file("pc.wav"), state = dir.file("pc.state");
    const std::vector<std::string> env = {"XDG_DATA_HOME=/nonexistent"};
    Result r = render({"--offline", kModule, in, plain}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    r = render({"--offline", "--program", "4@0.5", "--state-out", state, kModule, in, pc}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav a = readWav(plain), b = readWav(pc);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    const size_t at = 24000;  // 192 frames into a block of 256
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.begin() + at, b.samples.begin()));
    // The switch fade begins at the event: the next samples differ already.
    EXPECT_FALSE(std::equal(a.samples.begin() + at, a.samples.begin() + at + 64, b.samples.begin() + at));
    // The sound afterwards is the preset's.
    std::string saved = "\n";
    saved += readFile(state);
    const std::string preset = readFile(presetFiles().at(4));
    for (int id = 0; id <= 18; ++id) {
        std::string key = "\n";
        key += std::to_string(id);
        key += '=';
        const size_t p = preset.find(key);
        if (p == std::string::npos) continue;
        const size_t q = saved.find(key);
        ASSERT_NE(q, std::string::npos) << id;
        EXPECT_DOUBLE_EQ(std::stod(saved.substr(q + key.size())), std::stod(preset.substr(p + key.size()))) << id;
    }
    r = render({"--program", "128@0.1", kModule, in, pc}, env);
    EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace

// The cabinet impulse response through zrv-render: a state naming a file
// plays through it from the first sample of an offline render (half an
// impulse 10 samples in, not normalised); a state whose file is missing
// renders without it, says so through clap.log, and keeps the path.
TEST(ZrvModule, StateWithACabinetImpulseResponse) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), cab = dir.file("cab.wav");
    std::vector<float> x(4800);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.3 * std::sin(0.02 * i) * std::exp(-i / 2000.0));
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, x);
    std::vector<float> h(480, 0.0f);
    h[10] = 0.5f;
    writeWav(cab, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, h);
    auto play = [&](const std::string &state, const std::string &out) {
        writeFile(dir.file("s.state"), state);
        const Result r = render({"--offline", "--set", "15=0", "--state-in", dir.file("s.state"), "--state-out",
                                 dir.file("saved.state"), kModule, in, out});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    Result r = play("23=0\n", dir.file("dry.wav"));
    EXPECT_EQ(r.err.find("Cabinet IR"), std::string::npos) << r.err;
    r = play("23=1\nirNormalise=0\nirFile=" + cab + "\n", dir.file("cab.wav.out.wav"));
    EXPECT_EQ(r.err.find("Cabinet IR"), std::string::npos) << r.err;
    const Wav dry = readWav(dir.file("dry.wav")), wet = readWav(dir.file("cab.wav.out.wav"));
    ASSERT_EQ(dry.samples.size(), wet.samples.size());
    const size_t lag = 10 * static_cast<size_t>(wet.info.channels);  // frames interleaved
    double worst = 0, peak = 0;
    for (size_t i = 0; i < wet.samples.size(); ++i) {
        const double want = i >= lag ? 0.5 * dry.samples[i - lag] : 0.0;
        worst = std::max(worst, std::fabs(wet.samples[i] - want));
        peak = std::max(peak, std::fabs(double(dry.samples[i])));
    }
    ASSERT_GT(peak, 0.0);
    EXPECT_LT(worst / peak, 1e-6);

    const std::string gone = dir.file("gone.wav");
    r = play("2=7\n23=1\nirFile=" + gone + "\n", dir.file("gone.out.wav"));
    EXPECT_NE(r.err.find("zrv-render: plug-in warning: Cabinet IR: \"gone.wav\""), std::string::npos) << r.err;
    const std::string saved = readFile(dir.file("saved.state"));
    EXPECT_NE(saved.find("\n2=7\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nirFile=" + gone + "\n"), std::string::npos) << saved;
    EXPECT_EQ(readWav(dir.file("gone.out.wav")).samples.size(), dry.samples.size());
}
