// The cabinet impulse response inside the plug-in: off it changes no bit;
// on, the amplifier's output goes through the file (first channel left,
// second right) with its level; files that cannot be used are refused with a
// reason while the playing one stays; the state carries the file (escaped)
// and a missing one is reported and comes back with the file; switching
// crossfades. Every response is written by the test itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rig.h"
#include "shell/params.h"
#include "shell/state.h"

using namespace testhost;

namespace {

constexpr int WAV = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// A mono response: `len` samples, silent but for `gain` at `at`.
std::vector<float> impulse(size_t len, size_t at, float gain = 1.0f) {
    std::vector<float> h(len, 0.0f);
    h[at] = gain;
    return h;
}

// Two channels interleaved, each an impulse.
std::vector<float> stereoImpulse(size_t len, size_t atL, size_t atR) {
    std::vector<float> h(2 * len, 0.0f);
    h[2 * atL] = 1.0f;
    h[2 * atR + 1] = 1.0f;
    return h;
}

// Chooses a file as the editor does (normalising as asked) and waits for it.
void choose(shell::Plugin &pl, const std::string &file, bool normalise = false) {
    shell::cabinetSetNormalise(pl, normalise);
    shell::cabinetChoose(pl, file);
    ASSERT_TRUE(irSettled(pl));
}

std::string save(Rig &r) {
    OStream o;
    EXPECT_TRUE(r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(r.in.p, &o.s));
    return o.data;
}

bool load(Rig &r, const std::string &text) {
    IStream s(text);
    return r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(r.in.p, &s.s);
}

// Largest |a[i] - gain * b[i - delay]| relative to b's peak.
double misfit(const std::vector<float> &a, const std::vector<float> &b, size_t delay, double gain = 1.0) {
    double worst = 0, peak = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double want = i >= delay ? gain * b[i - delay] : 0.0;
        worst = std::max(worst, std::fabs(a[i] - want));
        peak = std::max(peak, std::fabs(double(b[i])));
    }
    return peak > 0 ? worst / peak : 1e9;
}

}  // namespace

// Off, a loaded file and its level change no bit; on, the output is the
// amplifier's through the file (half an impulse 10 samples in) at the level.
TEST(Cabinet, OffChangesNoBitOnPlaysTheAmplifierThroughTheFile) {
    TempDir dir;
    const std::string file = dir.file("cab.wav");
    ASSERT_TRUE(writeSound(file, WAV, 48000, 1, impulse(4800, 10, 0.5f)));
    const std::vector<float> x = guitarClip(48000, 1.0);
    auto play = [&](bool withFile, double on, double level) {
        Rig r;
        r.set({{shell::P_IR, on}, {shell::P_IR_LEVEL, level}});
        if (withFile) choose(r.pl, file);
        EXPECT_TRUE(r.activate(48000, 256));
        return r.runMono(x);
    };
    const std::vector<float> plain = play(false, 0, 0);
    EXPECT_EQ(play(true, 0, -6), plain);
    EXPECT_LT(misfit(play(true, 1, -6), plain, 10, 0.5 * std::pow(10.0, -6 / 20.0)), 1e-6);
}

// The file lengthens the tail, and the host hears so once, from the block
// that takes the file up.
TEST(Cabinet, TheFileLengthensTheTailAndTheHostHears) {
    TempDir dir;
    const std::string file = dir.file("cab.wav");
    ASSERT_TRUE(writeSound(file, WAV, 48000, 1, impulse(24000, 10)));
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    auto *tail = r.in.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    const uint32_t before = tail->get(r.in.p);
    const std::vector<float> x = guitarClip(48000, 0.1);
    r.runMono(x);
    EXPECT_EQ(r.h.tailChanges.load(), 0);
    choose(r.pl, file);
    r.runMono(x);
    r.runMono(x);
    EXPECT_EQ(r.h.tailChanges.load(), 1);
    EXPECT_EQ(tail->get(r.in.p), before + 24000);
}

