// The LV2 face in-process through lilv, Debian's LV2 host library: the
// bundle's plug-ins instantiate from their Turtle, report the plug-in's
// latency, take their parameters from control ports, process in place as
// they do with separate buffers, and carry the CLAP face's state bytes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <iterator>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap/ext.h"

namespace {

const std::string ID = "com.quillfen.zrv100";
constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 256;

std::vector<std::string> &uris() {
    static std::vector<std::string> u;
    return u;
}

LV2_URID mapUri(LV2_URID_Map_Handle, const char *uri) {
    auto &u = uris();
    for (size_t i = 0; i < u.size(); ++i)
        if (u[i] == uri) return static_cast<LV2_URID>(i + 1);
    u.push_back(uri);
    return static_cast<LV2_URID>(u.size());
}

LV2_URID_Map g_map = {nullptr, mapUri};
LV2_Feature g_mapFeature = {LV2_URID__map, &g_map};
// The worker as a host offers it; the tests run its work by hand.
int g_scheduled = 0;
std::vector<std::string> g_jobs;  // what was scheduled, for the tests to run
LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle, uint32_t size, const void *data) {
    ++g_scheduled;
    g_jobs.emplace_back(static_cast<const char *>(data), size);
    return LV2_WORKER_SUCCESS;
}
LV2_Worker_Schedule g_schedule = {nullptr, scheduleWork};
LV2_Feature g_scheduleFeature = {LV2_WORKER__schedule, &g_schedule};
const LV2_Feature *g_features[] = {&g_mapFeature, &g_scheduleFeature, nullptr};

struct World {
    LilvWorld *w = lilv_world_new();
    World() {
        // The module stays mapped when lilv unloads it, so that a leak report
        // under AddressSanitizer names its code rather than an unknown module.
        dlopen(ZRV_LV2_BUNDLE "/zrv.so", RTLD_NOW | RTLD_NODELETE);
        LilvNode *b = lilv_new_file_uri(w, nullptr, ZRV_LV2_BUNDLE "/");
        lilv_world_load_bundle(w, b);
        lilv_node_free(b);
    }
    ~World() { lilv_world_free(w); }
    const LilvPlugin *plugin(const std::string &kind) {
        LilvNode *u = lilv_new_uri(w, ("urn:clap:" + ID + ":" + kind).c_str());
        const LilvPlugin *p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), u);
        lilv_node_free(u);
        return p;
    }
};

World &world() {
    static World w;
    return w;
}

// One instance with every port connected: controls at their defaults,
// audio through buffers of its own or, in place, through the output buffers.
struct Inst {
    const LilvPlugin *plugin;
    LilvInstance *inst;
    uint32_t channels = 0;
    std::vector<float> control;
    std::vector<std::vector<float>> in, out;
    float latency = -1, freewheel = 0;
    // The MIDI input's sequence, empty unless midi() put a message in it.
    alignas(8) uint8_t seq[1024] = {};
    int atomIndex = -1;
    // The atom output (`notify`), given its capacity before every run.
    alignas(8) uint8_t notify[8192] = {};

