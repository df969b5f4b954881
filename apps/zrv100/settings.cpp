#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zrv100 {

namespace {

bool number(const std::string &v, double &out) {
    char *end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    if (v.empty() || *end) return false;
    out = d;
    return true;
}

}  // namespace

Settings parseSettings(const std::string &text) {
    Settings s;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), text = line.substr(eq + 1);
        if (key == "capture") s.capture = text;
        else if (key == "left") s.left = text;
        else if (key == "right") s.right = text;
        double v = 0;
        if (!number(text, v)) continue;
        if (key == "metronome") s.metronome.on = v != 0;
        else if (key == "tempo") s.metronome.bpm = v;
        else if (key == "beats") s.metronome.beats = static_cast<int>(v);
        else if (key == "level") s.metronome.levelDb = v;
        else if (key == "buffer" && v >= 16 && v <= 8192) s.bufferFrames = static_cast<uint32_t>(v);
    }
    s.metronome = clamped(s.metronome);
    return s;
}

std::string settingsText(const Settings &s) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "metronome=%d\ntempo=%g\nbeats=%d\nlevel=%g\nbuffer=%u\n", s.metronome.on ? 1 : 0,
                  s.metronome.bpm, s.metronome.beats, s.metronome.levelDb, s.bufferFrames);
    // A name with a line break would break the file: not kept.
    auto line = [](const char *key, const std::string &v) {
        return std::string(key) + "=" + (v.find_first_of("\r\n") == std::string::npos ? v : "") + "\n";
    };
    return buf + line("capture", s.capture) + line("left", s.left) + line("right", s.right);
}

std::optional<MetronomeSettings> metronomeOption(const std::string &text, MetronomeSettings base) {
    std::istringstream in(text);
    std::string field;
    double v[3] = {base.bpm, double(base.beats), base.levelDb};
    int n = 0;
    for (; n < 3 && std::getline(in, field, ','); ++n)
        if (!number(field, v[n])) return std::nullopt;
    if (n == 0 || in.rdbuf()->in_avail() > 0 || v[0] < 30 || v[0] > 300 || v[1] < 1 || v[1] > 16 || v[2] > 0 || v[2] < -60)
        return std::nullopt;
    base.on = true;
    base.bpm = v[0];
    base.beats = static_cast<int>(v[1]);
    base.levelDb = v[2];
    return base;
}

uint32_t nextBufferSize(uint32_t frames, int step) {
    uint32_t p = 16;
    while (p < frames && p < 4096) p <<= 1;
    // `frames` between two powers: a step down lands on the lower one.
    if (step > 0) return p == frames && p < 4096 ? p << 1 : p;
    if (p != frames && p > 16) return p >> 1;
    return p > 16 ? p >> 1 : 16;
}

}  // namespace zrv100
