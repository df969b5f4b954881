// What a face shows of the amplifier, in the amplifier's own terms: the
// setting a set of parameter values means, the drive meters of an engine and
// the frequency-response curves of a core. Header-only and free of any
// face's record, so that every face and a tool drawing the editor without a
// host (zrv-shot) show exactly the same.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zrv/amp.h"
#include "zrv/core.h"
#include "zrv/parts.h"
#include "zrv/rest.h"

namespace zrv {

constexpr int PLOT_POINTS = 120;

// The host parameters the amplifier's inside is set by, and the choice
// index of each output-transformer tap and speaker load (4, 8, 16 ohm).
constexpr int INSIDE_FIRST_PARAM = 26;  // 26..28 tubes, 29 bias, 30 rectifier, 31 sag, 32 mains, 33..35 the rest
constexpr int INSIDE_PARAMS = 10;
inline int ohmsOfChoice(int k) { return k <= 0 ? 4 : k >= 2 ? 16 : 8; }

// The inside's choices of the parameter values (ids 26..28, 30, 33..35); a
// value out of its range takes the nearest choice.
inline Inside insideOf(const double *v) {
    auto pick = [](double x, int lo, int hi) {
        const double r = std::round(x);
        return !(r >= lo) ? lo : r > hi ? hi : static_cast<int>(r);  // NaN takes the first choice
    };
    Inside in;
    in.preampTube = static_cast<std::uint8_t>(pick(v[26], 0, PREAMP_TUBE_COUNT - 1));
    in.v1Tube = static_cast<std::int8_t>(pick(v[27], 0, PREAMP_TUBE_COUNT) - 1);
    in.powerTube = static_cast<std::uint8_t>(pick(v[28], 0, POWER_TUBE_COUNT - 1));
    in.rectifier = static_cast<std::uint8_t>(pick(v[30], RECT_SOLID, RECT_TUBE));
    in.feedback = static_cast<std::uint8_t>(pick(v[33], NFB_STOCK, NFB_NONE));
    in.tapOhms = static_cast<std::uint8_t>(ohmsOfChoice(pick(v[34], 0, 2)));
    in.loadOhms = static_cast<std::uint8_t>(ohmsOfChoice(pick(v[35], 0, 2)));
    return in;
}

// The setting of the parameter values: the front panel (ids 0..7 knobs
// 0..10, 8..10 and 18 switches), the inside's continuous controls (29 bias
// in volts, 31 sag and 32 mains in per cent) and its choices.
inline zrv::Setting settingOf(const double *v) {
    zrv::Setting s;
    s.preampNormal = v[0] / 10;
    s.preampOverdrive = v[1] / 10;
    s.bass = v[2] / 10;
    s.middle = v[3] / 10;
    s.treble = v[4] / 10;
    s.masterNormal = v[5] / 10;
    s.masterOverdrive = v[6] / 10;
    s.presence = v[7] / 10;
    s.overdrive = v[8] > 0.5;
    s.crunch = v[9] > 0.5;
    s.bright = v[10] > 0.5;
    s.bassMod = v[18] > 0.5;
    s.bias = v[29];
    s.sag = v[31] / 100;
    s.mains = v[32] / 100;
    s.inside = insideOf(v);
    return s;
}

// The seven meter readings of an engine since the last call (each stage's
// signal swing over its bias; the last the power into the speaker's nominal
// 8 ohm, mean V^2 / 8: the terms of the amp's rating, more than the simulated
// speaker, whose impedance rises above 8 ohm, really takes), clearing what
// the engine gathered. Safe on the audio thread: no allocation.
inline void takeMeters(zrv::Amp &e, double value[7], double &power) {
    constexpr double METER_FLOOR = 0.1;
    constexpr double NOMINAL_LOAD = 8.0;  // ohm
    for (int k = 0; k < 7; ++k) {
        double r = (k < 4 && e.tapMix >= 1) ? e.tapDc[k] : e.dcBias[k];
        value[k] = e.drive[k] / std::max(std::fabs(r), METER_FLOOR);
        e.drive[k] = 0;
    }
    power = e.sumCount ? e.sumSq / static_cast<double>(e.sumCount) / NOMINAL_LOAD : 0.0;
    e.sumSq = 0;
    e.sumCount = 0;
    e.peakOut = 0;
}

// The seven values the editor's meters take from the readings of the left
// and, when it ran, the right engine.
inline void meterValues(const double left[7], double leftPower, const double *right, double rightPower, bool tapOn,
                        double out[7]) {
    double v[7];
    for (int k = 0; k < 7; ++k) v[k] = right ? std::max(left[k], right[k]) : left[k];
    for (int k = 0; k < 5; ++k) out[k] = v[k];
    out[5] = std::max(v[5], v[6]);
    out[6] = tapOn ? 0.0 : (right ? std::max(leftPower, rightPower) : leftPower);
}

// The inside face's readings at rest for a setting: the output tubes' idle
// plate current and dissipation, the plate supply. Allocates and solves the
// operating point: main thread or worker only.
inline InsideReadout insideAtRest(const Parts &p, const Setting &s) { return restReadout(p, s); }

// The plate supply's present voltage in an engine (V(B1), the reservoir
// capacitor's), as the inside face's B+ readout shows it while playing: the
// engine's reading of its last control block, every 64 samples (it holds
// still while only the preamplifier is heard). Safe on the audio thread.
inline double bPlusOf(const Amp &e) { return e.bPlus; }

// One curve of the plot: the small-signal response of `core` for `s` at
// PLOT_POINTS frequencies from 20 Hz to 20 kHz, in dB re 1 kHz.
inline void plotCurve(zrv::Core &core, const zrv::Setting &s, std::vector<double> &out) {
    core.apply(s);
    double r = std::max(std::abs(core.response(1000.0)), 1e-30);
    out.resize(PLOT_POINTS);
    for (int i = 0; i < PLOT_POINTS; ++i) {
        double f = 20.0 * std::pow(1000.0, i / double(PLOT_POINTS - 1));
        out[i] = 20.0 * std::log10(std::max(std::abs(core.response(f)) / r, 1e-12));
    }
}

// Both curves for the parameter values `v`: the setting itself and the same
// switches with every knob at 5. `main` and `tap` are copies of a 1x
// engine's cores (`tap` may be null: then the tap choice is not shown).
inline void plotCurves(zrv::Core &main, zrv::Core *tap, const double *v, std::vector<double> &now,
                       std::vector<double> &ref) {
    zrv::Core *core = &main;
    if (v[17] > 0.5 && tap) {
        core = tap;
        core->plotFxSend = v[17] > 1.5;
        core->plotGain = core->plotFxSend ? 11.6549 : 9.0799;
    }
    core->plotSpeaker = v[16] > 0.5;
    zrv::Setting s = settingOf(v);
    s.inside = core->setting.inside;  // a core is compiled for one inside
    plotCurve(*core, s, now);
    zrv::Setting r = s;
    r.preampOverdrive = r.preampNormal = r.bass = r.middle = r.treble = 0.5;
    r.masterOverdrive = r.masterNormal = r.presence = 0.5;
    plotCurve(*core, r, ref);
}

}  // namespace zrv
