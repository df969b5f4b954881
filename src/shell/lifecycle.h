// Lifecycle callbacks and the small extensions of an instance.
#pragma once

#include "shell/plugin.h"

namespace shell {

bool pl_init(const clap_plugin_t *p);
bool pl_activate(const clap_plugin_t *p, double rate, uint32_t minFrames, uint32_t maxFrames);
void pl_deactivate(const clap_plugin_t *p);
bool pl_start(const clap_plugin_t *p);
void pl_stop(const clap_plugin_t *p);
void pl_reset(const clap_plugin_t *p);
void pl_destroy(const clap_plugin_t *p);
void pl_main(const clap_plugin_t *p);
clap_process_status pl_process(const clap_plugin_t *p, const clap_process_t *proc);

// The timer tick (feeds the editor) and the editor teardown used by pl_destroy.
void on_timer(const clap_plugin_t *p, clap_id timerId);
// The engine fallback timer's tick; false when the id is not that timer's.
bool engineTimerTick(Plugin &pl, clap_id timerId);
void destroyEditor(Plugin &pl);
void freePlotCores(Plugin &pl);
// The GUI extension table, or null while this build has no editor.
const void *guiExtension();

extern const clap_plugin_audio_ports_t EXT_PORTS;
extern const clap_plugin_configurable_audio_ports_t EXT_CAP;
extern const clap_plugin_latency_t EXT_LATENCY;
extern const clap_plugin_render_t EXT_RENDER;
extern const clap_plugin_timer_support_t EXT_TIMER;

}  // namespace shell
