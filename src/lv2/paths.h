// File paths in the plug-in's state text. The bridge knows nothing of the
// plug-in's keys but one convention: a line `key=value` whose key ends in
// "File" (a key being a name of letters, digits, '_', '.' and '-') holds an
// escaped absolute path. Through the host's map-path feature
// such a value is stored abstract (relative to the host's state, so that a
// project can move) and read back absolute. Every other byte of the text is
// kept as it was.
//
// Escaping of a path value, byte-wise: backslash as `\\`, newline `\n`,
// carriage return `\r`, tab `\t`, any other byte below 0x20 or 0x7f as `\xHH`
// (two lowercase hex digits); every other byte as it is.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <lv2/state/state.h>

namespace lv2 {

std::string escapePath(const std::string &path);
// Nothing for a malformed escape.
std::optional<std::string> unescapePath(const std::string &value);

// The text with the value of every `...File=` line passed through `map`.
// A line whose value is empty or malformed, or that `map` declines
// (nothing), is kept unchanged.
using PathMap = std::function<std::optional<std::string>(const std::string &)>;
std::string mapFileLines(const std::string &text, const PathMap &map);

// The same through the host's map-path feature: abstract paths for saving,
// absolute ones for restoring; the paths it returns are freed through its
// free-path feature where given (else with free, as hosts before it
// expect). Without map-path the text is returned unchanged.
std::string mapStatePaths(const std::string &text, const LV2_State_Map_Path *mp, const LV2_State_Free_Path *fp,
                          bool toAbstract);

}  // namespace lv2
