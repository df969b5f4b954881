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

}  // namespace

Session openSession() {
    Session s;
    const std::string dir = configDir();
    if (dir.empty()) {
        std::fprintf(stderr, "zrv100: warning: no HOME or XDG_CONFIG_HOME; nothing will be remembered\n");
        return s;
    }
    s.statePath = dir + "/state.txt";
    s.midiPath = dir + "/midi.txt";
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
    if (s.statePath.empty()) return;
    const auto text = readFile(s.statePath);
    if (!text) return;  // the first run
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
    if (s.midiPath.empty()) return {};
    const auto text = readFile(s.midiPath);
    if (!text) return {};
    auto m = parseMappings(*text, params);
    if (!m) {
        setAside(s.midiPath, "a line is no mapping of a known parameter");
        return {};
    }
    return *m;
}

void saveState(Session &s, const zhost::Instance &inst) {
    s.dirty = false;
    if (s.statePath.empty()) return;
    try {
        const std::vector<char> data = zhost::saveState(inst.plugin(), inst.state);
        writeAtomically(s.statePath, std::string(data.begin(), data.end()));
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

bool dueForSave(const Session &s) { return s.dirty && std::chrono::steady_clock::now() - s.dirtySince >= kSaveAfter; }

}  // namespace zrv100
