// The command line of zrv100.
#pragma once

#include <string>
#include <vector>

namespace zrv100 {

struct Options {
    bool help = false;
    bool noGui = false;
    bool noConnect = false;
    std::string in;                 // --in PORT: the capture port to connect
    std::vector<std::string> outs;  // --out PORT[,PORT]
    std::string plugin;             // --plugin PATH
    std::string preset;             // --preset NAME
    std::string state;              // --state FILE
    std::string ir;                 // --ir FILE
    std::string record;             // --record FILE: a take from the first block on
    std::string metronome;          // --metronome BPM[,BEATS[,LEVEL_DB]]: switched on
};

struct UsageError {
    std::string text;
};

// Throws UsageError on an unknown option or a missing value.
Options parseCommandLine(int argc, const char *const *argv);

const char *helpText();

}  // namespace zrv100
