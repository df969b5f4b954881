// The player's preset library through the functions the editor's closures
// call: save as, save over, rename and delete in a scratch data folder, with
// and without the cabinet and gate; and texts from before rig presets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rig.h"
#include "shell/library.h"
#include "shell/params.h"
#include "shell/presets.h"
#include "shell/state.h"

using namespace testhost;
namespace fs = std::filesystem;

namespace {

struct ScratchData {
    fs::path dir;
    std::string old;
    bool had = false;
    ScratchData() {
        char tmpl[] = "/tmp/zrv-library-XXXXXX";
        dir = mkdtemp(tmpl);
        if (const char *v = std::getenv("XDG_DATA_HOME")) had = true, old = v;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~ScratchData() {
        had ? setenv("XDG_DATA_HOME", old.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir);
    }
    fs::path user() const { return dir / "zrv100" / "presets"; }
};

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void setAll(shell::Plugin &pl, std::initializer_list<std::pair<int, double>> vals) {
    for (auto &v : vals) pl.param[v.first].exchange(v.second);
}

}  // namespace

// Save as, change, load back, save over, rename, delete: what each leaves in
// the folder and in the instance, for a plain preset and a rig preset.
TEST(Library, SaveRenameDeleteRoundTripWithAndWithoutTheRig) {
    for (bool rig : {false, true}) {
        SCOPED_TRACE(rig ? "rig" : "plain");
        ScratchData data;
        Rig r;
        shell::Plugin &pl = r.pl;
        const std::string ir = (data.dir / "cab.wav").string();
        ASSERT_TRUE(writeSound(ir, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, std::vector<float>(64, 0.01f)));
        setAll(pl, {{0, 7.5}, {2, 3.0}, {shell::P_GATE, 1}, {shell::P_GATE_THRESHOLD, -50}, {shell::P_IR, 1},
                    {shell::P_IR_LEVEL, -3}, {shell::P_POWER_TUBES, 1}, {shell::P_BIAS, -4.5}, {shell::P_SPEAKER_LOAD, 2}});
        shell::cabinetRestore(pl, ir, false);

        std::string why;
        ASSERT_TRUE(shell::savePresetAs(pl, "My Sound", "Live/Set 1", rig, false, why)) << why;
        const fs::path file = data.user() / "Live" / "Set 1" / "My Sound.zrvpreset";
        ASSERT_TRUE(fs::is_regular_file(file));
        for (const auto &e : fs::directory_iterator(file.parent_path()))  // no temporary left behind
            EXPECT_EQ(e.path().extension(), ".zrvpreset") << e.path();
        const std::string text = readFile(file);
        EXPECT_EQ(shell::presetInfo(text, file).name, "My Sound");
        EXPECT_EQ(shell::isRigPreset(text), rig);
        EXPECT_EQ(text.find("19="), std::string::npos);   // the host's bypass is never a preset's
        EXPECT_EQ(text.find("999="), std::string::npos);  // nor the learned input peak
        EXPECT_EQ(text.find("irFile=") != std::string::npos, rig);
        EXPECT_FALSE(shell::savePresetAs(pl, "My Sound", "Live/Set 1", rig, false, why));  // no silent overwrite
        EXPECT_FALSE(shell::presetChanged(pl));

        // The list: factory first, then the player's group.
        shell::rescanPresets(pl);
        ASSERT_FALSE(pl.presets.list.empty());
        EXPECT_TRUE(pl.presets.list.front().factory);
        EXPECT_EQ(pl.presets.list.back().name, "My Sound");
        EXPECT_EQ(pl.presets.list.back().group, "Live/Set 1");

        // Another sound and another rig, then the preset again.
        setAll(pl, {{0, 2.0}, {2, 9.0}, {shell::P_GATE, 0}, {shell::P_GATE_THRESHOLD, -70}, {shell::P_IR, 0},
                    {shell::P_IR_LEVEL, 0}, {shell::P_POWER_TUBES, 0}, {shell::P_BIAS, 0}, {shell::P_SPEAKER_LOAD, 1}});
        shell::cabinetRestore(pl, "", true);
        EXPECT_TRUE(shell::presetChanged(pl));
        std::string note;
        ASSERT_TRUE(shell::loadPresetFile(pl, file.string(), note)) << note;
        EXPECT_EQ(note, "");
        EXPECT_EQ(pl.param[0].load(), 7.5);
        EXPECT_EQ(pl.param[2].load(), 3.0);
        // The amp's inside is the sound's, with or without the rig.
        EXPECT_EQ(pl.param[shell::P_POWER_TUBES].load(), 1.0);
        EXPECT_EQ(pl.param[shell::P_BIAS].load(), -4.5);
        EXPECT_EQ(pl.param[shell::P_SPEAKER_LOAD].load(), 2.0);
        EXPECT_EQ(pl.param[shell::P_GATE].load(), rig ? 1.0 : 0.0);
        EXPECT_EQ(pl.param[shell::P_GATE_THRESHOLD].load(), rig ? -50.0 : -70.0);
        EXPECT_EQ(pl.param[shell::P_IR].load(), rig ? 1.0 : 0.0);
        EXPECT_EQ(pl.param[shell::P_IR_LEVEL].load(), rig ? -3.0 : 0.0);
        {
            std::lock_guard<std::mutex> lock(pl.cab.mu);
            EXPECT_EQ(pl.cab.path, rig ? ir : "");
            EXPECT_EQ(pl.cab.normalise, !rig);
        }
        EXPECT_FALSE(shell::presetChanged(pl));

        // Save over it, rename it (header and file), delete it.
        pl.param[1].exchange(4.0);
        EXPECT_TRUE(shell::presetChanged(pl));
        ASSERT_TRUE(shell::savePresetOver(pl, rig, why)) << why;
        EXPECT_FALSE(shell::presetChanged(pl));
        ASSERT_TRUE(shell::renamePreset(pl, file.string(), "Your Sound", why)) << why;
        const fs::path renamed = file.parent_path() / "Your Sound.zrvpreset";
        EXPECT_FALSE(fs::exists(file));
        shell::StateValues after;
        ASSERT_TRUE(shell::parseStateText(readFile(renamed), after));
        EXPECT_EQ(after.param[1], 4.0);
        EXPECT_EQ(shell::presetInfo(readFile(renamed), renamed).name, "Your Sound");
        EXPECT_EQ(pl.presets.path, renamed.string());

        // Factory presets stay as they are.
        const std::string factory = pl.presets.list.front().path;
        EXPECT_FALSE(shell::renamePreset(pl, factory, "Mine now", why));
        EXPECT_FALSE(shell::deletePreset(pl, factory, why));
        EXPECT_TRUE(fs::exists(factory));

        ASSERT_TRUE(shell::deletePreset(pl, renamed.string(), why)) << why;
        EXPECT_FALSE(fs::exists(renamed));
        EXPECT_TRUE(pl.presets.path.empty());
        EXPECT_FALSE(pl.presets.list.back().name == "Your Sound");
    }
}

// A rig preset whose impulse response has gone: the rest loads, the file
// stays chosen (as missing), and the load says so.
TEST(Library, RigPresetWithAMissingImpulseResponseLoadsTheRest) {
    ScratchData data;
    Rig r;
    const fs::path file = data.dir / "gone.zrvpreset";
    std::ofstream(file) << "# name: Gone\nrig=1\n0=6.5\n20=1\n21=-44\n23=1\nirFile=/nowhere/cab.wav\nirNormalise=1\n";
    std::string note;
    ASSERT_TRUE(shell::loadPresetFile(r.pl, file.string(), note));
    EXPECT_NE(note.find("/nowhere/cab.wav"), std::string::npos) << note;
    EXPECT_EQ(r.pl.param[0].load(), 6.5);
    EXPECT_EQ(r.pl.param[shell::P_GATE_THRESHOLD].load(), -44.0);
    std::lock_guard<std::mutex> lock(r.pl.cab.mu);
    EXPECT_EQ(r.pl.cab.path, "/nowhere/cab.wav");
}

// A rig preset whose IR file line is damaged (a bad escape): the rest of it
// loads, by file and by Program Change, the cabinet stays as it was, and the
// load says why.
TEST(Library, RigPresetWithADamagedFileLineLeavesTheCabinet) {
    ScratchData data;
    fs::create_directories(data.user());
    const fs::path file = data.user() / "damaged.zrvpreset";
    std::ofstream(file) << "# name: Damaged\nrig=1\n0=6.5\n21=-44\n23=1\n24=-9\nirFile=/a\\q.wav\nirNormalise=1\n";
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    auto theirs = [&] {
        r.pl.param[0].exchange(2);
        r.pl.param[shell::P_IR].exchange(0);
        r.pl.param[shell::P_IR_LEVEL].exchange(-3);
        shell::cabinetRestore(r.pl, "/their/cab.wav", false);
    };
    auto cabinetKept = [&] {
        EXPECT_EQ(r.pl.param[0].load(), 6.5);
        EXPECT_EQ(r.pl.param[shell::P_GATE_THRESHOLD].load(), -44.0);
        EXPECT_EQ(r.pl.param[shell::P_IR].load(), 0.0);
        EXPECT_EQ(r.pl.param[shell::P_IR_LEVEL].load(), -3.0);
        std::lock_guard<std::mutex> lock(r.pl.cab.mu);
        EXPECT_EQ(r.pl.cab.path, "/their/cab.wav");
        EXPECT_FALSE(r.pl.cab.normalise);
    };
    theirs();
    std::string note;
    ASSERT_TRUE(shell::loadPresetFile(r.pl, file.string(), note));
    EXPECT_NE(note.find("damaged"), std::string::npos) << note;
    cabinetKept();

    const auto &list = r.pl.presets.list;
    const auto at = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.path == file.string(); });
    ASSERT_NE(at, list.end());
    theirs();
    InEvents ev;
    ev.midi(0xC0, static_cast<uint8_t>(at - list.begin()));
    float x[64] = {}, y[64];
    r.block(x, nullptr, y, nullptr, 64, &ev);
    r.serviceMain();
    cabinetKept();
}

