#include "symbols.h"

#include <iterator>

namespace zlv2 {

namespace {

// Indexed by parameter id. Written once from the names the parameters had
// when each was added (notes in parentheses dropped, lower case, words
// joined by underscores); they stay as they are whatever the names become.
constexpr const char *SYMBOLS[] = {
    "preamp_normal",                        // 0
    "preamp_overdrive",                     // 1
    "bass",                                 // 2
    "middle",                               // 3
    "treble",                               // 4
    "master_normal",                        // 5
    "master_overdrive",                     // 6
    "presence",                             // 7
    "channel",                              // 8
    "normal_channel_clean_crunch",          // 9
    "normal_channel_bright",                // 10
    "instrument_level",                     // 11
    "oversampling",                         // 12
    "output_level",                         // 13
    "input_reference",                      // 14
    "oversampling_when_rendering_offline",  // 15
    "speaker",                              // 16
    "signal_tap",                           // 17
    "cathode_caps_v1b_v2a_v3b",             // 18
    "bypass",                               // 19
    "gate",                                 // 20
    "gate_threshold",                       // 21
    "gate_release",                         // 22
    "cabinet_ir",                           // 23
    "ir_level",                             // 24
    "power_rate",                           // 25
    "preamp_tubes",                         // 26
    "v1_tube",                              // 27
    "power_tubes",                          // 28
    "bias",                                 // 29
    "rectifier",                            // 30
    "sag",                                  // 31
    "mains",                                // 32
    "negative_feedback",                    // 33
    "output_tap",                           // 34
    "speaker_load",                         // 35
};

}  // namespace

const char *portSymbol(uint32_t id) { return id < std::size(SYMBOLS) ? SYMBOLS[id] : nullptr; }

}  // namespace zlv2
