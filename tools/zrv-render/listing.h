// The --list report: the module's plug-ins, then the chosen one's ports and
// parameters with their current values.
#pragma once

#include <cstdio>

namespace zhost {
class Instance;
class Module;
}  // namespace zhost

namespace zrender {

using zhost::Instance;
using zhost::Module;
class ParamTable;

void printListing(std::FILE *out, const Module &module, const Instance &instance, const ParamTable &params);

}  // namespace zrender
