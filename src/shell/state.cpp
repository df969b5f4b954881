// The state the host stores with its project: "id=value" lines for every
// parameter and the learned input peak under key 999. A text from before a
// parameter existed leaves it at its default (Bypass and Gate off). Loading is tolerant so
// that texts written by other versions always load (unknown keys, CR LF,
// values out of range, lines that are no key=value such as the "# name:"
// header of a preset file), yet a stream that is no state text at all is
// refused before anything changes.
#include "shell/state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/params.h"

namespace shell {

constexpr int PEAK_KEY = 999;

std::string stateText(const Plugin &pl) {
    std::string text;
    char line[64];
    for (int id = 0; id < NP; ++id) {
        std::snprintf(line, sizeof line, "%d=%.17g\n", id, pl.param[id].load());
        text += line;
    }
    std::snprintf(line, sizeof line, "%d=%.17g\n", PEAK_KEY, pl.inPeak.load());
    return text + line;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// True when the bytes from `p` to `end` are only blanks: a number must fill
// its field, so "4x" or an empty value is no number at all.
bool onlyBlanks(const char *p, const char *end) {
    while (p < end && isBlank(*p)) ++p;
    return p == end;
}

// Bytes that no state text holds, whoever wrote it: a stream with any of them
// is some other file, and loading it would set knobs from noise.
bool foreignByte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f; }

struct Line {
    long key;
    double value;
};

// One "key=value" line, both fields numbers (blanks around them allowed).
bool parseLine(const std::string &line, Line &out) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const char *k = line.c_str();
    const char *kEnd = k + eq;
    char *stop = nullptr;
    // A key beyond the range of long reads as LONG_MAX/LONG_MIN, which names no
    // key of ours either, so such a line is a well-formed unknown one.
    long key = std::strtol(k, &stop, 10);
    if (stop == k || stop > kEnd || !onlyBlanks(stop, kEnd)) return false;
    const char *v = kEnd + 1;
    const char *vEnd = line.c_str() + line.size();
    double value = std::strtod(v, &stop);
    if (stop == v || !onlyBlanks(stop, vEnd)) return false;
    out = {key, value};
    return true;
}

}  // namespace

bool parseStateText(const std::string &text, StateValues &out) {
    for (char c : text)
        if (foreignByte(static_cast<unsigned char>(c))) return false;
    std::vector<Line> lines;
    bool blank = true;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        blank = blank && onlyBlanks(line.data(), line.data() + line.size());
        Line l;
        if (parseLine(line, l)) lines.push_back(l);
    }
    // Text without a single key=value line is not a state of any version; only
    // an empty (or blank) stream means "all defaults".
    if (lines.empty() && !blank) return false;

    out.peak = 0.0;
    for (int id = 0; id < NP; ++id) out.param[id] = PD[id].def;
    for (const Line &l : lines) {
        if (l.key == PEAK_KEY) {
            out.peak = std::isfinite(l.value) && l.value > 0 ? std::min(l.value, 1000.0) : 0.0;
        } else if (l.key >= 0 && l.key < NP && std::isfinite(l.value)) {
            out.param[l.key] = clampParam(static_cast<int>(l.key), l.value);
        }
    }
    return true;
}

bool applyStateText(Plugin &pl, const std::string &text, bool preset) {
    StateValues v;
    if (!parseStateText(text, v)) return false;
    if (preset)
        for (int id = 0; id < NP; ++id)
            if (isRigParam(id)) v.param[id] = pl.param[id].load();
    pl.inPeak.exchange(v.peak);
    for (int id = 0; id < NP; ++id) pl.param[id].exchange(v.param[id]);
    pl.paramsDirty.exchange(true);
    return true;
}

bool loadStateText(Plugin &pl, const std::string &text, bool preset) {
    if (text.size() > MAX_STATE || !applyStateText(pl, text, preset)) return false;
    if (pl.active.load() && pl.cfgWant() != pl.osFactor.load()) {
        ask_main(pl);
    }
    // Hosts that cache parameter values would otherwise keep showing the old ones.
    auto *hp = static_cast<const clap_host_params_t *>(host_ext(pl, CLAP_EXT_PARAMS));
    if (hp && hp->rescan) hp->rescan(pl.host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

namespace {

bool st_save(const clap_plugin_t *p, const clap_ostream_t *stream) {
    if (!stream || !stream->write) return false;
    std::string text = stateText(*self(p));
    size_t done = 0;
    while (done < text.size()) {
        int64_t w = stream->write(stream, text.data() + done, text.size() - done);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool st_load(const clap_plugin_t *p, const clap_istream_t *stream) {
    if (!stream || !stream->read) return false;
    std::string text;
    char chunk[256];
    for (;;) {
        int64_t r = stream->read(stream, chunk, sizeof chunk);
        if (r <= 0) break;  // end and error are not told apart
        text.append(chunk, static_cast<size_t>(std::min<int64_t>(r, sizeof chunk)));
        if (text.size() > MAX_STATE) return false;
    }
    return loadStateText(*self(p), text);
}

}  // namespace

const clap_plugin_state_t EXT_STATE = {st_save, st_load};

}  // namespace shell
