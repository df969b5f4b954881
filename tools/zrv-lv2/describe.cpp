#include "describe.h"
#include "symbols.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zlv2 {

namespace {

// A host that offers nothing: the tool only asks and reads.
const void *hostExt(const clap_host_t *, const char *) { return nullptr; }
// Stands in for the restart, process and callback requests alike, so a callback that a plug-in
// asks for never comes.
void hostNop(const clap_host_t *) {}
// Has static lifetime because a plug-in may use its host pointer for as long as the instance
// exists.
const clap_host_t HOST = {{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION}, nullptr, "zrv-lv2", "", "",
                          "1", hostExt, hostNop, hostNop, hostNop};

// Owns one created and initialised plug-in. After construction p is never null; a failure throws
// instead. Pass it by reference, since the destructor destroys p.
struct Instance {
    const clap_plugin_t *p = nullptr;
    Instance(const clap_plugin_factory_t *f, const char *id) {
        p = f->create_plugin(f, &HOST, id);
        if (p && !p->init(p)) {
            // CLAP wants a plug-in destroyed even when its init fails, and the destructor does not
            // run for a constructor that throws. Clearing p lets the check below cover both kinds
            // of failure.
            p->destroy(p);
            p = nullptr;
        }
        if (!p) throw std::runtime_error(std::string("cannot create plug-in ") + id);
    }
    ~Instance() { p->destroy(p); }
    template <class T>
    const T *ext(const char *id) const { return static_cast<const T *>(p->get_extension(p, id)); }
};

// Whether the plug-in's state names a file under `key` ("irFile="): the
// bridge's convention for a file a host may set through patch:Set.
bool stateHasLine(const Instance &in, const char *key) {
    auto *st = in.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    if (!st) return false;
    std::string text;
    clap_ostream_t os{&text, [](const clap_ostream_t *s, const void *b, uint64_t n) -> int64_t {
                          static_cast<std::string *>(s->ctx)->append(static_cast<const char *>(b), n);
                          return static_cast<int64_t>(n);
                      }};
    if (!st->save(in.p, &os)) return false;
    return text.rfind(key, 0) == 0 || text.find(std::string("\n") + key) != std::string::npos;
}

// Asks whether the first input and the first output port could both have this many channels. It
// only queries and changes no configuration; a plug-in without the extension counts as not
// configurable.
bool configurable(const Instance &in, uint32_t channels) {
    auto *cap = in.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    // Some plug-ins know the extension only under its earlier draft id.
    if (!cap) cap = in.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT);
    const clap_audio_port_configuration_request_t reqs[2] = {{true, 0, channels, nullptr, nullptr},
                                                             {false, 0, channels, nullptr, nullptr}};
    return cap && cap->can_apply_configuration(in.p, reqs, 2);
}

// Gives the plug-in's own wording for a value, or an empty string if it cannot supply one.
std::string text(const Instance &in, const clap_plugin_params_t *ext, clap_id id, double v) {
    char buf[512] = {};
    if (!ext->value_to_text || !ext->value_to_text(in.p, id, v, buf, sizeof buf)) return {};
    return buf;
}

// "+3.0 dB" -> "dB": the first word after the number.
std::string unitOf(const std::string &t) {
    char *end = nullptr;
    std::strtod(t.c_str(), &end);
    // strtod stopped where it began, so the text has no leading number and hence no unit.
    if (!end || end == t.c_str()) return {};
    std::string rest(end);
    size_t a = rest.find_first_not_of(' ');
    // A unit counts only when a space separates it from the number: "3.0 dB" gives "dB", while
    // "50%" gives nothing.
    if (a == std::string::npos || a == 0) return {};
    size_t b = rest.find(' ', a);
    return rest.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::vector<Param> readParams(const Instance &in) {
    std::vector<Param> out;
    auto *ext = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!ext) return out;
    const uint32_t n = ext->count(in.p);
    for (uint32_t i = 0; i < n; ++i) {
        Param p{};
        if (!ext->get_info(in.p, i, &p.info)) throw std::runtime_error("a parameter without info");
        const char *sym = portSymbol(p.info.id);
        if (!sym)
            throw std::runtime_error("parameter " + std::to_string(p.info.id) + " (\"" + p.info.name +
                                     "\") has no port symbol: give it one in tools/zrv-lv2/symbols.cpp");
        p.symbol = sym;
        const double span = p.info.max_value - p.info.min_value;
        if ((p.info.flags & CLAP_PARAM_IS_STEPPED) && span >= 0 && span < 64) {
            for (int k = 0; k <= static_cast<int>(std::lround(span)); ++k) {
                double v = p.info.min_value + k;
                p.points.push_back({v, text(in, ext, p.info.id, v)});
            }
            p.toggled = p.points.size() == 2 && p.info.min_value == 0 && p.points[1].label == "On";
        } else {
            p.unit = unitOf(text(in, ext, p.info.id, p.info.default_value));
        }
        out.push_back(p);
    }
    return out;
}

