#include "ports.h"

#include <cstring>

#include "error.h"

namespace zrender {

namespace {

struct Scan {
    std::vector<uint32_t> channels;
    uint32_t main = 0;
};

Scan scan(const clap_plugin_t *plugin, const clap_plugin_audio_ports_t *ports, bool isInput) {
    Scan s;
    if (!ports || !ports->count || !ports->get) return s;
    const uint32_t n = ports->count(plugin, isInput);
    bool haveMain = false;
    for (uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info_t info{};
        if (!ports->get(plugin, i, isInput, &info)) info.channel_count = 0;
        if (!haveMain && (info.flags & CLAP_AUDIO_PORT_IS_MAIN)) {
            s.main = i;
            haveMain = true;
        }
        s.channels.push_back(info.channel_count);
    }
    return s;
}

}  // namespace

PortLayout configurePorts(const clap_plugin_t *plugin, const clap_plugin_audio_ports_t *ports,
                          const clap_plugin_configurable_audio_ports_t *configurable, uint32_t channels) {
    Scan in = scan(plugin, ports, true);
    Scan out = scan(plugin, ports, false);
    if (out.channels.empty()) throw Error("the plug-in has no audio output");

    if (configurable && configurable->apply_configuration) {
        const char *type = channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        clap_audio_port_configuration_request_t req[2] = {};
        uint32_t n = 0;
        if (!in.channels.empty()) req[n++] = {true, in.main, channels, type, nullptr};
        req[n++] = {false, out.main, channels, type, nullptr};
        const bool can = !configurable->can_apply_configuration ||
                         configurable->can_apply_configuration(plugin, req, n);
        if (can && configurable->apply_configuration(plugin, req, n)) {
            // Port counts and sizes may change with a configuration: read them again.
            in = scan(plugin, ports, true);
            out = scan(plugin, ports, false);
            if (out.channels.empty()) throw Error("the plug-in has no audio output");
        }
    }
    if (out.channels[out.main] == 0) throw Error("the plug-in's main output has no channels");
    return PortLayout{in.channels, out.channels, in.main, out.main};
}

std::string describePorts(const clap_plugin_t *plugin, const clap_plugin_audio_ports_t *ports, bool isInput) {
    if (!ports || !ports->count || !ports->get) return "none";
    const uint32_t n = ports->count(plugin, isInput);
    if (n == 0) return "none";
    std::string text;
    for (uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info_t info{};
        if (!ports->get(plugin, i, isInput, &info)) continue;
        if (!text.empty()) text += ", ";
        text += '"';
        text.append(info.name, strnlen(info.name, sizeof info.name));
        text += "\" " + std::to_string(info.channel_count) + " ch";
        if (info.flags & CLAP_AUDIO_PORT_IS_MAIN) text += " (main)";
    }
    return text;
}

}  // namespace zrender
