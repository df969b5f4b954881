#include "practice.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "config.h"
#include "host/error.h"
#include "host/state_stream.h"

namespace zrv100 {

namespace {

std::string duration(double seconds) {
    const long s = static_cast<long>(seconds);
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

std::string size(int64_t bytes) {
    char buf[32];
    if (bytes < 0) return "? free";
    if (bytes >= (int64_t(1) << 30)) std::snprintf(buf, sizeof buf, "%.1f GB free", double(bytes) / (1 << 30));
    else std::snprintf(buf, sizeof buf, "%.0f MB free", double(bytes) / (1 << 20));
    return buf;
}

void say(Practice &p, const std::string &text) {
    std::fprintf(stderr, "zrv100: %s\n", text.c_str());
    p.note = text;
}

}  // namespace

void openPractice(Practice &p, const std::string &statePath) {
    const std::string dir = statePath.empty() ? "" : std::filesystem::path(statePath).parent_path().string();
    // A second instance's state-<client>.txt has its settings-<client>.txt
    // beside it: its ports and metronome are its own.
    const std::string name = std::filesystem::path(statePath).filename().string();
    const std::string suffix = name.rfind("state-", 0) == 0 ? name.substr(5, name.size() - 5 - 4) : "";
    if (!dir.empty()) p.settingsPath = dir + "/settings" + suffix + ".txt";
    if (dir.empty()) p.warning = "no home folder: nothing will be remembered";
    else if (access(dir.c_str(), W_OK) != 0) p.warning = "cannot write " + dir + ": nothing will be remembered";
    if (!p.warning.empty()) std::fprintf(stderr, "zrv100: warning: %s\n", p.warning.c_str());
    if (!p.settingsPath.empty())
        if (const auto text = readFile(p.settingsPath)) p.settings = parseSettings(*text);
    p.metronome.set(p.settings.metronome);
}

void saveSettings(const Practice &p) {
    if (!p.settingsPath.empty()) writeAtomically(p.settingsPath, settingsText(p.settings));
}

bool startTake(Practice &p, const zhost::Instance &inst, const std::string &file, int rate) {
    std::string name = file;
    if (name.empty()) {
        const std::string folder = musicFolder();
        if (folder.empty()) {
            say(p, "cannot record: no HOME, so no music folder (give --record FILE)");
            return false;
        }
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        name = newTakeName(folder);
    }
    const TakeFiles files = takeFiles(name);
    std::string error;
    if (!p.recorder.start(files, rate, error)) {
        say(p, "cannot record: " + error);
        return false;
    }
    // The state as the take begins: zrv-render --state-in re-amps the dry
    // file with it.
    try {
        const std::vector<char> state = zhost::saveState(inst.plugin(), inst.state);
        writeAtomically(files.state, std::string(state.begin(), state.end()));
    } catch (const zhost::Error &e) {
        std::fprintf(stderr, "zrv100: warning: the take's state was not saved: %s\n", e.what());
    }
    p.note.clear();
    p.nextDiskCheck = {};
    std::fprintf(stderr, "zrv100: recording to %s (dry input: %s)\n", files.out.c_str(), files.dry.c_str());
    return true;
}

void stopTake(Practice &p) {
    if (!p.recorder.recording()) return;
    p.recorder.stop();
    say(p, "recorded " + duration(p.recorder.seconds()) + " to " + p.recorder.files().out);
}

void pollTake(Practice &p, double rate) {
    if (!p.recorder.recording()) return;
    if (rate != p.recorder.rate()) {
        p.recorder.stop();
        say(p, "recording stopped: the server changed its sample rate; " + duration(p.recorder.seconds()) +
                   " kept in " + p.recorder.files().out);
        return;
    }
    const std::string failure = p.recorder.takeFailure();
    if (!failure.empty()) {
        say(p, "recording stopped: " + failure + "; " + duration(p.recorder.seconds()) + " kept in " +
                   p.recorder.files().out);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= p.nextDiskCheck) {
        p.freeDisk = freeBytes(p.recorder.files().out);
        p.nextDiskCheck = now + std::chrono::seconds(1);
    }
}

std::string practiceText(const Practice &p) {
    std::string t;
    if (p.recorder.recording()) t = "REC " + duration(p.recorder.seconds()) + " \u00b7 " + size(p.freeDisk);
    else if (!p.note.empty()) t = p.note;
    const MetronomeSettings &m = p.settings.metronome;
    if (m.on) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "click %.0f bpm, %d a bar, %.0f dB", m.bpm, m.beats, m.levelDb);
        t += (t.empty() ? "" : "  |  ") + std::string(buf);
    }
    return t;
}

}  // namespace zrv100
