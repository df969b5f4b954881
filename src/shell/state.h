// Saving and loading the instance's state text.
#pragma once

#include <string>

#include "shell/plugin.h"

namespace shell {

extern const clap_plugin_state_t EXT_STATE;

// The text st_save writes, and what st_load does with a text once read: false,
// with nothing changed, when the text cannot be a state.
std::string stateText(const Plugin &pl);
bool applyStateText(Plugin &pl, const std::string &text);

}  // namespace shell
