// The state the host stores with its project: "id=value" lines for the 19
// parameters and the learned input peak under key 999. Loading is tolerant so
// that texts written by other versions always load.
#include "shell/state.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/params.h"

namespace shell {

constexpr int PEAK_KEY = 999;
constexpr size_t MAX_STATE = 65536;

std::string stateText(const Plugin &pl) {
    char buf[1024];
    int len = 0;
    for (int id = 0; id < NP; ++id)
        len += std::snprintf(buf + len, sizeof buf - len, "%d=%.17g\n", id, pl.param[id].load());
    len += std::snprintf(buf + len, sizeof buf - len, "%d=%.17g\n", PEAK_KEY, pl.inPeak.load());
    return std::string(buf, static_cast<size_t>(len));
}

void applyStateText(Plugin &pl, const std::string &text) {
    pl.inPeak.exchange(0.0);
    bool seen[NP] = {};
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        long key = std::strtol(k.c_str(), nullptr, 10);
        // Out-of-int keys must not wrap onto a valid id.
        if (key > INT_MAX || key < INT_MIN) continue;
        double value = std::strtod(line.c_str() + eq + 1, nullptr);
        if (key == PEAK_KEY) {
            pl.inPeak.exchange(std::isfinite(value) && value > 0 ? std::min(value, 1000.0) : 0.0);
        } else if (key >= 0 && key < NP && std::isfinite(value)) {
            pl.param[key].exchange(clampParam(static_cast<int>(key), value));
            seen[key] = true;
        }
    }
    for (int id = 0; id < NP; ++id)
        if (!seen[id]) pl.param[id].exchange(PD[id].def);
    pl.paramsDirty.exchange(true);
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
    Plugin &pl = *self(p);
    std::string text;
    char chunk[256];
    for (;;) {
        int64_t r = stream->read(stream, chunk, sizeof chunk);
        if (r <= 0) break;  // end and error are not told apart
        text.append(chunk, static_cast<size_t>(std::min<int64_t>(r, sizeof chunk)));
        if (text.size() > MAX_STATE) return false;
    }
    applyStateText(pl, text);
    if (pl.active.load() && pl.cfgWant() != pl.osFactor.load()) {
        ask_main(pl);
    }
    // Hosts that cache parameter values would otherwise keep showing the old ones.
    auto *hp = static_cast<const clap_host_params_t *>(host_ext(pl, CLAP_EXT_PARAMS));
    if (hp && hp->rescan) hp->rescan(pl.host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

}  // namespace

const clap_plugin_state_t EXT_STATE = {st_save, st_load};

}  // namespace shell
