// The LV2 port symbol of each of the plug-in's parameters, by parameter id.
// Hosts store a session's and a preset's control values by symbol, so a
// symbol, once shipped, never changes: not with the parameter's name, nor
// with anything else. A new parameter gets its symbol here when it is added.
#pragma once

#include <cstdint>

namespace zlv2 {

// The symbol of parameter `id`; null for an id without one.
const char *portSymbol(uint32_t id);

}  // namespace zlv2
