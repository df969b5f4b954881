// MIDI on the main thread: Control Change through the learned mappings,
// MIDI learn itself, and the mapping file's text.
//
// A mapping joins one CC number to one parameter. A CC on a stepped
// two-value parameter (the On/Off switches) acts as a foot switch, in one of
// two modes per mapping: a momentary switch toggles it at each rise through
// 64 (the default), a latching one sets it absolutely (64 and above on,
// below 64 off), so that the parameter never falls out of step with the
// pedal. On any other parameter the CC's 0..127 spans the parameter's range.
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

enum class SwitchMode { Toggle, Absolute };

struct Mapping {
    int cc = 0;
    clap_id param = CLAP_INVALID_ID;
    SwitchMode mode = SwitchMode::Toggle;
};

// What a mapping file held: the mappings it could read, and the lines it
// could not (1-based numbers), which the caller warns about.
struct ParsedMappings {
    std::vector<Mapping> mappings;
    std::vector<int> badLines;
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

// "cc=7 param=13 # Output level (dB)" lines, optionally with "mode=absolute"
// (or "mode=toggle") after the parameter; files written before the modes
// existed read as toggles. A line that is neither blank, a comment nor a
// mapping of a known parameter is listed as bad; the others are kept.
ParsedMappings parseMappings(const std::string &text, const std::vector<ParamInfo> &params);
std::string mappingsText(const std::vector<Mapping> &m, const std::vector<ParamInfo> &params);

// The value a CC sets, or nothing (a foot switch between presses). `current`
// is the parameter's value now.
std::optional<double> ccValue(MidiMap &map, const ParamInfo &p, const Mapping &m, int value, double current);

// Learn: true when this step completed a mapping (which replaces any other
// of the same CC).
bool learnParam(MidiMap &map, clap_id param);
bool learnCc(MidiMap &map, int cc);

}  // namespace zrv100
