// Program change through the instance's process call: MIDI Program Change n
// selects the n-th preset of the editor's list in the block it arrives in,
// tells the host the new values, and leaves the rest (the preset's name, a
// rig preset's file) to the main thread; nothing is allocated on the audio
// thread while the messages flow and the table is handed over anew.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "rig.h"
#include "shell/library.h"
#include "shell/params.h"
#include "shell/presets.h"
#include "shell/state.h"

using namespace testhost;
namespace fs = std::filesystem;

namespace {

// Input events with MIDI messages and parameter values, in time order.
struct MidiEvents {
    std::vector<clap_event_midi_t> midi;
    std::vector<clap_event_param_value_t> params;
    std::vector<clap_event_param_gesture_t> gestures;
    std::vector<const clap_event_header_t *> all;
    clap_input_events_t list{};
    explicit MidiEvents(size_t capacity = 16) {
        midi.reserve(capacity);
        params.reserve(capacity);
        gestures.reserve(capacity);
        list.ctx = this;
        list.size = [](const clap_input_events_t *l) {
            return static_cast<uint32_t>(static_cast<MidiEvents *>(l->ctx)->all.size());
        };
        list.get = [](const clap_input_events_t *l, uint32_t i) { return static_cast<MidiEvents *>(l->ctx)->all[i]; };
    }
    void message(uint32_t time, uint8_t status, uint8_t a, uint8_t b = 0, uint16_t port = 0) {
        clap_event_midi_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        e.port_index = port;
        e.data[0] = status;
        e.data[1] = a;
        e.data[2] = b;
        midi.push_back(e);
        all.push_back(&midi.back().header);
    }
    void param(uint32_t time, uint32_t id, double v) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = v;
        params.push_back(e);
        all.push_back(&params.back().header);
    }
    void gesture(uint32_t time, uint32_t id, bool begin) {
        clap_event_param_gesture_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID,
                    static_cast<uint16_t>(begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END), 0};
        e.param_id = id;
        gestures.push_back(e);
        all.push_back(&gestures.back().header);
    }
};

void run(Rig &r, const clap_input_events_t *ev, OutEvents *out = nullptr) {
    // Fixed buffers: the block itself must be all the heap traffic counted.
    static float x[256], y[256];
    for (float &v : x) v = 0.01f;
    float *ins[1] = {x};
    float *outs[1] = {y};
    clap_audio_buffer_t ib{ins, nullptr, 1, 0, 0};
    clap_audio_buffer_t ob{outs, nullptr, 1, 0, 0};
    clap_process_t pr{};
    pr.steady_time = -1;
    pr.frames_count = 256;
    pr.audio_inputs = &ib;
    pr.audio_outputs = &ob;
    pr.audio_inputs_count = pr.audio_outputs_count = 1;
    pr.in_events = ev;
    pr.out_events = out ? &out->list : nullptr;
    r.in.p->process(r.in.p, &pr);
}

shell::StateValues presetValues(const std::string &path) {
    std::string text, why;
    int err = 0;
    shell::StateValues v;
    EXPECT_TRUE(shell::readPresetFile(path, text, err, why)) << why;
    EXPECT_TRUE(shell::parseStateText(text, v));
    return v;
}

}  // namespace

