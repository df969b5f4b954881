// The state the host stores with its project: "id=value" lines for every
// parameter and the learned input peak under key 999, then the cabinet
// impulse response as "irFile=<escaped path>" and "irNormalise=0|1", whose
// keys are no numbers, so that versions from before them skip those lines
// and load the rest. A text from before a parameter existed leaves it at its
// default (Bypass, Gate and Cabinet IR off; no file, normalised). Loading is tolerant so
// that texts written by other versions always load (unknown keys, CR LF,
// values out of range, lines that are no key=value such as the "# name:"
// header of a preset file), yet a stream that is no state text at all is
// refused before anything changes.
#include "shell/state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/cabinet.h"
#include "shell/inputref.h"
#include "shell/params.h"
#include "shell/preset_memory.h"

namespace shell {

constexpr int PEAK_KEY = 999;
constexpr const char *IR_FILE_KEY = "irFile=";
constexpr const char *IR_NORMALISE_KEY = "irNormalise=";
constexpr const char *RIG_KEY = "rig=";

std::string escapePath(const std::string &path) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool unescapePath(const std::string &text, std::string &path) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;  // written raw: not our writing
        if (c != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                if (i + 2 >= text.size()) return false;
                const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
                const int v = hi * 16 + lo;
                // Only the bytes the writer escapes this way.
                if (hi < 0 || lo < 0 || !(v < 0x20 || v == 0x7f) || v == '\n' || v == '\r' || v == '\t')
                    return false;
                out += static_cast<char>(v);
                i += 2;
                break;
            }
            default: return false;
        }
    }
    path = std::move(out);
    return true;
}

std::string stateText(const Plugin &pl) {
    std::string text;
    char line[64];
    for (int id = 0; id < NP; ++id) {
        std::snprintf(line, sizeof line, "%d=%.17g\n", id, pl.param[id].load());
        text += line;
    }
    std::snprintf(line, sizeof line, "%d=%.17g\n", PEAK_KEY, pl.inPeak.load());
    text += line;
    std::string path;
    bool normalise;
    {
        std::lock_guard<std::mutex> lock(pl.cab.mu);
        path = pl.cab.path;
        normalise = pl.cab.normalise;
    }
    text += IR_FILE_KEY + escapePath(path) + "\n";
    text += IR_NORMALISE_KEY + std::string(normalise ? "1" : "0") + "\n";
    text += compareStateLines(pl);
    // The tuner's settings only where the player changed them, so that the
    // state of one who never did stays as earlier versions wrote it.
    if (pl.tunerA4 != 440.0) {
        std::snprintf(line, sizeof line, "tunerA4=%.17g\n", pl.tunerA4);
        text += line;
    }
    if (pl.tunerMuteOption) text += "tunerMute=1\n";
    return text;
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
    bool blank = true, sawIr = false;
    out.irFile.clear();
    out.irNormalise = true;
    out.irFileBad = false;
    out.paramLines = 0;
    out.rig = false;
    out.compare = Compare{};
    out.tunerA4 = 440.0;
    out.tunerMute = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        blank = blank && onlyBlanks(line.data(), line.data() + line.size());
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t fileKey = std::strlen(IR_FILE_KEY), normKey = std::strlen(IR_NORMALISE_KEY);
        if (line.compare(0, fileKey, IR_FILE_KEY) == 0) {
            // A malformed escape names no file we could trust, nor "none".
            sawIr = true;
            out.irFileBad = !unescapePath(line.substr(fileKey), out.irFile);
            if (out.irFileBad) out.irFile.clear();
            continue;
        }
        if (line.compare(0, normKey, IR_NORMALISE_KEY) == 0) {
            sawIr = true;
            const std::string v = line.substr(normKey);
            if (v == "0" || v == "1") out.irNormalise = v == "1";
            continue;
        }
        if (compareStateLine(line, out.compare)) continue;
        if (line.rfind("tunerA4=", 0) == 0) {
            char *stop = nullptr;
            const double a4 = std::strtod(line.c_str() + 8, &stop);
            if (stop != line.c_str() + 8 && std::isfinite(a4)) out.tunerA4 = std::clamp(a4, 430.0, 450.0);
            continue;
        }
        if (line.rfind("tunerMute=", 0) == 0) {
            out.tunerMute = line == "tunerMute=1";
            continue;
        }
        if (line == std::string(RIG_KEY) + "1") {
            out.rig = true;
            continue;
        }
        Line l;
        if (parseLine(line, l)) lines.push_back(l);
    }
    // Text without a single key=value line is not a state of any version; only
    // an empty (or blank) stream means "all defaults".
    if (lines.empty() && !sawIr && !blank) return false;

    out.peak = 0.0;
    for (int id = 0; id < NP; ++id) out.param[id] = PD[id].def;
    for (const Line &l : lines) {
        if (l.key == PEAK_KEY) {
            out.peak = inputref::loadedPeak(l.value);
        } else if (l.key >= 0 && l.key < NP && std::isfinite(l.value)) {
            out.param[l.key] = clampParam(static_cast<int>(l.key), l.value);
            ++out.paramLines;
        }
    }
    return true;
}

