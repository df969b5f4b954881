#include "shell/preset_memory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "shell/library.h"
#include "shell/params.h"
#include "shell/state.h"

namespace shell {

namespace {

constexpr const char *PATH_KEY = "presetPath=";
constexpr const char *NAME_KEY = "presetName=";
constexpr const char *RIG_LINE = "presetRig=1";
constexpr const char *LOADED_KEY = "presetLoaded=";
// The parameter count of the first version that kept this line.
constexpr int OLDEST_NP = 25;

bool starts(const std::string &line, const char *key, std::string &rest) {
    const std::string k(key);
    if (line.compare(0, k.size(), k) != 0) return false;
    rest = line.substr(k.size());
    return true;
}

}  // namespace

std::string presetMemoryLines(const Plugin &pl) {
    const PresetMemory &m = pl.presets;
    if (m.path.empty() || m.loaded.size() != static_cast<size_t>(NP)) return "";
    std::string text = PATH_KEY + escapePath(m.path) + "\n" + NAME_KEY + escapePath(m.name) + "\n";
    if (m.rig) text += std::string(RIG_LINE) + "\n";
    text += LOADED_KEY;
    char v[40];
    for (int id = 0; id < NP; ++id) {
        std::snprintf(v, sizeof v, "%s%.17g", id ? " " : "", m.loaded[static_cast<size_t>(id)]);
        text += v;
    }
    return text + "\n";
}

void restorePresetMemory(Plugin &pl, const std::string &stateText) {
    std::string path, name, loaded, rest;
    bool rig = false, sawPath = false;
    std::istringstream lines(stateText);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (starts(line, PATH_KEY, rest)) sawPath = unescapePath(rest, path);
        else if (starts(line, NAME_KEY, rest)) unescapePath(rest, name);
        else if (line == RIG_LINE) rig = true;
        else if (starts(line, LOADED_KEY, rest)) loaded = rest;
    }
    if (!sawPath || path.empty()) return;
    std::vector<double> values;
    std::istringstream in(loaded);
    for (double x; in >> x && values.size() < static_cast<size_t>(NP);) values.push_back(std::isfinite(x) ? x : 0.0);
    // A version with fewer parameters wrote fewer values: the preset it
    // loaded set the later ones to their defaults, as loading it here does.
    if (values.size() < static_cast<size_t>(OLDEST_NP)) return;  // a damaged line: no memory rather than a wrong mark
    for (int id = static_cast<int>(values.size()); id < NP; ++id) values.push_back(PD[id].def);
    PresetMemory &m = pl.presets;
    m.path = path;
    m.name = name;
    m.rig = rig;
    m.loaded = values;
    ++m.generation;
}

}  // namespace shell
