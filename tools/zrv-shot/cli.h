// zrv-shot's command line.
#pragma once

#include <string>

namespace zshot {

constexpr int NPARAM = 36;

struct Options {
    bool help = false;
    int width = 1200;
    int hover = -1;
    int tip = -1;  // label whose tip is drawn, -1 none
    int crop[4] = {0, 0, 0, 0};
    double at = 3.0;  // seconds into the clip
    std::string clip;
    std::string ir;  // impulse response file drawn as chosen and loaded, "" none
    std::string out;
    std::string presetName;  // shown in the preset bar as loaded, "" none
    bool tuner = false;      // the tuner drawn open, reading the clip at the moment
    double param[NPARAM];
};

// Returns false with a one-line message in `error` on a usage mistake.
bool parseCommandLine(int argc, char **argv, Options &o, std::string &error);

const char *helpText();

}  // namespace zshot
