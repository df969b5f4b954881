// The player's preset library as the editor shows it: the factory presets
// and the player's own (in $XDG_DATA_HOME/zrv100/presets, subfolders as
// groups), saving, renaming and deleting the player's own, and which preset
// was loaded last. Main thread only.
//
// A preset saved "with cabinet and gate" (a rig preset) carries the line
// `rig=1`, the gate's and the impulse response's parameters and the IR's
// `irFile=` / `irNormalise=` lines; versions before it read such a file as
// an ordinary preset (their loader skips the non-numeric keys and leaves the
// rig parameters alone when loading a preset).
#pragma once

#include <string>
#include <vector>

namespace shell {

struct Plugin;
struct StateValues;

struct PresetEntry {
    std::string path;   // absolute
    std::string name;   // from the header, else the file name
    std::string group;  // "" for the top of a folder, else the subfolder's path
    bool factory = false;
};

// Factory presets by file name, then the player's own by group and name
// (letter case ignored); program change n selects entry n, and preset
// discovery declares the same entries. Every folder is entered once (by its
// real path, whatever links lead to it), the player's to a depth of four
// below the top, and at most a few thousand directory entries are looked at
// in all (`visited` tells how many were).
std::vector<PresetEntry> listPresets(const std::string &factoryDir, const std::string &userDir,
                                     size_t *visited = nullptr);

// The preset file's text: the comment header, then the sound's parameters
// (with `rig`, also the cabinet and gate, and the IR's file); never the
// host's bypass, the learned input peak or the A/B slots.
std::string presetFileText(const Plugin &pl, const std::string &name, bool rig);
// Whether a preset text carries the cabinet and gate.
bool isRigPreset(const std::string &text);

// Writes `text` to `path` through a temporary file in the same folder and
// a rename, so that a reader sees the old file or the new one, never a part.
// Creates missing folders up to it. False with a one-line reason.
bool writeFileAtomic(const std::string &path, const std::string &text, std::string &why);

// A file name for a preset name: the characters that cannot or should not
// be in a file name become '-'; "" when nothing is left.
std::string presetFileName(const std::string &name);

// What the instance remembers of the preset loaded last (main thread).
struct PresetMemory {
    std::vector<PresetEntry> list;
    std::string path;         // "" none loaded (or it was deleted)
    std::string name;
    bool rig = false;         // it set the cabinet and gate
    std::vector<double> loaded;  // the values it set, for the changed mark
    std::string message;      // what the last action said, "" fine
    bool messageIsError = false;
    uint64_t generation = 0;  // counts changes to the fields above and the list
    size_t visited = 0;       // directory entries the last listing looked at
    bool listed = false;      // listed once: a later listing that differs is news to the host
};

// Loads a preset file as a preset (rig only when it carries it). False with
// the reason, nothing changed. A rig preset's missing IR loads the rest, and
// `note` says the file is missing; one whose file line is damaged loads the
// rest with the cabinet as it was, and `note` says so.
bool loadPresetFile(Plugin &pl, const std::string &path, std::string &note);
// What loading a preset with values `v` from `path` leaves to tell the
// player ("" nothing).
std::string presetNote(const std::string &path, const StateValues &v);

// Saves the instance's setting as the player's preset `name` in `group`
// (relative subfolder, "" top); refuses to replace another file unless
// `replace`. The saved file becomes the current preset.
bool savePresetAs(Plugin &pl, const std::string &name, const std::string &group, bool rig, bool replace,
                  std::string &why);
// Saves over the current preset, which must be the player's own; the file
// keeps its name and place.
bool savePresetOver(Plugin &pl, bool rig, std::string &why);
// Renames the player's preset at `path` (its header and its file).
bool renamePreset(Plugin &pl, const std::string &path, const std::string &name, std::string &why);
bool deletePreset(Plugin &pl, const std::string &path, std::string &why);
// Whether `path` lies in the player's folder (not a factory preset).
bool isUserPreset(const std::string &path);
// Makes `path` the current preset, with the instance's values as what it set.
void rememberPreset(Plugin &pl, const std::string &path, const std::string &name, bool rig);
// Lists the folders again (and hands the program table over anew) into pl.presets.list.
void rescanPresets(Plugin &pl);
// Whether the instance's sound differs from what the current preset set.
bool presetChanged(const Plugin &pl);

}  // namespace shell
