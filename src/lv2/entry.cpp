// lv2_descriptor: the LV2 descriptors of every CLAP plug-in clap_entry
// offers, built on the first call (nothing runs at load time). LV2 has no
// module exit, so the CLAP entry, once opened here, stays open for good.
#include "lv2/entry.h"

#include <cstdio>
#include <cstring>

#include "clap/entry_count.h"
#include "clap/lv2_layout.h"
#include "lv2/bridge.h"

namespace lv2 {

namespace {

constexpr uint32_t MAX_DESCRIPTORS = 16;

struct Slot {
    LV2_Descriptor desc;
    Variant variant;
    char uri[300];
};

Slot g_slots[MAX_DESCRIPTORS];
uint32_t g_count = 0;
bool g_listed = false;

void list() {
    if (g_listed) return;
    g_listed = true;
    if (!clapfaces::enterClap()) return;
    const clap_plugin_factory_t *f = clapfaces::clapFactory();
    if (!f) return;
    const uint32_t n = f->get_plugin_count(f);
    for (uint32_t i = 0; i < n && g_count + clapfaces::LV2_VARIANT_COUNT <= MAX_DESCRIPTORS; ++i) {
        const clap_plugin_descriptor_t *d = f->get_plugin_descriptor(f, i);
        if (!d || !d->id) continue;
        for (const clapfaces::Lv2Variant &k : clapfaces::LV2_VARIANTS) {
            Slot &s = g_slots[g_count++];
            std::snprintf(s.uri, sizeof s.uri, "urn:clap:%s:%s", d->id, k.suffix);
            s.variant = {f, d, k.channels, k.midi};
            s.desc = {s.uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
        }
    }
}

}  // namespace

bool variantOf(const LV2_Descriptor *d, Variant &out) {
    for (uint32_t i = 0; i < g_count; ++i)
        if (d == &g_slots[i].desc || (d && d->URI && !std::strcmp(d->URI, g_slots[i].uri))) {
            out = g_slots[i].variant;
            return true;
        }
    return false;
}

}  // namespace lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor *lv2_descriptor(uint32_t index) {
    lv2::list();
    return index < lv2::g_count ? &lv2::g_slots[index].desc : nullptr;
}
