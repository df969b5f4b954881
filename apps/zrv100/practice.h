// What zrv100 offers for practice beside the amplifier: the take recorder
// and the metronome, their settings in settings.txt, and their line on the
// window's status line. Main thread (the process thread reaches the
// recorder and the metronome through Audio).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/instance.h"
#include "metronome.h"
#include "recorder.h"
#include "settings.h"

namespace zrv100 {

struct Practice {
    Recorder recorder;
    Metronome metronome;
    Settings settings;
    std::string settingsPath;  // empty: nowhere to keep them
    std::string note;          // the last take's end, shown until the next
    std::string warning;       // a config folder that cannot be written
    int64_t freeDisk = -1;
    std::chrono::steady_clock::time_point nextDiskCheck{};
};

// Loads settings.txt from the folder of `statePath` (none when empty).
void openPractice(Practice &p, const std::string &statePath);
void saveSettings(const Practice &p);

// Starts a take in `file` (empty: a new one in the music folder), with the
// plug-in's state saved beside it first. False (with the reason on
// standard error and in the note) when it cannot.
bool startTake(Practice &p, const zhost::Instance &inst, const std::string &file, int rate);
void stopTake(Practice &p);

// Once a main-loop turn: a take the writer ended (a full disk) is closed
// and said, and so is one the server's new sample rate (`rate`) would
// garble; the free disk is looked at now and then.
void pollTake(Practice &p, double rate);

// "REC 1:23 · 41.2 GB free  |  click 120 bpm 4/4", or the last take's end.
std::string practiceText(const Practice &p);

}  // namespace zrv100
