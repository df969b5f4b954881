// A small window of its own that tells why the program cannot run, for a
// player who started it from the desktop's menu and reads no standard
// error (shown when standard error is no terminal). Main thread; returns once the player clicked it, pressed a key or
// closed it.
#pragma once

#include <string>

namespace zrv100 {

// False (nothing shown) when there is no display.
bool showError(const std::string &text);

}  // namespace zrv100
