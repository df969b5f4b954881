// The standalone's MIDI mappings: the file's lines and the foot switch's
// two modes.
#include "midi_map.h"

#include <gtest/gtest.h>

namespace zrv100 {
namespace {

std::vector<ParamInfo> params() {
    ParamInfo level;
    level.id = 13;
    level.name = "Output level";
    level.min = -36;
    level.max = 24;
    ParamInfo gate;
    gate.id = 20;
    gate.name = "Gate";
    gate.onOff = true;
    return {level, gate};
}

TEST(MidiMapFile, KeepsTheGoodLinesAndNamesTheBad) {
    const ParsedMappings m = parseMappings(
        "# comment\ncc=7 param=13 # Output level\nvolume to eleven\ncc=80 param=20 mode=absolute\n"
        "cc=81 param=20 mode=toggle\ncc=200 param=13\ncc=9 param=99\ncc=10 param=20 mode=sometimes\n",
        params());
    ASSERT_EQ(m.mappings.size(), 3u);
    EXPECT_EQ(m.mappings[0].cc, 7);
    EXPECT_EQ(m.mappings[0].mode, SwitchMode::Toggle);  // files from before the modes
    EXPECT_EQ(m.mappings[1].mode, SwitchMode::Absolute);
    EXPECT_EQ(m.mappings[2].mode, SwitchMode::Toggle);
    EXPECT_EQ(m.badLines, (std::vector<int>{3, 6, 7, 8}));
    // What is written reads back the same.
    const ParsedMappings again = parseMappings(mappingsText(m.mappings, params()), params());
    ASSERT_EQ(again.mappings.size(), 3u);
    EXPECT_TRUE(again.badLines.empty());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again.mappings[i].cc, m.mappings[i].cc);
        EXPECT_EQ(again.mappings[i].mode, m.mappings[i].mode);
    }
}

// A latching pedal sends 127 on one press and 0 on the next; a momentary
// one 127 then 0 on every press.
TEST(MidiMapFootSwitch, BothModesFollowTheirPedal) {
    const auto ps = params();
    const ParamInfo &gate = ps[1];
    struct Case {
        SwitchMode mode;
        std::vector<int> values;
        std::vector<double> expected;  // the gate after each value, from off
    };
    const Case cases[] = {
        {SwitchMode::Toggle, {127, 0, 127, 0}, {1, 1, 0, 0}},
        {SwitchMode::Absolute, {127, 0, 127, 0}, {1, 0, 1, 0}},
        {SwitchMode::Absolute, {64, 63, 100, 100}, {1, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        MidiMap map;
        const Mapping m{80, gate.id, c.mode};
        double value = 0;
        for (size_t i = 0; i < c.values.size(); ++i) {
            if (const auto v = ccValue(map, gate, m, c.values[i], value)) value = *v;
            EXPECT_EQ(value, c.expected[i]) << "mode " << int(c.mode) << ", value #" << i;
        }
    }
}

}  // namespace
}  // namespace zrv100
