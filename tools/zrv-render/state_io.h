// Plug-in state files as given on the command line; the bytes go through the
// host core's state streams.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "clap/ext.h"

namespace zrender {

// The largest state file read: the plug-in's own limit for a state
// (ZRV-100 refuses more), which any plug-in's settings fit in many times.
constexpr size_t MAX_STATE_FILE = 65536;

// Reads the whole file; throws Error when it cannot, when it is no regular
// file, or when it is larger than MAX_STATE_FILE.
std::vector<char> readStateFile(const std::string &path);

// Main thread. Throws Error when the plug-in has no state extension, fails
// to save, or the file cannot be written.
void saveStateFile(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::string &path);

}  // namespace zrender
