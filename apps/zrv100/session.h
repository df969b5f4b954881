// What zrv100 remembers between runs: the plug-in's state text and the MIDI
// mappings, in the config folder, loaded at start (a damaged file is set
// aside) and saved on exit and a little after every change.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/instance.h"
#include "midi_map.h"

namespace zrv100 {

struct Session {
    std::string statePath;  // empty: nowhere to save (no home folder)
    std::string midiPath;
    std::string savedText;  // what the last save wrote
    bool dirty = false;
    std::chrono::steady_clock::time_point dirtySince;
};

// The files for this JACK client name: state.txt and midi.txt for
// "zrv100", state-<name>.txt and midi-<name>.txt for any other.
Session openSession(const std::string &client);

// The state to start from: --state FILE, else --preset's file, else the
// saved one. Throws zhost::Error when a file the player named is missing or
// refused; a saved state the plug-in refuses is set aside.
void loadStartState(const Session &s, const zhost::Instance &inst, const std::string &stateFile,
                    const std::string &presetFile);

// --ir: the plug-in's current state with the impulse response's path and
// the Cabinet IR switch on, loaded back.
void applyIr(const zhost::Instance &inst, const std::vector<ParamInfo> &params, const std::string &irFile);

std::vector<Mapping> loadMappings(const Session &s, const std::vector<ParamInfo> &params);

void saveState(Session &s, const zhost::Instance &inst);
void saveMappings(const Session &s, const std::vector<Mapping> &m, const std::vector<ParamInfo> &params);

void markDirty(Session &s);
// True when the plug-in's state differs from the one saved last, though no
// parameter moved: the cabinet's impulse response and the tuner's reference
// change the state without a parameter (and without telling the host).
bool changedUnseen(Session &s, const zhost::Instance &inst);
// True once a change has rested for a few seconds (the saver's cue).
bool dueForSave(const Session &s);

}  // namespace zrv100
