// The preset bar's memory in the host's state: which preset was loaded last
// (its path and name, whether it carried the rig) and the values it set, so
// that after a reload (a project, the standalone's restart) the bar names
// the preset and its changed mark is right. Only the state a host saves
// carries these lines; preset files never do. States without them load as
// before and leave the memory as it is.
#pragma once

#include <string>

#include "shell/plugin.h"

namespace shell {

// "presetPath=", "presetName=", "presetRig=1" and "presetLoaded=" lines
// (paths escaped as the irFile line's), or "" when no preset is remembered.
std::string presetMemoryLines(const Plugin &pl);

// Main thread, after the state text itself loaded.
void restorePresetMemory(Plugin &pl, const std::string &stateText);

}  // namespace shell
