// zrv-render driving the fixture module (fixture_plugin.cpp): output bit for
// bit, parameter names and values, automation timing, state, --list, the
// threads the host uses, and every way of getting the command line wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "harness.h"

using namespace itest;

namespace {

const std::string kFixture = FIXTURE_CLAP;

// A deterministic test signal that every format stores exactly: multiples of
// 2^-15 in (-1, 1), so 16-bit, 24-bit and float files hold the same values.
std::vector<float> testSignal(size_t frames, int channels) {
    std::vector<float> x(frames * channels);
    uint32_t s = 12345;
    for (float &v : x) {
        s = s * 1103515245u + 12345u;
        v = static_cast<float>(static_cast<int>((s >> 16) % 60000) - 30000) / 32768.0f;
    }
    return x;
}

struct BitExactCase {
    const char *what;
    int channels;
    int rate;
    int subtype;
    std::vector<std::string> options;
    float factor;  // output = input * factor, exactly
    std::vector<std::string> env = {};
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const BitExactCase &c, std::ostream *os) { *os << c.what; }

class BitExact : public testing::TestWithParam<BitExactCase> {};

TEST_P(BitExact, OutputIsInputTimesGainInTheInputsFormat) {
    const BitExactCase &c = GetParam();
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    const size_t frames = 12001;  // not a multiple of any block size used
    const auto x = testSignal(frames, c.channels);
    writeWav(in, c.channels, c.rate, SF_FORMAT_WAV | c.subtype, x);

    std::vector<std::string> args = c.options;
    args.insert(args.end(), {kFixture, in, out});
    const Result r = render(args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    ASSERT_EQ(readWav(in).samples, x);  // the values survive the file format
    const Wav w = readWav(out);
    EXPECT_EQ(w.info.channels, c.channels);
    EXPECT_EQ(w.info.samplerate, c.rate);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | c.subtype);
    ASSERT_EQ(w.info.frames, static_cast<sf_count_t>(frames));
    size_t mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i) mismatches += w.samples[i] != x[i] * c.factor;
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, BitExact,
    testing::Values(BitExactCase{"mono_float_half", 1, 48000, SF_FORMAT_FLOAT, {"--set", "Gain=0.5"}, 0.5f},
                    BitExactCase{"stereo_float_squared_law",
                                 2,
                                 44100,
                                 SF_FORMAT_FLOAT,
                                 {"--set", "Gain=1.5", "--set", "Gain law=Squared", "--block", "100"},
                                 2.25f},
                    BitExactCase{"stereo_pcm16_inverted", 2, 48000, SF_FORMAT_PCM_16, {"--set", "Polarity=Inverted"}, -1.0f},
                    BitExactCase{"mono_pcm24_block_1", 1, 96000, SF_FORMAT_PCM_24, {"--block", "1"}, 1.0f},
                    // The plug-in keeps stereo ports: the mono file feeds both
                    // inputs and takes the first output.
                    BitExactCase{"mono_into_fixed_stereo_ports", 1, 48000, SF_FORMAT_FLOAT, {}, 1.0f,
                                 {"FIXTURE_PORTS=fixed"}},
                    BitExactCase{"mono_pcm16_one_big_block", 1, 22050, SF_FORMAT_PCM_16, {"--block=65536"}, 1.0f}),
    [](const testing::TestParamInfo<BitExactCase> &i) { return std::string(i.param.what); });

