#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_host.h"
#include "shell/compare.h"
#include "shell/params.h"
#include "shell/plugin.h"
#include "zrv/parts.h"

using namespace testhost;

namespace {
struct StateFixture : ::testing::Test {
    FakeHost h;
    Instance in{&h.host};
    const clap_plugin_state_t *st = in.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    shell::Plugin &pl = *shell::self(in.p);

    bool load(const std::string &text) {
        IStream s(text);
        return st->load(in.p, &s.s);
    }
    std::string save() {
        OStream o;
        EXPECT_TRUE(st->save(in.p, &o.s));
        return o.data;
    }
};

const char *const NEW_STATE =
    "0=5\n1=5\n2=5\n3=5\n4=5\n5=3\n6=3\n7=5\n8=1\n9=0\n10=0\n11=100\n12=1\n13=0\n14=0\n15=1\n16=0\n17=0\n18=0\n19=0\n"
    "20=0\n21=-60\n22=80\n23=0\n24=0\n25=0\n26=0\n27=0\n28=0\n29=0\n30=0\n31=100\n32=100\n33=0\n34=1\n35=1\n"
    "999=0\nirFile=\nirNormalise=1\n";
// The lines of the amplifier's inside at its defaults (the stock amplifier).
const char *const STOCK_INSIDE = "26=0\n27=0\n28=0\n29=0\n30=0\n31=100\n32=100\n33=0\n34=1\n35=1\n";
}  // namespace

TEST_F(StateFixture, NewInstanceTextByteForByte) { EXPECT_EQ(save(), NEW_STATE); }

TEST_F(StateFixture, RoundTripIsBitExact) {
    pl.param[4] = 1.0 / 3.0;
    pl.param[13] = -7.123456789012345;
    pl.inPeak = 0.1;
    std::string text = save();
    FakeHost h2;
    Instance other(&h2.host);
    IStream s(text);
    ASSERT_TRUE(other.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(other.p, &s.s));
    auto &o = *shell::self(other.p);
    for (int i = 0; i < shell::NP; ++i) EXPECT_EQ(o.param[i].load(), pl.param[i].load()) << i;
    EXPECT_EQ(o.inPeak.load(), 0.1);
}

