// The plug-in's audio ports as the render loop feeds them: the channel count
// of every input and output port, and which port carries the file (the main
// one). Other ports get silence in, and their output is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clap/ext.h"

namespace zrender {

struct PortLayout {
    std::vector<uint32_t> inputs;   // channel count per input port
    std::vector<uint32_t> outputs;  // channel count per output port
    uint32_t mainIn = 0;            // index into inputs (if any)
    uint32_t mainOut = 0;           // index into outputs
};

// Main thread, before activation. When the plug-in's ports are configurable,
// asks for `channels` on its main input and output first (a refusal is not an
// error: the file is then mapped onto whatever the ports have). Throws Error
// when the plug-in has no output port.
PortLayout configurePorts(const clap_plugin_t *plugin, const clap_plugin_audio_ports_t *ports,
                          const clap_plugin_configurable_audio_ports_t *configurable, uint32_t channels);

// "1 (main, stereo)"-style summary for --list.
std::string describePorts(const clap_plugin_t *plugin, const clap_plugin_audio_ports_t *ports, bool isInput);

}  // namespace zrender
