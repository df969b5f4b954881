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
