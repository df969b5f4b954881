// The exported entry record, the plug-in factory with its one descriptor and
// the preset-discovery factory, instance creation and the extension lookup.
#include <cstring>
#include <new>

#include "shell/lifecycle.h"
#include "shell/params.h"
#include "shell/program_names.h"
#include "shell/presets.h"
#include "shell/state.h"

namespace shell {

namespace {

const char *const FEATURES[] = {"audio-effect", "distortion", "stereo", nullptr};

const clap_plugin_descriptor_t DESC = {
    {1, 2, 2},
    PLUGIN_ID,
    "Zorvane ZRV-100 Guitar Amp",
    "quillfen",
    "",
    "",
    "",
    ZRV_VERSION,
    "Tube guitar amp after the Kestrin ZRV-100 schematic: five 12AX7 with normal and overdrive channel, tone stack, "
    "phase inverter, four 6L6GC with output transformer, feedback and presence, 100 W into a speaker load; a noise "
    "gate before it and a cabinet impulse response of your own after it",
    FEATURES,
};

const void *pl_ext(const clap_plugin_t *, const char *id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_GUI)) return guiExtension();
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &EXT_TIMER;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &EXT_LATENCY;
    if (!std::strcmp(id, CLAP_EXT_TAIL)) return &EXT_TAIL;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &EXT_PARAMS;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &EXT_PORTS;
    if (!std::strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) || !std::strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT))
        return &EXT_CAP;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS_CONFIG)) return &EXT_PORTS_CONFIG;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS_CONFIG_INFO) || !std::strcmp(id, CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT))
        return &EXT_PORTS_CONFIG_INFO;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &EXT_STATE;
    if (!std::strcmp(id, CLAP_EXT_NOTE_PORTS)) return &EXT_NOTE_PORTS;
    if (!std::strcmp(id, CLAP_EXT_RENDER)) return &EXT_RENDER;
    if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD) || !std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT))
        return &EXT_PRESET_LOAD;
    if (!std::strcmp(id, CLAP_EXT_REMOTE_CONTROLS) || !std::strcmp(id, CLAP_EXT_REMOTE_CONTROLS_COMPAT))
        return &EXT_REMOTE_CONTROLS;
    if (!std::strcmp(id, CLAP_EXT_PROGRAM_NAMES)) return programNamesExtension();
    return nullptr;
}

uint32_t fac_count(const clap_plugin_factory_t *) { return 1; }

const clap_plugin_descriptor_t *fac_desc(const clap_plugin_factory_t *, uint32_t index) {
    return index == 0 ? &DESC : nullptr;
}

const clap_plugin_t *create(const clap_plugin_factory_t *, const clap_host_t *host, const char *id) {
    if (!id || std::strcmp(id, DESC.id) != 0) return nullptr;
    Plugin *pl = new (std::nothrow) Plugin();
    if (!pl) return nullptr;
    pl->host = host;
    pl->plugin.desc = &DESC;
    pl->plugin.plugin_data = pl;
    pl->plugin.init = pl_init;
    pl->plugin.destroy = pl_destroy;
    pl->plugin.activate = pl_activate;
    pl->plugin.deactivate = pl_deactivate;
    pl->plugin.start_processing = pl_start;
    pl->plugin.stop_processing = pl_stop;
    pl->plugin.reset = pl_reset;
    pl->plugin.process = pl_process;
    pl->plugin.get_extension = pl_ext;
    pl->plugin.on_main_thread = pl_main;
    return &pl->plugin;
}

const clap_plugin_factory_t FACTORY = {fac_count, fac_desc, create};

bool zrv_entry_init(const char *) { return true; }
void zrv_entry_deinit() {}
const void *zrv_entry_factory(const char *id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_PLUGIN_FACTORY_ID)) return &FACTORY;
    if (!std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) || !std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT))
        return &PRESET_FACTORY;
    return nullptr;
}

}  // namespace

}  // namespace shell

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    {1, 2, 10},
    shell::zrv_entry_init,
    shell::zrv_entry_deinit,
    shell::zrv_entry_factory,
};
