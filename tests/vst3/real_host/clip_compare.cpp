// Helper of the real-host export test.
//
//   clip_compare pad IN OUT BEFORE AFTER
//     writes IN's first channel as 32-bit float with BEFORE and AFTER frames of
//     silence around it, so that a render of OUT sees what the host's timeline
//     feeds the plug-in; prints the frames and the sample rate of IN.
//   clip_compare stereo IN OUT
//     writes IN's first channel as the left channel of a 32-bit float stereo
//     file and that channel at half level, inverted, as the right one, so
//     that the two channels drive the amplifier differently.
//   clip_compare compare HOST REF LATENCY
//     HOST is the host's export (its latency compensated), REF the same input
//     rendered without compensation: HOST[t] must be REF[t + LATENCY] on every
//     channel of HOST (against REF's channel of the same number, or its only
//     one). The lag is searched rather than assumed so that a
//     host that compensates wrongly shows the lag it did use. Prints the
//     figures and exits 1 when they miss.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Audio {
    std::vector<std::vector<float>> ch;
    int rate = 0;
    size_t frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

bool load(const char *path, Audio &a) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    std::vector<float> all(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (got != info.frames) {
        std::fprintf(stderr, "%s: short read\n", path);
        return false;
    }
    a.rate = info.samplerate;
    a.ch.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
    for (size_t i = 0; i < static_cast<size_t>(info.frames); ++i)
        for (size_t c = 0; c < a.ch.size(); ++c) a.ch[c][i] = all[i * a.ch.size() + c];
    return true;
}

bool save(const char *path, const std::vector<float> &interleaved, int channels, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(path, SFM_WRITE, &info);
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels));
    if (!f || sf_writef_float(f, interleaved.data(), frames) != frames) {
        std::fprintf(stderr, "cannot write %s\n", path);
        if (f) sf_close(f);
        return false;
    }
    sf_close(f);
    return true;
}

int pad(const char *in, const char *out, long before, long after) {
    Audio a;
    if (!load(in, a) || before < 0 || after < 0) return 2;
    std::vector<float> x(static_cast<size_t>(before), 0.0f);
    x.insert(x.end(), a.ch[0].begin(), a.ch[0].end());
    x.resize(x.size() + static_cast<size_t>(after), 0.0f);
    if (!save(out, x, 1, a.rate)) return 2;
    std::printf("%zu %d\n", a.frames(), a.rate);
    return 0;
}

int stereo(const char *in, const char *out) {
    Audio a;
    if (!load(in, a)) return 2;
    std::vector<float> x;
    for (float v : a.ch[0]) {
        x.push_back(v);
        x.push_back(-0.5f * v);
    }
    return save(out, x, 2, a.rate) ? 0 : 2;
}

// Correlation of host[t] with ref[t + lag] over the frames in [from, to)
// both have.
double correlation(const std::vector<float> &host, const std::vector<float> &ref, long lag, size_t from = 0,
                   size_t to = SIZE_MAX) {
    double hh = 0, rr = 0, hr = 0;
    for (size_t t = from; t < host.size() && t < to; ++t) {
        const long u = static_cast<long>(t) + lag;
        if (u < 0 || u >= static_cast<long>(ref.size())) continue;
        const double h = host[t], r = ref[static_cast<size_t>(u)];
        hh += h * h;
        rr += r * r;
        hr += h * r;
    }
    return hh > 0 && rr > 0 ? hr / std::sqrt(hh * rr) : 0.0;
}

int compare(const char *hostPath, const char *refPath, long latency) {
    Audio host, ref;
    if (!load(hostPath, host) || !load(refPath, ref)) return 2;
    if (host.rate != ref.rate) {
        std::printf("sample rates differ: %d and %d\n", host.rate, ref.rate);
        return 1;
    }
    bool ok = true;
    for (size_t c = 0; c < host.ch.size(); ++c) {
        const std::vector<float> &h = host.ch[c];
        const std::vector<float> &r = ref.ch[c < ref.ch.size() ? c : 0];
        // The lag is searched over half a second around the reference's
        // peak, which is plenty to tell lags apart.
        size_t at = 0;
        for (size_t t = 0; t < r.size(); ++t)
            if (std::fabs(r[t]) > std::fabs(r[at])) at = t;
        const size_t from = at > 12000 ? at - 12000 : 0;
        long best = 0;
        double bestCorr = -2;
        for (long lag = -1024; lag <= 1024; ++lag) {
            const double k = correlation(h, r, lag, from, from + 24000);
            if (k > bestCorr) bestCorr = k, best = lag;
        }
        const double k = correlation(h, r, latency);
        // Dropouts: a 64-frame stretch where the reference plays but the
        // host's export is near silent or plays something else.
        constexpr size_t W = 64;
        double peak = 0;
        for (float v : r) peak = std::max(peak, std::fabs(static_cast<double>(v)));
        size_t dropouts = 0, windows = 0;
        double hh = 0, rr = 0, ee = 0, maxErr = 0;
        for (size_t t0 = 0; t0 + W <= h.size(); t0 += W) {
            double wh = 0, wr = 0, we = 0;
            for (size_t t = t0; t < t0 + W; ++t) {
                const long u = static_cast<long>(t) + latency;
                const double rv = u >= 0 && u < static_cast<long>(r.size()) ? r[static_cast<size_t>(u)] : 0.0;
                const double e = h[t] - rv;
                wh += h[t] * h[t];
                wr += rv * rv;
                we += e * e;
                maxErr = std::max(maxErr, std::fabs(e));
            }
            hh += wh, rr += wr, ee += we;
            if (wr > W * 1e-6 * peak * peak) {
                ++windows;
                if (we > 0.1 * wr) ++dropouts;
            }
        }
        const double gainDb = rr > 0 && hh > 0 ? 10 * std::log10(hh / rr) : -999;
        const double snrDb = ee > 0 ? 10 * std::log10(rr / ee) : 999;
        std::printf("channel %zu: lag %ld (best %ld, %.6f), correlation %.6f, gain %+.3f dB, error %.1f dB below "
                    "the signal, max error %.2e (peak %.3f), bad windows %zu of %zu\n",
                    c, latency, best, bestCorr, k, gainDb, snrDb, maxErr, peak, dropouts, windows);
        if (best != latency || !(k > 0.999) || std::fabs(gainDb) > 0.1 || dropouts != 0 || windows == 0) ok = false;
        if (h.size() + static_cast<size_t>(std::max(latency, 0L)) < r.size()) {
            std::printf("channel %zu: the export has %zu frames, the reference %zu\n", c, h.size(), r.size());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pad" && argc == 6) return pad(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]));
    if (mode == "stereo" && argc == 4) return stereo(argv[2], argv[3]);
    if (mode == "compare" && argc == 5) return compare(argv[2], argv[3], std::atol(argv[4]));
    std::fprintf(stderr, "usage: clip_compare pad IN OUT BEFORE AFTER\n       clip_compare stereo IN OUT\n       clip_compare compare HOST REF LATENCY\n");
    return 2;
}
