#include "host/instance.h"

#include "host/error.h"
#include "host/host.h"
#include "host/module.h"

namespace zhost {

Instance::Instance(const Module &module, Host &host, const std::string &pluginId) : host_(host) {
    const clap_plugin_descriptor_t *desc = module.choose(pluginId);
    const clap_plugin_factory_t *f = module.factory();
    plugin_ = f->create_plugin(f, host.clapHost(), desc->id);
    if (!plugin_) throw Error("the module could not create plug-in '" + std::string(desc->id) + "'");
    if (!plugin_->init(plugin_)) {
        plugin_->destroy(plugin_);
        throw Error("plug-in '" + std::string(desc->id) + "' failed to initialise");
    }
    // Extensions may only be asked for after init.
    params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    audioPorts = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    configurablePorts = extension<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    if (!configurablePorts)
        configurablePorts =
            extension<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT);
    render = extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
    state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    presetLoad = extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    if (!presetLoad) presetLoad = extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT);
    latency = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    gui = extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    host_.attach(plugin_);
}

Instance::~Instance() {
    deactivate();
    plugin_->destroy(plugin_);
    host_.detach();
}

void Instance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    if (!plugin_->activate(plugin_, sampleRate, minFrames, maxFrames))
        throw Error("plug-in '" + std::string(id()) + "' refused to activate at " +
                    std::to_string(static_cast<long>(sampleRate)) + " Hz");
    active_ = true;
    host_.setActive(true);
}

void Instance::deactivate() {
    if (!active_) return;
    plugin_->deactivate(plugin_);
    active_ = false;
    host_.setActive(false);
}

}  // namespace zhost
