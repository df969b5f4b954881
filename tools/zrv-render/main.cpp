// zrv-render: runs a WAV file through a CLAP plug-in module offline. The
// order of the steps follows what plug-ins expect of a host: configure ports,
// render mode, state and parameter values while inactive, then activate,
// process on a separate audio thread, deactivate, and save state last.
#include <cmath>
#include <cstdio>
#include <optional>

#include "cli.h"
#include "error.h"
#include "host/events.h"
#include "files.h"
#include "host/host.h"
#include "host/instance.h"
#include "listing.h"
#include "host/module.h"
#include "params.h"
#include "ports.h"
#include "host/presets.h"
#include "host/state_stream.h"
#include "render.h"
#include "state_io.h"
#include "wav.h"

namespace zrender {
namespace {

using namespace zhost;

void warn(const std::string &text) { std::fprintf(stderr, "zrv-render: warning: %s\n", text.c_str()); }

// Sends the --set values through the plug-in's params flush (main thread,
// plug-in inactive), so that --list and --state-out see them too.
void flushValues(const Instance &inst, const std::vector<TimedValue> &values) {
    if (values.empty()) return;
    if (!inst.params->flush) throw Error("the plug-in cannot take parameter values outside processing");
    InputEvents in;
    for (const TimedValue &v : values) in.addParamValue(0, v.id, v.cookie, v.value);
    OutputSink out;
    inst.params->flush(inst.plugin(), in.list(), out.list());
}

int run(const Options &o) {
    // Files first: a wrong path should not wait for the plug-in to load.
    const bool audio = !o.list && !o.presets;
    if (audio) refuseOverwritingAnInput(o.outputPath, {o.inputPath, o.pluginPath, o.stateIn, o.preset});
    if (!o.stateOut.empty()) refuseOverwritingAnInput(o.stateOut, {o.inputPath, o.pluginPath, o.stateIn, o.preset});
    std::optional<WavIn> in;
    if (audio) in.emplace(o.inputPath);
    std::vector<char> stateData;
    if (!o.stateIn.empty()) stateData = readStateFile(o.stateIn);

    // Declaration order is teardown order in reverse: the instance goes
    // before the module is unloaded, and the host outlives both.
    Host host("zrv-render", true);
    Module module(o.pluginPath);
    if (o.presets) {
        printPresets(stdout, indexPresets(module, "zrv-render"));
        return 0;
    }
    const std::string presetFile = o.preset.empty() ? "" : findPreset(indexPresets(module, "zrv-render"), o.preset);
    Instance inst(module, host, o.pluginId);
    host.serviceMainThread();

    const ParamTable params(inst.plugin(), inst.params);
    std::vector<TimedValue> values;
    for (const Assignment &a : o.sets) {
        const Param &p = params.find(a.key);
        values.push_back(TimedValue{0, p.id, p.cookie, params.parse(p, a.value)});
    }
    std::vector<TimedValue> automation;
    for (const Assignment &a : o.automation) {
        const Param &p = params.find(a.key);
        const int64_t frame = std::llround(a.seconds * in->sampleRate());
        if (frame >= in->frames())
            throw Error("--automate time " + formatNumber(a.seconds) + " s is not before the end of '" +
                        o.inputPath + "'");
        automation.push_back(TimedValue{frame, p.id, p.cookie, params.parse(p, a.value)});
    }
    for (const Assignment &a : o.programs) {
        const int64_t frame = std::llround(a.seconds * in->sampleRate());
        if (frame >= in->frames())
            throw Error("--program time " + formatNumber(a.seconds) + " s is not before the end of '" + o.inputPath + "'");
        automation.push_back(TimedValue{frame, PROGRAM_CHANGE, nullptr, std::stod(a.value)});
    }

    PortLayout ports;
    if (!o.list) ports = configurePorts(inst.plugin(), inst.audioPorts, inst.configurablePorts, in->channels());
    if (o.offline) {
        if (!inst.render || !inst.render->set)
            warn("the plug-in has no render mode; --offline has no effect");
        else if (!inst.render->set(inst.plugin(), CLAP_RENDER_OFFLINE))
            warn("the plug-in refused the offline render mode");
    }
    if (!o.stateIn.empty()) {
        loadState(inst.plugin(), inst.state, stateData, o.stateIn, &host);
        host.serviceMainThread();
    }
    if (!presetFile.empty()) {
        loadPreset(inst.plugin(), inst.presetLoad, presetFile, &host);
        host.serviceMainThread();
    }
    flushValues(inst, values);
    host.serviceMainThread();

    if (o.list) {
        printListing(stdout, module, inst, params);
        if (!o.stateOut.empty()) saveStateFile(inst.plugin(), inst.state, o.stateOut);
    } else {
        WavOut out(o.outputPath, in->channels(), in->sampleRate(), in->format());
        inst.activate(in->sampleRate(), 1, o.block);
        host.serviceMainThread();
        // The --set values go again into the first block: a plug-in that
        // ignored the flush still starts from them.
        std::vector<TimedValue> events = values;
        events.insert(events.end(), automation.begin(), automation.end());
        const RenderStats stats = render(inst.plugin(), host, ports, *in, out, o.block, std::move(events));
        inst.deactivate();
        host.serviceMainThread();
        if (!o.stateOut.empty()) saveStateFile(inst.plugin(), inst.state, o.stateOut);
        out.finish();
        if (o.stats)
            std::fprintf(stderr, "zrv-render: %.3f s of audio, %.3f s CPU in process, ratio %.4f\n",
                         stats.audioSeconds, stats.cpuSeconds,
                         stats.audioSeconds > 0 ? stats.cpuSeconds / stats.audioSeconds : 0.0);
    }
    for (const std::string &w : host.warnings()) warn(w);
    return 0;
}

}  // namespace
}  // namespace zrender

int main(int argc, char **argv) {
    using namespace zrender;
    try {
        const Options o = parseCommandLine(argc, argv);
        if (o.help) {
            std::fputs(helpText(), stdout);
            return 0;
        }
        return run(o);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "zrv-render: %s (see zrv-render --help)\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zrv-render: %s\n", e.what());
        return 1;
    }
}
