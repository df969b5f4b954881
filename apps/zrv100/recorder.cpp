#include "recorder.h"

#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace zrv100 {

namespace {

// About 11 s at 48 kHz: a disk that stalls for longer than that ends the take.
constexpr size_t kRingFrames = size_t(1) << 19;
constexpr size_t kChunkFrames = 4096;

std::string stem(const std::string &file) {
    const std::filesystem::path p(file);
    return p.extension() == ".wav" || p.extension() == ".WAV" ? (p.parent_path() / p.stem()).string() : file;
}

std::string home() {
    const char *h = std::getenv("HOME");
    return h && *h ? h : "";
}

}  // namespace

TakeFiles takeFiles(const std::string &file) {
    const std::string s = stem(file);
    return {s + ".wav", s + ".dry.wav", s + ".state.txt"};
}

std::string musicFolder() {
    const std::string h = home();
    const char *cfg = std::getenv("XDG_CONFIG_HOME");
    const std::string dirs = (cfg && *cfg ? std::string(cfg) : h + "/.config") + "/user-dirs.dirs";
    std::ifstream in(dirs);
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_MUSIC_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string v = line.substr(key.size(), line.size() - key.size() - 1);
        if (v.rfind("$HOME", 0) == 0) v = h + v.substr(5);
        // user-dirs.dirs says $HOME/ for a folder turned off: no music folder of its own.
        if (!v.empty() && v[0] == '/' && v != h && v != h + "/") return v;
    }
    return h.empty() ? "" : h + "/Music";
}

std::string newTakeName(const std::string &folder) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char base[64];
    std::strftime(base, sizeof base, "zrv100-%Y%m%d-%H%M%S", &tm);
    std::string name = folder + "/" + base + ".wav";
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(name, ec); ++n) name = folder + "/" + base + "-" + std::to_string(n) + ".wav";
    return name;
}

int64_t freeBytes(const std::string &path) {
    struct statvfs st {};
    std::error_code ec;
    const std::string where = std::filesystem::exists(path, ec) ? path : std::filesystem::path(path).parent_path().string();
    if (statvfs(where.empty() ? "." : where.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

Recorder::Recorder() : ring_(3 * kRingFrames) {}

bool Recorder::start(const TakeFiles &files, int rate, std::string &error) {
    if (recording()) {
        error = "a take is being recorded already";
        return false;
    }
    // A file size limit (ulimit -f) ends a write with EFBIG like a full
    // disk, instead of killing the program with SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    std::error_code ec;
    const auto folder = std::filesystem::path(files.out).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (!out_.open(files.out, rate, 2, error)) return false;
    if (!dry_.open(files.dry, rate, 1, error)) {
        out_.close();
        std::filesystem::remove(files.out, ec);
        return false;
    }
    files_ = files;
    rate_ = rate;
    ring_.clear();
    captured_.store(0);
    overrun_.store(false);
    finish_.store(false);
    ended_.store(false);
    failure_.clear();
    writer_ = std::thread(&Recorder::writeLoop, this);
    armed_.store(true);
    return true;
}

void Recorder::stop() {
    if (!writer_.joinable()) return;
    armed_.store(false);
    for (int i = 0; i < 500 && busy_.load(); ++i) usleep(1000);
    finish_.store(true, std::memory_order_release);
    writer_.join();
}

std::string Recorder::takeFailure() {
    if (!writer_.joinable() || !ended_.load(std::memory_order_acquire)) return "";
    std::string why = failure_;
    stop();
    return why;
}

void Recorder::capture(const float *dry, const float *left, const float *right, uint32_t frames) {
    busy_.store(true);
    if (armed_.load() && !overrun_.load(std::memory_order_relaxed)) {
        const float *chan[3] = {dry, left, right};
        if (ring_.push(chan, 3, frames)) captured_.fetch_add(frames, std::memory_order_relaxed);
        else overrun_.store(true, std::memory_order_relaxed);
    }
    busy_.store(false);
}

void Recorder::writeLoop() {
    std::vector<float> frames(3 * kChunkFrames), out(2 * kChunkFrames), dry(kChunkFrames);
    std::string error;
    for (;;) {
        // Read before the ring: everything pushed before the finish is drained.
        const bool last = finish_.load(std::memory_order_acquire);
        const size_t n = ring_.pop(frames.data(), frames.size()) / 3;
        if (n > 0) {
            for (size_t i = 0; i < n; ++i) {
                dry[i] = frames[3 * i];
                out[2 * i] = frames[3 * i + 1];
                out[2 * i + 1] = frames[3 * i + 2];
            }
            const bool dryOk = dry_.write(dry.data(), int64_t(n), error);
            if (dryOk && out_.write(out.data(), int64_t(n), error)) continue;
            failure_ = "cannot write " + (dryOk ? files_.out : files_.dry) + " (" + error + ")";
            // Both files keep the frames both hold, so that they stay a pair.
            const int64_t keep = std::min(out_.frames(), dry_.frames());
            out_.cut(keep);
            dry_.cut(keep);
            break;
        }
        if (overrun_.load(std::memory_order_relaxed)) {
            failure_ = "the disk did not keep up";
            break;
        }
        if (last) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The take's length is what both files hold.
    captured_.store(static_cast<uint64_t>(out_.frames()), std::memory_order_relaxed);
    out_.close();
    dry_.close();
    ended_.store(true, std::memory_order_release);
}

}  // namespace zrv100
