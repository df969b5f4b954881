// The bundle's Turtle files from what describe() found: manifest.ttl, the
// plug-ins' description (mono, stereo and stereo with MIDI of each CLAP
// plug-in, sharing everything but the audio ports and MIDI) and the presets.
#pragma once

#include <string>
#include <vector>

#include "clap/lv2_layout.h"
#include "describe.h"

namespace zlv2 {

struct BundleInfo {
    std::string binary;   // the module's file name inside the bundle
    std::string license;  // a licence URI
};

std::string manifestTtl(const std::vector<Plugin> &plugins, const BundleInfo &b);
std::string pluginsTtl(const std::vector<Plugin> &plugins, const BundleInfo &b);
std::string presetsTtl(const std::vector<Plugin> &plugins);

// The URIs the module's LV2 face gives its plug-ins.
std::string pluginUri(const Plugin &p, const clapfaces::Lv2Variant &k);
// The one UI of both, when the plug-in has an X11 editor.
std::string uiUri(const Plugin &p);
// The cabinet file as an LV2 parameter (the bridge maps the same URI).
std::string irFileUri(const Plugin &p);

}  // namespace zlv2