uint32_t readLatency(const Instance &in) {
    auto *lat = in.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    if (!lat) return 0;
    // CLAP permits asking for the latency only while the plug-in is active, so it is activated
    // briefly at 48 kHz with blocks of 1 to 4096 frames. The result therefore holds for that rate.
    if (!in.p->activate(in.p, 48000, 1, 4096)) throw std::runtime_error("the plug-in does not activate");
    uint32_t v = lat->get(in.p);
    // A plug-in must be inactive again before Instance destroys it.
    in.p->deactivate(in.p);
    return v;
}

// ---------------------------------------------------------------- presets

struct Index {
    // File name endings without the dot; an empty entry matches any file.
    std::vector<std::string> extensions;
    std::vector<std::string> folders;
};

bool declareFiletype(const clap_preset_discovery_indexer_t *ix, const clap_preset_discovery_filetype_t *t) {
    // indexer_data is the Index local to readPresets, filled while the provider's init runs. A
    // missing extension is stored as an empty string, which filesIn takes as a match for all
    // files.
    static_cast<Index *>(ix->indexer_data)->extensions.push_back(t && t->file_extension ? t->file_extension : "");
    return true;
}
bool declareLocation(const clap_preset_discovery_indexer_t *ix, const clap_preset_discovery_location_t *l) {
    // Factory presets only: a user's own never go into a bundle.
    if (l && l->kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && l->location && (l->flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT))
        static_cast<Index *>(ix->indexer_data)->folders.push_back(l->location);
    // Skipped locations are still reported as accepted, so the provider carries on with its
    // remaining declarations.
    return true;
}
bool declareSoundpack(const clap_preset_discovery_indexer_t *, const clap_preset_discovery_soundpack_t *) { return true; }
const void *indexerExt(const clap_preset_discovery_indexer_t *, const char *) { return nullptr; }

// Collects what the receiver callbacks below report about a single preset file.
struct Found {
    std::string name;
    std::vector<std::string> ids;
};

using Receiver = clap_preset_discovery_metadata_receiver_t;
Found &found(const Receiver *r) { return *static_cast<Found *>(r->receiver_data); }
void rError(const Receiver *, int32_t, const char *) {}
bool rBegin(const Receiver *r, const char *name, const char *) {
    // An absent name becomes empty, and readPresets then passes over the file.
    found(r).name = name ? name : "";
    return true;
}
void rPlugin(const Receiver *r, const clap_universal_plugin_id_t *id) {
    // Ids of other plug-in formats are dropped, since only CLAP ids can be compared with
    // Plugin::id.
    if (id && id->abi && id->id && !std::strcmp(id->abi, "clap")) found(r).ids.push_back(id->id);
}
void rString(const Receiver *, const char *) {}
void rFlags(const Receiver *, uint32_t) {}
void rTimes(const Receiver *, clap_timestamp, clap_timestamp) {}
void rExtra(const Receiver *, const char *, const char *) {}

