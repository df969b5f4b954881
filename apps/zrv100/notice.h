// What zrv100 says before it can play (no JACK server), where a player
// started from the desktop's menu sees it: in a small window of its own
// when there is a display, on standard error always. And the way to
// PipeWire's JACK library for a program started without it.
#pragma once

#include <string>

namespace zrv100 {

// Shows `text` in a window titled `title` until the player closes it (the
// window manager's close, a click, Return or Escape). False when there is
// no display to show it on.
bool showNotice(const std::string &title, const std::string &text);

// When JACK's own library found no server but PipeWire runs and pw-jack is
// installed: runs this program again through pw-jack (does not return).
// Returns when that is not the case, or this run came through pw-jack.
void retryThroughPwJack(char **argv);

}  // namespace zrv100
