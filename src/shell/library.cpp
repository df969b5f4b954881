// The preset library: listing both folders, the file text, atomic writes,
// save / rename / delete of the player's own, and the current preset.
#include "shell/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>

#include "shell/params.h"
#include "shell/plugin.h"
#include "shell/presets.h"
#include "shell/programs.h"
#include "shell/state.h"

namespace shell {

namespace {

bool endsWith(const std::string &s, const std::string &tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string &dotExtension() {
    static const std::string ext = std::string(".") + PRESET_EXTENSION;
    return ext;
}

bool lessNoCase(const std::string &a, const std::string &b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// A walk through the folders: links may lead anywhere, back up the tree
// too, so every folder is entered once by its real path, and the depth and
// the entries looked at are bounded (a few thousand entries are read in well
// under a second, and no player's collection comes near them).
constexpr int USER_DEPTH = 4;
constexpr size_t WALK_ENTRIES = 4096;

struct Walk {
    std::set<std::string> entered;  // real paths
    size_t visited = 0;             // directory entries looked at
};

// Preset files under `dir` (relative group `group`), subfolders to `depth`,
// hidden entries left out.
void collect(const std::string &dir, const std::string &group, bool factory, int depth, Walk &walk,
             std::vector<PresetEntry> &out) {
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real) || !walk.entered.insert(real).second) return;
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> files, folders;
    while (dirent *e = readdir(d)) {
        if (walk.visited >= WALK_ENTRIES) break;
        ++walk.visited;
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string full = dir + "/" + name;
        struct stat st {};
        if (stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
        else if (S_ISREG(st.st_mode) && endsWith(name, dotExtension()))
            files.push_back(name);
    }
    closedir(d);
    std::vector<PresetEntry> here;
    for (const std::string &f : files) {
        std::string text, why;
        int err = 0;
        const std::string full = dir + "/" + f;
        if (!readPresetFile(full, text, err, why)) continue;
        here.push_back({full, presetInfo(text, full).name, group, factory});
    }
    // Factory files are numbered for their order; the player's go by name.
    if (factory)
        std::sort(here.begin(), here.end(), [](const PresetEntry &a, const PresetEntry &b) { return a.path < b.path; });
    else
        std::sort(here.begin(), here.end(),
                  [](const PresetEntry &a, const PresetEntry &b) { return lessNoCase(a.name, b.name); });
    out.insert(out.end(), here.begin(), here.end());
    if (depth <= 0) return;
    std::sort(folders.begin(), folders.end(), lessNoCase);
    for (const std::string &f : folders)
        collect(dir + "/" + f, group.empty() ? f : group + "/" + f, factory, depth - 1, walk, out);
}

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool makeFolders(const std::string &dir) {
    if (dir.empty() || dir == "/") return true;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!makeFolders(folderOf(dir))) return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The header line's value: one line, no control bytes.
std::string headerSafe(const std::string &s) {
    std::string out;
    for (char c : s) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    return out;
}

}  // namespace

void rememberPreset(Plugin &pl, const std::string &path, const std::string &name, bool rig) {
    PresetMemory &m = pl.presets;
    m.path = path;
    m.name = name;
    m.rig = rig;
    m.loaded.assign(NP, 0.0);
    for (int id = 0; id < NP; ++id) m.loaded[static_cast<size_t>(id)] = pl.param[id].load();
    ++m.generation;
}

std::vector<PresetEntry> listPresets(const std::string &factoryDir, const std::string &userDir, size_t *visited) {
    std::vector<PresetEntry> out;
    Walk walk;
    if (!factoryDir.empty()) collect(factoryDir, "", true, 0, walk, out);
    if (!userDir.empty()) collect(userDir, "", false, USER_DEPTH, walk, out);
    if (visited) *visited = walk.visited;
    return out;
}

std::string presetFileText(const Plugin &pl, const std::string &name, bool rig) {
    std::string text = "# Zorvane ZRV-100 preset, in the plug-in's own state text\n";
    text += "# name: " + headerSafe(name) + "\n";
    if (rig) text += "rig=1\n";
    // The state text's own lines, less what a preset never carries: the
    // host's bypass and the learned input peak (the player's interface), and
    // without the rig, the cabinet and gate.
    const std::string state = stateText(pl);
    size_t pos = 0;
    while (pos < state.size()) {
        size_t end = state.find('\n', pos);
        if (end == std::string::npos) end = state.size();
        const std::string line = state.substr(pos, end - pos);
        pos = end + 1;
        const bool irLine = line.rfind("irFile=", 0) == 0 || line.rfind("irNormalise=", 0) == 0;
        // A/B and the tuner belong to the instance, not to a sound.
        if (line.rfind("ab", 0) == 0 || line.rfind("tuner", 0) == 0) continue;
        char *stop = nullptr;
        const long key = std::strtol(line.c_str(), &stop, 10);
        const bool numbered = stop != line.c_str() && *stop == '=';
        if (numbered && (key == P_BYPASS || key >= NP)) continue;
        if (!rig && (irLine || (numbered && isRigParam(static_cast<int>(key))))) continue;
        text += line + "\n";
    }
    return text;
}

bool isRigPreset(const std::string &text) {
    StateValues v;
    return parseStateText(text, v) && v.rig;
}

bool writeFileAtomic(const std::string &path, const std::string &text, std::string &why) {
    const std::string dir = folderOf(path);
    auto fail = [&](const char *what, int err) {
        why = std::string("cannot ") + what + " '" + path + "': " + std::strerror(err);
        return false;
    };
    if (!makeFolders(dir)) return fail("make the folder for", errno);
    std::string tmp = dir + "/.zrv-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return fail("write", errno);
    fchmod(fd, 0644);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : EIO;
            close(fd);
            unlink(tmp.c_str());
            return fail("write", err);
        }
        done += static_cast<size_t>(w);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        return fail("write", err);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        return fail("write", err);
    }
    return true;
}