// The preset bar's memory rides in the host's state: reloaded, the bar
// names the preset, and its changed mark is what it was; a preset saved
// from there carries none of it.
TEST(Library, TheStateRemembersThePresetAndItsChangedMark) {
    ScratchData data;
    const fs::path file = data.dir / "warm.zrvpreset";
    std::ofstream(file) << "# name: Warm\n0=6.5\n2=3\n";
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "changed" : "as loaded");
        Rig r;
        std::string note;
        ASSERT_TRUE(shell::loadPresetFile(r.pl, file.string(), note)) << note;
        if (change) r.pl.param[4].exchange(9.0);
        OStream out;
        ASSERT_TRUE(r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(r.in.p, &out.s));
        Rig again;
        IStream in(out.data);
        ASSERT_TRUE(again.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(again.in.p, &in.s));
        EXPECT_EQ(again.pl.presets.path, file.string());
        EXPECT_EQ(again.pl.presets.name, "Warm");
        EXPECT_EQ(shell::presetChanged(again.pl), change);
        std::string why;
        ASSERT_TRUE(shell::savePresetAs(again.pl, "Copy", "", false, true, why)) << why;
        EXPECT_EQ(readFile(data.user() / "Copy.zrvpreset").find("presetPath"), std::string::npos);
    }
}

