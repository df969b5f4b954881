#include "shell/params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zrv/parts.h"
#include "zrv/readouts.h"

namespace shell {

namespace {
const char *const N_CH[] = {"Normal", "Overdrive"};
const char *const N_CR[] = {"Clean", "Crunch"};
const char *const N_BR[] = {"Normal", "Bright"};
const char *const N_OS[] = {"1x", "2x", "4x"};
const char *const N_ROS[] = {"Same as live", "8x", "16x"};
const char *const N_ONOFF[] = {"Off", "On"};
const char *const N_PRE[] = {"Speaker output (whole amp)",
                             "After preamp (phase inverter grid, power amp not computed)",
                             "FX send (before V4B and tone stack)"};
const char *const N_BCK[] = {"1 uF (original)", "3.9 uF (bass)"};
const char *const N_PWR[] = {"Same as the preamp", "Host rate (economy)"};
const char *const N_V1[] = {"As the others", "12AX7", "5751", "12AT7", "12AY7", "12AU7"};
const char *const N_RECT[] = {"Solid state", "Tube (GZ34)"};
const char *const N_NFB[] = {"Stock", "Less", "None"};
const char *const N_OHM[] = {"4 \xce\xa9", "8 \xce\xa9", "16 \xce\xa9"};
}  // namespace

namespace qfin {
const char *const N_REF[2] = {"Peak of your playing (auto)", "0 dBFS (fixed, before this version)"};
}

const ParamDef PD[NP] = {
    {"Preamp Normal", 0, 10, 5, nullptr, 0},
    {"Preamp Overdrive", 0, 10, 5, nullptr, 0},
    {"Bass", 0, 10, 5, nullptr, 0},
    {"Middle", 0, 10, 5, nullptr, 0},
    {"Treble", 0, 10, 5, nullptr, 0},
    {"Master Normal", 0, 10, 3, nullptr, 0},
    {"Master Overdrive", 0, 10, 3, nullptr, 0},
    {"Presence", 0, 10, 5, nullptr, 0},
    {"Channel", 0, 1, 1, N_CH, 2},
    {"Normal channel: Clean/Crunch", 0, 1, 0, N_CR, 2},
    {"Normal channel: Bright", 0, 1, 0, N_BR, 2},
    {"Instrument level (mV peak)", 1, 5000, 100, nullptr, 0},
    {"Oversampling (distortion)", 0, 2, 1, N_OS, 3},
    {"Output level (dB)", -36, 24, 0, nullptr, 0},
    {"Input reference", 0, 1, 0, qfin::N_REF, 2},
    {"Oversampling when rendering offline", 0, 2, 1, N_ROS, 3},
    {"Speaker (data-sheet curve)", 0, 1, 0, N_ONOFF, 2},
    {"Signal tap", 0, 2, 0, N_PRE, 3},
    {"Cathode caps V1B, V2A, V3B (bass mod)", 0, 1, 0, N_BCK, 2},
    {"Bypass", 0, 1, 0, N_ONOFF, 2, CLAP_PARAM_IS_BYPASS},
    {"Gate", 0, 1, 0, N_ONOFF, 2},
    {"Gate threshold", -96, -20, -60, nullptr, 0},
    {"Gate release", 5, 500, 80, nullptr, 0},
    {"Cabinet IR", 0, 1, 0, N_ONOFF, 2},
    {"IR level", -24, 12, 0, nullptr, 0},
    {"Power section rate", 0, 1, 0, N_PWR, 2},
    {"Preamp tubes", 0, zrv::PREAMP_TUBE_COUNT - 1, zrv::TUBE_12AX7, zrv::PREAMP_TUBE_NAMES, zrv::PREAMP_TUBE_COUNT},
    {"V1 tube", 0, zrv::PREAMP_TUBE_COUNT, 0, N_V1, zrv::PREAMP_TUBE_COUNT + 1},
    {"Power tubes", 0, zrv::POWER_TUBE_COUNT - 1, zrv::TUBE_6L6GC, zrv::POWER_TUBE_NAMES, zrv::POWER_TUBE_COUNT},
    {"Bias", -15, 10, 0, nullptr, 0},
    {"Rectifier", 0, 1, zrv::RECT_SOLID, N_RECT, 2},
    {"Sag", 25, 400, 100, nullptr, 0},
    {"Mains", 90, 110, 100, nullptr, 0},
    {"Negative feedback", 0, 2, zrv::NFB_STOCK, N_NFB, 3},
    {"Output tap", 0, 2, 1, N_OHM, 3},
    {"Speaker load", 0, 2, 1, N_OHM, 3},
};

double clampParam(int id, double v) {
    const ParamDef &d = PD[id];
    if (v < d.min) return d.min;
    if (v > d.max) return d.max;
    return v;  // NaN passes: callers that accept outside values filter it first
}

int nearestInt(double x) {
    if (!(x == x)) return 0;
    double r = std::round(x);  // halves away from zero
    if (r > 1e9) return 1000000000;
    if (r < -1e9) return -1000000000;
    return static_cast<int>(r);
}

// ---------------------------------------------------------------- derived views

double Plugin::value(int id) const {
    const double m = mod[id].load(std::memory_order_relaxed);
    const double v = param[id].load();
    return m == 0.0 ? v : clampParam(id, v + m);
}

bool isModulatable(int id) { return id >= 0 && id < NP && !PD[id].names && !(PD[id].flags & CLAP_PARAM_IS_BYPASS); }

zrv::Setting Plugin::target() const {
    double v[NP];
    for (int id = 0; id < NP; ++id) v[id] = value(id);
    return zrv::settingOf(v);
}

Vals Plugin::circuitVals() const {
    Vals v{};
    for (int i = 0; i < NP; ++i) {
        // Values applied around the circuit, not in it: no reason to rebuild it.
        bool applied = i == P_INSTRUMENT || i == P_OUTPUT || i == P_INPUT_REF || i == P_OFFLINE_OS || i == P_BYPASS ||
                       i == P_GATE || i == P_GATE_THRESHOLD || i == P_GATE_RELEASE || i == P_IR || i == P_IR_LEVEL;
        v[i] = applied ? 0.0 : value(i);
    }
    return v;
}

int Plugin::insideKey() const {
    double v[NP];
    for (int id = 0; id < NP; ++id) v[id] = param[id].load();
    return zrv::insideKey(zrv::insideOf(v));
}

int Plugin::liveForm() const {
    int l = nearestInt(param[P_OVERSAMPLING].load());
    int live = l <= 0 ? 1 : (l == 1 ? 2 : 4);
    return formKey(live, nearestInt(param[P_POWER_RATE].load()) >= 1, insideKey());
}

int Plugin::cfgWant() const {
    const int live = liveForm();
    if (!offline.load()) return live;
    // A render has no deadline: the whole circuit keeps its factor, the power
    // section at the host rate is an economy for playing only.
    int r = nearestInt(param[P_OFFLINE_OS].load());
    return formKey(r <= 0 ? formFactor(live) : (r == 1 ? 8 : 16), false, formInsideKey(live));
}

zrv::Inside formInside(int key) {
    // insideKey's mixed radix, read from the last digit.
    int k = formInsideKey(key);
    auto ohm = [](int d) { return d == 0 ? 8 : d == 1 ? 16 : 4; };  // 8 ohm is digit 0
    zrv::Inside in;
    in.loadOhms = static_cast<std::uint8_t>(ohm(k % 3));
    k /= 3;
    in.tapOhms = static_cast<std::uint8_t>(ohm(k % 3));
    k /= 3;
    in.feedback = static_cast<std::uint8_t>(k % 3);
    k /= 3;
    in.rectifier = static_cast<std::uint8_t>(k % 2);
    k /= 2;
    in.powerTube = static_cast<std::uint8_t>(k % 4);
    k /= 4;
    in.v1Tube = static_cast<std::int8_t>(k % 6 - 1);
    k /= 6;
    in.preampTube = static_cast<std::uint8_t>(k);
    return in;
}

void resetGate(Plugin &pl) {
    const bool on = pl.param[P_GATE].load() > 0.5;
    rig::gateSet(pl.gate, pl.value(P_GATE_THRESHOLD), pl.value(P_GATE_RELEASE));
    rig::gateReset(pl.gate, on);
    pl.gateOpen.store(on && pl.gate.open);
}

// ---------------------------------------------------------------- text forms

bool valueToText(int id, double value, char *buf, uint32_t size) {
    if (id < 0 || id >= NP || !buf || size == 0) return false;
    const ParamDef &d = PD[id];
    char tmp[320];
    if (d.names) {
        int k = std::clamp(nearestInt(value), 0, d.count - 1);
        std::snprintf(tmp, sizeof tmp, "%s", d.names[k]);
    } else if (id == P_OUTPUT || id == P_IR_LEVEL) {
        std::snprintf(tmp, sizeof tmp, "%+.1f dB", value);
    } else if (id == P_GATE_THRESHOLD) {
        std::snprintf(tmp, sizeof tmp, "%.1f dBFS", value);
    } else if (id == P_GATE_RELEASE) {
        std::snprintf(tmp, sizeof tmp, "%.0f ms", value);
    } else if (id == P_BIAS) {
        // Positive is hotter: the bias supply less negative, more idle current.
        const char *way = value > 0 ? " (hotter)" : value < 0 ? " (colder)" : "";
        std::snprintf(tmp, sizeof tmp, "%+.1f V%s", value, way);
    } else if (id == P_SAG || id == P_MAINS) {
        std::snprintf(tmp, sizeof tmp, "%.0f %%", value);
    } else if (id == P_INSTRUMENT) {
        double v = value > 1e-6 ? value : 1e-6;
        double dbu = 20.0 * std::log10(v / 1000.0 / 1.4142135623730951 / 0.7745966692);
        std::snprintf(tmp, sizeof tmp, "%.0f mV (%+.1f dBu)", value, dbu);
    } else {
        std::snprintf(tmp, sizeof tmp, "%.1f", value);
    }
    std::snprintf(buf, size, "%s", tmp);
    return true;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first n bytes of a and b agree but for ASCII case (locale-free: a
// host's locale must not change what a typed name means).
bool sameCase(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

bool textToValue(int id, const char *text, double *out) {
    if (id < 0 || id >= NP || !text || !out) return false;
    const ParamDef &d = PD[id];
    // Typed text often carries stray blanks from a copy or an auto-complete.
    while (isSpace(*text)) ++text;
    size_t len = std::strlen(text);
    while (len > 0 && isSpace(text[len - 1])) --len;
    // A whole name first, in any case ("on" for "On"), so that a name that
    // begins another ("Off" and "Offset") cannot shadow it; then a text that
    // begins with a name, as hosts that add to it send.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; d.names && k < d.count; ++k) {
            size_t n = std::strlen(d.names[k]);
            bool hit = pass == 0 ? len == n && sameCase(text, d.names[k], n) : len >= n && sameCase(text, d.names[k], n);
            if (hit) {
                *out = k;
                return true;
            }
        }
    }
    // A name of two alternatives ("6550/KT88") is either of them alone.
    for (int k = 0; d.names && k < d.count; ++k) {
        const char *slash = std::strchr(d.names[k], '/');
        if (!slash) continue;
        const size_t a = static_cast<size_t>(slash - d.names[k]), b = std::strlen(slash + 1);
        if ((len == a && sameCase(text, d.names[k], a)) || (len == b && sameCase(text, slash + 1, b))) {
            *out = k;
            return true;
        }
    }
    // A number may carry the unit and notes valueToText adds ("+3.0 dB"), but
    // a text without a leading number, or one that reads as NaN or infinity,
    // is a typo: the host must hear that it failed rather than get 0 or Inf.
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    // A tap or load typed as its impedance ("16", "8 ohm") means that choice.
    if ((id == P_OUTPUT_TAP || id == P_SPEAKER_LOAD) && (v == 4 || v == 8 || v == 16)) v = v == 4 ? 0 : v == 8 ? 1 : 2;
    *out = v;
    return true;
}

// ---------------------------------------------------------------- events

void apply_events(Plugin &pl, const clap_input_events_t *in) {
    if (!in || !in->size || !in->get) return;
    uint32_t n = in->size(in);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t *h = in->get(in, i);
        if (h && h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_PARAM_MOD &&
            h->size >= sizeof(clap_event_param_mod_t)) {
            // A global modulation (no voice of its own: the amplifier has none).
            auto *m = reinterpret_cast<const clap_event_param_mod_t *>(h);
            if (!isModulatable(static_cast<int>(m->param_id)) || m->note_id != -1 || m->key != -1 ||
                !std::isfinite(m->amount))
                continue;
            pl.mod[m->param_id].store(m->amount, std::memory_order_relaxed);
            pl.paramsDirty.exchange(true);
            continue;
        }
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
        auto *ev = reinterpret_cast<const clap_event_param_value_t *>(h);
        if (ev->param_id >= static_cast<clap_id>(NP)) continue;
        double v = ev->value;
        if (std::isnan(v)) continue;  // a NaN would poison the circuit; no row has a meaning for it
        pl.param[ev->param_id].exchange(clampParam(static_cast<int>(ev->param_id), v));
        pl.paramsDirty.exchange(true);
    }
}

void emit_gui(Plugin &pl, const clap_output_events_t *out) {
    std::lock_guard<std::mutex> lock(pl.guiEvMu);
    if (pl.guiEvents.empty()) return;
    if (out && out->try_push) {
        for (size_t i = 0; i < pl.guiEvents.size(); ++i) {
            const Plugin::GuiEv &e = pl.guiEvents[i];
            if (e.kind == 0) {
                clap_event_param_value_t ev{};
                ev.header.size = sizeof ev;
                ev.header.time = 0;
                ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                ev.header.type = CLAP_EVENT_PARAM_VALUE;
                ev.header.flags = 0;
                ev.param_id = static_cast<clap_id>(e.id);
                ev.cookie = nullptr;
                ev.note_id = -1;
                ev.port_index = -1;
                ev.channel = -1;
                ev.key = -1;
                ev.value = e.value;
                out->try_push(out, &ev.header);
            } else {
                clap_event_param_gesture_t ev{};
                ev.header.size = sizeof ev;
                ev.header.time = 0;
                ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                ev.header.type = e.kind == 1 ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
                ev.header.flags = 0;
                ev.param_id = static_cast<clap_id>(e.id);
                out->try_push(out, &ev.header);
            }
        }
    }
    // clear() keeps the capacity: draining never frees on the audio thread.
    pl.guiEvents.clear();
}

void pl_main_now(Plugin &pl);  // lifecycle.cpp

void setParam(Plugin &pl, int id, double value) {
    if (id < 0 || id >= NP || std::isnan(value)) return;
    double v = clampParam(id, value);
    if (v == pl.param[id].load()) return;
    pl.param[id].exchange(v);
    pl.paramsDirty.exchange(true);
    {
        std::lock_guard<std::mutex> lock(pl.guiEvMu);
        if (id == pl.gestureParam) {
            pl.guiEvents.push_back({id, v, 0});
        } else {
            pl.guiEvents.push_back({id, 0, 1});
            pl.guiEvents.push_back({id, v, 0});
            pl.guiEvents.push_back({id, 0, 2});
        }
    }
    requestFlush(pl);
    if (id == P_OVERSAMPLING || id == P_POWER_RATE || isInsideChoice(id)) pl_main_now(pl);
}

void gesture(Plugin &pl, int id, bool begin) {
    if (id < 0 || id >= NP) return;
    {
        std::lock_guard<std::mutex> lock(pl.guiEvMu);
        if (begin) {
            if (pl.gestureParam >= 0) pl.guiEvents.push_back({pl.gestureParam, 0, 2});
            pl.gestureParam = id;
            pl.guiEvents.push_back({id, 0, 1});
        } else {
            if (id != pl.gestureParam) return;
            pl.guiEvents.push_back({id, 0, 2});
            pl.gestureParam = -1;
        }
    }
    requestFlush(pl);
}

// ---------------------------------------------------------------- host extension

namespace {

uint32_t par_count(const clap_plugin_t *) { return NP; }

bool par_info(const clap_plugin_t *, uint32_t index, clap_param_info_t *info) {
    if (index >= static_cast<uint32_t>(NP) || !info) return false;
    const ParamDef &d = PD[index];
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->flags = (d.names ? (CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM)
                           : CLAP_PARAM_IS_AUTOMATABLE) |
                  (isModulatable(static_cast<int>(index)) ? CLAP_PARAM_IS_MODULATABLE : 0) | d.flags;
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof info->name, "%s", d.name);
    std::snprintf(info->module, sizeof info->module, "%s", "Zorvane ZRV-100");
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.def;
    return true;
}

bool par_value(const clap_plugin_t *p, clap_id id, double *out) {
    if (id >= static_cast<clap_id>(NP) || !out) return false;
    *out = self(p)->param[id].load();
    return true;
}

bool par_v2t(const clap_plugin_t *, clap_id id, double value, char *buf, uint32_t size) {
    if (id >= static_cast<clap_id>(NP)) return false;
    return valueToText(static_cast<int>(id), value, buf, size);
}

bool par_t2v(const clap_plugin_t *, clap_id id, const char *text, double *out) {
    if (id >= static_cast<clap_id>(NP)) return false;
    return textToValue(static_cast<int>(id), text, out);
}

void par_flush(const clap_plugin_t *p, const clap_input_events_t *in, const clap_output_events_t *out) {
    Plugin &pl = *self(p);
    apply_events(pl, in);
    emit_gui(pl, out);
    if (pl.active.load() && pl.cfgWant() != pl.osFactor.load()) {
        ask_main(pl);
    }
}

}  // namespace

const clap_plugin_params_t EXT_PARAMS = {par_count, par_info, par_value, par_v2t, par_t2v, par_flush};

}  // namespace shell