std::string presetFileName(const std::string &name) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                c == '<' || c == '>' || c == '|')
                   ? '-'
                   : c;
    }
    const size_t b = out.find_first_not_of(" .-");
    if (b == std::string::npos) return "";
    out.erase(0, b);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool isUserPreset(const std::string &path) {
    const std::string dir = userPresetDir();
    return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/' && path.find("/../") == std::string::npos;
}

void rescanPresets(Plugin &pl) {
    // The first listing (at init) is news to nobody.
    const bool listedBefore = pl.presets.listed;
    pl.presets.listed = true;
    auto before = std::move(pl.presets.list);
    pl.presets.list = listPresets(factoryPresetDir(), userPresetDir(), &pl.presets.visited);
    ++pl.presets.generation;
    programsPublish(pl);
    const auto &now = pl.presets.list;
    bool same = before.size() == now.size();
    for (size_t i = 0; same && i < now.size(); ++i) same = before[i].name == now[i].name;
    if (!listedBefore || same) return;
    // A face that lists the programs (the VST3 program list) reads them again.
    auto *h = static_cast<const clap_host_program_names_t *>(host_ext(pl, CLAP_EXT_PROGRAM_NAMES));
    if (h && h->changed) h->changed(pl.host);
}

bool presetChanged(const Plugin &pl) {
    const PresetMemory &m = pl.presets;
    if (m.path.empty() || m.loaded.size() != static_cast<size_t>(NP)) return false;
    for (int id = 0; id < NP; ++id) {
        if (id == P_BYPASS || (!m.rig && isRigParam(id))) continue;
        if (pl.param[id].load() != m.loaded[static_cast<size_t>(id)]) return true;
    }
    return false;
}

bool loadPresetFile(Plugin &pl, const std::string &path, std::string &note) {
    std::string text;
    int err = 0;
    note.clear();
    if (!readPresetFile(path, text, err, note)) return false;
    StateValues v;
    parseStateText(text, v);
    if (!loadStateText(pl, text, true)) {
        note = "'" + path + "' is no ZRV-100 preset";
        return false;
    }
    rememberPreset(pl, path, presetInfo(text, path).name, v.rig);
    note = presetNote(path, v);
    return true;
}

std::string presetNote(const std::string &path, const StateValues &v) {
    if (!v.rig) return "";
    if (v.irFileBad) return "the cabinet IR's file name in '" + path + "' is damaged: the cabinet is left as it was (the rest loaded)";
    if (!v.irFile.empty() && !exists(v.irFile)) return "cabinet IR missing: " + v.irFile + " (the rest loaded)";
    return "";
}

bool savePresetAs(Plugin &pl, const std::string &name, const std::string &group, bool rig, bool replace,
                  std::string &why) {
    const std::string file = presetFileName(name);
    const std::string dir = userPresetDir();
    if (file.empty()) {
        why = "a preset needs a name";
        return false;
    }
    if (dir.empty()) {
        why = "no folder for presets (neither XDG_DATA_HOME nor HOME is set)";
        return false;
    }
    const std::string path = dir + (group.empty() ? "" : "/" + group) + "/" + file + dotExtension();
    if (!replace && exists(path)) {
        why = "a preset named '" + file + "' is there already";
        return false;
    }
    if (!writeFileAtomic(path, presetFileText(pl, name, rig), why)) return false;
    rememberPreset(pl, path, name, rig);
    rescanPresets(pl);
    return true;
}

bool savePresetOver(Plugin &pl, bool rig, std::string &why) {
    const PresetMemory &m = pl.presets;
    if (m.path.empty() || !isUserPreset(m.path)) {
        why = "a factory preset stays as it is: Save as makes it your own";
        return false;
    }
    const std::string path = m.path, name = m.name;
    if (!writeFileAtomic(path, presetFileText(pl, name, rig), why)) return false;
    rememberPreset(pl, path, name, rig);
    rescanPresets(pl);
    return true;
}

bool renamePreset(Plugin &pl, const std::string &path, const std::string &name, std::string &why) {
    if (!isUserPreset(path)) {
        why = "only your own presets can be renamed";
        return false;
    }
    const std::string file = presetFileName(name);
    if (file.empty()) {
        why = "a preset needs a name";
        return false;
    }
    std::string text;
    int err = 0;
    if (!readPresetFile(path, text, err, why)) return false;
    const std::string to = folderOf(path) + "/" + file + dotExtension();
    if (to != path && exists(to)) {
        why = "a preset named '" + file + "' is there already";
        return false;
    }
    // The header's name line replaced (or added), the rest kept byte for byte.
    std::string out;
    bool named = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Without a path, presetInfo names only a "# name:" line.
        const bool nameLine = !named && !presetInfo(line, "").name.empty();
        if (nameLine) {
            out += "# name: " + headerSafe(name) + "\n";
            named = true;
        } else {
            out += line + (last ? "" : "\n");
        }
    }
    if (!named) out = "# name: " + headerSafe(name) + "\n" + out;
    if (!writeFileAtomic(to, out, why)) return false;
    if (to != path) unlink(path.c_str());
    if (pl.presets.path == path) {
        pl.presets.path = to;
        pl.presets.name = name;
    }
    rescanPresets(pl);
    return true;
}

bool deletePreset(Plugin &pl, const std::string &path, std::string &why) {
    if (!isUserPreset(path)) {
        why = "only your own presets can be deleted";
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        why = "cannot delete '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (pl.presets.path == path) {
        pl.presets.path.clear();
        pl.presets.name.clear();
    }
    rescanPresets(pl);
    return true;
}

}  // namespace shell
