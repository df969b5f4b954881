// A small JACK client that plays the part of a guitarist and a recorder for
// the standalone's tests:
//   jack_peer play IN.wav OUT.wav [FRAMES,FRAMES...]
//       plays IN.wav (mono) into zrv100:in after half a second of silence,
//       records zrv100:out_l/out_r to OUT.wav (stereo) until the clip and
//       another half second have passed; with a list, asks the server for
//       each buffer size in turn, evenly spread over the clip. Fails on a
//       NaN or infinity in the recording; prints the server's xruns.
//   jack_peer midi BYTE... [/ BYTE...]...
//       sends MIDI messages (bytes in hex; "/" between messages) to
//       zrv100:midi_in, all in the same period, one frame apart.
//   jack_peer steady REC.wav
//       a steady tone recorded through buffer size changes: no sample after
//       a change above the level before them.
//   jack_peer size FRAMES
//       sets the server's buffer size.
//   jack_peer sine OUT.wav SECONDS FREQ AMP
//       the steady tone.
//   jack_peer float IN.wav OUT.wav
//       IN as 32-bit float: zrv-render writes its input's format, and a
//       16-bit render would clip where the float recording does not.
//   jack_peer compare REC.wav REF.wav
//       the correlation of REC's left channel with REF after the lag that
//       fits best; fails below 0.999 (blocks an xrun disturbed aside).
//   jack_peer take OUT.wav RENDER.wav
//       a take's recorded output against its re-amp: the correlation of
//       the left channels at the lag (within +-1024 frames, the latency)
//       that fits best over the whole take; fails below 0.999.
//   jack_peer info FILE.wav
//       what a reader finds in FILE: "frames N channels C bytes B peak P
//       onsets K" (K: tones rising above 0.1 after 50 ms below 0.02).
// Every wait is bounded: a missing peer is an error, never a hang.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<float> readWav(const char *path, int &channels, int &rate) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "jack_peer: cannot read %s\n", path);
        std::exit(1);
    }
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    channels = info.channels;
    rate = info.samplerate;
    return data;
}

// A server busy with other clients coming and going (and a machine busy
// with other tests) now and then refuses a new client: its notification to
// the client times out and the server drops it. Such a refusal goes once
// more, for up to about ten seconds; no server at all ends at once.
jack_client_t *open(const char *name) {
    jack_status_t st{};
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (jack_client_t *c = jack_client_open(name, JackNoStartServer, &st)) return c;
        if (st & JackServerFailed) break;
        usleep(500000);
    }
    std::fprintf(stderr, "jack_peer: %s (status 0x%x)\n",
                 (st & JackServerFailed) ? "no JACK server" : "the JACK server did not take the client", static_cast<unsigned>(st));
    std::exit(1);
}

// zrv100 registers its ports a moment after it starts.
void waitForPort(jack_client_t *c, const char *name) {
    for (int i = 0; i < 200; ++i) {
        if (jack_port_by_name(c, name)) return;
        usleep(50000);
    }
    std::fprintf(stderr, "jack_peer: no port %s after 10 s\n", name);
    std::exit(1);
}

// Where in the recording each xrun's notice came (a little after the cycle
// it concerns, and several at once now and then): kept beside the
// recording, whose comparison allows for the blocks they disturbed.
constexpr int kMaxXruns = 256;
std::atomic<int> g_xruns{0};
std::atomic<size_t> g_xrunAt[kMaxXruns];
const std::atomic<size_t> *g_pos = nullptr;
int countXrun(void *) {
    const int i = g_xruns.fetch_add(1);
    if (i < kMaxXruns && g_pos) g_xrunAt[i].store(g_pos->load());
    return 0;
}

struct Player {
    jack_port_t *out = nullptr, *in[2] = {nullptr, nullptr};
    std::vector<float> clip;
    std::vector<float> rec;  // interleaved stereo, preallocated
    size_t lead = 0;
    std::atomic<size_t> pos{0};
};

