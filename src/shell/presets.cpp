// The preset-discovery factory with its one provider, and loading a preset
// by location. Nothing here runs at load time: the folders are looked up when
// a provider is initialised, on the host's thread.
#include "shell/presets.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/library.h"
#include "shell/state.h"

namespace shell {

namespace {

bool isDir(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the file this code was loaded from: the .clap module, the
// VST3 bundle's .so, or a test program that links the shell in.
std::string moduleDir() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void *>(&moduleDir), &info) || !info.dli_fname || !*info.dli_fname) return "";
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return "";
    std::string path = resolved;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Trimmed value of a "# key: value" header line, or false when the line is none.
bool headerValue(const std::string &line, const char *key, std::string &value) {
    size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p >= line.size() || line[p] != '#') return false;
    ++p;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    size_t n = std::strlen(key);
    if (line.compare(p, n, key) != 0 || p + n >= line.size() || line[p + n] != ':') return false;
    size_t b = p + n + 1, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
    value = line.substr(b, e - b);
    return true;
}

std::string quote(const std::string &path) {
    std::string q = "'";
    q += path;
    q += '\'';
    return q;
}

// Whether every line that is not blank is a comment.
bool commentsOnly(const std::string &text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const size_t first = text.find_first_not_of(" \t\r", pos);
        if (first < end && text[first] != '#') return false;
        pos = end + 1;
    }
    return true;
}

}  // namespace

std::string factoryPresetDir() {
    const std::string here = moduleDir();
    if (!here.empty() && isDir(here + "/" + PRESET_FOLDER)) return here + "/" + PRESET_FOLDER;
    // A module inside an LV2 or VST3 bundle finds the install's one folder up
    // from its bundle: <prefix>/share/zrv100/presets in the system layout,
    // ~/.clap/zrv-presets in the user layout, zrv-presets beside the bundles
    // in the release archive.
    std::string up = here;
    for (int level = 0; level < 5; ++level) {
        const size_t slash = up.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        up.resize(slash);
        for (const char *sub : {"/share/zrv100/presets", "/.clap/zrv-presets", "/zrv-presets"})
            if (isDir(up + sub)) return up + sub;
    }
    for (const char *dir : {"/usr/local/share/zrv100/presets", "/usr/share/zrv100/presets"})
        if (isDir(dir)) return dir;
    return "";
}

std::string userPresetDir() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    std::string base;
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        return "";
    return base + "/zrv100/presets";
}

bool readPresetFile(const std::string &path, std::string &text, int &osError, std::string &why) {
    text.clear();
    osError = 0;
    const std::string quoted = quote(path);
    auto unreadable = [&](int err) {
        osError = err;
        why = "cannot read preset " + quoted + ": " + std::strerror(err);
        return false;
    };
    auto refused = [&](const std::string &what) {
        text.clear();
        why = quoted + " " + what;
        return false;
    };
    // Opened without blocking and checked as opened: a named pipe's opening
    // would wait for a writer, and a device never ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return unreadable(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return unreadable(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) {
            osError = EISDIR;
            return refused("is a folder, not a preset file");
        }
        return refused("is no regular file (a pipe, device or socket), so no preset");
    }
    const std::string tooLarge = "is larger than the " + std::to_string(MAX_STATE / 1024) +
                                 " KiB a preset may hold, so no ZRV-100 preset";
    if (static_cast<uint64_t>(st.st_size) > MAX_STATE) {
        ::close(fd);
        return refused(tooLarge);
    }
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            text.clear();
            return unreadable(err);
        }
        if (got == 0) break;
        text.append(chunk, static_cast<size_t>(got));
        if (text.size() > MAX_STATE) break;  // it grew since it was looked at
    }
    ::close(fd);
    if (text.size() > MAX_STATE) return refused(tooLarge);
    StateValues v;
    const bool state = parseStateText(text, v);
    // A blank file, or a header alone, would silently reset the sound to the defaults.
    if ((state && v.paramLines == 0) || (!state && commentsOnly(text)))
        return refused("holds no setting (a preset names at least one parameter)");
    if (!state) return refused("is no ZRV-100 preset");
    return true;
}

PresetInfo presetInfo(const std::string &text, const std::string &path) {
    PresetInfo info;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::string value;
        if (info.name.empty() && headerValue(line, "name", value)) info.name = value;
        if (info.description.empty() && headerValue(line, "description", value)) info.description = value;
    }
    if (info.name.empty()) {
        size_t slash = path.rfind('/');
        info.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        size_t dot = info.name.rfind('.');
        if (dot != std::string::npos && dot > 0) info.name.erase(dot);
    }
    return info;
}

// ---------------------------------------------------------------- the provider

namespace {

constexpr char PROVIDER_ID[] = "com.quillfen.zrv100.presets";

const clap_preset_discovery_provider_descriptor_t PROVIDER_DESC = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    PROVIDER_ID,
    "Zorvane ZRV-100 presets",
    "quillfen",
};

struct Provider {
    clap_preset_discovery_provider_t pub{};
    const clap_preset_discovery_indexer_t *indexer = nullptr;
    std::string factoryDir;
    std::string userDir;
};

Provider *provider(const clap_preset_discovery_provider_t *p) { return static_cast<Provider *>(p->provider_data); }

