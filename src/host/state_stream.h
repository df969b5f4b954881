// Plug-in state to and from memory, through the ABI's byte streams. Files
// are the program's business (zrv-render reads and writes them as given, the
// standalone writes them atomically).
#pragma once

#include <string>
#include <vector>

#include "clap/ext.h"

namespace zhost {

class Host;

// Main thread. Throws Error when the plug-in has no state extension or
// refuses the data; `what` names the data's origin in the message, and what
// the plug-in logged to `host` (the host its instance was created with)
// while it refused says why.
void loadState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::vector<char> &data,
               const std::string &what, Host *host = nullptr);
std::vector<char> saveState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext);

}  // namespace zhost
