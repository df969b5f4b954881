// Plug-in state to and from files, through the ABI's byte streams.
#pragma once

#include <string>
#include <vector>

#include "clap/ext.h"

namespace zrender {

// Reads the whole file; throws Error when it cannot.
std::vector<char> readStateFile(const std::string &path);

// Main thread. Throws Error when the plug-in has no state extension or
// refuses the data.
void loadState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::vector<char> &data,
               const std::string &path);
void saveState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::string &path);

}  // namespace zrender