// True when `path` lies inside folder `dir`.
bool inside(const std::string &path, const std::string &dir) {
    return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

bool pv_init(const clap_preset_discovery_provider_t *p) {
    Provider &pv = *provider(p);
    const clap_preset_discovery_indexer_t *ix = pv.indexer;
    pv.factoryDir = factoryPresetDir();
    const std::string user = userPresetDir();
    pv.userDir = isDir(user) ? user : "";
    if (ix->declare_filetype) {
        const clap_preset_discovery_filetype_t type = {"ZRV-100 preset", "Zorvane ZRV-100 amplifier setting",
                                                       PRESET_EXTENSION};
        ix->declare_filetype(ix, &type);
    }
    // Each preset of the listing the editor and Program Change use, as a
    // location of its own: a host crawling the folders its own way would
    // follow links, descend and skip otherwise than that listing does.
    if (ix->declare_location) {
        for (const PresetEntry &e : listPresets(pv.factoryDir, pv.userDir)) {
            std::string name = e.factory ? "ZRV-100 factory presets" : "ZRV-100 user presets";
            if (!e.group.empty()) name += ": " + e.group;
            const clap_preset_discovery_location_t loc = {
                e.factory ? CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT : CLAP_PRESET_DISCOVERY_IS_USER_CONTENT,
                name.c_str(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, e.path.c_str()};
            ix->declare_location(ix, &loc);
        }
    }
    return true;
}

void pv_destroy(const clap_preset_discovery_provider_t *p) { delete provider(p); }

bool pv_metadata(const clap_preset_discovery_provider_t *p, uint32_t kind, const char *location,
                 const clap_preset_discovery_metadata_receiver_t *rx) {
    if (!rx) return false;
    auto fail = [rx](int32_t err, const std::string &why) {
        if (rx->on_error) rx->on_error(rx, err, why.c_str());
        return false;
    };
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !location)
        return fail(0, "ZRV-100 presets are files; there are none inside the plug-in");
    std::string text, why;
    int err = 0;
    if (!readPresetFile(location, text, err, why)) return fail(err, why);
    const PresetInfo info = presetInfo(text, location);
    if (!rx->begin_preset || !rx->begin_preset(rx, info.name.c_str(), nullptr)) return true;
    const clap_universal_plugin_id_t id = {"clap", PLUGIN_ID};
    if (rx->add_plugin_id) rx->add_plugin_id(rx, &id);
    const Provider &pv = *provider(p);
    const bool factory = inside(location, pv.factoryDir);
    if (rx->set_flags)
        rx->set_flags(rx, factory ? CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT : CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    if (factory && rx->add_creator) rx->add_creator(rx, "quillfen");
    if (!info.description.empty() && rx->set_description) rx->set_description(rx, info.description.c_str());
    return true;
}

const void *pv_extension(const clap_preset_discovery_provider_t *, const char *) { return nullptr; }

uint32_t pf_count(const clap_preset_discovery_factory_t *) { return 1; }

const clap_preset_discovery_provider_descriptor_t *pf_descriptor(const clap_preset_discovery_factory_t *,
                                                                 uint32_t index) {
    return index == 0 ? &PROVIDER_DESC : nullptr;
}

const clap_preset_discovery_provider_t *pf_create(const clap_preset_discovery_factory_t *,
                                                  const clap_preset_discovery_indexer_t *indexer, const char *id) {
    if (!indexer || !id || std::strcmp(id, PROVIDER_ID) != 0) return nullptr;
    Provider *pv = new (std::nothrow) Provider();
    if (!pv) return nullptr;
    pv->indexer = indexer;
    pv->pub.desc = &PROVIDER_DESC;
    pv->pub.provider_data = pv;
    pv->pub.init = pv_init;
    pv->pub.destroy = pv_destroy;
    pv->pub.get_metadata = pv_metadata;
    pv->pub.get_extension = pv_extension;
    return &pv->pub;
}

// ---------------------------------------------------------------- preset load

bool pl_from_location(const clap_plugin_t *p, uint32_t kind, const char *location, const char *key) {
    Plugin &pl = *self(p);
    auto *hp = static_cast<const clap_host_preset_load_t *>(host_ext(pl, CLAP_EXT_PRESET_LOAD));
    if (!hp) hp = static_cast<const clap_host_preset_load_t *>(host_ext(pl, CLAP_EXT_PRESET_LOAD_COMPAT));
    std::string text, why;
    int err = 0;
    bool ok = false;
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !location)
        why = "ZRV-100 presets are files; there are none inside the plug-in";
    else if (readPresetFile(location, text, err, why) && !(ok = loadStateText(pl, text, true)))
        why = quote(location) + " is no ZRV-100 preset";
    if (!ok) {
        if (hp && hp->on_error) hp->on_error(pl.host, kind, location, key, err, why.c_str());
        return false;
    }
    // Loaded, yet with something the player should know (the preset-load
    // extension has no word for it; the log has).
    StateValues v;
    parseStateText(text, v);
    const std::string note = presetNote(location, v);
    auto *log = static_cast<const clap_host_log_t *>(host_ext(pl, CLAP_EXT_LOG));
    if (!note.empty() && log && log->log) log->log(pl.host, CLAP_LOG_WARNING, note.c_str());
    if (hp && hp->loaded) hp->loaded(pl.host, kind, location, key);
    return true;
}

}  // namespace

const clap_preset_discovery_factory_t PRESET_FACTORY = {pf_count, pf_descriptor, pf_create};
const clap_plugin_preset_load_t EXT_PRESET_LOAD = {pl_from_location};

}  // namespace shell
