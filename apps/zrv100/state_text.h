// Edits of the plug-in's state text that the program makes before loading
// it: the cabinet impulse response given with --ir. The text is the
// plug-in's own format, "id=value" lines and "irFile=<escaped path>", where
// the path escapes backslash, CR, LF, tab as \\ \r \n \t and other control
// bytes as \xHH.
#pragma once

#include <string>

#include "clap/core.h"

namespace zrv100 {

std::string escapeStatePath(const std::string &path);

// The text with its irFile line replaced by `path` and the parameter
// `switchId` (the Cabinet IR switch; CLAP_INVALID_ID for none) set to 1.
std::string withIrFile(const std::string &state, const std::string &path, clap_id switchId);

}  // namespace zrv100
