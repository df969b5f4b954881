// Glue between the host's GUI extension and the editor, and the timer tick.
#include <mutex>

#include "shell/lifecycle.h"

namespace shell {

void on_timer(const clap_plugin_t *p, clap_id timerId) {
    Plugin &pl = *self(p);
    if (engineTimerTick(pl, timerId)) return;
    std::unique_lock<std::recursive_mutex> lock(pl.guiMu, std::try_to_lock);
    if (!lock.owns_lock() || !pl.gui) return;
    // EDITOR HOOK: feed the editor its display values and run its event pump.
}

void destroyEditor(Plugin &pl) {
    std::lock_guard<std::recursive_mutex> lock(pl.guiMu);
    // EDITOR HOOK: tear down the editor window and close the X connection.
    (void)pl;
}

const void *guiExtension() {
    return nullptr;  // EDITOR HOOK: EXT_GUI once the editor is wired in
}

void freePlotCores(Plugin &pl) {
    // EDITOR HOOK: the plot job's circuits are freed here once they exist.
    (void)pl;
}

}  // namespace shell