TEST(Programs, ANotePortTakesMidi) {
    FakeHost h;
    Instance in(&h.host);
    auto *np = static_cast<const clap_plugin_note_ports_t *>(in.p->get_extension(in.p, CLAP_EXT_NOTE_PORTS));
    ASSERT_NE(np, nullptr);
    EXPECT_EQ(np->count(in.p, true), 1u);
    EXPECT_EQ(np->count(in.p, false), 0u);
    clap_note_port_info_t info{};
    ASSERT_TRUE(np->get(in.p, 0, true, &info));
    EXPECT_EQ(info.supported_dialects, static_cast<uint32_t>(CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(info.preferred_dialect, static_cast<uint32_t>(CLAP_NOTE_DIALECT_MIDI));
    EXPECT_FALSE(np->get(in.p, 1, true, &info));
}

// Factory presets first, then the player's; a rig preset among them sets the
// gate too; a number past the list is shown but plays nothing.
TEST(Programs, ProgramChangeSelectsTheNthPresetOfTheList) {
    char tmpl[] = "/tmp/zrv-programs-XXXXXX";
    const fs::path data = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path user = data / "zrv100" / "presets";
    fs::create_directories(user);
    std::ofstream(user / "b.zrvpreset") << "# name: B mine\n0=1.5\n20=1\n21=-30\n";
    std::ofstream(user / "a.zrvpreset") << "# name: A rig\nrig=1\n0=8.5\n20=1\n21=-42\n";
    {
        Rig r;
        ASSERT_TRUE(r.activate(48000, 256));
        const auto &list = r.pl.presets.list;
        ASSERT_GE(list.size(), 3u);
        const size_t factory = list.size() - 2;
        EXPECT_EQ(list[factory].name, "A rig");  // the player's by name, not by file
        EXPECT_EQ(list[factory + 1].name, "B mine");

        struct Case {
            int program;
            uint8_t channel;
        };
        for (Case c : {Case{0, 0}, Case{static_cast<int>(factory) - 1, 9}, Case{static_cast<int>(factory), 3},
                       Case{static_cast<int>(factory) + 1, 15}}) {
            SCOPED_TRACE(c.program);
            const shell::StateValues want = presetValues(list[static_cast<size_t>(c.program)].path);
            const double gateBefore = r.pl.param[shell::P_GATE_THRESHOLD].load();
            MidiEvents ev;
            ev.message(10, 0x90, 60, 100);  // a note: not ours
            ev.message(100, static_cast<uint8_t>(0xC0 | c.channel), static_cast<uint8_t>(c.program));
            OutEvents out;
            run(r, &ev.list, &out);
            EXPECT_EQ(r.pl.lastProgram.load(), c.program);
            for (int id = 0; id < shell::NP; ++id) {
                if (id == shell::P_BYPASS || (!want.rig && shell::isRigParam(id))) continue;
                EXPECT_EQ(r.pl.param[id].load(), want.param[id]) << id;
            }
            EXPECT_EQ(r.pl.param[shell::P_GATE_THRESHOLD].load(), want.rig ? -42.0 : gateBefore);
            bool told = out.got.empty();
            for (const auto &e : out.got) told = told || (e.kind == 0 && e.value == r.pl.param[e.id].load());
            EXPECT_TRUE(told);
            r.serviceMain();
            EXPECT_EQ(r.pl.presets.path, list[static_cast<size_t>(c.program)].path);
            EXPECT_FALSE(shell::presetChanged(r.pl));
        }
        // A parameter event in the same block lands on top of the preset.
        MidiEvents ev;
        ev.message(0, 0xC0, 0);
        ev.param(5, 2, 9.5);
        run(r, &ev.list);
        EXPECT_EQ(r.pl.param[2].load(), 9.5);
        // Past the list: heard, nothing changes.
        const double before = r.pl.param[0].load();
        MidiEvents far;
        far.message(0, 0xC0, 127);
        run(r, &far.list);
        EXPECT_EQ(r.pl.lastProgram.load(), 127);
        EXPECT_EQ(r.pl.param[0].load(), before);
    }
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(data);
}

// Program changes flowing, and a new table handed over between blocks (the
// list rescanned on the main thread): the audio thread neither allocates nor
// frees.
TEST(Programs, NoHeapTrafficWithProgramChangesFlowing) {
    if (!AllocCounter::active()) GTEST_SKIP() << "sanitizer runtimes own operator new";
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    const int n = static_cast<int>(r.pl.presets.list.size());
    ASSERT_GT(n, 2);
    std::vector<MidiEvents> evs(200);
    for (int b = 0; b < 200; ++b) evs[size_t(b)].message(uint32_t(b % 256), 0xC0, uint8_t(b % (n + 2)));
    size_t allocs = 0, frees = 0;
    for (int b = 0; b < 200; ++b) {
        if (b % 50 == 25) shell::rescanPresets(r.pl);  // main thread, between blocks
        {
            AllocCounter c;
            run(r, &evs[size_t(b)].list);
            allocs += c.allocs();
            frees += c.frees();
        }
        r.serviceMain();
    }
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(frees, 0u);
}

// What the plug-in acts on: a well-formed Program Change on its one note port.
// Another port, a data byte with the high bit set or a message cut short is
// dropped, never masked into range.
TEST(Programs, OnlyWellFormedProgramChangesOnTheDeclaredPort) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    ASSERT_GT(r.pl.presets.list.size(), 3u);
    struct Case {
        uint8_t status, data;
        uint16_t port;
        bool acted;
    } cases[] = {
        {0xC0, 3, 0, true},      {0xC5, 2, 0, true},     {0xC0, 3, 1, false}, {0xC0, 3, 5, false},
        {0xC0, 3, 65535, false}, {0xC0, 0x83, 0, false}, {0xC0, 0xC1, 0, false}, {0x40, 3, 0, false},
        {0xF0, 3, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.status) << " " << int(c.data) << " port " << c.port);
        r.pl.lastProgram.store(-1);
        MidiEvents ev;
        ev.message(7, c.status, c.data, 0, c.port);
        run(r, &ev.list);
        EXPECT_EQ(r.pl.lastProgram.load(), c.acted ? c.data : -1);
        r.serviceMain();
    }
}

