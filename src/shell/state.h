// Saving and loading the instance's state text.
#pragma once

#include <string>

#include "shell/plugin.h"

namespace shell {

extern const clap_plugin_state_t EXT_STATE;

// The largest state text we accept, from a host's stream or a preset file.
constexpr size_t MAX_STATE = 65536;

// What a state text sets: every parameter (the ones it does not name at
// their defaults), the learned input peak and the cabinet impulse response
// (its file, "" none, and whether it is normalised).
struct StateValues {
    double param[NP];
    double peak;
    std::string irFile;
    bool irNormalise = true;
    // The `irFile=` line's escape is malformed: loading a preset leaves the
    // cabinet (file, normalising, switch and level) as it was rather than
    // guess; a state means no file.
    bool irFileBad = false;
    // Lines that set a parameter this version has (a preset needs one).
    int paramLines = 0;
    // A rig preset's `rig=1` line: it sets the cabinet and gate too.
    bool rig = false;
    // The A/B lines (compare.h); a text without them has only A.
    Compare compare;
    // The tuner's reference (Hz) and output mute option.
    double tunerA4 = 440.0;
    bool tunerMute = false;
};

// The file path in the `irFile=` line, byte-wise: backslash, newline, carriage
// return and tab as \\, \n, \r, \t, any other byte below 0x20 and 0x7f as \xHH
// (lowercase hex), every other byte as it is. So the value holds no control
// byte and the text stays one line per key.
std::string escapePath(const std::string &path);
// The inverse; false for a malformed escape (the line is then refused).
bool unescapePath(const std::string &text, std::string &path);

// The text st_save writes; what st_load does with a text once read (false,
// with nothing changed, when the text cannot be a state): the values into the
// instance, then an engine rebuild if the oversampling changed and a value
// rescan for the host. A preset is a sound, so loading one (`preset`) leaves
// the player's rig (isRigParam: the host's Bypass, the gate) as it is,
// unless it is a rig preset, which sets all but the Bypass.
std::string stateText(const Plugin &pl);
bool loadStateText(Plugin &pl, const std::string &text, bool preset = false);
// The two steps of it that need no host: reading a text (false when it
// cannot be a state), and reading it into the instance's values.
bool parseStateText(const std::string &text, StateValues &out);
bool applyStateText(Plugin &pl, const std::string &text, bool preset = false);

}  // namespace shell
