#include "midi_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zrv100 {

std::vector<ParamInfo> readParams(const clap_plugin_t *plugin, const clap_plugin_params_t *params) {
    std::vector<ParamInfo> all;
    if (!params || !params->count || !params->get_info) return all;
    const uint32_t n = params->count(plugin);
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        if (!params->get_info(plugin, i, &info)) continue;
        ParamInfo p;
        p.id = info.id;
        p.cookie = info.cookie;
        p.name.assign(info.name, strnlen(info.name, sizeof info.name));
        p.min = info.min_value;
        p.max = info.max_value;
        p.onOff = (info.flags & CLAP_PARAM_IS_STEPPED) && info.max_value - info.min_value == 1;
        all.push_back(p);
    }
    return all;
}

const ParamInfo *findParam(const std::vector<ParamInfo> &params, clap_id id) {
    for (const ParamInfo &p : params)
        if (p.id == id) return &p;
    return nullptr;
}

const ParamInfo *findParam(const std::vector<ParamInfo> &params, const std::string &name) {
    for (const ParamInfo &p : params)
        if (p.name == name) return &p;
    return nullptr;
}

ParsedMappings parseMappings(const std::string &text, const std::vector<ParamInfo> &params) {
    ParsedMappings out;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        int cc = -1;
        unsigned param = 0;
        int used = 0;
        Mapping m;
        bool ok = std::sscanf(line.c_str(), " cc=%d param=%u%n", &cc, &param, &used) == 2;
        if (ok) {
            std::string rest = line.substr(static_cast<size_t>(used));
            rest.erase(0, rest.find_first_not_of(" \t"));
            rest.erase(rest.find_last_not_of(" \t\r") + 1);
            if (rest == "mode=absolute") m.mode = SwitchMode::Absolute;
            else ok = rest.empty() || rest == "mode=toggle";
        }
        if (!ok || cc < 0 || cc > 127 || !findParam(params, param)) {
            out.badLines.push_back(number);
            continue;
        }
        m.cc = cc;
        m.param = param;
        out.mappings.push_back(m);
    }
    return out;
}

std::string mappingsText(const std::vector<Mapping> &m, const std::vector<ParamInfo> &params) {
    std::string text =
        "# zrv100 MIDI mappings: a Control Change number, the parameter it moves and, for an On/Off\n"
        "# parameter, mode=toggle (each press toggles) or mode=absolute (64 and above on, below off)\n";
    for (const Mapping &x : m) {
        const ParamInfo *p = findParam(params, x.param);
        text += "cc=" + std::to_string(x.cc) + " param=" + std::to_string(x.param);
        if (x.mode == SwitchMode::Absolute) text += " mode=absolute";
        text += std::string(" # ") + (p ? p->name : "?") + "\n";
    }
    return text;
}

std::optional<double> ccValue(MidiMap &map, const ParamInfo &p, const Mapping &m, int value, double current) {
    const int before = map.lastValue[m.cc & 127];
    map.lastValue[m.cc & 127] = value;
    if (p.onOff) {
        if (m.mode == SwitchMode::Absolute) return value >= 64 ? p.max : p.min;
        if (!(value >= 64 && before < 64)) return std::nullopt;
        return current >= 0.5 * (p.min + p.max) ? p.min : p.max;
    }
    return p.min + (p.max - p.min) * value / 127.0;
}

namespace {

bool complete(MidiMap &map) {
    if (map.learnParam == CLAP_INVALID_ID || map.learnCc < 0) return false;
    auto &m = map.mappings;
    for (size_t i = 0; i < m.size();)
        if (m[i].cc == map.learnCc) m.erase(m.begin() + static_cast<long>(i));
        else ++i;
    m.push_back(Mapping{map.learnCc, map.learnParam});
    map.armed = false;
    map.learnParam = CLAP_INVALID_ID;
    map.learnCc = -1;
    return true;
}

}  // namespace

bool learnParam(MidiMap &map, clap_id param) {
    if (!map.armed) return false;
    map.learnParam = param;
    return complete(map);
}

bool learnCc(MidiMap &map, int cc) {
    if (!map.armed) return false;
    map.learnCc = cc;
    return complete(map);
}

}  // namespace zrv100
