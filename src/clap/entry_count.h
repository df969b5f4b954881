// The module's faces (VST3, LV2) share one clap_entry: its init and deinit
// must stay balanced however many faces a host opens in one process, so the
// faces count their uses here. Main thread only, as the entry itself.
#pragma once

#include <dlfcn.h>

#include "clap/core.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace clapfaces {

inline int g_entryRefs = 0;
inline bool g_entryOk = false;

inline bool enterClap() {
    if (g_entryRefs++ == 0) {
        Dl_info info{};
        const char *path = dladdr(&clap_entry, &info) && info.dli_fname ? info.dli_fname : "";
        g_entryOk = clap_entry.init && clap_entry.init(path);
    }
    return g_entryOk;
}

inline void leaveClap() {
    if (g_entryRefs == 0) return;
    if (--g_entryRefs == 0 && g_entryOk && clap_entry.deinit) clap_entry.deinit();
}

inline const clap_plugin_factory_t *clapFactory() {
    if (!g_entryOk || !clap_entry.get_factory) return nullptr;
    return static_cast<const clap_plugin_factory_t *>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

}  // namespace clapfaces
