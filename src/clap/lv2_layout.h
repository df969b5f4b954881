// Where the LV2 face puts each parameter's control port, shared by the bridge
// (src/lv2) and the tool that writes the bundle's Turtle (tools/zrv-lv2), so
// that the two always agree.
//
// Saved LV2 sessions and presets name ports by symbol, but hosts also keep
// port indices: no port may move. The parameters the plug-in had when the
// atom ports were added keep the places before them; a parameter added since
// takes a port after the atom ports, in the order of the parameters.
#pragma once

#include <cstdint>

namespace clapfaces {

// The LV2 plug-ins of one CLAP plug-in. LV2 ports are fixed, so each channel
// count is a plug-in of its own, and the stereo one twice: Ardour feeds a mono
// track to both inputs of a stereo plug-in only while the plug-in has no input
// of a type the track lacks, and it counts every sequence input that supports
// MIDI as a MIDI input. So the stereo plug-in takes no MIDI (a mono track plays
// through both of its channels) and "stereo, MIDI" does (on a mono track in
// that host its right channel hears silence; on a stereo track, a pedalboard
// or any host that connects ports by hand it is the stereo plug-in with MIDI).
// The atom input of a plug-in with MIDI is `midi_in`, else `control`.
struct Lv2Variant {
    const char *suffix;  // urn:clap:<CLAP id>:<suffix>
    const char *label;   // after the plug-in's name, in brackets
    uint32_t channels;
    bool midi;
};

inline constexpr Lv2Variant LV2_VARIANTS[] = {
    {"mono", "mono", 1, true},
    {"stereo", "stereo", 2, false},
    {"stereo-midi", "stereo, MIDI", 2, true},
};
inline constexpr uint32_t LV2_VARIANT_COUNT = sizeof LV2_VARIANTS / sizeof LV2_VARIANTS[0];

inline constexpr uint32_t LV2_PARAMS_BEFORE_ATOMS = 25;

// The port index of parameter `index`, counted from the first parameter's
// port, with `atoms` atom ports (0 to 2) after the first parameters.
constexpr uint32_t lv2ParamOffset(uint32_t index, uint32_t atoms) {
    return index < LV2_PARAMS_BEFORE_ATOMS ? index : index + atoms;
}

// The number of the first parameters whose ports come before the atom ports.
constexpr uint32_t lv2ParamsBeforeAtoms(uint32_t count) {
    return count < LV2_PARAMS_BEFORE_ATOMS ? count : LV2_PARAMS_BEFORE_ATOMS;
}

}  // namespace clapfaces
