// Plug-in state files as given on the command line; the bytes go through the
// host core's state streams.
#pragma once

#include <string>
#include <vector>

#include "clap/ext.h"

namespace zrender {

// Reads the whole file; throws Error when it cannot.
std::vector<char> readStateFile(const std::string &path);

// Main thread. Throws Error when the plug-in has no state extension, fails
// to save, or the file cannot be written.
void saveStateFile(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::string &path);

}  // namespace zrender
