#include "session.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "config.h"
#include "host/error.h"
#include "host/state_stream.h"
#include "state_text.h"

namespace zrv100 {

namespace {

constexpr auto kSaveAfter = std::chrono::seconds(3);

std::vector<char> bytes(const std::string &s) { return std::vector<char>(s.begin(), s.end()); }

// The saved state is framed by two comment lines (which the plug-in skips):
// a file that opens with the first and lacks the last was cut short by a
// full disk or a copy broken off. Files from before the framing have
// neither and load as they are.
constexpr const char *kStateHead = "# zrv100 state; complete when its last line is '# end'";
constexpr const char *kStateEnd = "# end";

bool cutShort(const std::string &text) {
    if (text.rfind(kStateHead, 0) != 0) return false;
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    const size_t last = t.rfind('\n');
    return t.substr(last == std::string::npos ? 0 : last + 1) != kStateEnd;
}

// A folder where the file should be cannot be read or replaced: it is moved
// out of the way. True when the path was one.
bool folderInTheWay(const std::string &path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return false;
    setAside(path, "a folder, not a file");
    return true;
}

}  // namespace

Session openSession(const std::string &client) {
    Session s;
    const std::string dir = configDir();
    if (dir.empty()) {
        std::fprintf(stderr, "zrv100: warning: no HOME or XDG_CONFIG_HOME; nothing will be remembered\n");
        return s;
    }
    // A second zrv100 on the same server (JACK names it zrv100-01) keeps
    // files of its own, so that the two do not overwrite each other.
    const std::string suffix = client.empty() || client == "zrv100" ? "" : "-" + client;
    s.statePath = dir + "/state" + suffix + ".txt";
    s.midiPath = dir + "/midi" + suffix + ".txt";
    return s;
}

void loadStartState(const Session &s, const zhost::Instance &inst, const std::string &stateFile,
                    const std::string &presetFile) {
    const std::string named = !stateFile.empty() ? stateFile : presetFile;
    if (!named.empty()) {
        const auto text = readFile(named);
        if (!text) throw zhost::Error("cannot read '" + named + "'");
        zhost::loadState(inst.plugin(), inst.state, bytes(*text), named);
        return;
    }
    if (s.statePath.empty() || folderInTheWay(s.statePath)) return;
    const auto text = readFile(s.statePath);
    if (!text) return;  // the first run
    if (cutShort(*text)) keepCopy(s.statePath, *text, "cut short: the values after the cut are the defaults");
    try {
        zhost::loadState(inst.plugin(), inst.state, bytes(*text), s.statePath);
    } catch (const zhost::Error &e) {
        setAside(s.statePath, "the plug-in refused it");
    }
}

void applyIr(const zhost::Instance &inst, const std::vector<ParamInfo> &params, const std::string &irFile) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(irFile, ec)) throw zhost::Error("no impulse response file '" + irFile + "'");
    const std::string path = std::filesystem::absolute(irFile, ec).string();
    const std::vector<char> now = zhost::saveState(inst.plugin(), inst.state);
    const ParamInfo *sw = findParam(params, std::string("Cabinet IR"));
    const std::string text = withIrFile(std::string(now.begin(), now.end()), path, sw ? sw->id : CLAP_INVALID_ID);
    zhost::loadState(inst.plugin(), inst.state, bytes(text), irFile);
}

std::vector<Mapping> loadMappings(const Session &s, const std::vector<ParamInfo> &params) {
    if (s.midiPath.empty() || folderInTheWay(s.midiPath)) return {};
    const auto text = readFile(s.midiPath);
    if (!text) return {};
    ParsedMappings m = parseMappings(*text, params);
    if (!m.badLines.empty()) {
        std::string lines;
        for (int n : m.badLines) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
        keepCopy(s.midiPath, *text,
                 "line " + lines + " is no mapping of a known parameter; the other " +
                     std::to_string(m.mappings.size()) + " mappings are kept");
    }
    return m.mappings;
}

void saveState(Session &s, const zhost::Instance &inst) {
    s.dirty = false;
    if (s.statePath.empty()) return;
    try {
        const std::vector<char> data = zhost::saveState(inst.plugin(), inst.state);
        std::string text = std::string(kStateHead) + "\n" + std::string(data.begin(), data.end());
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += std::string(kStateEnd) + "\n";
        s.savedText = text;
        writeAtomically(s.statePath, text);
    } catch (const zhost::Error &e) {
        std::fprintf(stderr, "zrv100: warning: %s\n", e.what());
    }
}

void saveMappings(const Session &s, const std::vector<Mapping> &m, const std::vector<ParamInfo> &params) {
    if (!s.midiPath.empty()) writeAtomically(s.midiPath, mappingsText(m, params));
}

void markDirty(Session &s) {
    if (!s.dirty) s.dirtySince = std::chrono::steady_clock::now();
    s.dirty = true;
}

bool changedUnseen(Session &s, const zhost::Instance &inst) {
    if (s.dirty || s.statePath.empty()) return false;
    try {
        const std::vector<char> data = zhost::saveState(inst.plugin(), inst.state);
        const std::string text(data.begin(), data.end());
        return s.savedText.find(text) == std::string::npos;
    } catch (const zhost::Error &) {
        return false;
    }
}

bool dueForSave(const Session &s) { return s.dirty && std::chrono::steady_clock::now() - s.dirtySince >= kSaveAfter; }

}  // namespace zrv100
