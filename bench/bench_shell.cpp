// The plug-in as a host runs it: processing cost per live oversampling choice
// with a stereo track carrying a mono guitar (identical channels), with the
// cabinet impulse response off and on, and the activation cost of a first and
// of a further instance.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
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

// One block of BLOCK frames, two channels in and out.
void processBlock(const clap_plugin_t *p, const float *l, const float *r, float *oL, float *oR) {
    float *ins[2] = {const_cast<float *>(l), const_cast<float *>(r)};
    float *outs[2] = {oL, oR};
    clap_audio_buffer_t ib{ins, nullptr, 2, 0, 0}, ob{outs, nullptr, 2, 0, 0};
    clap_process_t pr{};
    pr.frames_count = BLOCK;
    pr.audio_inputs = &ib;
    pr.audio_outputs = &ob;
    pr.audio_inputs_count = pr.audio_outputs_count = 1;
    p->process(p, &pr);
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
        processBlock(p, x.data() + pos, x.data() + pos, oL.data(), oR.data());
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

// The same at the default 2x with the cabinet impulse response off (0) and
// on (1): a 500 ms stereo response, both channels convolved. The response
// arrives through the state as a host restores it; offline (with the offline
// factor "same as live") the first block waits for it to be prepared.
void BM_PluginProcessIr(benchmark::State &state) {
    const std::string file = "/tmp/zrv-bench-ir-" + std::to_string(::getpid()) + ".wav";
    {
        std::vector<float> h(2 * static_cast<size_t>(0.5 * RATE));
        uint32_t seed = 1;
        for (size_t k = 0; k < h.size(); ++k) {
            seed = seed * 1664525u + 1013904223u;
            h[k] = static_cast<float>(((seed >> 8) / 16777216.0 - 0.5) * std::exp(-6.0 * k / h.size()));
        }
        SF_INFO info{};
        info.samplerate = static_cast<int>(RATE);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE *f = sf_open(file.c_str(), SFM_WRITE, &info);
        if (!f) {
            state.SkipWithError("cannot write the impulse response");
            return;
        }
        sf_writef_float(f, h.data(), static_cast<sf_count_t>(h.size() / 2));
        sf_close(f);
    }
    const clap_plugin_t *p = make();
    auto *render = static_cast<const clap_plugin_render_t *>(p->get_extension(p, CLAP_EXT_RENDER));
    render->set(p, CLAP_RENDER_OFFLINE);
    struct In {
        std::string text;
        size_t pos = 0;
    } in{"15=0\n23=" + std::to_string(state.range(0)) + "\nirFile=" + file + "\n"};
    clap_istream_t is{&in, [](const clap_istream_t *s, void *buf, uint64_t n) -> int64_t {
                          auto *i = static_cast<In *>(s->ctx);
                          const size_t k = std::min<size_t>(n, i->text.size() - i->pos);
                          std::memcpy(buf, i->text.data() + i->pos, k);
                          i->pos += k;
                          return static_cast<int64_t>(k);
                      }};
    static_cast<const clap_plugin_state_t *>(p->get_extension(p, CLAP_EXT_STATE))->load(p, &is);
    p->activate(p, RATE, 1, BLOCK);
    p->start_processing(p);
    static const std::vector<float> x = riff(20.0);
    std::vector<float> oL(BLOCK), oR(BLOCK);
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + BLOCK > x.size()) pos = 0;
        processBlock(p, x.data() + pos, x.data() + pos, oL.data(), oR.data());
        benchmark::DoNotOptimize(oL.data());
        pos += BLOCK;
    }
    state.counters["core_share"] =
        benchmark::Counter(BLOCK / RATE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    std::remove(file.c_str());
}
BENCHMARK(BM_PluginProcessIr)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

