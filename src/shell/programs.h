// Program change: the presets of the editor's list, parsed ahead on the main
// thread, and selected on the audio thread by a MIDI Program Change.
//
// Hand-over: whenever the list changes, the main thread parses every preset
// into a new ProgramTable and puts it in `mailbox` by exchange (a table the
// audio thread never took is freed at once). The audio thread takes it by
// exchange at the start of a block and pushes the table it let go on the
// lock-free `retired` stack, which pl_main frees. So the audio thread only
// reads tables, never allocates or frees one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "clap/ext.h"

namespace shell {

struct Plugin;

struct ProgramTable {
    // Per preset: every parameter's value in it, and whether it is a rig
    // preset (which sets the cabinet and gate too).
    std::vector<std::array<double, 36>> values;
    std::vector<uint8_t> rig;
    // A rig preset whose IR file line is damaged leaves the cabinet as it was.
    std::vector<uint8_t> keepCabinet;
    ProgramTable *next = nullptr;
};

struct Programs {
    std::atomic<ProgramTable *> mailbox{nullptr};
    std::atomic<ProgramTable *> retired{nullptr};
    ProgramTable *table = nullptr;  // audio thread (and the main thread at destruction)
    // The program the audio thread selected last and the main thread has not
    // yet caught up with (the editor's name, a rig preset's IR): -1 none.
    std::atomic<int32_t> pending{-1};
};

// Main thread: parse pl.presets.list into a table and hand it over; free
// what the audio thread retired; free everything (destruction).
void programsPublish(Plugin &pl);
void programsCollect(Plugin &pl);
void programsDestroy(Plugin &pl);
// Main thread, from pl_main: what a program change leaves to it.
void programsCatchUp(Plugin &pl);

// Whether an input event is a Program Change the plug-in acts on: a MIDI
// event on the declared note port (0), any channel, read by zrv_midi_parse
// (a malformed message is none). Its program in `program`.
bool programChange(const clap_event_header_t *h, uint8_t &program);

// Audio thread, at the start of a block (or part of one) before the
// parameter events: adopt the latest table, then apply the Program Changes
// among `in` (the last one wins) and tell the host the new values through
// `out` at the event's time, kept inside the `frames` of the block. False
// when none came.
bool programEvents(Plugin &pl, const clap_input_events_t *in, const clap_output_events_t *out, uint32_t frames);

// The one MIDI input (note port, MIDI dialect) that carries them.
extern const clap_plugin_note_ports_t EXT_NOTE_PORTS;

}  // namespace shell
