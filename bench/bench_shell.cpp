// The plug-in as a host runs it: processing cost per live oversampling choice
// with a stereo track carrying a mono guitar (identical channels), and the
// activation cost of a first and of a further instance.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "clap/ext.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 256;

const clap_host_t *host() {
    static clap_host_t h = [] {
        clap_host_t x{};
        x.clap_version = {1, 2, 2};
        x.name = "bench";
        x.vendor = x.url = x.version = "";
        x.get_extension = [](const clap_host_t *, const char *) -> const void * { return nullptr; };
        x.request_restart = x.request_process = x.request_callback = [](const clap_host_t *) {};
        return x;
    }();
    return &h;
}

const clap_plugin_t *make() {
    auto *f = static_cast<const clap_plugin_factory_t *>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t *p = f->create_plugin(f, host(), f->get_plugin_descriptor(f, 0)->id);
    p->init(p);
    return p;
}

void setParam(const clap_plugin_t *p, uint32_t id, double v) {
    struct One {
        clap_event_param_value_t ev{};
        clap_input_events_t list{};
    } one;
    one.ev.header = {sizeof one.ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    one.ev.param_id = id;
    one.ev.value = v;
    one.list.ctx = &one;
    one.list.size = [](const clap_input_events_t *) { return 1u; };
    one.list.get = [](const clap_input_events_t *l, uint32_t) {
        return &static_cast<const One *>(l->ctx)->ev.header;
    };
    auto *pp = static_cast<const clap_plugin_params_t *>(p->get_extension(p, CLAP_EXT_PARAMS));
    pp->flush(p, &one.list, nullptr);
}

// A plucked riff with chords, peaks around 0.1..0.5 of full scale.
std::vector<float> riff(double seconds) {
    std::vector<float> x(static_cast<size_t>(seconds * RATE));
    const double f0[] = {82.4, 110.0, 146.8, 98.0, 123.5, 164.8};
    for (size_t i = 0; i < x.size(); ++i) {
        double t = i / RATE;
        int n = static_cast<int>(t / 0.5);
        double tn = t - n * 0.5, s = 0;
        int voices = n % 4 == 3 ? 3 : 1;
        for (int v = 0; v < voices; ++v) {
            double f = f0[(n + 2 * v) % 6];
            for (int h = 1; h <= 6; ++h) s += std::sin(2 * M_PI * f * h * tn) / h * std::exp(-tn * (2 + h));
        }
        x[i] = static_cast<float>(0.35 * s / voices);
    }
    return x;
}

void BM_PluginProcess(benchmark::State &state) {
    const clap_plugin_t *p = make();
    setParam(p, 12, static_cast<double>(state.range(0)));  // 0 1x, 1 2x, 2 4x (split)
    p->activate(p, RATE, 1, BLOCK);
    p->start_processing(p);
    static const std::vector<float> x = riff(20.0);
    std::vector<float> oL(BLOCK), oR(BLOCK);
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + BLOCK > x.size()) pos = 0;
        float *ins[2] = {const_cast<float *>(x.data() + pos), const_cast<float *>(x.data() + pos)};
        float *outs[2] = {oL.data(), oR.data()};
        clap_audio_buffer_t ib{ins, nullptr, 2, 0, 0}, ob{outs, nullptr, 2, 0, 0};
        clap_process_t pr{};
        pr.frames_count = BLOCK;
        pr.audio_inputs = &ib;
        pr.audio_outputs = &ob;
        pr.audio_inputs_count = pr.audio_outputs_count = 1;
        p->process(p, &pr);
        benchmark::DoNotOptimize(oL.data());
        pos += BLOCK;
    }
    // CPU seconds per second of audio: the share of one core.
    state.counters["core_share"] =
        benchmark::Counter(BLOCK / RATE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}
BENCHMARK(BM_PluginProcess)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

// Activation of an instance once the process has built the engines for that
// rate and factor: a copy of the cached prototype. The first activation, which
// builds and settles the prototype, is measured once and reported alongside.
void BM_ActivateCached(benchmark::State &state) {
    const clap_plugin_t *first = make();
    auto t0 = std::chrono::steady_clock::now();
    first->activate(first, 44100, 1, BLOCK);
    double firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    first->deactivate(first);
    first->destroy(first);
    for (auto _ : state) {
        const clap_plugin_t *p = make();
        p->activate(p, 44100, 1, BLOCK);
        p->deactivate(p);
        p->destroy(p);
    }
    state.counters["first_activation_s"] = firstSeconds;
}
BENCHMARK(BM_ActivateCached)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