// A state written before rig presets, A/B and the preset bar (as a project
// holds it), and the same through a preset load: every value as it was.
TEST(Library, AStateAndAPresetFromBeforeLoadUnchanged) {
    const std::string old =
        "0=3\n1=5.5\n2=5\n3=4\n4=6\n5=5\n6=3\n7=5\n8=1\n9=0\n10=1\n11=250\n12=1\n13=-2.5\n14=0\n15=1\n16=1\n"
        "17=0\n18=0\n19=0\n20=1\n21=-55\n22=120\n23=1\n24=-6\n999=0.25\nirFile=/home/guitar/IRs/x.wav\n"
        "irNormalise=0\n";
    shell::StateValues v;
    ASSERT_TRUE(shell::parseStateText(old, v));
    EXPECT_FALSE(v.rig);
    // The parameters added since are at their defaults (the stock inside).
    const double want[shell::NP] = {3, 5.5, 5, 4, 6, 5, 3, 5, 1, 0, 1, 250, 1, -2.5, 0, 1, 1, 0,
                                    0, 0, 1, -55, 120, 1, -6, 0, 0, 0, 0, 0, 0, 100, 100, 0, 1, 1};
    for (int id = 0; id < shell::NP; ++id) EXPECT_EQ(v.param[id], want[id]) << id;
    Rig r;
    ASSERT_TRUE(shell::loadStateText(r.pl, old));
    for (int id = 0; id < shell::NP; ++id) EXPECT_EQ(r.pl.param[id].load(), want[id]) << id;
    EXPECT_EQ(r.pl.inPeak.load(), 0.25);
    // As a preset: the sound only, the rig stays; the amp it was saved with
    // had the stock inside, whatever this one has.
    Rig p;
    p.pl.param[shell::P_GATE_THRESHOLD].exchange(-80);
    p.pl.param[shell::P_POWER_TUBES].exchange(3);
    p.pl.param[shell::P_MAINS].exchange(108);
    ASSERT_TRUE(shell::loadStateText(p.pl, old, true));
    EXPECT_EQ(p.pl.param[0].load(), 3.0);
    EXPECT_EQ(p.pl.param[shell::P_GATE_THRESHOLD].load(), -80.0);
    EXPECT_EQ(p.pl.param[shell::P_POWER_TUBES].load(), 0.0);
    EXPECT_EQ(p.pl.param[shell::P_MAINS].load(), 100.0);
    std::lock_guard<std::mutex> lock(p.pl.cab.mu);
    EXPECT_EQ(p.pl.cab.path, "");
}