    // `before`: control port values the host sets before it activates.
    Inst(const std::string &kind, bool inPlace, const LV2_Feature *const *features = g_features,
         std::initializer_list<std::pair<const char *, float>> before = {})
        : plugin(world().plugin(kind)) {
        clearMidi();
        inst = lilv_plugin_instantiate(plugin, RATE, features);
        const uint32_t n = lilv_plugin_get_num_ports(plugin);
        control.assign(n, 0.0f);
        std::vector<float> defs(n);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defs.data());
        LilvNode *audio = lilv_new_uri(world().w, LV2_CORE__AudioPort);
        LilvNode *input = lilv_new_uri(world().w, LV2_CORE__InputPort);
        LilvNode *atomPort = lilv_new_uri(world().w, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < n; ++i)
            if (lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, i), audio) &&
                lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, i), input))
                ++channels;
        in.assign(channels, std::vector<float>(BLOCK));
        out.assign(channels, std::vector<float>(BLOCK));
        uint32_t ai = 0, ao = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort *p = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, p, audio)) {
                const bool isIn = lilv_port_is_a(plugin, p, input);
                float *buf = isIn ? (inPlace ? out[ai].data() : in[ai].data()) : out[ao].data();
                (isIn ? ai : ao)++;
                lilv_instance_connect_port(inst, i, buf);
            } else if (lilv_port_is_a(plugin, p, atomPort)) {
                const bool isIn = lilv_port_is_a(plugin, p, input);
                if (isIn) atomIndex = static_cast<int>(i);
                lilv_instance_connect_port(inst, i, isIn ? seq : notify);
            } else if (i == 0) {
                lilv_instance_connect_port(inst, i, &latency);
            } else if (i == 1) {
                lilv_instance_connect_port(inst, i, &freewheel);
            } else {
                control[i] = defs[i];
                lilv_instance_connect_port(inst, i, &control[i]);
            }
        }
        lilv_node_free(audio);
        lilv_node_free(input);
        lilv_node_free(atomPort);
        for (const auto &b : before) port(b.first) = b.second;
        lilv_instance_activate(inst);
    }
    ~Inst() {
        lilv_instance_deactivate(inst);
        lilv_instance_free(inst);
    }
    void clearMidi() {
        auto *s = reinterpret_cast<LV2_Atom_Sequence *>(seq);
        s->atom.size = sizeof(LV2_Atom_Sequence_Body);
        s->atom.type = mapUri(nullptr, LV2_ATOM__Sequence);
        s->body.unit = 0;
        s->body.pad = 0;
    }
    // Appends a MIDI message of two bytes at `frame` of the next block.
    void midi(int64_t frame, uint8_t status, uint8_t data) {
        auto *s = reinterpret_cast<LV2_Atom_Sequence *>(seq);
        struct {
            LV2_Atom_Event ev;
            uint8_t bytes[8];
        } e{};
        e.ev.time.frames = frame;
        e.ev.body.size = 2;
        e.ev.body.type = mapUri(nullptr, LV2_MIDI__MidiEvent);
        e.bytes[0] = status;
        e.bytes[1] = data;
        const uint32_t add = sizeof(LV2_Atom_Event) + 8;
        std::memcpy(seq + sizeof(LV2_Atom) + s->atom.size, &e, add);
        s->atom.size += add;
    }
    float &port(const char *symbol) {
        LilvNode *s = lilv_new_string(world().w, symbol);
        const LilvPort *p = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        EXPECT_TRUE(p) << symbol;
        return control[lilv_port_get_index(plugin, p)];
    }
    // One block of a test tone (each channel its own level); the output.
    std::vector<std::vector<float>> block(uint64_t &t, bool inPlace) {
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < BLOCK; ++i) {
                float v = static_cast<float>((0.3 - 0.2 * c) * std::sin(2 * M_PI * 196.0 * (t + i) / RATE));
                (inPlace ? out : in)[c][i] = v;
            }
        t += BLOCK;
        run();
        return out;
    }
    void run() {
        reinterpret_cast<LV2_Atom *>(notify)->size = sizeof notify - sizeof(LV2_Atom);
        lilv_instance_run(inst, BLOCK);
    }
    std::string save() {
        auto *iface = static_cast<const LV2_State_Interface *>(lilv_instance_get_extension_data(inst, LV2_STATE__interface));
        std::string bytes;
        EXPECT_TRUE(iface);
        auto store = [](LV2_State_Handle h, uint32_t, const void *v, size_t size, uint32_t, uint32_t) {
            static_cast<std::string *>(h)->assign(static_cast<const char *>(v), size);
            return LV2_STATE_SUCCESS;
        };
        EXPECT_EQ(iface->save(lilv_instance_get_handle(inst), store, &bytes, 0, nullptr), LV2_STATE_SUCCESS);
        return bytes;
    }
    bool restore(const std::string &bytes) {
        auto *iface = static_cast<const LV2_State_Interface *>(lilv_instance_get_extension_data(inst, LV2_STATE__interface));
        static std::string held;
        held = bytes;
        auto retrieve = [](LV2_State_Handle, uint32_t key, size_t *size, uint32_t *type, uint32_t *flags) -> const void * {
            if (key != mapUri(nullptr, "urn:clap:state")) return nullptr;
            *size = held.size();
            *type = mapUri(nullptr, "http://lv2plug.in/ns/ext/atom#Chunk");
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return held.data();
        };
        return iface->restore(lilv_instance_get_handle(inst), retrieve, nullptr, 0, nullptr) == LV2_STATE_SUCCESS;
    }
};