int playProcess(jack_nframes_t n, void *arg) {
    Player &p = *static_cast<Player *>(arg);
    auto *o = static_cast<float *>(jack_port_get_buffer(p.out, n));
    auto *l = static_cast<float *>(jack_port_get_buffer(p.in[0], n));
    auto *r = static_cast<float *>(jack_port_get_buffer(p.in[1], n));
    size_t pos = p.pos.load(std::memory_order_relaxed);
    for (jack_nframes_t i = 0; i < n; ++i, ++pos) {
        const size_t k = pos - p.lead;
        o[i] = pos >= p.lead && k < p.clip.size() ? p.clip[k] : 0.0f;
        if (2 * pos + 1 < p.rec.size()) {
            p.rec[2 * pos] = l[i];
            p.rec[2 * pos + 1] = r[i];
        }
    }
    p.pos.store(pos, std::memory_order_release);
    return 0;
}

int play(const char *inPath, const char *outPath, const char *sizes) {
    int channels, rate;
    Player p;
    p.clip = readWav(inPath, channels, rate);
    if (channels != 1) return std::fprintf(stderr, "jack_peer: the clip must be mono\n"), 1;
    jack_client_t *c = open("peer");
    const size_t sr = jack_get_sample_rate(c);
    p.lead = sr / 2;
    const size_t total = p.lead + p.clip.size() + sr / 2;
    p.rec.assign(2 * total, 0.0f);
    p.out = jack_port_register(c, "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    p.in[0] = jack_port_register(c, "rec_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    p.in[1] = jack_port_register(c, "rec_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    waitForPort(c, "zrv100:out_r");
    jack_set_process_callback(c, &playProcess, &p);
    g_pos = &p.pos;
    jack_set_xrun_callback(c, &countXrun, nullptr);
    if (jack_activate(c) != 0) return std::fprintf(stderr, "jack_peer: cannot activate\n"), 1;
    if (jack_connect(c, "peer:play", "zrv100:in") || jack_connect(c, "zrv100:out_l", "peer:rec_l") ||
        jack_connect(c, "zrv100:out_r", "peer:rec_r"))
        return std::fprintf(stderr, "jack_peer: cannot connect to zrv100\n"), 1;
    std::vector<int> frames;
    for (const char *s = sizes; s && *s;) {
        frames.push_back(std::atoi(s));
        s = std::strchr(s, ',');
        if (s) ++s;
    }
    size_t next = 0;
    std::vector<size_t> changes;  // where in the recording each size was asked for
    // The dummy backend runs in real time: the clip takes as long as it
    // plays. Bounded by four times that.
    for (int waited = 0; p.pos.load(std::memory_order_acquire) < total; waited += 10) {
        if (waited > 4000 * static_cast<int>(total / sr + 1))
            return std::fprintf(stderr, "jack_peer: the server stopped running\n"), 1;
        const size_t pos = p.pos.load(std::memory_order_acquire);
        if (next < frames.size() && pos > p.lead + (next + 1) * p.clip.size() / (frames.size() + 1)) {
            if (jack_set_buffer_size(c, static_cast<jack_nframes_t>(frames[next])) != 0)
                return std::fprintf(stderr, "jack_peer: the server refused %d frames\n", frames[next]), 1;
            std::fprintf(stderr, "jack_peer: buffer size %d\n", frames[next]);
            changes.push_back(pos);
            ++next;
        }
        usleep(10000);
    }
    jack_deactivate(c);
    jack_client_close(c);
    // A late cycle drops or repeats a block: the test may try again.
    std::printf("xruns %d\n", g_xruns.load());
    for (float v : p.rec)
        if (!std::isfinite(v)) return std::fprintf(stderr, "jack_peer: the recording holds NaN or infinity\n"), 1;
    SF_INFO info{};
    info.samplerate = static_cast<int>(sr);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(outPath, SFM_WRITE, &info);
    if (!f) return std::fprintf(stderr, "jack_peer: cannot write %s\n", outPath), 1;
    sf_writef_float(f, p.rec.data(), static_cast<sf_count_t>(total));
    sf_close(f);
    if (FILE *x = std::fopen((std::string(outPath) + ".changes").c_str(), "w")) {
        for (size_t at : changes) std::fprintf(x, "%zu\n", at);
        std::fclose(x);
    }
    if (FILE *x = std::fopen((std::string(outPath) + ".xruns").c_str(), "w")) {
        for (int i = 0; i < std::min(g_xruns.load(), kMaxXruns); ++i) std::fprintf(x, "%zu\n", g_xrunAt[i].load());
        std::fclose(x);
    }
    return 0;
}

// The message goes out a few cycles after the connection is made: a server
// busy enough applies a new connection only from a later cycle on, and a
// message written before that reaches nobody.
struct Sender {
    jack_port_t *out = nullptr;
    std::vector<std::vector<unsigned char>> msgs;
    std::atomic<bool> sent{false};
    std::atomic<int> wait{0};  // cycles to let pass before sending
};

int midiProcess(jack_nframes_t n, void *arg) {
    Sender &s = *static_cast<Sender *>(arg);
    void *buf = jack_port_get_buffer(s.out, n);
    jack_midi_clear_buffer(buf);
    if (!s.sent.load(std::memory_order_relaxed) && s.wait.fetch_sub(1, std::memory_order_relaxed) <= 0) {
        for (size_t i = 0; i < s.msgs.size(); ++i)
            jack_midi_event_write(buf, static_cast<jack_nframes_t>(i), s.msgs[i].data(), s.msgs[i].size());
        s.sent.store(true, std::memory_order_release);
    }
    return 0;
}

int midi(int argc, char **argv) {
    Sender s;
    s.msgs.emplace_back();
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "/")) s.msgs.emplace_back();
        else s.msgs.back().push_back(static_cast<unsigned char>(std::strtol(argv[i], nullptr, 16)));
    }
    jack_client_t *c = open("peer_midi");
    s.out = jack_port_register(c, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    waitForPort(c, "zrv100:midi_in");
    s.sent.store(true);
    jack_set_process_callback(c, &midiProcess, &s);
    jack_activate(c);
    if (jack_connect(c, "peer_midi:out", "zrv100:midi_in")) return std::fprintf(stderr, "jack_peer: cannot connect\n"), 1;
    for (int i = 0; i < 500 && !jack_port_connected_to(s.out, "zrv100:midi_in"); ++i) usleep(10000);
    s.wait.store(4, std::memory_order_relaxed);
    s.sent.store(false, std::memory_order_release);
    for (int i = 0; i < 500 && !s.sent.load(std::memory_order_acquire); ++i) usleep(10000);
    usleep(100000);  // a few blocks more, so the message has left our port
    jack_deactivate(c);
    jack_client_close(c);
    return s.sent.load() ? 0 : 1;
}

