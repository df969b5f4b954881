// Renders the editor to a PNG without a host or a window, as the plug-in
// shows it: run `zrv-shot --help` for the options.
//
// Nothing in the picture is made up: the plot is the amplifier core's
// response for the shown setting, and the meters, the input peak and the
// processing share come from a guitar clip played through an engine, fed to
// the editor the way the plug-in's timer feeds it.
#include <cairo/cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "amp_readings.h"
#include "cli.h"
#include "rig/impulse.h"
#include "rig/tuner.h"
#include "zgui/gui.h"
#include "zgui/insidetips.h"
#include "zgui/plot.h"
#include "zgui/tips.h"

namespace {

constexpr int TICKS_PER_METER = 3;  // the editor's 33 ms timer against the 0.1 s meter period

int draw(const zshot::Options &o) {
    double param[zshot::NPARAM];
    for (int i = 0; i < zshot::NPARAM; ++i) param[i] = o.param[i];
    const zshot::Readings r = zshot::readAmplifier(param, o.clip, o.at);

    zgui::Gui gui;
    gui.width = o.width;
    gui.height = static_cast<int>(std::lround(zgui::heightFor(o.width)));
    gui.getParam = [&](int id) { return id >= 0 && id < zshot::NPARAM ? param[id] : 0.0; };
    gui.setParam = [](int, double) {};
    gui.gesture = [](int, bool) {};
    gui.resetPeak = [] {};
    char status[160];
    std::snprintf(status, sizeof status, "CPU %.0f %% of one core \xc2\xb7 %.0f Hz", r.cpuShare * 100.0,
                  r.sampleRate);
    gui.statusText = [&] { return std::string(status); };
    gui.requestCurves = [&](std::vector<double> &now, std::vector<double> &ref) {
        now = r.curveNow;
        ref = r.curveRef;
    };
    if (!o.ir.empty()) {
        // The curve the plug-in's worker would compute for it, at 48 kHz
        // (relative to 1 kHz, so the same normalised or not).
        rig::Impulse ir;
        std::string why;
        if (!rig::loadImpulse(o.ir, 48000, true, ir, why)) {
            std::fprintf(stderr, "zrv-shot: %s\n", why.c_str());
            return 1;
        }
        std::vector<double> freqs(zgui::PLOT_POINTS);
        for (int i = 0; i < zgui::PLOT_POINTS; ++i) freqs[i] = zgui::plotFrequency(i);
        zgui::IrView view;
        view.path = o.ir;
        view.loaded = true;
        view.curve = rig::impulseMagnitudeDb(ir, freqs, 1000.0);
        view.generation = 1;
        gui.irView = [view] { return view; };
    }
    if (!o.presetName.empty()) {
        zgui::PresetView pv;
        pv.items.push_back({o.presetName, "", true});
        pv.current = 0;
        pv.name = o.presetName;
        pv.generation = 1;
        gui.presetView = [pv] { return pv; };
    }
    if (o.tuner) {
        zgui::TunerView tv;
        if (r.tunerHz > 0) {
            const rig::Note n = rig::nearestNote(r.tunerHz, 440.0);
            tv.valid = true;
            tv.note = rig::noteName(n.name);
            tv.octave = n.octave;
            tv.cents = n.cents;
            tv.hz = r.tunerHz;
        }
        gui.bar.tunerOpen = true;
        gui.tunerRead = [tv] { return tv; };
        gui.tuner = tv;
    }
    gui.face = o.inside ? zgui::Face::Inside : zgui::Face::Front;
    gui.insideReadout = r.inside;
    gui.bPlusVolts = r.bPlus;
    gui.paramRange = [](int id) {
        return zgui::ParamRange{zshot::paramMin(id), zshot::paramMax(id), zshot::paramDefault(id)};
    };
    gui.hover = o.hover;
    gui.hot = o.hover >= 0;
    gui.inputPeakDb = param[14] < 0.5 ? r.inputPeakDb : -999.0;
    gui.metersValid = true;
    const long os = std::lround(param[12]);
    gui.activeOversampling = os < 0 ? 0 : (os > 2 ? 2 : static_cast<int>(os));
    for (const auto &m : r.meters)
        for (int t = 0; t < TICKS_PER_METER; ++t) gui.holdDrive(m.data());
    // The level meters and their clip lamps on the clock of the clip.
    double clock = 0;
    gui.clock = [&] { return clock; };
    for (const auto &l : r.levels) {
        clock += zshot::TICK_S;
        gui.holdLevels(l[0], l[1]);
    }
    if (o.tip >= 0) {
        // Rested on the middle of the label's first area long enough.
        for (const zgui::InsideTipArea &a : zgui::INSIDE_TIP_AREAS) {
            if (a.tip != o.tip) continue;
            const double s = o.width / zgui::FACE_W;
            gui.tip = o.tip;
            gui.tipSince = clock - 10;
            gui.tipX = (a.x0 + a.x1) / 2 * s;
            gui.tipY = (a.y0 + a.y1) / 2 * s;
            break;
        }
        for (const zgui::TipArea &a : zgui::TIP_AREAS) {
            if (a.tip != o.tip) continue;
            const double u = o.width / zgui::LOW_W;
            gui.tip = o.tip;
            gui.tipSince = clock - 10;
            gui.tipX = (a.x0 + a.x1) / 2 * u;
            gui.tipY = zgui::FACE_H * o.width / zgui::FACE_W + (a.y0 + a.y1) / 2 * u;
            break;
        }
    }
    if (!gui.loadFaceplate()) {
        std::fprintf(stderr, "zrv-shot: cannot decode the faceplate\n");
        return 1;
    }

    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gui.width, gui.height);
    cairo_t *cr = cairo_create(img);
    gui.drawTo(cr);
    cairo_destroy(cr);
    if (o.crop[2] > 0 && o.crop[3] > 0) {
        // Only a part of the frame, at full resolution, for close inspection.
        cairo_surface_t *part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, o.crop[2], o.crop[3]);
        cairo_t *pc = cairo_create(part);
        cairo_set_source_surface(pc, img, -o.crop[0], -o.crop[1]);
        cairo_paint(pc);
        cairo_destroy(pc);
        cairo_surface_destroy(img);
        img = part;
    }
    const cairo_status_t st = cairo_surface_write_to_png(img, o.out.c_str());
    cairo_surface_destroy(img);
    if (st != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "zrv-shot: cannot write '%s': %s\n", o.out.c_str(), cairo_status_to_string(st));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    zshot::Options o;
    std::string error;
    if (!zshot::parseCommandLine(argc, argv, o, error)) {
        std::fprintf(stderr, "zrv-shot: %s (see zrv-shot --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(zshot::helpText(), stdout);
        return 0;
    }
    int status = 1;
    try {
        status = draw(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zrv-shot: %s\n", e.what());
    }
    // Drop the process-wide font caches so sanitizer builds report only leaks of ours.
    cairo_debug_reset_static_data();
    FcFini();
    return status;
}