double rms(const std::vector<float> &x) {
    double s = 0;
    for (float v : x) s += double(v) * v;
    return std::sqrt(s / x.size());
}

class Variants : public ::testing::TestWithParam<const char *> {};

// Both plug-ins name the one X11 UI the module's lv2ui_descriptor offers,
// with the interfaces its Turtle promises; without the host's instance
// access it does not open (the editor itself is tested in a real host,
// lv2.jalv_editor).
TEST_P(Variants, NameTheModulesUi) {
    LilvWorld *w = world().w;
    const LilvPlugin *p = world().plugin(GetParam());
    ASSERT_TRUE(p);
    LilvUIs *uis = lilv_plugin_get_uis(p);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI *ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    LilvNode *x11 = lilv_new_uri(w, LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    const std::string uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
    EXPECT_EQ(uri, "urn:clap:" + ID + ":ui");
    lilv_node_free(x11);
    lilv_uis_free(uis);

    void *module = dlopen(ZRV_LV2_BUNDLE "/zrv.so", RTLD_NOW);
    ASSERT_TRUE(module);
    auto entry = reinterpret_cast<const LV2UI_Descriptor *(*)(uint32_t)>(dlsym(module, "lv2ui_descriptor"));
    ASSERT_TRUE(entry);
    const LV2UI_Descriptor *d = entry(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->URI, uri);
    EXPECT_FALSE(entry(1));
    for (const char *ext : {LV2_UI__idleInterface, LV2_UI__showInterface, LV2_UI__resize})
        EXPECT_TRUE(d->extension_data(ext)) << ext;

    LV2_Feature parent = {LV2_UI__parent, reinterpret_cast<void *>(uintptr_t{1})};
    const LV2_Feature *noAccess[] = {&g_mapFeature, &parent, nullptr};
    LV2UI_Widget widget = nullptr;
    EXPECT_FALSE(d->instantiate(d, "", ZRV_LV2_BUNDLE, nullptr, nullptr, &widget, noAccess));
    dlclose(module);
}

TEST_P(Variants, LatencyAndInPlace) {
    Inst apart(GetParam(), false), inPlace(GetParam(), true);
    ASSERT_TRUE(apart.inst && inPlace.inst);
    EXPECT_EQ(apart.channels, std::string(GetParam()) == "mono" ? 1u : 2u);
    uint64_t t1 = 0, t2 = 0;
    for (int b = 0; b < 20; ++b) {
        auto a = apart.block(t1, false);
        auto p = inPlace.block(t2, true);
        for (uint32_t c = 0; c < apart.channels; ++c) ASSERT_EQ(a[c], p[c]) << "block " << b << " channel " << c;
    }
    EXPECT_GT(rms(apart.out[0]), 1e-3);
    // The latency port's range was written from the plug-in's CLAP latency.
    float maxLatency = 0;
    std::vector<float> mins(lilv_plugin_get_num_ports(apart.plugin)), maxs(mins.size());
    lilv_plugin_get_port_ranges_float(apart.plugin, mins.data(), maxs.data(), nullptr);
    maxLatency = maxs[0];
    EXPECT_GT(apart.latency, 0.0f);
    EXPECT_EQ(apart.latency, maxLatency);
}

// The output level port at -12 dB: the same tone comes out 12 dB lower once
// the change has settled, on every channel.
TEST_P(Variants, ControlPortsReachThePlugin) {
    Inst ref(GetParam(), false), quiet(GetParam(), false);
    quiet.port("output_level") = -12.0f;
    uint64_t t1 = 0, t2 = 0;
    std::vector<std::vector<float>> a, b;
    for (int k = 0; k < 200; ++k) {
        a = ref.block(t1, false);
        b = quiet.block(t2, false);
    }
    for (uint32_t c = 0; c < ref.channels; ++c)
        EXPECT_NEAR(20 * std::log10(rms(b[c]) / rms(a[c])), -12.0, 0.05) << "channel " << c;
}

// The parameters added after the atom ports take the last ports, in the
// order of the parameters, so that no saved session's port moves, and each
// port sets its parameter.
TEST_P(Variants, ThePortsAfterTheAtomPortsReachTheirParameters) {
    Inst a(GetParam(), false);
    const char *after[] = {"power_rate", "preamp_tubes", "v1_tube", "power_tubes", "bias",        "rectifier",
                           "sag",        "mains",        "negative_feedback", "output_tap", "speaker_load"};
    const uint32_t n = lilv_plugin_get_num_ports(a.plugin);
    for (uint32_t k = 0; k < std::size(after); ++k) {
        LilvNode *sym = lilv_new_string(world().w, after[k]);
        const LilvPort *p = lilv_plugin_get_port_by_symbol(a.plugin, sym);
        lilv_node_free(sym);
        ASSERT_TRUE(p) << after[k];
        EXPECT_EQ(lilv_port_get_index(a.plugin, p), n - std::size(after) + k) << after[k];
        EXPECT_LT(a.atomIndex, static_cast<int>(lilv_port_get_index(a.plugin, p)));
    }
    EXPECT_NE(a.save().find("\n25=0\n"), std::string::npos);
    EXPECT_NE(a.save().find("\n31=100\n"), std::string::npos);
    a.port("power_rate") = 1.0f;
    a.port("sag") = 250.0f;
    a.port("speaker_load") = 2.0f;
    a.run();
    const std::string st = a.save();
    EXPECT_NE(st.find("\n25=1\n"), std::string::npos) << st;
    EXPECT_NE(st.find("\n31=250\n"), std::string::npos) << st;
    EXPECT_NE(st.find("\n35=2\n"), std::string::npos) << st;
}

// A host that offers no URID map (lilv's lv2apply) cannot use the atom
// ports, yet connects every port where the Turtle puts it: the parameters
// after the atom ports reach their own parameters, not their neighbours'.
// Set before activation, they build the engines: the same output as with a
// host that maps URIDs.
TEST_P(Variants, WithoutTheUridMapThePortsStayWhereTheTurtleHasThem) {
    const LV2_Feature *noMap[] = {&g_scheduleFeature, nullptr};
    const std::initializer_list<std::pair<const char *, float>> set = {{"power_rate", 1.0f}, {"sag", 250.0f}};
    Inst plain(GetParam(), false, noMap, set), mapped(GetParam(), false, g_features, set), stock(GetParam(), false);
    uint64_t t1 = 0, t2 = 0, t3 = 0;
    bool apart = false;
    for (int k = 0; k < 40; ++k) {
        const auto a = plain.block(t1, false), b = mapped.block(t2, false);
        ASSERT_EQ(a, b) << "block " << k;
        apart = apart || a != stock.block(t3, false);
    }
    EXPECT_TRUE(apart);  // the power section at the host rate: a sound of its own
}

INSTANTIATE_TEST_SUITE_P(Lv2, Variants, ::testing::Values("mono", "stereo", "stereo-midi"));

// Free-wheeling asks for the worker, and once its work has run the plug-in
// renders in the offline mode (another oversampling: other output); until
// then it renders as in real time.
TEST(Lv2Freewheel, SelectsTheOfflineModeThroughTheWorker) {
    Inst live("mono", false), fw("mono", false);
    fw.freewheel = 1.0f;
    g_scheduled = 0;
    uint64_t t1 = 0, t2 = 0;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(live.block(t1, false), fw.block(t2, false)) << "block " << k;
    ASSERT_EQ(g_scheduled, 1);  // once, however many blocks pass before the work runs
    auto *w = static_cast<const LV2_Worker_Interface *>(lilv_instance_get_extension_data(fw.inst, LV2_WORKER__interface));
    ASSERT_TRUE(w);
    auto respond = [](LV2_Worker_Respond_Handle, uint32_t, const void *) { return LV2_WORKER_SUCCESS; };
    const char tick = 0;
    EXPECT_EQ(w->work(lilv_instance_get_handle(fw.inst), respond, nullptr, 1, &tick), LV2_WORKER_SUCCESS);
    bool differ = false;
    for (int k = 0; k < 8; ++k) differ = live.block(t1, false) != fw.block(t2, false) || differ;
    EXPECT_TRUE(differ);
}

// The CLAP face of the same module, for its state bytes.
const void *noExt(const clap_host_t *, const char *) { return nullptr; }
void nop(const clap_host_t *) {}
const clap_host_t HOST = {{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION}, nullptr, "test", "", "", "1",
                          noExt, nop, nop, nop};

std::string clapState(double bass) {
    void *h = dlopen(ZRV_LV2_BUNDLE "/zrv.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    auto *entry = static_cast<const clap_plugin_entry_t *>(dlsym(h, "clap_entry"));
    entry->init(ZRV_LV2_BUNDLE "/zrv.so");
    auto *f = static_cast<const clap_plugin_factory_t *>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t *p = f->create_plugin(f, &HOST, ID.c_str());
    p->init(p);
    auto *params = static_cast<const clap_plugin_params_t *>(p->get_extension(p, CLAP_EXT_PARAMS));
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = 2;  // the bass knob, the "bass" port
    ev.note_id = ev.port_index = ev.channel = ev.key = -1;
    ev.value = bass;
    clap_input_events_t in{&ev, [](const clap_input_events_t *) -> uint32_t { return 1; },
                           [](const clap_input_events_t *l, uint32_t) {
                               return &static_cast<const clap_event_param_value_t *>(l->ctx)->header;
                           }};
    clap_output_events_t out{nullptr, [](const clap_output_events_t *, const clap_event_header_t *) { return true; }};
    params->flush(p, &in, &out);
    auto *state = static_cast<const clap_plugin_state_t *>(p->get_extension(p, CLAP_EXT_STATE));
    std::string bytes;
    clap_ostream_t os{&bytes, [](const clap_ostream_t *s, const void *b, uint64_t n) -> int64_t {
                          static_cast<std::string *>(s->ctx)->append(static_cast<const char *>(b), n);
                          return static_cast<int64_t>(n);
                      }};
    state->save(p, &os);
    p->destroy(p);
    entry->deinit();
    dlclose(h);
    return bytes;
}

// A project saved through the CLAP face loads through the LV2 face and is
// saved again byte for byte, and the LV2 face saves what the CLAP face saves
// for the same setting.
TEST(Lv2State, CarriesTheClapStateBytes) {
    const std::string clap = clapState(8.0);
    ASSERT_FALSE(clap.empty());
    {
        // A silent block: what the plug-in learns from playing stays out of it.
        Inst a("stereo", false);
        a.port("bass") = 8.0f;
        lilv_instance_run(a.inst, BLOCK);
        EXPECT_EQ(a.save(), clap);
        Inst fresh("mono", false);
        EXPECT_EQ(fresh.save(), clapState(5.0));
    }
    Inst b("mono", false);
    ASSERT_TRUE(b.restore(clap));
    EXPECT_EQ(b.save(), clap);
    EXPECT_FALSE(b.restore("no state at all"));
}

}  // namespace

namespace {

// Two presets of the player's own (after the factory presets an installed
// copy may hold): A sets the bass to 1.5, B to 8.5. `first` is A's program.
struct UserPresets {
    std::filesystem::path data;
    uint8_t first = 0;
    UserPresets() {
        char tmpl[] = "/tmp/zrv-lv2-midi-XXXXXX";
        data = mkdtemp(tmpl);
        const std::filesystem::path user = data / "zrv100" / "presets";
        std::filesystem::create_directories(user);
        std::ofstream(user / "a.zrvpreset") << "# name: A\n2=1.5\n";
        std::ofstream(user / "b.zrvpreset") << "# name: B\n2=8.5\n";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The factory presets come first, from the folder the module finds:
        // beside it, then up from its bundle (a build tree under a home
        // with a user install finds ~/.clap/zrv-presets), then the system's.
        const std::filesystem::path factory = factoryFolder();
        if (!factory.empty())
            for (const auto &e : std::filesystem::directory_iterator(factory))
                first += e.path().extension() == ".zrvpreset";
    }
    static std::filesystem::path factoryFolder() {
        std::filesystem::path here = ZRV_LV2_BUNDLE;
        if (std::filesystem::is_directory(here / "zrv-presets")) return here / "zrv-presets";
        for (int level = 0; level < 5 && here.has_parent_path() && here.parent_path() != here.root_path(); ++level) {
            here = here.parent_path();
            for (const char *sub : {"share/zrv100/presets", ".clap/zrv-presets", "zrv-presets"})
                if (std::filesystem::is_directory(here / sub)) return here / sub;
        }
        for (const char *dir : {"/usr/local/share/zrv100/presets", "/usr/share/zrv100/presets"})
            if (std::filesystem::is_directory(dir)) return dir;
        return {};
    }
    ~UserPresets() {
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(data);
    }
};

// A MIDI Program Change on the atom input selects the player's second
// preset on the plug-ins with MIDI: the state saved afterwards carries its
// values. The stereo plug-in's input takes no MIDI (a host sends it none) and
// the same event there changes nothing.
class Lv2Midi : public ::testing::TestWithParam<std::pair<const char *, bool>> {};

TEST_P(Lv2Midi, ProgramChangeSelectsAPreset) {
    UserPresets presets;
    const auto [kind, takesMidi] = GetParam();
    Inst a(kind, false);
    ASSERT_GE(a.atomIndex, 0);
    uint64_t t = 0;
    a.block(t, false);
    EXPECT_EQ(a.save().find("\n2=8.5\n"), std::string::npos);
    a.midi(100, 0xC0, static_cast<uint8_t>(presets.first + 1));
    a.block(t, false);
    a.clearMidi();
    a.block(t, false);
    EXPECT_EQ(a.save().find("\n2=8.5\n") != std::string::npos, takesMidi) << a.save();
}

INSTANTIATE_TEST_SUITE_P(Lv2, Lv2Midi,
                         ::testing::Values(std::pair{"mono", true}, std::pair{"stereo-midi", true},
                                           std::pair{"stereo", false}));

// A sequence whose size ends inside its last event (a Program Change to B)
// at every byte of the event's header and body: the event is read only when
// whole, and nothing past the sequence's size is touched (the sequence lies
// at the very end of its allocation, for AddressSanitizer to see). A whole
// event without its trailing padding counts.
TEST(Lv2MidiCut, EventCutBySequenceSizeIsNotRead) {
    UserPresets presets;
    Inst a("mono", false);
    ASSERT_GE(a.atomIndex, 0);
    uint64_t t = 0;
    const uint32_t whole = sizeof(LV2_Atom_Event) + 2;
    for (uint32_t cut = 0; cut <= whole + 6; ++cut) {
        // Back to A through the ordinary port buffer.
        lilv_instance_connect_port(a.inst, a.atomIndex, a.seq);
        a.clearMidi();
        a.midi(0, 0xC0, presets.first);
        a.block(t, false);
        ASSERT_NE(a.save().find("\n2=1.5\n"), std::string::npos) << "cut " << cut;

        const uint32_t size = sizeof(LV2_Atom_Sequence_Body) + cut;
        std::unique_ptr<uint8_t[]> buf(new uint8_t[sizeof(LV2_Atom) + size]);
        auto *s = reinterpret_cast<LV2_Atom_Sequence *>(buf.get());
        s->atom.size = size;
        s->atom.type = mapUri(nullptr, LV2_ATOM__Sequence);
        s->body.unit = 0;
        s->body.pad = 0;
        LV2_Atom_Event ev{};
        ev.time.frames = 10;
        ev.body.size = 2;
        ev.body.type = mapUri(nullptr, LV2_MIDI__MidiEvent);
        uint8_t full[sizeof ev + 8] = {};
        std::memcpy(full, &ev, sizeof ev);
        full[sizeof ev] = 0xC0;
        full[sizeof ev + 1] = static_cast<uint8_t>(presets.first + 1);
        std::memcpy(buf.get() + sizeof(LV2_Atom_Sequence), full, cut);
        lilv_instance_connect_port(a.inst, a.atomIndex, buf.get());
        a.block(t, false);
        lilv_instance_connect_port(a.inst, a.atomIndex, a.seq);
        a.clearMidi();
        a.block(t, false);
        const bool toB = a.save().find("\n2=8.5\n") != std::string::npos;
        EXPECT_EQ(toB, cut >= whole) << "cut " << cut;
    }
}

}  // namespace

namespace {

// A short impulse response of the cabinet kind (a decaying, darkening tail),
// as a 16-bit mono WAV file.
void writeImpulse(const std::string &path) {
    const uint32_t n = 2048, rate = 48000, bytes = n * 2;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (uint32_t i = 0; i < n; ++i)
        u16(static_cast<uint16_t>(static_cast<int16_t>(20000 * std::exp(-i / 200.0) * std::cos(i * 0.05))));
}

// A patch message in the atom input: patch:Set of the cabinet file to
// `path`, or patch:Get of it.
void patchMessage(Inst &a, bool set, const std::string &path) {
    auto *s = reinterpret_cast<LV2_Atom_Sequence *>(a.seq);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &g_map);
    lv2_atom_forge_set_buffer(&forge, a.seq, sizeof a.seq);
    LV2_Atom_Forge_Frame seqFrame, obj;
    lv2_atom_forge_sequence_head(&forge, &seqFrame, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &obj, 0, mapUri(nullptr, set ? LV2_PATCH__Set : LV2_PATCH__Get));
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, mapUri(nullptr, ("urn:clap:" + ID + ":irFile").c_str()));
    if (set) {
        lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_PATCH__value));
        lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
    }
    lv2_atom_forge_pop(&forge, &obj);
    lv2_atom_forge_pop(&forge, &seqFrame);
    (void)s;
}

