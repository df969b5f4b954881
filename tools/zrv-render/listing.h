// The --list report: the module's plug-ins, then the chosen one's ports and
// parameters with their current values.
#pragma once

#include <cstdio>

namespace zrender {

class Instance;
class Module;
class ParamTable;

void printListing(std::FILE *out, const Module &module, const Instance &instance, const ParamTable &params);

}  // namespace zrender
