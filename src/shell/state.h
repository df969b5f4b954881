// Saving and loading the instance's state text.
#pragma once

#include <string>

#include "shell/plugin.h"

namespace shell {

extern const clap_plugin_state_t EXT_STATE;

// The text st_save writes, and what st_load does with a text once read.
std::string stateText(const Plugin &pl);
void applyStateText(Plugin &pl, const std::string &text);

}  // namespace shell