// The blocks around a change, as a host with automation plays them: the
// plug-in plays the riff at one live factor, and every 0.4 s one kind of
// change arrives (a knob swept for 0.2 s in 10 ms steps, the channel switch,
// the live factor, the signal tap, a state saved and loaded on the main
// thread, the stereo inputs parting for a while). Reported: the cost of the
// 256-frame blocks within 0.2 s after each change as a share of the block's
// duration, in the audio thread's CPU time (the workers that build new
// engines run on other threads, as they do in a host) and in wall time.
// Nothing is judged here.
struct Buf {
    std::string bytes;
    size_t pos = 0;
};
void saveLoad(const clap_plugin_t *p) {
    auto *st = static_cast<const clap_plugin_state_t *>(p->get_extension(p, CLAP_EXT_STATE));
    Buf b;
    clap_ostream_t os{&b, [](const clap_ostream_t *s, const void *d, uint64_t n) -> int64_t {
                          static_cast<Buf *>(s->ctx)->bytes.append(static_cast<const char *>(d), n);
                          return static_cast<int64_t>(n);
                      }};
    st->save(p, &os);
    clap_istream_t is{&b, [](const clap_istream_t *s, void *d, uint64_t n) -> int64_t {
                          Buf *q = static_cast<Buf *>(s->ctx);
                          const uint64_t k = std::min<uint64_t>(n, q->bytes.size() - q->pos);
                          std::memcpy(d, q->bytes.data() + q->pos, k);
                          q->pos += k;
                          return static_cast<int64_t>(k);
                      }};
    st->load(p, &is);
}

double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// One block, timed: the audio thread's CPU seconds and the wall seconds.
struct Timed {
    double cpu, wall;
};
Timed timedBlock(const clap_plugin_t *p, const float *l, const float *r, float *oL, float *oR) {
    const double c0 = threadCpu();
    const auto w0 = std::chrono::steady_clock::now();
    processBlock(p, l, r, oL, oR);
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    return {threadCpu() - c0, w};
}

// The q-quantile of sorted values (0 for none).
double quantile(const std::vector<double> &sorted, double q) {
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
}

enum Change { KNOB, SWITCH, FACTOR, TAP, STATE, STEREO, NONE };

