// The host parameters, their text forms, host and editor events.
#pragma once

#include "shell/plugin.h"

namespace shell {

struct ParamDef {
    const char *name;
    double min;
    double max;
    double def;
    const char *const *names;  // choice names, null for a continuous parameter
    int32_t count;              // number of choice names
    uint32_t flags = 0;         // CLAP flags beyond those every parameter of its kind has
};

extern const ParamDef PD[NP];
extern const clap_plugin_params_t EXT_PARAMS;

namespace qfin {
extern const char *const N_REF[2];
}

// Parameter ids with a meaning of their own in the shell.
enum ParamId : int {
    P_CHANNEL = 8,
    P_CRUNCH = 9,
    P_BRIGHT = 10,
    P_INSTRUMENT = 11,
    P_OVERSAMPLING = 12,
    P_OUTPUT = 13,
    P_INPUT_REF = 14,
    P_OFFLINE_OS = 15,
    P_SPEAKER = 16,
    P_TAP = 17,
    P_BASSMOD = 18,
    P_BYPASS = 19,
    P_GATE = 20,
    P_GATE_THRESHOLD = 21,
    P_GATE_RELEASE = 22,
    P_IR = 23,
    P_IR_LEVEL = 24,
    P_POWER_RATE = 25,
    P_PREAMP_TUBES = 26,
    P_V1_TUBE = 27,
    P_POWER_TUBES = 28,
    P_BIAS = 29,
    P_RECTIFIER = 30,
    P_SAG = 31,
    P_MAINS = 32,
    P_FEEDBACK = 33,
    P_OUTPUT_TAP = 34,
    P_SPEAKER_LOAD = 35,
};

// The inside's choices: the engine is built for one set of them, so a
// change of any of them is a change of the engines' form (formKey).
inline bool isInsideChoice(int id) {
    return id == P_PREAMP_TUBES || id == P_V1_TUBE || id == P_POWER_TUBES || id == P_RECTIFIER ||
           (id >= P_FEEDBACK && id <= P_SPEAKER_LOAD);
}

inline bool isSwitchParam(int id) { return id == P_CHANNEL || id == P_CRUNCH || id == P_BRIGHT || id == P_BASSMOD; }

// Settings of the player's rig rather than of the sound: a preset leaves
// them as they are (the host's bypass; the gate, whose threshold belongs
// to the player's guitar and interface; the cabinet impulse response, whose
// file is the player's own).
inline bool isRigParam(int id) { return id == P_BYPASS || (id >= P_GATE && id <= P_IR_LEVEL); }

double clampParam(int id, double v);
// The continuous parameters, which hosts may modulate (CLAP_EVENT_PARAM_MOD);
// switches and steps are not.
bool isModulatable(int id);
// Nearest integer, halves away from zero.
int nearestInt(double x);

// Host parameter events into `param` (clamped); null list is fine.
void apply_events(Plugin &pl, const clap_input_events_t *in);
// Queued editor events out to the host; a null list discards them.
void emit_gui(Plugin &pl, const clap_output_events_t *out);
// The editor's way to change a parameter and to open or close a gesture.
void setParam(Plugin &pl, int id, double value);
void gesture(Plugin &pl, int id, bool begin);

// The noise gate forgets the signal (activation, reset, transport start):
// closed when on, so that no noise passes before the first note.
void resetGate(Plugin &pl);

// The text forms, usable without an instance.
bool valueToText(int id, double value, char *buf, uint32_t size);
bool textToValue(int id, const char *text, double *out);

}  // namespace shell
