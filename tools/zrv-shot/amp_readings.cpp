#include "amp_readings.h"

#include "rig/tuner.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "zrv/amp.h"
#include "zrv/core.h"
#include "zrv/parts.h"
#include "zrv/readouts.h"

namespace zshot {

namespace {

constexpr int BLOCK = 256;

std::vector<float> readClip(const std::string &path, double &rate) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot read '" + path + "': " + sf_strerror(nullptr));
    std::vector<float> all(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (got != info.frames) throw std::runtime_error("read error in '" + path + "'");
    std::vector<float> first(static_cast<size_t>(info.frames));
    for (size_t i = 0; i < first.size(); ++i) first[i] = all[i * info.channels];
    rate = info.samplerate;
    return first;
}

// The oversampling factor the plug-in runs live for parameter 12.
int liveFactor(double v) {
    const long l = std::lround(v);
    return l <= 0 ? 1 : (l == 1 ? 2 : 4);
}

}  // namespace

Readings readAmplifier(const double *param, const std::string &clipPath, double seconds) {
    Readings r;
    const std::vector<float> clip = readClip(clipPath, r.sampleRate);
    {
        rig::PitchSearch s;
        s.rate = r.sampleRate;
        std::vector<double> scratch;
        const size_t end = std::min(clip.size(), static_cast<size_t>(seconds * r.sampleRate));
        const rig::Pitch p = rig::detectPitch(clip.data(), static_cast<uint32_t>(end), s, scratch);
        if (p.valid) r.tunerHz = p.hz;
    }
    const size_t end = static_cast<size_t>(seconds * r.sampleRate);
    if (end > clip.size())
        throw std::runtime_error("the clip '" + clipPath + "' is shorter than " + std::to_string(seconds) + " s");
    const zrv::Parts parts;
    const zrv::Setting setting = zrv::settingOf(param);

    // The plot, from the cores of a 1x engine as the editor's plot job makes them.
    {
        zrv::Amp plot;
        plot.init(r.sampleRate, 1, parts, zrv::Setting{});
        zrv::Core main(plot.main), tap(plot.tap);
        zrv::plotCurves(main, &tap, param, r.curveNow, r.curveRef);
    }

    // The engine the plug-in runs for mono input, settled on the setting.
    zrv::Amp amp;
    amp.init(r.sampleRate, liveFactor(param[12]), parts, setting);
    amp.inputGain = param[11] / 1000.0;
    amp.speakerOn = param[16] > 0.5;
    amp.tapOn = param[17] > 0.5;
    amp.fxTap = param[17] > 1.5;
    amp.target = setting;
    amp.settle();

    // Automatic input reference: the loudest input so far maps to 1.
    const bool autoRef = param[14] < 0.5;
    double loudest = 0;
    const double outGain = std::pow(10.0, param[13] / 20.0);
    std::vector<float> buf(BLOCK);
    int sinceMeter = 0;
    int sinceTick = 0;
    std::array<double, 2> level = {0, 0};
    double cpu = 0;
    for (size_t pos = 0; pos < end; pos += BLOCK) {
        const int n = static_cast<int>(std::min<size_t>(BLOCK, end - pos));
        for (int i = 0; i < n; ++i) {
            float x = clip[pos + i];
            level[0] = std::max(level[0], static_cast<double>(std::fabs(x)));
            if (autoRef) {
                loudest = std::max(loudest, static_cast<double>(std::fabs(x)));
                const double g = loudest < 0.01 ? 100.0 : 1.0 / loudest;
                x = static_cast<float>(x * g);
            }
            buf[i] = x;
        }
        const auto t0 = std::chrono::steady_clock::now();
        amp.process(buf.data(), n);
        cpu += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (int i = 0; i < n; ++i) level[1] = std::max(level[1], std::fabs(buf[i] * outGain));
        sinceTick += n;
        if (sinceTick >= TICK_S * r.sampleRate) {
            sinceTick = 0;
            r.levels.push_back(level);
            level = {0, 0};
        }
        sinceMeter += n;
        if (sinceMeter >= r.sampleRate / 10) {
            sinceMeter = 0;
            double reading[7], power = 0;
            zrv::takeMeters(amp, reading, power);
            std::array<double, 7> m;
            zrv::meterValues(reading, power, nullptr, 0, amp.tapOn, m.data());
            r.meters.push_back(m);
        }
    }
    r.inside = zrv::insideAtRest(parts, setting);
    r.bPlus = zrv::bPlusOf(amp);
    r.inputPeakDb = loudest > 0 ? 20.0 * std::log10(loudest) : -999.0;
    r.cpuShare = cpu / seconds;
    return r;
}

}  // namespace zshot