// The correlation of REC's left channel with REF at the lag that fits best.
// A server without real-time scheduling (a normal user's) now and then
// lets a cycle pass without the plug-in: that block of the recording was
// never processed, and the amplifier takes some tens of milliseconds to
// settle again. So when the recording logged xruns (REC.xruns), the blocks
// that differ may be left out, provided they form no more runs than there
// were xruns and cover at most a tenth of the clip; the rest must still
// correlate at least 0.999. Without xruns nothing is left out.
int compare(const char *recPath, const char *refPath) {
    int rc, rr, fc, fr;
    const std::vector<float> rec = readWav(recPath, rc, rr);
    const std::vector<float> ref = readWav(refPath, fc, fr);
    const size_t nr = rec.size() / static_cast<size_t>(rc), nf = ref.size() / static_cast<size_t>(fc);
    auto x = [&](size_t i) { return static_cast<double>(rec[i * static_cast<size_t>(rc)]); };
    auto y = [&](size_t i) { return static_cast<double>(ref[i * static_cast<size_t>(fc)]); };
    double best = -2;
    long bestLag = 0;
    // The recording starts half a second early and passes one period of
    // the feedback loop through the test client: search the lags around it.
    for (long lag = rr / 2 - 512; lag < rr / 2 + 4096; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t i = 0; i < nf && i + static_cast<size_t>(lag) < nr; ++i) {
            const double a = x(i + static_cast<size_t>(lag)), b = y(i);
            sxy += a * b;
            sxx += a * a;
            syy += b * b;
        }
        const double r = sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    std::printf("correlation %.6f at lag %ld\n", best, bestLag);
    if (best >= 0.999) return 0;

    int xruns = 0;
    if (FILE *f = std::fopen((std::string(recPath) + ".xruns").c_str(), "r")) {
        for (size_t at; std::fscanf(f, "%zu", &at) == 1;) ++xruns;
        std::fclose(f);
    }
    if (xruns == 0) return 1;
    constexpr size_t kBlock = 128;
    const size_t lag = static_cast<size_t>(bestLag);
    size_t blocks = 0, bad = 0;
    int runs = 0;
    bool inRun = false;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i + kBlock <= nf && i + lag + kBlock <= nr; i += kBlock) {
        double e = 0, s = 0, bxy = 0, bxx = 0;
        for (size_t k = i; k < i + kBlock; ++k) {
            const double a = x(k + lag), b = y(k);
            e += (a - b) * (a - b);
            s += b * b;
            bxy += a * b;
            bxx += a * a;
        }
        ++blocks;
        const bool differs = e > 2e-3 * s + 1e-12;
        if (differs) {
            ++bad;
            runs += !inRun;
        } else {
            sxy += bxy;
            sxx += bxx;
            syy += s;
        }
        inRun = differs;
    }
    const double r = sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
    std::printf("with %d xruns: %zu of %zu blocks differ, in %d runs; the rest correlates %.6f\n", xruns, bad, blocks,
                runs, r);
    return runs <= xruns && 10 * bad <= blocks && r >= 0.999 ? 0 : 1;
}