// Left with the file's first channel, right with its second (a mono input
// on a stereo output too); a mono output with the first alone; a mono file
// on both channels.
TEST(Cabinet, StereoFilesSplitAcrossTheChannels) {
    TempDir dir;
    const std::string mono = dir.file("mono.wav"), stereo = dir.file("stereo.wav");
    ASSERT_TRUE(writeSound(mono, WAV, 48000, 1, impulse(64, 3)));
    ASSERT_TRUE(writeSound(stereo, WAV, 48000, 2, stereoImpulse(64, 3, 7)));
    const std::vector<float> x = guitarClip(48000, 0.5);
    struct Out {
        std::vector<float> l, r;
    };
    auto play = [&](const std::string &file, uint32_t ins, uint32_t outs) {
        Rig r;
        r.set({{shell::P_IR, file.empty() ? 0.0 : 1.0}});
        if (!file.empty()) choose(r.pl, file);
        EXPECT_TRUE(r.activate(48000, 256));
        Out o{std::vector<float>(x.size()), std::vector<float>(x.size())};
        for (size_t i = 0; i < x.size(); i += 256) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(256, x.size() - i));
            r.block(x.data() + i, ins == 2 ? x.data() + i : nullptr, o.l.data() + i, outs == 2 ? o.r.data() + i : nullptr,
                    n);
            r.serviceMain();
        }
        return o;
    };
    const std::vector<float> plain[2] = {play("", 1, 1).l, play("", 2, 2).l};
    struct Case {
        const std::string &file;
        uint32_t ins, outs;
        size_t rightDelay;
    } cases[] = {{stereo, 2, 2, 7}, {stereo, 1, 2, 7}, {stereo, 1, 1, 0}, {mono, 2, 2, 3}, {mono, 1, 2, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.ins) + " in, " + std::to_string(c.outs) + " out");
        const Out o = play(c.file, c.ins, c.outs);
        const std::vector<float> &dry = plain[c.ins - 1];
        EXPECT_LT(misfit(o.l, dry, 3), 1e-6);
        if (c.outs == 2) {
            EXPECT_LT(misfit(o.r, dry, c.rightDelay), 1e-6);
        }
    }
}

// An offline render does not depend on the worker's speed: a file chosen
// just before it plays from the first sample.
TEST(Cabinet, AnOfflineRenderWaitsForTheFile) {
    TempDir dir;
    const std::string file = dir.file("cab.wav");
    ASSERT_TRUE(writeSound(file, WAV, 48000, 1, impulse(48000, 5)));
    const std::vector<float> x = guitarClip(48000, 0.2);
    auto play = [&](bool on) {
        Rig r;
        r.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(r.in.p, CLAP_RENDER_OFFLINE);
        r.set({{shell::P_OFFLINE_OS, 0}, {shell::P_IR, on ? 1.0 : 0.0}});
        EXPECT_TRUE(r.activate(48000, 256));
        if (on) {
            shell::cabinetSetNormalise(r.pl, false);
            shell::cabinetChoose(r.pl, file);
        }
        return r.runMono(x);
    };
    EXPECT_LT(misfit(play(true), play(false), 5), 1e-6);
}

// The escaped form has no control byte and reads back to the same bytes;
// anything but the written forms is refused.
TEST(Cabinet, PathEscapes) {
    const std::string raw = "/x\\y\nz\r\t\x01\x1f\x7f/caf\xc3\xa9 cab.wav";
    const std::string esc = "/x\\\\y\\nz\\r\\t\\x01\\x1f\\x7f/caf\xc3\xa9 cab.wav";
    EXPECT_EQ(shell::escapePath(raw), esc);
    std::string back;
    ASSERT_TRUE(shell::unescapePath(esc, back));
    EXPECT_EQ(back, raw);
    for (const char *bad : {"a\\", "a\\q", "a\\x4", "a\\x4g", "a\\x41", "a\\x0A", "a\\x0a", "a\tb", "a\\X01"}) {
        back = "kept";
        EXPECT_FALSE(shell::unescapePath(bad, back)) << bad;
        EXPECT_EQ(back, "kept");
    }
}