// A location is a folder or one file.
std::vector<std::string> filesIn(const std::string &folder, const std::vector<std::string> &exts) {
    std::vector<std::string> files;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return {folder};
    DIR *d = opendir(folder.c_str());
    if (!d) return files;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        for (const std::string &x : exts)
            if (x.empty() || (n.size() > x.size() + 1 && n.compare(n.size() - x.size() - 1, std::string::npos, "." + x) == 0)) {
                files.push_back(folder + "/" + n);
                break;
            }
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

void readPresets(const Module &m, std::vector<Plugin> &plugins, const clap_plugin_factory_t *f) {
    auto *pf = static_cast<const clap_preset_discovery_factory_t *>(m.entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (!pf) return;
    for (uint32_t k = 0; k < pf->count(pf); ++k) {
        const clap_preset_discovery_provider_descriptor_t *pd = pf->get_descriptor(pf, k);
        Index index;
        // The provider may use this indexer until it is destroyed, so ix and index must outlive
        // prov. They do, as prov->destroy comes at the end of the same loop pass.
        const clap_preset_discovery_indexer_t ix = {{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
                                                    "zrv-lv2", "", "", "1", &index, declareFiletype, declareLocation,
                                                    declareSoundpack, indexerExt};
        const clap_preset_discovery_provider_t *prov = pd ? pf->create(pf, &ix, pd->id) : nullptr;
        if (!prov) continue;
        // The provider declares its file types and locations during init, so index is filled only
        // after this call.
        if (prov->init(prov)) {
            for (const std::string &folder : index.folders)
                for (const std::string &file : filesIn(folder, index.extensions)) {
                    Found fd;
                    // The callbacks are matched by position. Those for details the tool does not
                    // use are empty functions, so that the provider finds no null pointer to call.
                    Receiver r = {&fd, rError, rBegin, rPlugin, rString, rFlags, rString, rString, rTimes, rString, rExtra};
                    if (!prov->get_metadata(prov, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), &r) || fd.name.empty())
                        continue;
                    for (Plugin &pl : plugins) {
                        if (std::find(fd.ids.begin(), fd.ids.end(), pl.id) == fd.ids.end()) continue;
                        // A new instance for each preset keeps settings of the previous one from
                        // leaking into the values read here.
                        Instance in(f, pl.id.c_str());
                        auto *load = in.ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
                        if (!load) load = in.ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT);
                        auto *params = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
                        if (!load || !params || !load->from_location(in.p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr))
                            throw std::runtime_error("the plug-in does not load its preset " + file);
                        Preset p{fd.name, file, {}};
                        // Values are stored in the order of pl.params, so values[i] belongs to
                        // params[i]. If get_value fails, v still holds the default.
                        for (const Param &q : pl.params) {
                            double v = q.info.default_value;
                            params->get_value(in.p, q.info.id, &v);
                            p.values.push_back(v);
                        }
                        pl.presets.push_back(p);
                    }
                }
        }
        prov->destroy(prov);
    }
}

}  // namespace

// Under AddressSanitizer the module stays mapped after dlclose, as in
// zrv-render: blocks the libraries it pulls in keep for good would otherwise
// show as leaks of an unknown module.
#if defined(__SANITIZE_ADDRESS__)
constexpr int KEEP_MAPPED = RTLD_NODELETE;
#else
constexpr int KEEP_MAPPED = 0;
#endif

Module openModule(const std::string &path) {
    Module m;
    // RTLD_NOW makes unresolved symbols fail here with a message rather than later in the middle
    // of a call.
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | KEEP_MAPPED);
    if (!m.handle) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
    m.entry = static_cast<const clap_plugin_entry_t *>(dlsym(m.handle, "clap_entry"));
    if (!m.entry || !m.entry->init || !m.entry->init(path.c_str())) {
        // deinit is not called here, because it pairs only with an init that succeeded.
        dlclose(m.handle);
        throw std::runtime_error(path + " has no working clap_entry");
    }
    return m;
}

void closeModule(Module &m) {
    // deinit is code inside the module, so it has to run before dlclose may unmap it. Instances
    // must already be gone by then. Resetting m makes a second call do nothing.
    if (m.entry) m.entry->deinit();
    if (m.handle) dlclose(m.handle);
    m = {};
}

std::vector<Plugin> describe(const Module &m) {
    auto *f = static_cast<const clap_plugin_factory_t *>(m.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!f) throw std::runtime_error("the module offers no plug-in factory");
    std::vector<Plugin> out;
    for (uint32_t i = 0; i < f->get_plugin_count(f); ++i) {
        const clap_plugin_descriptor_t *d = f->get_plugin_descriptor(f, i);
        if (!d || !d->id) continue;
        Plugin pl;
        pl.id = d->id;
        pl.name = d->name ? d->name : d->id;
        pl.vendor = d->vendor ? d->vendor : "";
        pl.version = d->version ? d->version : "";
        pl.description = d->description ? d->description : "";
        for (auto ft = d->features; ft && *ft; ++ft) pl.features.push_back(*ft);
        Instance in(f, d->id);
        pl.params = readParams(in);
        pl.mono = configurable(in, 1);
        pl.stereo = configurable(in, 2);
        pl.state = in.ext<void>(CLAP_EXT_STATE) != nullptr;
        pl.irFile = stateHasLine(in, "irFile=");
        auto *gui = in.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        pl.gui = gui && gui->is_api_supported(in.p, CLAP_WINDOW_API_X11, false);
        pl.latency = readLatency(in);
        if (auto *np = in.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS); np && np->count(in.p, true) > 0) {
            clap_note_port_info_t info{};
            pl.midiIn = np->get(in.p, 0, true, &info) && (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI);
        }
        out.push_back(pl);
    }
    readPresets(m, out, f);
    return out;
}

}  // namespace zlv2
