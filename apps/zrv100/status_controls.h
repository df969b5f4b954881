// What the status line's controls beyond Mute and Learn do: the recorder,
// the metronome, the buffer size and the port list. Main thread.
#pragma once

#include <string>

#include "audio.h"
#include "host/instance.h"
#include "practice.h"
#include "window.h"

namespace zrv100 {

void statusClick(Practice &p, Audio &a, EditorWindow &w, const zhost::Instance &inst, Click c);

// What keeps the program from working as it should, for the status line
// ("" when all is well).
std::string statusWarning(const Practice &p, const Audio &a);

}  // namespace zrv100
