#include "rig/impulse.h"

#include <samplerate.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace rig {

namespace {

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct SfClose {
    void operator()(SNDFILE *f) const { sf_close(f); }
};

// libsndfile reads through the descriptor, which is closed after it.
struct FdClose {
    int fd;
    ~FdClose() { ::close(fd); }
};

const char *kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

bool loadImpulse(const std::string &path, double rate, bool normalise, Impulse &out, std::string &why) {
    std::string name = "\"";  // (in steps: GCC 12 warns wrongly about "\"" + string)
    name += baseName(path);
    name += '"';
    // Opened without blocking and checked as opened: a named pipe, a device
    // or a folder never reaches the reader (a pipe's opening would wait for a
    // writer for ever), and nothing can swap the file between check and read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    const FdClose closeFd{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = name + " is " + kindOf(st.st_mode) + ", not a file; an impulse response is read from a file";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SfClose> f(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
    if (!f) {
        why = name + " cannot be read as audio: " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        why = name + " has " + std::to_string(info.channels) + " channels; an impulse response is mono or stereo";
        return false;
    }
    if (info.frames <= 0 || info.samplerate <= 0) {
        why = name + " is empty";
        return false;
    }
    if (static_cast<double>(info.frames) / info.samplerate > IMPULSE_MAX_SECONDS) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(info.frames) / info.samplerate);
        why = name + " is " + secs + " s long; an impulse response may last at most 10 s";
        return false;
    }
    const int ch = info.channels;
    std::vector<float> data(static_cast<size_t>(info.frames) * ch);
    const sf_count_t got = sf_readf_float(f.get(), data.data(), info.frames);
    if (got <= 0) {
        why = name + " holds no readable samples";
        return false;
    }
    data.resize(static_cast<size_t>(got) * ch);
    long frames = static_cast<long>(got);

    double peak = 0;
    for (float s : data) {
        if (!std::isfinite(s)) {
            why = name + " holds samples that are not numbers (infinite or NaN)";
            return false;
        }
        peak = std::max(peak, std::fabs(double(s)));
    }
    if (!(peak > 0)) {
        why = name + " is silent";
        return false;
    }
    // Normalised, the level of the file does not matter: scaled by a power of
    // two to a peak near one (exact, so ordinary files keep their bits), the
    // resampler and the energy neither overflow on huge samples nor lose tiny
    // ones to flush-to-zero.
    if (normalise) {
        const double scale = std::ldexp(1.0, -std::ilogb(peak));  // (in float it may be subnormal)
        for (float &s : data) s = static_cast<float>(s * scale);
    }

    if (rate > 0 && std::fabs(rate - info.samplerate) > 1e-9) {
        const double ratio = rate / info.samplerate;
        const long outFrames = static_cast<long>(std::ceil(frames * ratio)) + 1;
        std::vector<float> res(static_cast<size_t>(outFrames) * ch);
        SRC_DATA d{};
        d.data_in = data.data();
        d.input_frames = frames;
        d.data_out = res.data();
        d.output_frames = outFrames;
        d.src_ratio = ratio;
        const int err = src_simple(&d, SRC_SINC_BEST_QUALITY, ch);
        if (err) {
            why = name + " could not be resampled: " + src_strerror(err);
            return false;
        }
        res.resize(static_cast<size_t>(d.output_frames_gen) * ch);
        // More taps per second of the same response: each carries less.
        const float keep = static_cast<float>(1.0 / ratio);
        for (float &s : res) s *= keep;
        data.swap(res);
        frames = d.output_frames_gen;
    }

    // Filled apart and handed over whole: a refusal leaves `out` as it was.
    Impulse r;
    r.rate = rate > 0 ? rate : info.samplerate;
    r.left.resize(static_cast<size_t>(frames));
    r.right.assign(ch == 2 ? static_cast<size_t>(frames) : 0, 0.0f);
    double energy = 0;
    for (long i = 0; i < frames; ++i) {
        r.left[i] = data[static_cast<size_t>(i) * ch];
        energy += double(r.left[i]) * r.left[i];
        if (ch == 2) {
            r.right[i] = data[static_cast<size_t>(i) * ch + 1];
            energy += double(r.right[i]) * r.right[i];
        }
    }
    energy /= ch;
    if (!(energy > 0) || !std::isfinite(energy)) {
        why = name + " is silent";
        return false;
    }
    if (normalise) {
        const double g = 1.0 / std::sqrt(energy);
        for (float &s : r.left) s = static_cast<float>(s * g);
        for (float &s : r.right) s = static_cast<float>(s * g);
    } else if (energy > IMPULSE_MAX_ENERGY) {
        char db[32];
        std::snprintf(db, sizeof db, "%+.0f", 10.0 * std::log10(energy));
        why = name + " is too loud to play as it is (" + db + " dB); let it be normalised";
        return false;
    }
    out = std::move(r);
    return true;
}

namespace {

// |H(f)|^2 of one channel: the taps summed against a phasor that turns by
// the frequency's angle per tap, renewed now and then so that rounding does
// not pile up over a long response.
double power(const std::vector<float> &h, double f, double rate) {
    const double w = 2 * M_PI * std::min(f, rate / 2) / rate;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> z = 1, sum = 0;
    for (size_t k = 0; k < h.size(); ++k) {
        sum += double(h[k]) * z;
        z = (k + 1) % 1024 == 0 ? std::polar(1.0, -w * double(k + 1)) : z * step;
    }
    return std::norm(sum);
}

double meanPower(const Impulse &ir, double f) {
    const double r = ir.rate > 0 ? ir.rate : 48000.0;
    if (ir.right.empty()) return power(ir.left, f, r);
    return 0.5 * (power(ir.left, f, r) + power(ir.right, f, r));
}

}  // namespace

std::vector<double> impulseMagnitudeDb(const Impulse &ir, const std::vector<double> &freqs, double refHz) {
    constexpr double FLOOR = 1e-20;  // -200 dB: a notch, not minus infinity
    const double ref = std::max(meanPower(ir, refHz), FLOOR);
    std::vector<double> out(freqs.size());
    for (size_t i = 0; i < freqs.size(); ++i) out[i] = 10.0 * std::log10(std::max(meanPower(ir, freqs[i]), FLOOR) / ref);
    return out;
}

}  // namespace rig