// Offsets switched on at given times show exactly where each event landed.
TEST(Fixture, AutomationLandsOnTheRightSample) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(48000, 0.0f));
    for (const char *block : {"1", "256", "1000", "48000"}) {
        SCOPED_TRACE(std::string("block ") + block);
        const Result r = render({"--block", block, "--automate", "Offset=0.25@0.5", "--automate", "12=-0.5@0.75",
                                 "--automate", "Offset=0.125@0", kFixture, in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        const Wav w = readWav(out);
        ASSERT_EQ(w.samples.size(), 48000u);
        size_t wrong = 0;
        for (size_t i = 0; i < w.samples.size(); ++i) {
            const float want = i < 24000 ? 0.125f : i < 36000 ? 0.25f : -0.5f;
            wrong += w.samples[i] != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// --set finds parameters by id, exact name, case and prefix, and reads values
// as numbers or choice texts; --list shows the result.
TEST(Fixture, SetByIdNamePrefixAndText) {
    struct Case {
        std::string set;
        std::string name;
        std::string shown;
    } cases[] = {
        {"Gain=2", "Gain", "2.000"},             // exact name, though "Gain law" starts the same
        {"3=0.75", "Gain", "0.750"},             // by id
        {"gain law=Squared", "Gain law", "Squared"},  // name in another case; text the plug-in reads
        {"Gain l=1", "Gain law", "Squared"},     // unique prefix, number for a choice
        {"pol=inverted", "Polarity", "Inverted"},  // choice text in another case than the plug-in's
        {"Offset=-1", "Offset", "-1.000"},       // the range's end
        {"12=1e-1", "Offset", "0.100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        const Result r = render({"--list", "--set", c.set, kFixture});
        ASSERT_EQ(r.status, 0) << r.err;
        const Listing l = parseListing(r.out);
        const auto *row = l.byName(c.name);
        ASSERT_NE(row, nullptr) << r.out;
        EXPECT_EQ(row->at(5), c.shown);
    }
}

TEST(Fixture, ListShowsModuleAndParameters) {
    const Result r = render({"--list", kFixture});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("(1 plug-in)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("* zrv.test.fixture-gain \"Fixture gain\" by zrv100, version 1.0.0; features: audio-effect, "
                         "utility"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("audio inputs: \"In\" 2 ch (main)"), std::string::npos) << r.out;
    const Listing l = parseListing(r.out);
    EXPECT_EQ(l.count, 4);
    const std::vector<std::vector<std::string>> want = {
        {"3", "Gain", "0", "4", "1", "1.000"},
        {"4", "Gain law", "0", "1", "0", "Linear"},
        {"9", "Polarity", "0", "1", "0", "Normal"},
        {"12", "Offset", "-1", "1", "0", "0.000"},
    };
    EXPECT_EQ(l.rows, want);
}

TEST(Fixture, StateRoundTrip) {
    TempDir dir;
    const std::string a = dir.file("a.state"), b = dir.file("b.state"), c = dir.file("c.state");
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");

    // Saved after --set, loaded again, saved again: the same bytes.
    Result r = render({"--list", "--set", "Gain=0.25", "--set", "Polarity=Inverted", "--state-out", a, kFixture});
    ASSERT_EQ(r.status, 0) << r.err;
    r = render({"--list", "--state-in", a, "--state-out", b, kFixture});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(a), readFile(b));
    const Listing l = parseListing(r.out);
    ASSERT_NE(l.byName("Polarity"), nullptr);
    EXPECT_EQ(l.byName("Polarity")->at(5), "Inverted");

    // A render starts from the loaded state; --set overrides it.
    const auto x = testSignal(3000, 1);
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, x);
    r = render({"--state-in", a, "--set", "Gain=0.5", kFixture, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav w = readWav(out);
    ASSERT_EQ(w.samples.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(w.samples[i], -0.5f * x[i]) << "frame " << i;

    // The state is saved after processing, so it holds the last automated value.
    r = render({"--automate", "Offset=0.5@0.01", "--state-out", c, kFixture, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(c).find("\n12=0.5\n"), std::string::npos) << readFile(c);
}

// Which thread ran what, as the fixture saw it.
TEST(Fixture, CallbacksRunOnTheRightThreads) {
    struct Case {
        int channels;
        std::vector<std::string> options;
        long block, offline;
    } cases[] = {
        {1, {"--offline", "--block", "64"}, 64, 1},
        {2, {}, 256, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        TempDir dir;
        const std::string in = dir.file("in.wav"), out = dir.file("out.wav"), report = dir.file("report");
        writeWav(in, c.channels, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4800, c.channels));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {kFixture, in, out});
        const Result r = render(args, {"FIXTURE_REPORT=" + report});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string rep = readFile(report);
        EXPECT_GE(reportValue(rep, "main_calls"), 1) << rep;  // request_callback from the audio thread answered
        EXPECT_EQ(reportValue(rep, "main_off_main"), 0) << rep;
        EXPECT_GE(reportValue(rep, "timer_ticks"), 1) << rep;  // timers run while rendering
        EXPECT_EQ(reportValue(rep, "timer_off_main"), 0) << rep;
        EXPECT_GE(reportValue(rep, "flush_calls"), 1) << rep;  // request_flush from init answered
        EXPECT_EQ(reportValue(rep, "flush_wrong_thread"), 0) << rep;
        EXPECT_EQ(reportValue(rep, "process_calls"), (4800 + c.block - 1) / c.block) << rep;
        EXPECT_EQ(reportValue(rep, "process_on_main"), 0) << rep;
        EXPECT_EQ(reportValue(rep, "audio_thread_changed"), 0) << rep;
        EXPECT_EQ(reportValue(rep, "lifecycle_off_main"), 0) << rep;
        EXPECT_EQ(reportValue(rep, "max_frames"), c.block) << rep;
        EXPECT_EQ(reportValue(rep, "in_channels"), c.channels) << rep;  // ports configured to the file
        EXPECT_EQ(reportValue(rep, "out_channels"), c.channels) << rep;
        EXPECT_EQ(reportValue(rep, "offline"), c.offline) << rep;
    }
}

TEST(Fixture, StatsAndHelp) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeWav(in, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(24000, 2));
    Result r = render({"--stats", kFixture, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.errLines().size(), 1u) << r.err;
    double audio = -1, cpu = -1, ratio = -1;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "zrv-render: %lf s of audio, %lf s CPU in process, ratio %lf", &audio,
                          &cpu, &ratio),
              3)
        << r.err;
    EXPECT_DOUBLE_EQ(audio, 0.5);
    EXPECT_GE(cpu, 0);
    EXPECT_GE(ratio, 0);

    r = render({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: zrv-render", 0), 0u) << r.out;
}

// What the plug-in logs through clap.log reaches standard error with its
// severity, and the render goes on.
TEST(Fixture, PluginLogReachesStandardError) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4800, 1));
    const Result r = render({kFixture, in, out}, {"FIXTURE_LOG=impulse response \"cab.wav\" is missing"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("zrv-render: plug-in warning: impulse response \"cab.wav\" is missing\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(exists(out));
}

// Every bad input: a non-zero exit (not a crash), one line on stderr that
// names the problem, and no output file left behind.
TEST(Fixture, BadInputGivesOneLineAndNonZeroExit) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    const std::string text = dir.file("text.wav"), surround = dir.file("surround.wav");
    const std::string badState = dir.file("bad.state"), empty = dir.file("empty.wav");
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4800, 1));
    writeWav(surround, 3, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(480, 3));
    writeFile(text, "this is not a sound file\n");
    writeFile(badState, "something else entirely\n");

    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *says;  // a piece of the message
    } cases[] = {
        {"missing plug-in", {dir.file("none.clap"), in, out}, {}, "No such file"},
        {"plug-in is a folder", {dir.file(""), in, out}, {}, "not a regular file"},
        {"plug-in is not a shared object", {text, in, out}, {}, "cannot load plug-in"},
        {"no clap_entry", {NO_ENTRY_SO, in, out}, {}, "exports no clap_entry"},
        {"module init fails", {kFixture, in, out}, {"FIXTURE_FAIL=entry"}, "init failed"},
        {"plug-in init fails", {kFixture, in, out}, {"FIXTURE_FAIL=init"}, "failed to initialise"},
        {"activation fails", {kFixture, in, out}, {"FIXTURE_FAIL=activate"}, "refused to activate"},
        {"process fails", {kFixture, in, out}, {"FIXTURE_FAIL=process"}, "processing error at 0.000 s"},
        {"unknown plug-in id", {"--id", "zrv.nope", kFixture, in, out}, {}, "no plug-in with id 'zrv.nope'"},
        {"missing input", {kFixture, dir.file("none.wav"), out}, {}, "cannot read"},
        {"input is not audio", {kFixture, text, out}, {}, "cannot read"},
        {"three channels", {kFixture, surround, out}, {}, "only mono and stereo"},
        {"output folder missing", {kFixture, in, dir.file("no/such/out.wav")}, {}, "cannot write"},
        {"output is a folder", {kFixture, in, dir.file("")}, {}, "it is a folder"},
        {"unknown name", {"--set", "Volume=1", kFixture, in, out}, {}, "no parameter named 'Volume'"},
        {"ambiguous prefix", {"--set", "Ga=1", kFixture, in, out}, {}, "ambiguous"},
        {"unknown id", {"--set", "5=1", kFixture, in, out}, {}, "no parameter with id 5"},
        {"value not a number", {"--set", "Gain=loud", kFixture, in, out}, {}, "cannot read 'loud'"},
        {"value out of range", {"--set", "Gain=9", kFixture, in, out}, {}, "outside its range"},
        {"unknown choice", {"--set", "Polarity=Sideways", kFixture, in, out}, {}, "'Normal', 'Inverted'"},
        {"automation after the end", {"--automate", "Gain=1@0.1", kFixture, in, out}, {}, "not before the end"},
        {"missing state", {"--state-in", dir.file("none.state"), kFixture, in, out}, {}, "cannot read state"},
        {"state rejected", {"--state-in", badState, kFixture, in, out}, {}, "rejected the state"},
        {"set without value", {"--set", "Gain", kFixture, in, out}, {}, "wants ID=VALUE"},
        {"set with empty value", {"--set", "Gain=", kFixture, in, out}, {}, "wants ID=VALUE"},
        {"block zero", {"--block", "0", kFixture, in, out}, {}, "--block"},
        {"block not a number", {"--block", "big", kFixture, in, out}, {}, "--block"},
        {"block missing", {kFixture, in, out, "--block"}, {}, "needs a value"},
        {"automation time", {"--automate", "Gain=1@soon", kFixture, in, out}, {}, "time in seconds"},
        {"automation without time", {"--automate", "Gain=1", kFixture, in, out}, {}, "VALUE@SECONDS"},
        {"unknown option", {"--louder", kFixture, in, out}, {}, "unknown option '--louder'"},
        {"flag with a value", {"--offline=yes", kFixture, in, out}, {}, "takes no value"},
        {"too few files", {kFixture, in}, {}, "expected PLUGIN.clap IN.wav OUT.wav"},
        {"no arguments", {}, {}, "expected PLUGIN.clap IN.wav OUT.wav"},
        {"list with files", {"--list", kFixture, in}, {}, "exactly one argument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = render(c.args, c.env);
        EXPECT_NE(r.status, 0);
        EXPECT_FALSE(r.crashed()) << r.status;
        const auto lines = r.errLines();
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("zrv-render: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_FALSE(exists(out));
    }
}

// The output never destroys an input, whichever path reaches it, and it
// replaces an existing file only when the run succeeds; no temporary file
// stays behind either way.
TEST(Fixture, OutputNeverDestroysAnInput) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), linked = dir.file("linked.wav"), sym = dir.file("sym.wav");
    const std::string state = dir.file("saved.state"), out = dir.file("out.wav");
    writeWav(in, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal(4800, 1));
    ASSERT_EQ(link(in.c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink("in.wav", sym.c_str()), 0);
    writeFile(state, "0=1\n");
    const std::string wav = readFile(in);
    struct Case {
        const char *what;
        std::vector<std::string> args;
    } cases[] = {
        {"same path", {kFixture, in, in}},
        {"through a dot", {kFixture, in, dir.file("./in.wav")}},
        {"hard link", {kFixture, in, linked}},
        {"symbolic link", {kFixture, sym, in}},
        {"state in as output", {"--state-in", state, kFixture, in, state}},
        {"state out over the input", {"--state-out", in, kFixture, in, out}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = render(c.args);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.errLines().size(), 1u) << r.err;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(in), wav);
        EXPECT_EQ(readFile(state), "0=1\n");
        EXPECT_FALSE(exists(out));
    }

    // A failing run keeps the old output; a good one replaces it.
    writeFile(out, "old result");
    Result r = render({kFixture, in, out}, {"FIXTURE_FAIL=process"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(readFile(out), "old result");
    r = render({kFixture, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readWav(out).samples, readWav(in).samples);
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.file(""))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "linked.wav", "out.wav", "saved.state", "sym.wav"}));
}

}  // namespace