// A steady tone through the buffer size changes (REC.changes): no sample
// after a change may exceed the steady level before the first one (the
// half second up to it) by more than 0.25 dB (a tube amplifier's steady
// level breathes by a few hundredths). Prints each.
int steady(const char *recPath) {
    int rc, rr;
    const std::vector<float> rec = readWav(recPath, rc, rr);
    const size_t n = rec.size() / static_cast<size_t>(rc);
    std::vector<size_t> changes;
    if (FILE *f = std::fopen((std::string(recPath) + ".changes").c_str(), "r")) {
        for (size_t at; std::fscanf(f, "%zu", &at) == 1;) changes.push_back(at);
        std::fclose(f);
    }
    if (changes.empty() || changes[0] < static_cast<size_t>(rr)) return std::fprintf(stderr, "jack_peer: no changes\n"), 1;
    auto peak = [&](size_t from, size_t to) {
        float m = 0;
        for (size_t i = from; i < std::min(to, n); ++i)
            for (int c = 0; c < rc; ++c) m = std::max(m, std::fabs(rec[i * static_cast<size_t>(rc) + static_cast<size_t>(c)]));
        return m;
    };
    const float level = peak(changes[0] - static_cast<size_t>(rr) / 2, changes[0]);
    if (level <= 0) return std::fprintf(stderr, "jack_peer: silence before the first change\n"), 1;
    double worst = -100;
    for (size_t k = 0; k < changes.size(); ++k) {
        const size_t to = k + 1 < changes.size() ? changes[k + 1] : changes[k] + static_cast<size_t>(rr);
        const double db = 20 * std::log10(peak(changes[k], to) / level);
        std::printf("after the change at %zu: peak %+.2f dB against the steady level\n", changes[k], db);
        worst = std::max(worst, db);
    }
    return worst <= 0.25 ? 0 : 1;
}

// A sine of FREQ Hz at peak AMP for SECONDS, mono, 48 kHz.
int sine(const char *outPath, double seconds, double freq, double amp) {
    const int rate = 48000;
    std::vector<float> data(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(amp * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(outPath, SFM_WRITE, &info);
    if (!f) return std::fprintf(stderr, "jack_peer: cannot write %s\n", outPath), 1;
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size()));
    sf_close(f);
    return 0;
}

