// Program Change through lilv on an installed tree: the mono plug-in of the
// LV2 bundle given, each of the first `count` programs sent on its MIDI
// input, and the state saved after each. Every program must give a state of
// its own, unlike the defaults: the bundle found the factory presets where
// the install put them. Exit status 0 when it did.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BLOCK = 256;

std::vector<std::string> g_uris;
LV2_URID mapUri(LV2_URID_Map_Handle, const char *uri) {
    for (size_t i = 0; i < g_uris.size(); ++i)
        if (g_uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    g_uris.push_back(uri);
    return static_cast<LV2_URID>(g_uris.size());
}

std::string save(LilvInstance *inst) {
    auto *iface = static_cast<const LV2_State_Interface *>(lilv_instance_get_extension_data(inst, LV2_STATE__interface));
    std::string bytes;
    if (!iface) return bytes;
    auto store = [](LV2_State_Handle h, uint32_t, const void *v, size_t size, uint32_t, uint32_t) {
        static_cast<std::string *>(h)->assign(static_cast<const char *>(v), size);
        return LV2_STATE_SUCCESS;
    };
    iface->save(lilv_instance_get_handle(inst), store, &bytes, 0, nullptr);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <programs>\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    LV2_URID_Map map = {nullptr, mapUri};
    LV2_Feature mapFeature = {LV2_URID__map, &map};
    const LV2_Feature *features[] = {&mapFeature, nullptr};

    LilvWorld *world = lilv_world_new();
    LilvNode *bundle = lilv_new_file_uri(world, nullptr, (std::string(argv[1]) + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode *uri = lilv_new_uri(world, "urn:clap:com.quillfen.zrv100:mono");
    const LilvPlugin *plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (!plugin) {
        std::fprintf(stderr, "no mono plug-in in %s\n", argv[1]);
        return 1;
    }
    LilvInstance *inst = lilv_plugin_instantiate(plugin, 48000, features);
    if (!inst) return 1;
    const uint32_t n = lilv_plugin_get_num_ports(plugin);
    std::vector<float> control(n), defs(n);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defs.data());
    std::vector<float> in(BLOCK, 0.0f), out(BLOCK, 0.0f);
    alignas(8) uint8_t seq[256] = {};
    auto *s = reinterpret_cast<LV2_Atom_Sequence *>(seq);
    LilvNode *audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode *input = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode *atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    for (uint32_t i = 0; i < n; ++i) {
        const LilvPort *p = lilv_plugin_get_port_by_index(plugin, i);
        control[i] = std::isnan(defs[i]) ? 0.0f : defs[i];
        if (lilv_port_is_a(plugin, p, audio))
            lilv_instance_connect_port(inst, i, lilv_port_is_a(plugin, p, input) ? in.data() : out.data());
        else if (lilv_port_is_a(plugin, p, atom))
            lilv_instance_connect_port(inst, i, seq);
        else
            lilv_instance_connect_port(inst, i, &control[i]);
    }
    lilv_node_free(audio);
    lilv_node_free(input);
    lilv_node_free(atom);
    lilv_instance_activate(inst);

    auto run = [&](int program) {
        s->atom.type = mapUri(nullptr, LV2_ATOM__Sequence);
        s->atom.size = sizeof(LV2_Atom_Sequence_Body);
        if (program >= 0) {
            auto *ev = reinterpret_cast<LV2_Atom_Event *>(seq + sizeof(LV2_Atom_Sequence));
            ev->time.frames = 0;
            ev->body.size = 2;
            ev->body.type = mapUri(nullptr, LV2_MIDI__MidiEvent);
            auto *bytes = reinterpret_cast<uint8_t *>(ev + 1);
            bytes[0] = 0xC0;
            bytes[1] = static_cast<uint8_t>(program);
            s->atom.size += sizeof(LV2_Atom_Event) + 8;
        }
        lilv_instance_run(inst, BLOCK);
    };
    run(-1);
    const std::string defaults = save(inst);
    std::set<std::string> seen;
    int failed = 0;
    for (int k = 0; k < count; ++k) {
        run(k);
        run(-1);
        const std::string st = save(inst);
        if (st == defaults || !seen.insert(st).second) {
            std::fprintf(stderr, "program %d selects no preset of its own\n", k);
            ++failed;
        }
    }
    lilv_instance_deactivate(inst);
    lilv_instance_free(inst);
    lilv_world_free(world);
    std::printf("%d of %d programs selected a preset of their own\n", count - failed, count);
    return failed ? 1 : 0;
}
