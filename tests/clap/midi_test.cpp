// The one reader of MIDI channel messages: every status, a data byte with
// its high bit set, a message cut short, through the C++ and the plain C
// translation units alike. Each message sits in a buffer of exactly its size,
// so that a read past it shows under the address sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "clap/core.h"
#include "clap/midi.h"
#include "plain_c.h"

namespace {

struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    zrv_midi_msg want;
};

const Case CASES[] = {
    {{0x80, 60, 0}, true, {ZRV_MIDI_NOTE_OFF, 0, 60, 0}},
    {{0x9F, 60, 127}, true, {ZRV_MIDI_NOTE_ON, 15, 60, 127}},
    {{0xA3, 1, 2}, true, {ZRV_MIDI_POLY_PRESSURE, 3, 1, 2}},
    {{0xB0, 7, 100}, true, {ZRV_MIDI_CONTROL_CHANGE, 0, 7, 100}},
    {{0xC0, 3}, true, {ZRV_MIDI_PROGRAM_CHANGE, 0, 3, 0}},
    {{0xC9, 127, 0x90}, true, {ZRV_MIDI_PROGRAM_CHANGE, 9, 127, 0}},  // a carrier's padding is not looked at
    {{0xD2, 64}, true, {ZRV_MIDI_CHANNEL_PRESSURE, 2, 64, 0}},
    {{0xE1, 0, 64}, true, {ZRV_MIDI_PITCH_BEND, 1, 0, 64}},
    {{0xC0, 0x83}, false, {}},     // high bit on a data byte: dropped, not masked to 3
    {{0xB0, 7, 0x80}, false, {}},  // on the second data byte
    {{0x90, 60}, false, {}},       // cut short
    {{0xC0}, false, {}},
    {{}, false, {}},
    {{0x40, 3, 0}, false, {}},  // running status (no status byte): not ours
    {{0xF0, 0x7E, 0xF7}, false, {}},
    {{0xF8}, false, {}},  // system real time
    {{0xFF, 0, 0}, false, {}},
};

}  // namespace

TEST(Midi, ParsesChannelMessagesAndDropsMalformedOnes) {
    for (const Case &c : CASES) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const std::vector<uint8_t> exact(c.bytes);  // its own allocation, exactly this long
        for (bool plainC : {false, true}) {
            zrv_midi_msg got{0xAA, 0xAA, 0xAA, 0xAA};
            const uint8_t *data = exact.empty() ? nullptr : exact.data();
            const bool ok = plainC ? zrv_test_midi_parse_c(data, exact.size(), &got)
                                   : zrv_midi_parse(data, exact.size(), &got);
            EXPECT_EQ(ok, c.ok) << (plainC ? "C" : "C++");
            if (!ok) continue;
            EXPECT_EQ(got.kind, c.want.kind);
            EXPECT_EQ(got.channel, c.want.channel);
            EXPECT_EQ(got.data1, c.want.data1);
            EXPECT_EQ(got.data2, c.want.data2);
        }
    }
    zrv_midi_msg got{};
    EXPECT_FALSE(zrv_midi_parse(nullptr, 3, &got));
}

// Both languages lay the ABI's structs out alike.
TEST(Midi, TheHeadersAreOneAbiInCAndCpp) {
    EXPECT_EQ(zrv_test_event_header_size_c(), sizeof(clap_event_header_t));
}