bool applyStateText(Plugin &pl, const std::string &text, bool preset) {
    StateValues v;
    if (!parseStateText(text, v)) return false;
    const bool keepRig = preset && !v.rig;
    // A preset is a choice the player can make again; a host's state is the
    // project itself, whose damaged file line means no file, as it always did.
    const bool keepCabinet = keepRig || (preset && v.irFileBad);
    for (int id = 0; id < NP; ++id)
        if ((preset && (id == P_BYPASS || (keepRig && isRigParam(id)))) ||
            (keepCabinet && (id == P_IR || id == P_IR_LEVEL)))
            v.param[id] = pl.param[id].load();
    pl.inPeak.exchange(v.peak);
    for (int id = 0; id < NP; ++id) pl.param[id].exchange(v.param[id]);
    pl.paramsDirty.exchange(true);
    // The file is the player's too: a preset leaves it like the IR switch,
    // unless it carries the rig; a preset's damaged file line leaves it too.
    if (!keepCabinet) cabinetRestore(pl, v.irFile, v.irNormalise);
    // A preset is one sound: it plays in the slot selected and leaves the other.
    if (!preset) {
        pl.compare = v.compare;
        pl.tunerA4 = v.tunerA4;
        pl.tunerMuteOption = v.tunerMute;
        pl.tunerMute.store(v.tunerMute && pl.tunerOn.load());
    }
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
    std::string text = stateText(*self(p)) + presetMemoryLines(*self(p));
    size_t done = 0;
    while (done < text.size()) {
        int64_t w = stream->write(stream, text.data() + done, text.size() - done);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// The host learns only true or false from a load; its log is where the
// player can read why.
bool refuse(Plugin &pl, const char *why) {
    auto *log = static_cast<const clap_host_log_t *>(host_ext(pl, CLAP_EXT_LOG));
    if (log && log->log) log->log(pl.host, CLAP_LOG_ERROR, why);
    return false;
}

bool st_load(const clap_plugin_t *p, const clap_istream_t *stream) {
    Plugin &pl = *self(p);
    if (!stream || !stream->read) return refuse(pl, "state not loaded: the host gave no stream to read");
    std::string text;
    char chunk[256];
    for (;;) {
        const int64_t r = stream->read(stream, chunk, sizeof chunk);
        if (r == 0) break;
        // A stream that fails part-way holds an unknown rest: loading what
        // came would reset everything after it to defaults.
        if (r < 0) return refuse(pl, "state not loaded: the host's stream failed while it was read");
        text.append(chunk, static_cast<size_t>(std::min<int64_t>(r, sizeof chunk)));
        if (text.size() > MAX_STATE) return refuse(pl, "state not loaded: it is larger than the 64 KiB a state may hold");
    }
    if (!loadStateText(pl, text)) return refuse(pl, "state not loaded: the data is no ZRV-100 state");
    restorePresetMemory(pl, text);
    return true;
}

}  // namespace

const clap_plugin_state_t EXT_STATE = {st_save, st_load};

}  // namespace shell
