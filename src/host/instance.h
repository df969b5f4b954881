// One plug-in instance: created from the module's factory, initialised, its
// extensions looked up once, activated and deactivated on the main thread.
// Destruction deactivates if needed and destroys it, so an error anywhere
// leaves the plug-in torn down in the order the ABI requires.
#pragma once

#include <string>

#include "clap/core.h"
#include "clap/ext.h"

namespace zhost {

class Host;
class Module;

class Instance {
public:
    // Throws Error when the plug-in cannot be created or its init fails.
    Instance(const Module &module, Host &host, const std::string &pluginId);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    const clap_plugin_t *plugin() const { return plugin_; }
    const char *id() const { return plugin_->desc && plugin_->desc->id ? plugin_->desc->id : "?"; }

    // Extensions, null when the plug-in does not offer them.
    const clap_plugin_params_t *params = nullptr;
    const clap_plugin_audio_ports_t *audioPorts = nullptr;
    const clap_plugin_configurable_audio_ports_t *configurablePorts = nullptr;
    const clap_plugin_render_t *render = nullptr;
    const clap_plugin_state_t *state = nullptr;
    const clap_plugin_preset_load_t *presetLoad = nullptr;
    const clap_plugin_latency_t *latency = nullptr;
    const clap_plugin_gui_t *gui = nullptr;

    void activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool active() const { return active_; }

private:
    template <class T>
    const T *extension(const char *id) const {
        return static_cast<const T *>(plugin_->get_extension(plugin_, id));
    }

    Host &host_;
    const clap_plugin_t *plugin_ = nullptr;
    bool active_ = false;
};

}  // namespace zhost