// The paths the last run reported on `notify` (patch:Set of the cabinet file).
std::vector<std::string> reported(const Inst &a) {
    std::vector<std::string> out;
    const auto *seq = reinterpret_cast<const LV2_Atom_Sequence *>(a.notify);
    if (seq->atom.type != mapUri(nullptr, LV2_ATOM__Sequence)) return out;
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
        if (ev->body.type != mapUri(nullptr, LV2_ATOM__Object)) continue;
        const auto *obj = reinterpret_cast<const LV2_Atom_Object *>(&ev->body);
        if (obj->body.otype != mapUri(nullptr, LV2_PATCH__Set)) continue;
        const LV2_Atom *prop = nullptr, *value = nullptr;
        lv2_atom_object_get(obj, mapUri(nullptr, LV2_PATCH__property), &prop, mapUri(nullptr, LV2_PATCH__value), &value,
                            0);
        if (!prop || !value || reinterpret_cast<const LV2_Atom_URID *>(prop)->body !=
                                   mapUri(nullptr, ("urn:clap:" + ID + ":irFile").c_str()))
            continue;
        EXPECT_EQ(value->type, mapUri(nullptr, LV2_ATOM__Path));
        out.emplace_back(static_cast<const char *>(LV2_ATOM_BODY_CONST(value)));
    }
    return out;
}

