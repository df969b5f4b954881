#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zgui/tips.h"

namespace zshot {

namespace {

constexpr double DEFAULTS[NPARAM] = {5, 5, 5, 5, 5, 3, 3, 5, 1, 0, 0, 100, 1, 0, 0, 1, 0, 0, 0, 0, 0, -60, 80, 0, 0, 0,
                                     0, 0, 0, 0, 0, 100, 100, 0, 1, 1};
constexpr double MIN[NPARAM] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, -36, 0, 0, 0, 0, 0, 0, 0, -96, 5, 0, -24, 0,
                                0, 0, 0, -15, 0, 25, 90, 0, 0, 0};
constexpr double MAX[NPARAM] = {10, 10, 10, 10, 10, 10, 10, 10, 1, 1, 1, 5000, 2, 24, 1, 2, 1, 2, 1, 1, 1, -20, 500, 1, 12, 1,
                                4, 5, 3, 10, 1, 400, 110, 2, 2, 2};

// The whole text as a finite number, or false.
bool number(const char *text, double &out) {
    char *end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(out);
}

bool integer(const char *text, int &out) {
    double v;
    if (!number(text, v) || v != std::floor(v) || std::fabs(v) > 1e6) return false;
    out = static_cast<int>(v);
    return true;
}

// A preset file as the plug-in reads one, as far as the picture needs it:
// the "# name:" header and the sound's "id=value" lines (the rig's ids and
// other keys are the player's and are left as set).
bool readPreset(const char *path, Options &o, std::string &error) {
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        error = std::string("cannot read preset '") + path + "': " + std::strerror(errno);
        return false;
    }
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        const size_t name = l.find("# name:");
        if (name == 0) {
            const size_t b = l.find_first_not_of(' ', 7);
            o.presetName = b == std::string::npos ? "" : l.substr(b);
            continue;
        }
        const size_t eq = l.find('=');
        int id = -1;
        double v = 0;
        if (eq == std::string::npos || !integer(l.substr(0, eq).c_str(), id) || !number(l.c_str() + eq + 1, v)) continue;
        if (id >= 0 && id <= 18) o.param[id] = std::fmin(std::fmax(v, MIN[id]), MAX[id]);
    }
    std::fclose(f);
    if (o.presetName.empty()) {
        std::string p = path;
        p = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
        o.presetName = p.substr(0, p.rfind('.'));
    }
    return true;
}

}  // namespace

bool parseCommandLine(int argc, char **argv, Options &o, std::string &error) {
    for (int i = 0; i < NPARAM; ++i) o.param[i] = DEFAULTS[i];
    o.clip = ZRV_DEFAULT_CLIP;
    auto value = [&](int &i) -> const char * {
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            o.help = true;
            return true;
        } else if (!std::strcmp(a, "--width")) {
            const char *v = value(i);
            if (!v) return false;
            if (!integer(v, o.width) || o.width < 700 || o.width > 2600) {
                error = std::string("--width wants a whole number from 700 to 2600, not '") + v + "'";
                return false;
            }
        } else if (!std::strcmp(a, "--hover")) {
            const char *v = value(i);
            if (!v) return false;
            if (!integer(v, o.hover)) {
                error = std::string("--hover wants a control code, not '") + v + "'";
                return false;
            }
        } else if (!std::strcmp(a, "--tip")) {
            const char *v = value(i);
            if (!v) return false;
            if (!integer(v, o.tip) || o.tip < 0 || o.tip >= zgui::TIP_COUNT) {
                error = std::string("--tip wants a label number from 0 to ") + std::to_string(zgui::TIP_COUNT - 1) +
                        ", not '" + v + "'";
                return false;
            }
        } else if (!std::strcmp(a, "--crop")) {
            for (int &c : o.crop) {
                const char *v = value(i);
                if (!v) return false;
                if (!integer(v, c) || c < 0) {
                    error = std::string("--crop wants four whole numbers X Y W H, not '") + v + "'";
                    return false;
                }
            }
        } else if (!std::strcmp(a, "--clip")) {
            const char *v = value(i);
            if (!v) return false;
            o.clip = v;
        } else if (!std::strcmp(a, "--ir")) {
            const char *v = value(i);
            if (!v) return false;
            o.ir = v;
        } else if (!std::strcmp(a, "--tuner")) {
            o.tuner = true;
        } else if (!std::strcmp(a, "--preset")) {
            const char *v = value(i);
            if (!v) return false;
            if (!readPreset(v, o, error)) return false;
        } else if (!std::strcmp(a, "--at")) {
            const char *v = value(i);
            if (!v) return false;
            if (!number(v, o.at) || o.at <= 0) {
                error = std::string("--at wants a time in seconds above 0, not '") + v + "'";
                return false;
            }
        } else if ((a[0] == '-' && a[1] == '-') || (a[0] == '-' && !std::strchr(a, '='))) {
            error = std::string("unknown option '") + a + "'";
            return false;
        } else if (const char *eq = std::strchr(a, '=')) {
            int id = -1;
            double v = 0;
            const std::string key(a, eq);
            if (!integer(key.c_str(), id) || id < 0 || id >= NPARAM || !number(eq + 1, v)) {
                error = std::string("a parameter wants ID=VALUE with ID 0..24 and a number, not '") + a + "'";
                return false;
            }
            o.param[id] = std::fmin(std::fmax(v, MIN[id]), MAX[id]);
        } else if (o.out.empty()) {
            o.out = a;
        } else {
            error = std::string("one output file only, not also '") + a + "'";
            return false;
        }
    }
    if (o.out.empty()) {
        error = "no output file given";
        return false;
    }
    return true;
}

const char *helpText() {
    return R"(usage: zrv-shot [options] [ID=VALUE ...] OUT.png

Draws the editor as the plug-in shows it, to a PNG, without a host. The
parameters sit at their defaults unless set with ID=VALUE (ids as listed by
zrv-render --list; values are clamped to the parameter's range). The plot is
the amplifier's small-signal response for that setting, computed by the
amplifier core; the meters, the input peak and the processing share come from
running a guitar clip through an amplifier engine up to the chosen moment.
The gate and cabinet settings (ids 20 to 24) show on their controls only: the
readings are the amplifier's without them, and no impulse response is chosen
unless --ir names one. The power section's rate (id 25) shows in the
oversampling note only.

options:
  --width W          editor width in pixels, 700 to 2600 (default 1200)
  --clip FILE.wav    the guitar played into the amplifier (default: the
                     bundled assets/guitar-clip.wav)
  --at SECONDS       the moment of the clip the meters show (default 3)
  --ir FILE          an impulse response shown as chosen and loaded: its name
                     in the cabinet strip and its curve in the plot
  --preset FILE      a preset file shown as loaded: its name in the preset bar
                     and its sound's settings (ids 0 to 18; ID=VALUE after it
                     still sets one)
  --tuner            draw the tuner open, with what it reads in the clip at --at
  --hover CODE       draw this control as under the pointer
  --tip N            draw the tip of label N as if the pointer rested on it:
                     0 DRIVE, 1..7 the drive meter's rows, 8 OVERSAMPLING,
                     9 RENDER, 10 SPEAKER, 11 TAP, 12 BASS CK, 13 and 14 the
                     input and output level meters, 15 NOISE GATE,
                     16 CABINET IR
  --crop X Y W H     write only this part of the frame, at full resolution
  -h, --help         show this text
)";
}

}  // namespace zshot