TEST_F(StateFixture, TolerantLoading) {
    struct Case {
        const char *text;
        int id;          // parameter checked, -1 for the peak
        double expect;
    } cases[] = {
        {"13=-6", 13, -6},           {"13=-6", 0, 5},           {"13=100\n", 13, 24},
        {"8=0.3\n", 8, 0.3},         {"999=5000\n", -1, 0},     {"999=-1\n", -1, 0},
        {"999=nan\n", -1, 0},        {"7=nan\n", 7, 5},         {"7=inf\n", 7, 5},
        {"3=2\r\n4=1\r\n", 4, 1},    {"25=1\n-1=4\n", 0, 5},     {"garbage\n\n=\n2=9\n", 2, 9},
        {"2=9\n2=1\n", 2, 1},        {" 2 = 4 \n", 2, 4},        {"\t2=4\t\r\n", 2, 4},
        {"4294967298=7\n", 2, 5},    {"", 13, 0},               {"999=0.25", -1, 0.25},
        {"\n\r\n", 13, 0},           {"12=2\n42=1\n", 12, 2},
        // A peak no learning makes (a spike learnt by older versions) is dropped.
        {"999=1000\n", -1, 0},       {"999=3.98\n", -1, 3.98},  {"999=4\n", -1, 0},
        // A line whose key or value is no number is skipped, never read as 0.
        {"2=\n13=-6\n", 2, 5},       {"2=4x\n13=-6\n", 2, 5},   {"=3\n13=-6\n", 0, 5},
        {"x=3\n13=-6\n", 0, 5},      {"0x=3\n13=-6\n", 0, 5},   {"2.5=3\n13=-6\n", 2, 5},
        {"2=abc\n13=-6\n", 2, 5},    {"13=-6 dB\n0=1\n", 13, 0},
    };
    for (auto &c : cases) {
        pl.param[13] = 12;
        pl.inPeak = 0.5;
        pl.paramsDirty = false;
        ASSERT_TRUE(load(c.text)) << c.text;
        double got = c.id < 0 ? pl.inPeak.load() : pl.param[c.id].load();
        EXPECT_EQ(got, c.expect) << c.text;
        EXPECT_TRUE(pl.paramsDirty.load());
    }
    EXPECT_GE(h.rescans, 1);
    EXPECT_EQ(h.lastRescanFlags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
}

// A project saved before Bypass, the gate, the cabinet IR and the power
// section's rate existed loads every value it holds, with them off (the
// power section at the preamp's rate) even where the instance had them on;
// one saved with them on reloads so.
TEST_F(StateFixture, OldStateLoadsUnchangedWithBypassGateAndIrOff) {
    const std::string old =
        "0=7.5\n1=2\n2=6\n3=4.25\n4=8\n5=9\n6=1\n7=3\n8=0\n9=1\n10=1\n11=250\n12=2\n13=-6.5\n14=1\n15=2\n"
        "16=1\n17=1\n18=1\n999=0.125\n";
    const double want[19] = {7.5, 2, 6, 4.25, 8, 9, 1, 3, 0, 1, 1, 250, 2, -6.5, 1, 2, 1, 1, 1};
    pl.param[shell::P_BYPASS] = 1;
    pl.param[shell::P_GATE] = 1;
    pl.param[shell::P_GATE_THRESHOLD] = -40;
    pl.param[shell::P_IR] = 1;
    pl.param[shell::P_POWER_RATE] = 1;
    pl.param[shell::P_POWER_TUBES] = 1;
    pl.param[shell::P_BIAS] = -4;
    pl.param[shell::P_SAG] = 300;
    pl.param[shell::P_SPEAKER_LOAD] = 2;
    ASSERT_TRUE(load(old));
    EXPECT_EQ(pl.param[shell::P_IR].load(), 0);
    EXPECT_EQ(pl.param[shell::P_POWER_RATE].load(), 0);
    // The amplifier it was saved with had the stock inside.
    for (int id = shell::P_PREAMP_TUBES; id <= shell::P_SPEAKER_LOAD; ++id)
        EXPECT_EQ(pl.param[id].load(), shell::PD[id].def) << id;
    const zrv::Setting t = pl.target();
    EXPECT_TRUE(t.inside == zrv::Inside{});
    EXPECT_EQ(t.bias, 0.0);
    EXPECT_EQ(t.sag, 1.0);
    EXPECT_EQ(t.mains, 1.0);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(pl.param[i].load(), want[i]) << i;
    EXPECT_EQ(pl.param[shell::P_BYPASS].load(), 0);
    EXPECT_EQ(pl.param[shell::P_GATE].load(), 0);
    EXPECT_EQ(pl.param[shell::P_GATE_THRESHOLD].load(), -60);
    EXPECT_EQ(pl.inPeak.load(), 0.125);
    // Saved again it is the old text with the new lines before the peak.
    EXPECT_EQ(save(), old.substr(0, old.find("999=")) +
                          "19=0\n20=0\n21=-60\n22=80\n23=0\n24=0\n25=0\n" + STOCK_INSIDE +
                          "999=0.125\nirFile=\nirNormalise=1\n");

    pl.param[shell::P_BYPASS] = 1;
    pl.param[shell::P_GATE] = 1;
    pl.param[shell::P_GATE_THRESHOLD] = -51.5;
    pl.param[shell::P_GATE_RELEASE] = 240;
    pl.param[shell::P_POWER_RATE] = 1;
    const double inside[] = {3, 2, 1, -6.5, 1, 175, 104, 1, 2, 0};  // ids 26..35
    for (int k = 0; k < 10; ++k) pl.param[shell::P_PREAMP_TUBES + k] = inside[k];
    const std::string on = save();
    for (int id : {shell::P_BYPASS, shell::P_GATE, shell::P_GATE_THRESHOLD, shell::P_GATE_RELEASE, shell::P_POWER_RATE})
        pl.param[id] = shell::PD[id].def;
    for (int id = shell::P_PREAMP_TUBES; id <= shell::P_SPEAKER_LOAD; ++id) pl.param[id] = shell::PD[id].def;
    ASSERT_TRUE(load(on));
    for (int k = 0; k < 10; ++k) EXPECT_EQ(pl.param[shell::P_PREAMP_TUBES + k].load(), inside[k]) << k;
    EXPECT_EQ(pl.param[shell::P_BYPASS].load(), 1);
    EXPECT_EQ(pl.param[shell::P_GATE].load(), 1);
    EXPECT_EQ(pl.param[shell::P_GATE_THRESHOLD].load(), -51.5);
    EXPECT_EQ(pl.param[shell::P_GATE_RELEASE].load(), 240);
    EXPECT_EQ(pl.param[shell::P_POWER_RATE].load(), 1);
}

// Streams that are no state text: refused, and nothing changes. Random bytes
// must not set knobs (both masters at 0 would silence the amp without a word).
TEST_F(StateFixture, ForeignStreamsAreRefusedWithoutChange) {
    std::string noise(4096, 0);
    uint32_t seed = 7;
    for (char &c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    const std::string streams[] = {
        noise,
        std::string("5=0\n6=0\n\0", 10),         // a state with a NUL after it
        "5=0\n6=0\x01\n",                         // a control byte inside a line
        "5=0\x1b[0m\n",                            // a terminal escape
        "5=0\x7f\n",                               // DEL
        "<?xml version=\"1.0\"?>\n<preset/>\n",  // another program's text: no key=value line
        "hello",
        "2=\n3=4x\n",                              // damaged lines only: nothing of a state is left
    };
    for (const std::string &text : streams) {
        pl.param[5] = 7;
        pl.param[13] = -3;
        pl.inPeak = 0.5;
        pl.paramsDirty = false;
        int rescans = h.rescans;
        EXPECT_FALSE(load(text)) << testing::PrintToString(text.substr(0, 40));
        EXPECT_EQ(pl.param[5].load(), 7);
        EXPECT_EQ(pl.param[13].load(), -3);
        EXPECT_EQ(pl.inPeak.load(), 0.5);
        EXPECT_FALSE(pl.paramsDirty.load());
        EXPECT_EQ(h.rescans, rescans);
    }
    // A real state with a comment line of another version still loads.
    EXPECT_TRUE(load("# saved by a later version\n5=4\n"));
    EXPECT_EQ(pl.param[5].load(), 4);
}

TEST_F(StateFixture, OverlongStreamIsRefusedWithoutChange) {
    pl.param[2] = 8;
    std::string text = "2=1\n" + std::string(70000, '#');
    EXPECT_FALSE(load(text));
    EXPECT_EQ(pl.param[2].load(), 8);
    // Exactly at the limit still loads.
    EXPECT_TRUE(load("2=1\n" + std::string(65536 - 4, '#')));
    EXPECT_EQ(pl.param[2].load(), 1);
}

// A stream that fails part-way is a failed load, whatever came before the
// failure, and the host's log says why.
TEST_F(StateFixture, AStreamThatFailsPartWayChangesNothing) {
    std::string text;
    for (int id = 0; id < shell::NP; ++id) text += std::to_string(id) + "=1\n";
    for (int64_t failAfter : {int64_t{0}, int64_t{20}, static_cast<int64_t>(text.size()) - 1}) {
        SCOPED_TRACE(failAfter);
        pl.param[2] = 8;
        pl.param[13] = -3;
        pl.paramsDirty = false;
        h.logs.clear();
        IStream s(text);
        s.failAfter = failAfter;
        s.maxChunk = 10;
        EXPECT_FALSE(st->load(in.p, &s.s));
        EXPECT_EQ(pl.param[2].load(), 8);
        EXPECT_EQ(pl.param[13].load(), -3);
        EXPECT_FALSE(pl.paramsDirty.load());
        ASSERT_EQ(h.logged().size(), 1u);
        EXPECT_NE(h.logged()[0].find("failed"), std::string::npos) << h.logged()[0];
    }
}

// The B setting's list reads blanks around its values alike wherever they
// stand; a list that is damaged leaves B unset.
TEST_F(StateFixture, TheOtherSettingsListIsReadLeniently) {
    auto list = [](const char *first, const char *second, int count = shell::AB_COUNT) {
        std::string l = std::string("abOther=") + first + "," + second;
        for (int id = 2; id < count; ++id) l += ",1";
        return l;
    };
    struct Case {
        std::string line;
        bool set;
    } cases[] = {
        {list("2", "7"), true},     {list("2 ", "7"), true},   {list(" 2", " 7"), true},
        {list("2\t", "7 "), true}, {list(" 2 ", " 7 "), true}, {list("2 x", "7"), false},
        {list("", "7"), false},     {list("2", "nan"), false}, {"abOther=2,7", false},
        // An earlier version's line holds the sound alone, a later one's more.
        {list("2", "7", shell::AB_SOUND), true}, {list("2", "7", shell::AB_COUNT + 3), true},
        {list("2", "7", shell::AB_SOUND + 4), false}, {list("2", "7", shell::AB_SOUND - 1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        shell::Compare got;
        EXPECT_TRUE(shell::compareStateLine(c.line, got));
        EXPECT_EQ(got.otherSet, c.set);
        if (c.set) {
            EXPECT_EQ(got.other[0], 2);
            EXPECT_EQ(got.other[1], 7);
            // The inside's entries a line leaves out are the stock amplifier's.
            const int n = static_cast<int>(std::count(c.line.begin(), c.line.end(), ',')) + 1;
            for (int k = shell::AB_SOUND; k < shell::AB_COUNT; ++k)
                EXPECT_EQ(got.other[k], k < n ? shell::clampParam(shell::abId(k), 1) : shell::PD[shell::abId(k)].def)
                    << k;
        }
        ASSERT_TRUE(load("2=5\nabActive=1\n" + c.line + "\n"));
        EXPECT_EQ(pl.compare.otherSet, c.set);
    }
}

TEST_F(StateFixture, SaveReportsARefusingStream) {
    OStream o;
    o.failAfter = 10;
    o.maxChunk = 7;
    EXPECT_FALSE(st->save(in.p, &o.s));
    OStream slow;
    slow.maxChunk = 3;  // short writes are continued
    EXPECT_TRUE(st->save(in.p, &slow.s));
    EXPECT_EQ(slow.data, NEW_STATE);
}

TEST_F(StateFixture, LoadWithoutHostParamsStillWorks) {
    FakeHost bare;
    bare.offerParams = bare.offerTimer = false;
    Instance other(&bare.host);
    IStream s("1=2\n");
    EXPECT_TRUE(other.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(other.p, &s.s));
    EXPECT_EQ(shell::self(other.p)->param[1].load(), 2);
}