// A state saved by a version with fewer parameters remembers its preset and
// the values that preset set (fewer of them): the ones added since are the
// defaults the preset loaded, so an unchanged sound is still unchanged.
TEST(Library, ThePresetMemoryOfAStateWithFewerParametersIsKept) {
    std::string values26, values25;
    for (int id = 0; id < 26; ++id) {
        char v[32];
        std::snprintf(v, sizeof v, "%.17g", shell::PD[id].def);
        (id ? values26 += " " : values26) += v;
        if (id < 25) (id ? values25 += " " : values25) += v;
    }
    for (const std::string &loaded : {values26, values25}) {
        SCOPED_TRACE(loaded);
        const std::string state = "0=5\npresetPath=/presets/Warm.zrvpreset\npresetName=Warm\npresetLoaded=" + loaded + "\n";
        Rig r;
        IStream in(state);
        ASSERT_TRUE(r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(r.in.p, &in.s));
        EXPECT_EQ(r.pl.presets.name, "Warm");
        ASSERT_EQ(r.pl.presets.loaded.size(), static_cast<size_t>(shell::NP));
        EXPECT_FALSE(shell::presetChanged(r.pl));
        r.pl.param[shell::P_SAG].exchange(200);
        EXPECT_TRUE(shell::presetChanged(r.pl));
    }
    // Too few values for any version: a damaged line, no memory.
    Rig r;
    const std::string damaged = "0=5\npresetPath=/p/W.zrvpreset\npresetName=W\npresetLoaded=5 5 5\n";
    IStream in(damaged);
    ASSERT_TRUE(r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(r.in.p, &in.s));
    EXPECT_TRUE(r.pl.presets.path.empty());
}