// The file (a name with a newline and a backslash), its normalise switch and
// the IR parameters travel with the state; a malformed path means no file.
TEST(Cabinet, StateCarriesTheFile) {
    TempDir dir;
    const std::string file = dir.file("my\\cab\nnew.wav");
    ASSERT_TRUE(writeSound(file, WAV, 48000, 1, impulse(480, 0)));
    Rig a;
    choose(a.pl, file);
    a.set({{shell::P_IR, 1}, {shell::P_IR_LEVEL, -3.5}});
    const std::string text = save(a);
    EXPECT_NE(text.find("\nirFile=" + shell::escapePath(file) + "\nirNormalise=0\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), shell::NP + 3);  // one line per key

    Rig b;
    ASSERT_TRUE(load(b, text));
    ASSERT_TRUE(irSettled(b.pl));
    EXPECT_EQ(b.pl.cab.path, file);
    EXPECT_TRUE(b.pl.cab.loaded);
    EXPECT_FALSE(b.pl.cab.normalise);
    EXPECT_EQ(b.pl.param[shell::P_IR].load(), 1);
    EXPECT_EQ(b.pl.param[shell::P_IR_LEVEL].load(), -3.5);
    EXPECT_EQ(save(b), text);

    // Activated at another rate, the file is prepared again for it; at the
    // same rate again, the prepared response is kept.
    for (int round = 0; round < 2; ++round) {
        const shell::IrNode *before = b.pl.cab.node;
        if (round) {
            b.in.p->stop_processing(b.in.p);
            b.in.p->deactivate(b.in.p);
        }
        ASSERT_TRUE(b.activate(44100, 256));
        ASSERT_TRUE(irSettled(b.pl));
        b.runMono(std::vector<float>(1024, 0.1f));
        ASSERT_NE(b.pl.cab.node, nullptr);
        EXPECT_EQ(b.pl.cab.node->rate, 44100);
        if (round) {
            EXPECT_EQ(b.pl.cab.node, before);
        }
    }

    ASSERT_TRUE(load(b, "2=7\nirFile=/a\\q.wav\n"));
    ASSERT_TRUE(irSettled(b.pl));
    EXPECT_EQ(b.pl.param[2].load(), 7);
    EXPECT_EQ(b.pl.cab.path, "");
    EXPECT_FALSE(b.pl.cab.loaded);
    EXPECT_TRUE(b.pl.cab.normalise);
}

// A state whose file is missing loads the rest, plays without a response,
// tells the host and the editor, keeps the path, and the next load of the
// state finds the file once it is back.
TEST(Cabinet, AMissingFileLoadsTheRestTellsAndComesBack) {
    TempDir dir;
    const std::string file = dir.file("later.wav");
    const std::string state = "2=7\n23=1\nirFile=" + file + "\n";
    const std::vector<float> x = guitarClip(48000, 0.5);
    Rig plain;
    plain.set({{2, 7}});
    ASSERT_TRUE(plain.activate(48000, 256));

    Rig r;
    ASSERT_TRUE(load(r, state));
    ASSERT_TRUE(irSettled(r.pl));
    EXPECT_EQ(r.pl.param[2].load(), 7);
    EXPECT_EQ(r.pl.cab.path, file);
    EXPECT_FALSE(r.pl.cab.loaded);
    EXPECT_NE(r.pl.cab.message.find("later.wav"), std::string::npos) << r.pl.cab.message;
    const std::vector<std::string> logs = r.h.logged();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("later.wav"), std::string::npos) << logs[0];
    EXPECT_NE(save(r).find("\nirFile=" + file + "\n"), std::string::npos);
    ASSERT_TRUE(r.activate(48000, 256));
    EXPECT_EQ(r.runMono(x), plain.runMono(x));

    ASSERT_TRUE(writeSound(file, WAV, 48000, 1, impulse(480, 0)));
    ASSERT_TRUE(load(r, state));
    ASSERT_TRUE(irSettled(r.pl));
    EXPECT_TRUE(r.pl.cab.loaded);
    EXPECT_EQ(r.pl.cab.message, "");
}

// A file that cannot be used is refused with a reason naming it, and the
// response that plays keeps playing.
TEST(Cabinet, ARefusedFileLeavesThePlayingOne) {
    TempDir dir;
    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(writeSound(good, WAV, 48000, 1, impulse(480, 0)));
    ASSERT_TRUE(writeSound(dir.file("empty.wav"), WAV, 48000, 1, {}));
    ASSERT_TRUE(writeSound(dir.file("long.wav"), WAV, 8000, 1, impulse(84000, 0)));
    std::ofstream(dir.file("text.wav")) << "not a sound file, only words\n";
    Rig r;
    choose(r.pl, good);
    r.set({{shell::P_IR, 1}});
    ASSERT_TRUE(r.activate(48000, 256));
    r.runMono(guitarClip(48000, 0.1));
    const shell::IrNode *playing = r.pl.cab.playing;
    ASSERT_NE(playing, nullptr);
    struct Case {
        const char *name, *reason;
    } cases[] = {{"empty.wav", "empty"}, {"long.wav", "at most 10 s"}, {"text.wav", "cannot be read"},
                 {"gone.wav", "cannot be read"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        choose(r.pl, dir.file(c.name));
        EXPECT_NE(r.pl.cab.message.find(c.name), std::string::npos) << r.pl.cab.message;
        EXPECT_NE(r.pl.cab.message.find(c.reason), std::string::npos) << r.pl.cab.message;
        EXPECT_EQ(r.pl.cab.path, good);
        EXPECT_TRUE(r.pl.cab.loaded);
        r.runMono(guitarClip(48000, 0.05));
        EXPECT_EQ(r.pl.cab.playing, playing);
    }
    EXPECT_TRUE(r.h.logged().empty());  // the editor tells the player; nothing for the host's log
    // The refused file is back and a state names it: it is read, not taken
    // for the one that plays.
    ASSERT_TRUE(writeSound(dir.file("gone.wav"), WAV, 48000, 1, impulse(480, 5)));
    ASSERT_TRUE(load(r, "23=1\nirNormalise=0\nirFile=" + dir.file("gone.wav") + "\n"));
    ASSERT_TRUE(irSettled(r.pl));
    EXPECT_EQ(r.pl.cab.path, dir.file("gone.wav"));
    EXPECT_TRUE(r.pl.cab.loaded);
    r.runMono(guitarClip(48000, 0.05));
    EXPECT_NE(r.pl.cab.playing, playing);
}

// Paths that only look like files: a named pipe (whose opening once waited
// for a writer for ever), a folder and a device. Chosen in the editor (the
// browser, a drop) they are refused with a reason and the playing response
// stays; named by a state they are refused at once, the host hears why, and
// the rest plays.
TEST(Cabinet, PipesFoldersAndDevicesAreRefusedWithoutWaiting) {
    TempDir dir;
    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(writeSound(good, WAV, 48000, 1, impulse(480, 0)));
    ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.wav"));
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.wav"));
    struct Case {
        const char *name, *reason;
    } cases[] = {{"pipe.wav", "a named pipe"}, {"folder.wav", "a folder"}, {"zero.wav", "a device"}};

    Rig r;
    choose(r.pl, good);
    r.set({{shell::P_IR, 1}});
    ASSERT_TRUE(r.activate(48000, 256));
    r.runMono(guitarClip(48000, 0.1));
    const shell::IrNode *playing = r.pl.cab.playing;
    ASSERT_NE(playing, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shell::cabinetChoose(r.pl, dir.file(c.name));
        ASSERT_TRUE(irSettled(r.pl, 20));
        EXPECT_NE(r.pl.cab.message.find(c.name), std::string::npos) << r.pl.cab.message;
        EXPECT_NE(r.pl.cab.message.find(c.reason), std::string::npos) << r.pl.cab.message;
        EXPECT_EQ(r.pl.cab.path, good);
        r.runMono(guitarClip(48000, 0.05));
        EXPECT_EQ(r.pl.cab.playing, playing);
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        s.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(s.in.p, CLAP_RENDER_OFFLINE);
        s.set({{shell::P_OFFLINE_OS, 0}});
        ASSERT_TRUE(s.activate(48000, 256));
        ASSERT_TRUE(load(s, "23=1\nirFile=" + dir.file(c.name) + "\n"));
        ASSERT_TRUE(irSettled(s.pl, 20));
        EXPECT_NE(s.pl.cab.message.find(c.reason), std::string::npos) << s.pl.cab.message;
        const std::vector<std::string> logged = s.h.logged();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(c.reason), std::string::npos) << logged[0];
        const std::vector<float> y = s.runMono(guitarClip(48000, 0.1));
        EXPECT_GT(rms(y), 1e-4);
    }
}

namespace {

// Reads as a file on a stalled network mount does: not at all, until the
// test lets it go.
std::atomic<bool> letGo{false};
std::atomic<int> reading{0};
bool hangingRead(const std::string &, double, bool, rig::Impulse &, std::string &why) {
    ++reading;
    while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    why = "let go";
    --reading;
    return false;
}

}  // namespace

// A file whose reading never returns holds neither an offline render (it
// goes on without the file after its wait, once, and tells the host) nor
// the host destroying the instance (the worker is let go); the worker that
// comes back later touches nothing of the gone instance, and a new
// instance plays its file.
TEST(Cabinet, AReadingThatHangsHoldsNeitherTheRenderNorTheHost) {
    TempDir dir;
    const std::string file = dir.file("cab.wav");
    ASSERT_TRUE(writeSound(file, WAV, 48000, 1, impulse(4800, 5)));
    letGo = false;
    auto r = std::make_unique<Rig>();
    r->pl.cab.read = hangingRead;
    r->pl.cab.offlineWaitSeconds = 0.2;
    r->pl.cab.joinSeconds = 0.2;
    r->in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(r->in.p, CLAP_RENDER_OFFLINE);
    r->set({{shell::P_OFFLINE_OS, 0}, {shell::P_IR, 1}});
    ASSERT_TRUE(r->activate(48000, 256));
    shell::cabinetChoose(r->pl, file);
    const std::vector<float> y = r->runMono(guitarClip(48000, 0.2));
    EXPECT_GT(rms(y), 1e-4);
    const std::vector<std::string> logged = r->h.logged();
    ASSERT_EQ(logged.size(), 1u);  // one wait, not one a block
    EXPECT_NE(logged[0].find("still being read"), std::string::npos) << logged[0];
    EXPECT_EQ(reading.load(), 1);

    std::promise<void> gone;
    std::future<void> destroyed = gone.get_future();
    std::thread([&] {
        r.reset();
        gone.set_value();
    }).detach();
    const bool inTime = destroyed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "destroying the instance waited for the hanging reader";
    letGo = true;
    destroyed.wait();
    for (int i = 0; i < 10000 && reading.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(reading.load(), 0);

    Rig next;
    choose(next.pl, file);
    EXPECT_TRUE(next.pl.cab.loaded);
    EXPECT_EQ(next.pl.cab.message, "");
}

// Switching files, and the switch itself, crossfade: a 1 kHz tone through a
// file that passes it and one that turns it over (half a period late) never
// steps further between samples than the tone itself does.
TEST(Cabinet, SwitchingCrossfades) {
    TempDir dir;
    const std::string pass = dir.file("pass.wav"), turn = dir.file("turn.wav");
    ASSERT_TRUE(writeSound(pass, WAV, 48000, 1, impulse(100, 0)));
    ASSERT_TRUE(writeSound(turn, WAV, 48000, 1, impulse(100, 24)));
    shell::Plugin pl;
    shell::cabinetActivate(pl, 256);
    pl.param[shell::P_IR] = 1;
    choose(pl, pass);
    std::vector<float> y;
    uint32_t seed = 1;
    auto play = [&](double seconds) {
        const size_t end = y.size() + static_cast<size_t>(seconds * 48000);
        while (y.size() < end) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t n = 1 + (seed >> 8) % 256;  // any block size, changing every block
            float l[256], r[256];
            for (uint32_t i = 0; i < n; ++i) l[i] = r[i] = static_cast<float>(std::sin(2 * M_PI * 1000 * (y.size() + i) / 48000.0));
            shell::cabinetUpdate(pl);
            shell::cabinetProcess(pl, l, r, n, false);
            y.insert(y.end(), l, l + n);
        }
    };
    auto step = [&](size_t from) {
        double s = 0;
        for (size_t i = std::max<size_t>(from, 1); i < y.size(); ++i) s = std::max(s, std::fabs(double(y[i]) - y[i - 1]));
        return s;
    };
    const double tone = 2 * std::sin(M_PI * 1000 / 48000.0);  // the tone's own largest step
    play(0.1);
    choose(pl, turn);
    play(0.1);
    // Turned over once the crossfade is done.
    EXPECT_NEAR(y.back(), -std::sin(2 * M_PI * 1000 * (y.size() - 1) / 48000.0), 1e-5);
    pl.param[shell::P_IR] = 0;
    play(0.1);
    EXPECT_EQ(y.back(), static_cast<float>(std::sin(2 * M_PI * 1000 * (y.size() - 1) / 48000.0)));
    pl.param[shell::P_IR] = 1;
    play(0.1);
    EXPECT_LT(step(0), tone * 1.01);
    shell::cabinetDestroy(pl);
}

// The editor, the host's state calls and the main-thread callback work on
// the response while the audio thread plays it (ThreadSanitizer runs this).
TEST(Cabinet, SwitchingWhileProcessing) {
    TempDir dir;
    const std::string files[2] = {dir.file("a.wav"), dir.file("b.wav")};
    ASSERT_TRUE(writeSound(files[0], WAV, 44100, 1, impulse(22050, 2)));
    ASSERT_TRUE(writeSound(files[1], WAV, 48000, 2, stereoImpulse(4000, 0, 9)));
    Rig r;
    r.set({{shell::P_IR, 1}});
    ASSERT_TRUE(r.activate(48000, 256));
    const std::vector<float> x = guitarClip(48000, 0.5);
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> l(256), rr(256);
        for (size_t i = 0; !stop.load(); i = (i + 256) % (x.size() - 256)) {
            r.block(x.data() + i, x.data() + i, l.data(), rr.data(), 256);
            for (float v : l) finite = finite && std::isfinite(v);
        }
    });
    for (int i = 0; i < 24; ++i) {
        const std::string &file = files[i % 2];
        if (i % 4 == 3) {
            ASSERT_TRUE(load(r, "23=" + std::to_string((i / 4) % 2) + "\nirFile=" + file + "\n"));
        } else {
            shell::cabinetChoose(r.pl, file);
        }
        if (i % 5 == 0) shell::cabinetSetNormalise(r.pl, i % 2 == 0);
        save(r);
        r.in.p->on_main_thread(r.in.p);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    ASSERT_TRUE(irSettled(r.pl));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_TRUE(r.pl.cab.loaded);
}
