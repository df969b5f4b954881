// Lifecycle callbacks and the small extensions of an instance.
#pragma once

#include "shell/plugin.h"

namespace shell {

// The tail: once the input stops, the output falls 90 dB below its level
// within 1.6 s in the slowest case measured (overdrive channel with every
// knob at 10, bass mod and speaker on, full-level tones from 41 to 220 Hz and
// noise: the power amp's coupling capacitors recovering from grid current),
// and after 2 s of silent input with the output under -70 dBFS the plug-in
// idles and sends exact zeros. Reported: 2 s plus the latency.
constexpr double TAIL_SECONDS = 2.0;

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
extern const clap_plugin_audio_ports_config_t EXT_PORTS_CONFIG;
extern const clap_plugin_audio_ports_config_info_t EXT_PORTS_CONFIG_INFO;
extern const clap_plugin_latency_t EXT_LATENCY;
extern const clap_plugin_tail_t EXT_TAIL;
extern const clap_plugin_remote_controls_t EXT_REMOTE_CONTROLS;
extern const clap_plugin_render_t EXT_RENDER;
extern const clap_plugin_timer_support_t EXT_TIMER;

}  // namespace shell
