// The module's LV2 plug-in list: per CLAP descriptor, mono, stereo and stereo
// with MIDI, since LV2 ports are fixed and a guitar track is mono while a bus
// or a stereo rig is stereo (clap/lv2_layout.h says why stereo comes twice).
// Their URIs: urn:clap:<CLAP id>:mono / :stereo / :stereo-midi.
#pragma once

#include <lv2/core/lv2.h>

#include "clap/ext.h"

namespace lv2 {

struct Variant {
    const clap_plugin_factory_t *factory;
    const clap_plugin_descriptor_t *desc;
    uint32_t channels;
    bool midi;  // the atom input takes MIDI, when the plug-in has a MIDI note input
};

// The CLAP descriptor, channel count and MIDI input behind an LV2 descriptor of ours.
bool variantOf(const LV2_Descriptor *d, Variant &out);

}  // namespace lv2
