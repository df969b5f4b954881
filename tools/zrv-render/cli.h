// The command line: what the user asked for, parsed and checked for syntax
// only. Names, values and files are checked later against the plug-in and the
// file system, where the error messages can say more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrender {

// One "--set KEY=VALUE" or "--automate KEY=VALUE@SECONDS".
struct Assignment {
    std::string key;    // a parameter id or a (prefix of a) parameter name
    std::string value;  // a number or a text the plug-in understands
    double seconds = 0; // when the value takes effect
};

struct Options {
    bool help = false;
    bool list = false;
    bool presets = false;
    bool offline = false;
    bool stats = false;
    std::string pluginId;  // empty: the factory's first plug-in
    uint32_t block = 256;
    std::vector<Assignment> sets;
    std::vector<Assignment> automation;
    std::vector<Assignment> programs;  // --program N@SECONDS: key "", value N
    std::string stateIn;
    std::string stateOut;
    std::string preset;  // a preset name or file, loaded by location
    std::string pluginPath;
    std::string inputPath;
    std::string outputPath;
};

// Throws UsageError with a one-line message on bad syntax.
Options parseCommandLine(int argc, const char *const *argv);

const char *helpText();

}  // namespace zrender
