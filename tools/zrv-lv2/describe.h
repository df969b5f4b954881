// What the bundle tool learns from a built module through clap_entry: each
// plug-in's descriptor, parameters with their text forms, main audio ports,
// latency, and the factory presets its preset-discovery providers list, each
// as the parameter values the plug-in holds after loading it.
#pragma once

#include <string>
#include <vector>

#include "clap/ext.h"

namespace zlv2 {

struct ScalePoint {
    double value;
    std::string label;
};

struct Param {
    clap_param_info_t info;
    std::string symbol;
    std::string unit;  // the unit the plug-in's text form shows after the number ("dB"), or empty
    std::vector<ScalePoint> points;  // stepped parameters: every step with its text
    bool toggled = false;
};

struct Preset {
    std::string name;
    std::string file;  // the location the provider described
    std::vector<double> values;  // one per parameter
};

struct Plugin {
    std::string id, name, vendor, version, description;
    std::vector<std::string> features;
    std::vector<Param> params;
    bool midiIn = false;  // a CLAP note input that takes MIDI: an atom port of MIDI events
    uint32_t latency = 0;
    bool mono = false, stereo = false;  // main ports configurable to 1 / 2 channels
    bool state = false, gui = false;
    bool irFile = false;  // its state keeps a cabinet file (irFile=): a path hosts set through patch:Set
    std::vector<Preset> presets;
};

struct Module {
    void *handle = nullptr;
    const clap_plugin_entry_t *entry = nullptr;
};

// Throws std::runtime_error with a one-line reason.
Module openModule(const std::string &path);
void closeModule(Module &m);
std::vector<Plugin> describe(const Module &m);

}  // namespace zlv2
