// Factory presets: files in the plug-in's own state text, found through the
// preset-discovery factory (hosts that index presets list them by name) and
// loaded by location through the preset-load extension.
//
// A preset file is a state text (see state.cpp) with a header of comment
// lines that every version's loader passes over:
//
//     # name: Edge of Break-up
//     # description: Normal channel just starting to break up
//     0=7.5
//     ...
//
// Where the presets are: the factory folder is `zrv-presets` beside the
// module file (found with dladdr), else the install's folder up to five
// levels above it (share/zrv100/presets, .clap/zrv-presets or zrv-presets:
// the LV2 and VST3 bundles' way to it), else /usr/local/share/zrv100/presets,
// else /usr/share/zrv100/presets; the user folder is $XDG_DATA_HOME/zrv100/presets
// (~/.local/share/zrv100/presets). Hosts are given each preset of the
// listing that Program Change and the editor use (library.h) as a location
// of its own, so that every host finds the same presets.
#pragma once

#include <string>

#include "shell/plugin.h"

namespace shell {

inline constexpr char PLUGIN_ID[] = "com.quillfen.zrv100";
inline constexpr char PRESET_EXTENSION[] = "zrvpreset";  // without the dot
inline constexpr char PRESET_FOLDER[] = "zrv-presets";   // beside the module

extern const clap_preset_discovery_factory_t PRESET_FACTORY;
extern const clap_plugin_preset_load_t EXT_PRESET_LOAD;

// The folders as described above; empty when there is none.
std::string factoryPresetDir();
std::string userPresetDir();

// Reads a preset file: a regular file of at most MAX_STATE bytes holding a
// state text with at least one parameter line. On failure, false with the
// system's error number (EISDIR for a folder; 0 when the file is no preset:
// not a regular file, too large, no state text, no setting) and a one-line
// reason.
bool readPresetFile(const std::string &path, std::string &text, int &osError, std::string &why);

// The name and description in a preset text's header; without a name line,
// the file name without its folder and extension.
struct PresetInfo {
    std::string name;
    std::string description;
};
PresetInfo presetInfo(const std::string &text, const std::string &path);

}  // namespace shell
