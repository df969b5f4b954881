// The host's side of preset discovery: an indexer handed to each provider of
// the module's preset-discovery factory, which collects the file types and
// locations the provider declares; a crawl of those locations; and a
// metadata receiver that records what the provider says about each file.
// Loading a preset goes through the plug-in's preset-load extension.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clap/ext.h"

namespace zhost {

class Host;
class Module;

struct FoundPreset {
    std::string name;
    std::string description;
    std::string file;                    // the location it was read from
    std::vector<std::string> pluginIds;  // "abi:id"
    uint32_t flags = 0;                  // CLAP_PRESET_DISCOVERY_IS_*
};

struct PresetLocation {
    std::string name;
    std::string path;
    uint32_t flags = 0;
};

struct PresetIndex {
    std::vector<std::string> providers;  // "id \"name\""
    std::vector<std::string> extensions; // declared file extensions, "" for any file
    std::vector<PresetLocation> locations;
    std::vector<FoundPreset> presets;    // sorted by file
    std::vector<std::string> errors;     // what providers reported through on_error
};

// Runs every provider of the module's preset-discovery factory; an empty
// index when the module has none. `hostName` is how the indexer introduces
// itself to the providers.
PresetIndex indexPresets(const Module &module, const char *hostName);

void printPresets(std::FILE *out, const PresetIndex &index);

// The file of the preset named `nameOrFile` (case-insensitive), or the
// argument itself when something is there by that path (the plug-in tells
// why what is no preset file is none). Throws Error otherwise.
std::string findPreset(const PresetIndex &index, const std::string &nameOrFile);

// Main thread, plug-in inactive. Throws Error when the plug-in has no
// preset-load extension or refuses the file, with the plug-in's reason when
// it gave one to `host` (the host its instance was created with).
void loadPreset(const clap_plugin_t *plugin, const clap_plugin_preset_load_t *ext, const std::string &file,
                Host *host = nullptr);

}  // namespace zhost
