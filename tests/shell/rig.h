// Drives one real instance through its plug-in interface: activation,
// blocks of audio with parameter events, and the host's main-thread duties.
#pragma once

#include <sndfile.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "../common/sound_file.h"
#include "shell/plugin.h"

namespace testhost {

// A plucked-string riff at guitar pickup levels: decaying harmonics with a
// little inharmonic pick noise, single notes and a chord.
inline std::vector<float> guitarClip(double rate, double seconds, double level = 0.5) {
    std::vector<float> x(static_cast<size_t>(rate * seconds), 0.0f);
    const double notes[][3] = {{82.41, 0, 0}, {110.0, 0, 0}, {146.8, 196.0, 246.9}, {98.0, 0, 0}};
    const double step = seconds / 4;
    uint32_t seed = 12345;
    for (int n = 0; n < 4; ++n) {
        size_t start = static_cast<size_t>(n * step * rate);
        for (double f : notes[n]) {
            if (f == 0) continue;
            for (size_t i = start; i < x.size(); ++i) {
                double t = (i - start) / rate;
                double env = std::exp(-t * 3.0);
                double s = 0;
                for (int h = 1; h <= 8; ++h) s += std::sin(2 * M_PI * f * h * t) / h * std::exp(-t * h * 0.8);
                seed = seed * 1664525u + 1013904223u;
                double noise = t < 0.01 ? ((seed >> 8) / 16777216.0 - 0.5) * 0.3 : 0.0;
                x[i] += static_cast<float>(level * 0.4 * env * (s + noise));
            }
        }
    }
    return x;
}

struct Rig {
    FakeHost h;
    Instance in{&h.host};
    shell::Plugin &pl = *shell::self(in.p);
    const clap_plugin_params_t *params = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double rate = 48000;
    uint32_t maxBlock = 256;
    int served = 0;
    int64_t steady = -1;  // the host's sample clock for the next block; -1: the host keeps none
    uint64_t outConstant = 0;  // the output's constant mask after the last block

    bool activate(double r, uint32_t block) {
        rate = r;
        maxBlock = block;
        return in.p->activate(in.p, r, 1, block) && in.p->start_processing(in.p);
    }
    ~Rig() {
        if (pl.active.load()) {
            in.p->stop_processing(in.p);
            in.p->deactivate(in.p);
        }
    }

    // Sets parameters as a host does while not processing.
    void set(std::initializer_list<std::pair<uint32_t, double>> vals) {
        InEvents ev;
        for (auto &v : vals) ev.param(v.first, v.second);
        params->flush(in.p, ev.get(), nullptr);
    }

    // Runs pending main-thread callbacks, as a host's event loop would.
    void serviceMain() {
        if (h.callbacks > served) {
            served = h.callbacks;
            in.p->on_main_thread(in.p);
        }
    }

    // One block; the right pointers may be null for mono ports.
    void block(const float *inL, const float *inR, float *outL, float *outR, uint32_t n, InEvents *ev = nullptr) {
        float *ins[2] = {const_cast<float *>(inL), const_cast<float *>(inR)};
        float *outs[2] = {outL, outR};
        clap_audio_buffer_t ib{ins, nullptr, inR ? 2u : 1u, 0, 0};
        clap_audio_buffer_t ob{outs, nullptr, outR ? 2u : 1u, 0, 0};
        clap_process_t pr{};
        pr.steady_time = steady;
        if (steady >= 0) steady += n;
        pr.frames_count = n;
        pr.audio_inputs = &ib;
        pr.audio_outputs = &ob;
        pr.audio_inputs_count = pr.audio_outputs_count = 1;
        pr.in_events = ev ? ev->get() : nullptr;
        in.p->process(in.p, &pr);
        outConstant = ob.constant_mask;
    }

    // Mono in, mono out over a whole signal in maxBlock pieces.
    std::vector<float> runMono(const std::vector<float> &x, bool service = true) {
        std::vector<float> y(x.size());
        for (size_t i = 0; i < x.size(); i += maxBlock) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(maxBlock, x.size() - i));
            block(x.data() + i, nullptr, y.data() + i, nullptr, n);
            if (service) serviceMain();
        }
        return y;
    }

    // Waits (servicing the main thread) until pred holds or the time is up.
    template <class Pred>
    bool waitFor(Pred pred, double seconds = 60) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            serviceMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// A scratch folder, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/zrv-shell-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return (path / name).string(); }
};

// Waits until the instance's impulse-response worker has nothing left to do.
inline bool irSettled(const shell::Plugin &pl, double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pl.cab.busy.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline double rms(const std::vector<float> &y, size_t from = 0, size_t to = SIZE_MAX) {
    double s = 0;
    size_t n = 0;
    for (size_t i = from; i < std::min(to, y.size()); ++i, ++n) s += double(y[i]) * y[i];
    return n ? std::sqrt(s / n) : 0;
}

}  // namespace testhost
