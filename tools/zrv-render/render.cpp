#include "render.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "error.h"
#include "host/events.h"
#include "host/host.h"
#include "wav.h"

namespace zrender {

using zhost::InputEvents;
using zhost::OutputSink;

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The planar float buffers of every port, allocated once before the audio
// thread starts so that it never allocates.
struct PortBuffers {
    std::vector<std::vector<std::vector<float>>> planes;  // [port][channel][frame]
    std::vector<std::vector<float *>> pointers;           // [port][channel]
    std::vector<clap_audio_buffer_t> buffers;             // [port]

    PortBuffers(const std::vector<uint32_t> &channels, uint32_t frames) {
        planes.resize(channels.size());
        pointers.resize(channels.size());
        buffers.resize(channels.size());
        for (size_t p = 0; p < channels.size(); ++p) {
            planes[p].assign(channels[p], std::vector<float>(frames, 0.0f));
            for (auto &plane : planes[p]) pointers[p].push_back(plane.data());
            buffers[p] = clap_audio_buffer_t{pointers[p].data(), nullptr, channels[p], 0, 0};
        }
    }
    void zero(uint32_t frames) {
        for (auto &port : planes)
            for (auto &plane : port) std::fill(plane.begin(), plane.begin() + frames, 0.0f);
    }
};

struct Job {
    const clap_plugin_t *plugin;
    Host &host;
    const PortLayout &ports;
    WavIn &in;
    WavOut &out;
    uint32_t block;
    const std::vector<TimedValue> &events;
    RenderStats stats;
};

std::string timeText(int64_t frame, uint32_t rate) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(frame) / rate);
    return buf;
}

void processAll(Job &job) {
    const uint32_t fileChannels = job.in.channels();
    PortBuffers inputs(job.ports.inputs, job.block);
    PortBuffers outputs(job.ports.outputs, job.block);
    std::vector<std::vector<float>> filePlanes(fileChannels, std::vector<float>(job.block));
    std::vector<float *> fileIn, fileOut(fileChannels);
    for (auto &plane : filePlanes) fileIn.push_back(plane.data());
    InputEvents events;
    events.reserve(job.events.size());
    OutputSink sink;

    const clap_plugin_t *plugin = job.plugin;
    Host &host = job.host;
    // A flush asked for between activation and now is answered here: the
    // plug-in is active, so the ABI wants it on the audio thread.
    host.serviceAudioThread();
    if (!plugin->start_processing(plugin)) throw Error("the plug-in refused to start processing");
    host.setProcessing(true);
    struct StopOnExit {
        const clap_plugin_t *plugin;
        Host &host;
        ~StopOnExit() {
            plugin->stop_processing(plugin);
            host.setProcessing(false);
        }
    } stopOnExit{plugin, host};

    const int64_t total = job.in.frames();
    size_t nextEvent = 0;
    double cpu = 0;
    for (int64_t pos = 0; pos < total;) {
        const uint32_t n = job.in.read(fileIn.data(), job.block);
        if (n == 0) break;
        // The main input port takes the file's channels; a port wider than
        // the file repeats its last channel (mono into a stereo port).
        if (!job.ports.inputs.empty()) {
            auto &mainIn = inputs.planes[job.ports.mainIn];
            for (size_t c = 0; c < mainIn.size(); ++c)
                std::copy_n(filePlanes[std::min<size_t>(c, fileChannels - 1)].begin(), n, mainIn[c].begin());
        }
        outputs.zero(n);

        events.clear();
        for (; nextEvent < job.events.size() && job.events[nextEvent].frame < pos + n; ++nextEvent) {
            const TimedValue &e = job.events[nextEvent];
            if (e.id == PROGRAM_CHANGE)
                events.addProgramChange(static_cast<uint32_t>(e.frame - pos), static_cast<uint8_t>(e.value));
            else
                events.addParamValue(static_cast<uint32_t>(e.frame - pos), e.id, e.cookie, e.value);
        }
        // process drains the plug-in's parameter changes, which is all a
        // flush would do.
        host.dropFlushRequest();

        clap_process_t p{};
        p.steady_time = pos;
        p.frames_count = n;
        p.transport = nullptr;
        p.audio_inputs = inputs.buffers.data();
        p.audio_inputs_count = static_cast<uint32_t>(inputs.buffers.size());
        p.audio_outputs = outputs.buffers.data();
        p.audio_outputs_count = static_cast<uint32_t>(outputs.buffers.size());
        p.in_events = events.list();
        p.out_events = sink.list();
        const double t0 = threadCpuSeconds();
        const clap_process_status status = plugin->process(plugin, &p);
        cpu += threadCpuSeconds() - t0;
        if (status == CLAP_PROCESS_ERROR)
            throw Error("the plug-in reported a processing error at " + timeText(pos, job.in.sampleRate()));

        // The file takes the main output's channels; a file wider than the
        // port repeats the port's last channel.
        const auto &mainOut = outputs.pointers[job.ports.mainOut];
        for (uint32_t c = 0; c < fileChannels; ++c) fileOut[c] = mainOut[std::min<size_t>(c, mainOut.size() - 1)];
        job.out.write(fileOut.data(), n);
        pos += n;
    }
    job.stats.cpuSeconds = cpu;
    job.stats.audioSeconds = static_cast<double>(total) / job.in.sampleRate();
}

}  // namespace

RenderStats render(const clap_plugin_t *plugin, Host &host, const PortLayout &ports, WavIn &in, WavOut &out,
                   uint32_t block, std::vector<TimedValue> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedValue &a, const TimedValue &b) { return a.frame < b.frame; });
    Job job{plugin, host, ports, in, out, block, events, {}};
    std::string error;
    // Written by the audio thread after everything else it writes; the
    // release/acquire pair hands `error` and `job.stats` to this thread.
    std::atomic<bool> done{false};
    std::thread audio([&] {
        host.enterAudioThread();
        try {
            processAll(job);
            host.serviceAudioThread();
        } catch (const std::exception &e) {
            error = e.what();
        }
        done.store(true, std::memory_order_release);
    });
    // The main thread's loop: run on_main_thread soon after a request and the
    // timers at their periods, for as long as the audio thread works.
    while (!done.load(std::memory_order_acquire)) {
        host.serviceMainThread();
        host.idle(std::chrono::milliseconds(2));
    }
    audio.join();
    host.serviceMainThread();
    if (!error.empty()) throw Error(error);
    return job.stats;
}

}  // namespace zrender
