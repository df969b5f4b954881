// The module's LV2 plug-in list: two plug-ins per CLAP descriptor, mono and
// stereo, since LV2 ports are fixed and a guitar track is mono while a bus
// or a stereo rig is stereo. Their URIs: urn:clap:<CLAP id>:mono / :stereo.
#pragma once

#include <lv2/core/lv2.h>

#include "clap/ext.h"

namespace lv2 {

struct Variant {
    const clap_plugin_factory_t *factory;
    const clap_plugin_descriptor_t *desc;
    uint32_t channels;
};

// The CLAP descriptor and channel count behind an LV2 descriptor of ours.
bool variantOf(const LV2_Descriptor *d, Variant &out);

}  // namespace lv2
