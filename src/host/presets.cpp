#include "host/presets.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "host/error.h"
#include "host/host.h"
#include "host/module.h"

namespace zhost {

namespace {

namespace fs = std::filesystem;

std::string text(const char *s) { return s ? s : ""; }

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The indexer: one per provider, filling the shared index.
struct Indexer {
    clap_preset_discovery_indexer_t pub{};
    PresetIndex *index = nullptr;

    Indexer(PresetIndex &ix, const char *hostName) : index(&ix) {
        pub.clap_version = clap_version_t{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
        pub.name = hostName;
        pub.vendor = "zrv100";
        pub.url = "";
        pub.version = "1.0.0";
        pub.indexer_data = this;
        pub.declare_filetype = [](const clap_preset_discovery_indexer_t *i,
                                  const clap_preset_discovery_filetype_t *type) {
            if (!type) return false;
            self(i).index->extensions.push_back(text(type->file_extension));
            return true;
        };
        pub.declare_location = [](const clap_preset_discovery_indexer_t *i,
                                  const clap_preset_discovery_location_t *loc) {
            // Presets inside the plug-in would need a plug-in-kind crawl; none of ours has them.
            if (!loc || loc->kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !loc->location) return false;
            self(i).index->locations.push_back(PresetLocation{text(loc->name), loc->location, loc->flags});
            return true;
        };
        pub.declare_soundpack = [](const clap_preset_discovery_indexer_t *,
                                   const clap_preset_discovery_soundpack_t *) { return true; };
        pub.get_extension = [](const clap_preset_discovery_indexer_t *, const char *) -> const void * {
            return nullptr;
        };
    }
    static Indexer &self(const clap_preset_discovery_indexer_t *i) { return *static_cast<Indexer *>(i->indexer_data); }
};

// The receiver for one file: every preset the provider begins is recorded.
struct Receiver {
    clap_preset_discovery_metadata_receiver_t pub{};
    PresetIndex *index = nullptr;
    std::string file;
    std::vector<FoundPreset> got;

    Receiver(PresetIndex &ix, std::string path) : index(&ix), file(std::move(path)) {
        pub.receiver_data = this;
        pub.on_error = [](const clap_preset_discovery_metadata_receiver_t *r, int32_t, const char *msg) {
            self(r).index->errors.push_back(text(msg));
        };
        pub.begin_preset = [](const clap_preset_discovery_metadata_receiver_t *r, const char *name, const char *) {
            Receiver &me = self(r);
            me.got.push_back(FoundPreset{text(name), "", me.file, {}, 0});
            return true;
        };
        pub.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t *r,
                               const clap_universal_plugin_id_t *id) {
            if (FoundPreset *p = self(r).current(); p && id) p->pluginIds.push_back(text(id->abi) + ":" + text(id->id));
        };
        pub.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t *, const char *) {};
        pub.set_flags = [](const clap_preset_discovery_metadata_receiver_t *r, uint32_t flags) {
            if (FoundPreset *p = self(r).current()) p->flags = flags;
        };
        pub.add_creator = [](const clap_preset_discovery_metadata_receiver_t *, const char *) {};
        pub.set_description = [](const clap_preset_discovery_metadata_receiver_t *r, const char *d) {
            if (FoundPreset *p = self(r).current()) p->description = text(d);
        };
        pub.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t *, clap_timestamp, clap_timestamp) {};
        pub.add_feature = [](const clap_preset_discovery_metadata_receiver_t *, const char *) {};
        pub.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t *, const char *, const char *) {};
    }
    static Receiver &self(const clap_preset_discovery_metadata_receiver_t *r) {
        return *static_cast<Receiver *>(r->receiver_data);
    }
    FoundPreset *current() { return got.empty() ? nullptr : &got.back(); }
};

