// The program's own settings, kept in settings.txt in the config folder
// beside state.txt: the metronome and the audio settings chosen in the
// window (the server's buffer size asked for, the ports used). "key=value" lines; unknown
// keys and bad values are skipped, so an older or newer file still loads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "metronome.h"

namespace zrv100 {

struct Settings {
    MetronomeSettings metronome;
    uint32_t bufferFrames = 0;  // 0: the server's own
    std::string capture, left, right;  // ports chosen in the window ("": the first physical ones)
};

Settings parseSettings(const std::string &text);
std::string settingsText(const Settings &s);

// --metronome BPM[,BEATS[,LEVEL_DB]] over `base`, switched on; nothing
// when the text is no such list.
std::optional<MetronomeSettings> metronomeOption(const std::string &text, MetronomeSettings base);

// The next buffer size up (+1) or down (-1) from `frames`, a power of two
// in 16..4096.
uint32_t nextBufferSize(uint32_t frames, int step);

}  // namespace zrv100