int compareTake(const char *outPath, const char *renderPath) {
    int oc, orate, rc, rrate;
    const std::vector<float> out = readWav(outPath, oc, orate);
    const std::vector<float> ren = readWav(renderPath, rc, rrate);
    const long no = long(out.size()) / oc, nr = long(ren.size()) / rc;
    double best = -2;
    long bestLag = 0;
    for (long lag = -1024; lag <= 1024; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (long i = std::max(0L, -lag); i < no && i + lag < nr; ++i) {
            const double x = out[size_t(i * oc)], y = ren[size_t((i + lag) * rc)];
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        const double r = sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    std::printf("correlation %.6f at lag %ld over %ld frames\n", best, bestLag, no);
    return best >= 0.999 ? 0 : 1;
}

int info(const char *path) {
    SF_INFO si{};
    SNDFILE *f = sf_open(path, SFM_READ, &si);
    if (!f) return std::fprintf(stderr, "jack_peer: %s does not open: %s\n", path, sf_strerror(nullptr)), 1;
    std::vector<float> data(size_t(si.frames * si.channels));
    const sf_count_t got = sf_readf_float(f, data.data(), si.frames);
    sf_close(f);
    if (got != si.frames) return std::fprintf(stderr, "jack_peer: %s holds fewer frames than it says\n", path), 1;
    FILE *raw = std::fopen(path, "rb");
    std::fseek(raw, 0, SEEK_END);
    const long bytes = std::ftell(raw);
    std::fclose(raw);
    double peak = 0;
    int onsets = 0;
    long quiet = 0;
    const long gap = si.samplerate / 20;
    for (sf_count_t i = 0; i < si.frames; ++i) {
        const double v = std::fabs(data[size_t(i * si.channels)]);
        peak = std::max(peak, v);
        if (v > 0.1 && quiet >= gap) ++onsets;
        quiet = v < 0.02 ? quiet + 1 : (v > 0.1 ? 0 : quiet);
    }
    std::printf("frames %lld channels %d bytes %ld peak %.4f onsets %d\n", static_cast<long long>(si.frames), si.channels,
                bytes, peak, onsets);
    return 0;
}

int toFloat(const char *inPath, const char *outPath) {
    int channels, rate;
    const std::vector<float> data = readWav(inPath, channels, rate);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(outPath, SFM_WRITE, &info);
    if (!f) return std::fprintf(stderr, "jack_peer: cannot write %s\n", outPath), 1;
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size() / static_cast<size_t>(channels)));
    sf_close(f);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "play")) return play(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
    if (argc >= 3 && !std::strcmp(argv[1], "midi")) return midi(argc - 2, argv + 2);
    if (argc == 4 && !std::strcmp(argv[1], "float")) return toFloat(argv[2], argv[3]);
    if (argc == 4 && !std::strcmp(argv[1], "compare")) return compare(argv[2], argv[3]);
    if (argc == 3 && !std::strcmp(argv[1], "steady")) return steady(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "size")) {
        jack_client_t *c = open("peer_size");
        const int rc = jack_set_buffer_size(c, static_cast<jack_nframes_t>(std::atoi(argv[2])));
        jack_client_close(c);
        return rc == 0 ? 0 : 1;
    }
    if (argc == 6 && !std::strcmp(argv[1], "sine")) return sine(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
    if (argc == 4 && !std::strcmp(argv[1], "take")) return compareTake(argv[2], argv[3]);
    if (argc == 3 && !std::strcmp(argv[1], "info")) return info(argv[2]);
    std::fprintf(stderr, "usage: jack_peer play IN.wav OUT.wav [FRAMES,...] | midi BYTE... | compare REC REF | take OUT RENDER | info FILE\n"
                         "       | steady REC | size FRAMES | sine OUT SECONDS FREQ AMP\n");
    return 2;
}
