// The program's files under $XDG_CONFIG_HOME/zrv100/ (default
// ~/.config/zrv100/): state.txt holds the plug-in's state text, midi.txt the
// MIDI mappings. Every write goes to a temporary file beside the target,
// is flushed to the disk and renamed over it, so that a crash or a power cut
// leaves either the old file or the new one, never half of one.
#pragma once

#include <optional>
#include <string>

namespace zrv100 {

// The folder, created when missing. Empty when there is no home to put it in.
std::string configDir();

// The whole file, or nothing when it does not exist, is a folder or cannot
// be read.
std::optional<std::string> readFile(const std::string &path);

// False (with a warning on stderr) when the file cannot be written.
bool writeAtomically(const std::string &path, const std::string &data);

// Renames a file (or a folder) the program cannot use to <path>.damaged
// beside it (<path>.damaged.2, .3 ... when that is taken, so that an older
// one set aside stays), and says so on stderr: the player keeps it to look
// at, and the next start loads the defaults instead of stumbling over it.
void setAside(const std::string &path, const std::string &why);

// For a file the program could partly use: its text is copied aside (named
// as setAside names it) with a warning, and the file itself stays.
void keepCopy(const std::string &path, const std::string &data, const std::string &why);

}  // namespace zrv100