// The worker's jobs run as a host runs them, between blocks.
void runJobs(Inst &a) {
    auto *w = static_cast<const LV2_Worker_Interface *>(lilv_instance_get_extension_data(a.inst, LV2_WORKER__interface));
    auto respond = [](LV2_Worker_Respond_Handle, uint32_t, const void *) { return LV2_WORKER_SUCCESS; };
    std::vector<std::string> jobs;
    jobs.swap(g_jobs);
    for (const std::string &j : jobs)
        w->work(lilv_instance_get_handle(a.inst), respond, nullptr, static_cast<uint32_t>(j.size()), j.data());
}

class FileParam : public ::testing::TestWithParam<const char *> {};

// The cabinet file as a host sets it without the editor: the first run
// reports the path played (none), a patch:Set loads the file (the output
// changes, the state keeps it) and is reported back, and a patch:Get is
// answered with it; on the stereo plug-in through its control input.
TEST_P(FileParam, PatchSetLoadsTheCabinetFileAndGetAnswersIt) {
    char tmpl[] = "/tmp/zrv-lv2-ir-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string ir = (dir / "cab one.wav").string();
    writeImpulse(ir);
    Inst a(GetParam(), false), ref(GetParam(), false);
    ASSERT_GE(a.atomIndex, 0);
    a.port("cabinet_ir") = ref.port("cabinet_ir") = 1.0f;
    uint64_t t1 = 0, t2 = 0;
    g_jobs.clear();
    a.block(t1, false);
    EXPECT_EQ(reported(a), std::vector<std::string>{""});
    a.block(t1, false);
    EXPECT_TRUE(reported(a).empty());  // nothing new

    patchMessage(a, true, ir);
    a.block(t1, false);
    a.clearMidi();
    ASSERT_FALSE(g_jobs.empty());
    runJobs(a);
    bool changed = false, told = false;
    for (int k = 0; k < 2000 && !(changed && told); ++k) {
        const auto out = a.block(t1, false);
        told = told || reported(a) == std::vector<std::string>{ir};
        changed = changed || out != ref.block(t2, false);
        runJobs(a);
        if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(changed);
    EXPECT_TRUE(told);
    EXPECT_NE(a.save().find("irFile=" + ir + "\n"), std::string::npos) << a.save();

    patchMessage(a, false, "");
    a.block(t1, false);
    a.clearMidi();
    EXPECT_EQ(reported(a), std::vector<std::string>{ir});
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Lv2, FileParam, ::testing::Values("mono", "stereo", "stereo-midi"));

}  // namespace
