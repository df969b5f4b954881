// MIDI on the main thread: Control Change through the learned mappings,
// MIDI learn itself, and the mapping file's text.
//
// A mapping joins one CC number to one parameter. A CC on a stepped
// two-value parameter (the On/Off switches) acts as a foot switch: each
// rise through 64 toggles it; on any other parameter the CC's 0..127 spans
// the parameter's range.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clap/ext.h"

namespace zrv100 {

struct ParamInfo {
    clap_id id = CLAP_INVALID_ID;
    void *cookie = nullptr;
    std::string name;
    double min = 0, max = 1;
    bool onOff = false;
};

struct Mapping {
    int cc = 0;
    clap_id param = CLAP_INVALID_ID;
};

struct MidiMap {
    std::vector<Mapping> mappings;
    // Learn: armed by the window, completed by the next parameter the editor
    // moves and the next CC received, in either order.
    bool armed = false;
    clap_id learnParam = CLAP_INVALID_ID;
    int learnCc = -1;
    std::array<int, 128> lastValue{};  // per CC, for the foot switch's rising edge

    MidiMap() { lastValue.fill(0); }
};

std::vector<ParamInfo> readParams(const clap_plugin_t *plugin, const clap_plugin_params_t *params);
const ParamInfo *findParam(const std::vector<ParamInfo> &params, clap_id id);
const ParamInfo *findParam(const std::vector<ParamInfo> &params, const std::string &name);

// "cc=7 param=13 # Output level (dB)" lines. nullopt when a line is neither
// blank, a comment nor a mapping of a known parameter.
std::optional<std::vector<Mapping>> parseMappings(const std::string &text, const std::vector<ParamInfo> &params);
std::string mappingsText(const std::vector<Mapping> &m, const std::vector<ParamInfo> &params);

// The value a CC sets, or nothing (a foot switch between presses). `current`
// is the parameter's value now.
std::optional<double> ccValue(MidiMap &map, const ParamInfo &p, int cc, int value, double current);

// Learn: true when this step completed a mapping (which replaces any other
// of the same CC).
bool learnParam(MidiMap &map, clap_id param);
bool learnCc(MidiMap &map, int cc);

}  // namespace zrv100