// Args: live factor choice (0 1x, 1 2x, 2 4x), kind of change.
void BM_ChangeBlocks(benchmark::State &state) {
    const int os = static_cast<int>(state.range(0));
    const Change kind = static_cast<Change>(state.range(1));
    static const std::vector<float> x = riff(20.0);
    std::vector<float> other(BLOCK), oL(BLOCK), oR(BLOCK);
    std::vector<double> costs, walls;
    double worst = 0;
    int worstAt = 0;
    for (auto _ : state) {
        const clap_plugin_t *p = make();
        setParam(p, 12, os);
        p->activate(p, RATE, 1, BLOCK);
        p->start_processing(p);
        size_t pos = 0;
        int since = 1 << 30, events = 0, flips = 0;
        const int period = static_cast<int>(0.4 * RATE / BLOCK), watch = static_cast<int>(0.2 * RATE / BLOCK);
        for (int b = 0; b < static_cast<int>(8.0 * RATE / BLOCK); ++b, ++since) {
            if (pos + BLOCK > x.size()) pos = 0;
            const bool warm = b >= static_cast<int>(1.0 * RATE / BLOCK);
            if (warm && b % period == 0) {
                since = 0;
                ++events;
                if (kind == SWITCH) setParam(p, 8, (++flips) % 2 ? 0 : 1);
                if (kind == FACTOR) setParam(p, 12, (++flips) % 2 ? (os + 1) % 3 : os);
                if (kind == TAP) setParam(p, 17, (++flips) % 2 ? 1 : 0);
                if (kind == STATE) saveLoad(p);
            }
            if (kind == KNOB && since < watch && since % 2 == 0) setParam(p, 2, 5 + 4.5 * std::sin(0.3 * (b + since)));
            const float *right = x.data() + pos;
            if (kind == STEREO && since < watch / 2) {
                for (uint32_t i = 0; i < BLOCK; ++i) other[i] = 0.9f * x[pos + i];
                right = other.data();
            }
            const auto [c, w] = timedBlock(p, x.data() + pos, right, oL.data(), oR.data());
            if (warm && (kind == NONE || since < watch)) {
                costs.push_back(c / (BLOCK / RATE));
                walls.push_back(w / (BLOCK / RATE));
                if (costs.back() > worst) worst = costs.back(), worstAt = since;
            }
            p->on_main_thread(p);  // the host's main thread: retired engines, workers
            benchmark::DoNotOptimize(oL.data());
            pos += BLOCK;
        }
        p->stop_processing(p);
        p->deactivate(p);
        p->destroy(p);
    }
    std::sort(costs.begin(), costs.end());
    auto at = [&](double q) { return quantile(costs, q); };
    double mean = 0;
    for (double c : costs) mean += c;
    state.counters["mean"] = costs.empty() ? 0 : mean / costs.size();
    state.counters["p50"] = at(0.5);
    state.counters["p99"] = at(0.99);
    state.counters["max"] = worst;
    // Wall time besides: on a shared machine it also holds the time the audio
    // thread waited for a core (the workers preparing engines, other load).
    std::sort(walls.begin(), walls.end());
    state.counters["wall_p99"] = quantile(walls, 0.99);
    state.counters["wall_max"] = walls.empty() ? 0 : walls.back();
    state.counters["max_at_block"] = kind == NONE ? 0 : worstAt;  // blocks after its change
}
BENCHMARK(BM_ChangeBlocks)
    ->ArgsProduct({{0, 1, 2}, {NONE, KNOB, SWITCH, FACTOR, TAP, STATE, STEREO}})
    ->ArgNames({"os", "change"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A player's automation for minutes at a time: every parameter moved at
// random on a seeded timeline (a knob swept for 0.3 s in 10 ms steps every
// couple of seconds, a switch flipped every few seconds, the live factor and
// the tap now and then, instrument-level jumps, a short storm of random
// events every ten seconds, a state saved and loaded on the main thread about
// once a second, the stereo inputs parting now and then), 256-frame blocks.
// Reported: every block's cost as a share of its duration (audio thread CPU
// time and wall time), mean, p99, p99.9, the maximum, and the share of blocks
// over their duration. Arg: the live factor the timeline starts and mostly
// stays at (1 2x, 2 4x). ZRV_AUTOMATION_SECONDS sets the length (60 s).
void BM_Automation(benchmark::State &state) {
    const int os = static_cast<int>(state.range(0));
    const char *env = std::getenv("ZRV_AUTOMATION_SECONDS");
    const double seconds = env ? std::max(1.0, std::atof(env)) : 60.0;
    static const std::vector<float> x = riff(20.0);
    std::vector<float> other(BLOCK), oL(BLOCK), oR(BLOCK);
    std::vector<double> costs, walls;
    const uint32_t knobs[] = {0, 1, 2, 3, 4, 5, 6, 7, 13, 21, 22};
    const uint32_t switches[] = {8, 9, 10, 14, 16, 18, 20};
    for (auto _ : state) {
        std::mt19937 rng(1234 + os);
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        auto chance = [&](double perSecond) { return uni(0, 1) < perSecond * BLOCK / RATE; };
        const clap_plugin_t *p = make();
        setParam(p, 12, os);
        p->activate(p, RATE, 1, BLOCK);
        p->start_processing(p);
        size_t pos = 0;
        int sweepLeft = 0, stormLeft = 0, stereoLeft = 0, factorBack = -1;
        uint32_t sweepId = 0;
        double sweepFrom = 0, sweepTo = 0;
        const int blocks = static_cast<int>(seconds * RATE / BLOCK), warmup = static_cast<int>(RATE / BLOCK);
        for (int b = 0; b < warmup + blocks; ++b) {
            if (pos + BLOCK > x.size()) pos = 0;
            if (b >= warmup) {
                if (sweepLeft == 0 && chance(0.5)) {
                    sweepId = knobs[rng() % std::size(knobs)];
                    const bool level = sweepId == 13;
                    sweepFrom = level ? uni(-12, 6) : uni(0, 10);
                    sweepTo = level ? uni(-12, 6) : uni(0, 10);
                    if (sweepId == 21) sweepFrom = uni(-96, -20), sweepTo = uni(-96, -20);
                    if (sweepId == 22) sweepFrom = uni(5, 500), sweepTo = uni(5, 500);
                    sweepLeft = static_cast<int>(0.3 * RATE / BLOCK);
                }
                if (sweepLeft > 0) {
                    const int total = static_cast<int>(0.3 * RATE / BLOCK);
                    const double t = 1.0 - static_cast<double>(--sweepLeft) / total;
                    setParam(p, sweepId, sweepFrom + t * (sweepTo - sweepFrom));
                }
                if (chance(0.3)) setParam(p, switches[rng() % std::size(switches)], rng() % 2);
                if (chance(0.2)) setParam(p, 11, std::exp(uni(std::log(20.0), std::log(2000.0))));
                if (chance(0.05)) setParam(p, 17, rng() % 3);
                if (factorBack < 0 && chance(0.05)) {
                    setParam(p, 12, rng() % 3);
                    factorBack = static_cast<int>(uni(1, 4) * RATE / BLOCK);
                }
                if (factorBack > 0 && --factorBack == 0) setParam(p, 12, os), factorBack = -1;
                if (stormLeft == 0 && chance(0.1)) stormLeft = static_cast<int>(0.2 * RATE / BLOCK);
                if (stormLeft > 0) {
                    --stormLeft;
                    const uint32_t id = rng() % 2 ? knobs[rng() % std::size(knobs)] : switches[rng() % std::size(switches)];
                    setParam(p, id, id == 21 ? uni(-96, -20) : id == 22 ? uni(5, 500) : id == 13 ? uni(-12, 6)
                                    : id >= 8 && id != 13 ? static_cast<double>(rng() % 2) : uni(0, 10));
                }
                if (stereoLeft == 0 && chance(0.1)) stereoLeft = static_cast<int>(uni(0.2, 1.0) * RATE / BLOCK);
            }
            const float *right = x.data() + pos;
            if (stereoLeft > 0) {
                --stereoLeft;
                for (uint32_t i = 0; i < BLOCK; ++i) other[i] = 0.9f * x[pos + i];
                right = other.data();
            }
            const auto [c, w] = timedBlock(p, x.data() + pos, right, oL.data(), oR.data());
            if (b >= warmup) {
                costs.push_back(c / (BLOCK / RATE));
                walls.push_back(w / (BLOCK / RATE));
            }
            if (b >= warmup && chance(1.0)) saveLoad(p);  // the host's main thread
            p->on_main_thread(p);
            benchmark::DoNotOptimize(oL.data());
            pos += BLOCK;
        }
        p->stop_processing(p);
        p->deactivate(p);
        p->destroy(p);
    }
    auto report = [&](std::vector<double> &v, const std::string &pre) {
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return quantile(v, q); };
        double mean = 0, over = 0;
        for (double c : v) mean += c, over += c > 1.0;
        state.counters[pre + "mean"] = v.empty() ? 0 : mean / v.size();
        state.counters[pre + "p99"] = at(0.99);
        state.counters[pre + "p999"] = at(0.999);
        state.counters[pre + "max"] = v.empty() ? 0 : v.back();
        state.counters[pre + "over"] = v.empty() ? 0 : over / v.size();
    };
    report(costs, "");
    report(walls, "wall_");
}
BENCHMARK(BM_Automation)->Arg(1)->Arg(2)->ArgName("os")->Iterations(1)->Unit(benchmark::kSecond);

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