bool wanted(const PresetIndex &ix, const fs::path &file) {
    const std::string name = lower(file.filename().string());
    for (const std::string &ext : ix.extensions) {
        if (ext.empty()) return true;
        std::string tail = ".";  // (built in two steps: GCC 12 warns wrongly about "." + string)
        tail += lower(ext);
        if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

// The files of a location the provider should describe: the location itself
// when it is a file, else every wanted file below it.
std::vector<std::string> crawl(const PresetIndex &ix, const std::string &location) {
    std::vector<std::string> files;
    std::error_code ec;
    if (fs::is_regular_file(location, ec)) return {location};
    for (fs::recursive_directory_iterator it(location, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && wanted(ix, it->path())) files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

void runProvider(const clap_preset_discovery_factory_t *f, const char *id, PresetIndex &ix, const char *hostName) {
    Indexer indexer(ix, hostName);
    const clap_preset_discovery_provider_t *p = f->create(f, &indexer.pub, id);
    if (!p) throw Error("the module could not create preset provider '" + text(id) + "'");
    const size_t firstLocation = ix.locations.size();
    if (p->init(p)) {
        for (size_t l = firstLocation; l < ix.locations.size(); ++l) {
            for (const std::string &file : crawl(ix, ix.locations[l].path)) {
                Receiver rx(ix, file);
                p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), &rx.pub);
                ix.presets.insert(ix.presets.end(), rx.got.begin(), rx.got.end());
            }
        }
    } else {
        ix.errors.push_back("preset provider '" + text(id) + "' failed to initialise");
    }
    p->destroy(p);
}

const char *kindOf(uint32_t flags) {
    if (flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT) return "factory";
    if (flags & CLAP_PRESET_DISCOVERY_IS_USER_CONTENT) return "user";
    if (flags & CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT) return "demo";
    return "other";
}

}  // namespace

PresetIndex indexPresets(const Module &module, const char *hostName) {
    PresetIndex ix;
    auto *f = static_cast<const clap_preset_discovery_factory_t *>(module.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (!f) f = static_cast<const clap_preset_discovery_factory_t *>(module.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT));
    if (!f || !f->count || !f->get_descriptor || !f->create) return ix;
    const uint32_t n = f->count(f);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_preset_discovery_provider_descriptor_t *d = f->get_descriptor(f, i);
        if (!d || !d->id) continue;
        ix.providers.push_back(std::string(d->id) + " \"" + text(d->name) + "\"");
        runProvider(f, d->id, ix, hostName);
    }
    // The factory's first, wherever the two folders lie (a system install's
    // /usr/lib sorts after a home folder), then by file.
    std::stable_sort(ix.presets.begin(), ix.presets.end(), [](const FoundPreset &a, const FoundPreset &b) {
        const bool fa = a.flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT;
        const bool fb = b.flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT;
        return fa != fb ? fa : a.file < b.file;
    });
    return ix;
}

void printPresets(std::FILE *out, const PresetIndex &ix) {
    for (const std::string &p : ix.providers) std::fprintf(out, "provider: %s\n", p.c_str());
    for (const std::string &e : ix.extensions) std::fprintf(out, "file type: .%s\n", e.c_str());
    for (const PresetLocation &l : ix.locations)
        std::fprintf(out, "location: \"%s\" (%s) %s\n", l.name.c_str(), kindOf(l.flags), l.path.c_str());
    std::fprintf(out, "presets: %zu\n", ix.presets.size());
    for (const FoundPreset &p : ix.presets) {
        std::string ids;
        for (const std::string &id : p.pluginIds) ids += (ids.empty() ? "" : ", ") + id;
        std::fprintf(out, "* \"%s\" (%s; for %s)\n    %s\n    %s\n", p.name.c_str(), kindOf(p.flags), ids.c_str(),
                     p.description.c_str(), p.file.c_str());
    }
    for (const std::string &e : ix.errors) std::fprintf(out, "error: %s\n", e.c_str());
}

std::string findPreset(const PresetIndex &ix, const std::string &nameOrFile) {
    std::error_code ec;
    // Whatever is there goes to the plug-in, which says why it is no preset.
    if (fs::exists(fs::symlink_status(nameOrFile, ec))) return nameOrFile;
    for (const FoundPreset &p : ix.presets)
        if (lower(p.name) == lower(nameOrFile)) return p.file;
    std::string known;
    for (const FoundPreset &p : ix.presets) known += (known.empty() ? "" : ", ") + p.name;
    throw Error("no preset file or preset named '" + nameOrFile + "'" +
                (known.empty() ? std::string(" (the module lists no presets)") : " (the module lists: " + known + ")"));
}

void loadPreset(const clap_plugin_t *plugin, const clap_plugin_preset_load_t *ext, const std::string &file,
                Host *host) {
    if (!ext || !ext->from_location) throw Error("the plug-in cannot load presets by location");
    if (host) host->takePresetError();
    if (ext->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr)) return;
    const std::string why = host ? host->takePresetError() : "";
    throw Error("the plug-in refused the preset '" + file + "'" + (why.empty() ? "" : ": " + why));
}

}  // namespace zhost