// A Program Change stamped at or past the block's end is taken in the block,
// and what the plug-in tells the host lies inside it.
TEST(Programs, ProgramChangesPastTheBlockStayInsideIt) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    ASSERT_GT(r.pl.presets.list.size(), 3u);
    int program = 1;
    for (uint32_t time : {255u, 256u, 300u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(time);
        program = program == 1 ? 2 : 1;  // a preset that changes some values
        MidiEvents ev;
        ev.message(time, 0xC0, static_cast<uint8_t>(program));
        OutEvents out;
        run(r, &ev.list, &out);
        EXPECT_EQ(r.pl.lastProgram.load(), program);
        EXPECT_FALSE(out.got.empty());
        for (const auto &e : out.got) EXPECT_LT(e.time, 256u) << e.id;
        r.serviceMain();
    }
}

// Events in time order whatever their number: a parameter event before a
// Program Change is replaced by the preset, one after it lands on top, with
// no event left out or reordered and nothing allocated.
TEST(Programs, TimeOrderHoldsForAnyNumberOfEventsInTheBlock) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    ASSERT_GT(r.pl.presets.list.size(), 1u);
    const shell::StateValues preset = presetValues(r.pl.presets.list[0].path);
    const double early = preset.param[2] == 9.5 ? 9.0 : 9.5;
    for (size_t extra : {size_t{0}, size_t{300}, size_t{20000}}) {
        SCOPED_TRACE(extra);
        MidiEvents ev(2 * extra + 8);  // (no vector may grow: the list points into them)
        ev.message(1, 0xC0, 1);  // another preset first
        ev.param(10, 2, early);
        ev.param(10, 4, preset.param[4] == 0.25 ? 0.5 : 0.25);
        for (size_t k = 0; k < extra; ++k) ev.gesture(static_cast<uint32_t>(10 + k * 180 / (extra + 1)), 7, k % 2 == 0);
        ev.message(200, 0xC0, 0);
        ev.param(220, 3, 1.5);
        for (size_t k = 0; k < extra; ++k) ev.gesture(240, 7, k % 2 == 0);
        if (AllocCounter::active()) {
            AllocCounter c;
            run(r, &ev.list);
            EXPECT_EQ(c.allocs(), 0u);
            EXPECT_EQ(c.frees(), 0u);
        } else {
            run(r, &ev.list);
        }
        EXPECT_EQ(r.pl.lastProgram.load(), 0);
        EXPECT_EQ(r.pl.param[2].load(), preset.param[2]);
        EXPECT_EQ(r.pl.param[4].load(), preset.param[4]);
        EXPECT_EQ(r.pl.param[3].load(), 1.5);
        r.serviceMain();
    }
}
