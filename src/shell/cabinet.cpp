// The cabinet impulse response inside the instance.
//
// Threads: the main thread records the choice and queues one request (the
// latest wins); the IR worker reads, resamples, normalises and prepares the
// file without holding the mutex, then publishes the result through
// `mailbox` and the editor's view under the mutex. The audio thread takes the
// mailbox only between crossfades and never waits for anything (an offline
// render, which has no deadline, waits for a pending request so that the
// render does not depend on the worker's speed, though not for ever). Nodes
// it lets go leave through the lock-free `retired` stack; pl_main frees them.
// The worker reaches the instance only through its tie (cabinet.h), so that
// an instance destroyed while its worker is stuck in the system can let it go.
#include "shell/cabinet.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "rig/impulse.h"
#include "shell/engines.h"
#include "shell/fpmode.h"
#include "shell/params.h"
#include "shell/state.h"
#include "zrv/readouts.h"

namespace shell {

namespace {

constexpr double IR_FADE = 0.02;    // seconds of crossfade between responses, or on and off
constexpr double LEVEL_TAU = 0.02;  // the level's smoothing

// A worker let go may come back from the system after the host unloaded the
// module: the module is marked so that unloading leaves it in place.
void keepModuleLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&keepModuleLoaded), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void deleteList(IrNode *n) {
    while (n) {
        IrNode *next = n->next;
        delete n;
        n = next;
    }
}

void retire(Plugin &pl, IrNode *n) {
    IrNode *head = pl.cab.retired.load();
    do {
        n->next = head;
    } while (!pl.cab.retired.compare_exchange_weak(head, n));
    ask_main(pl);
}

void logToHost(Plugin &pl, const char *msg) {
    auto *log = static_cast<const clap_host_log_t *>(host_ext(pl, CLAP_EXT_LOG));
    if (log && log->log) log->log(pl.host, CLAP_LOG_WARNING, msg);
}

std::vector<double> plotFrequencies() {
    std::vector<double> f(zrv::PLOT_POINTS);
    for (int i = 0; i < zrv::PLOT_POINTS; ++i) f[i] = 20.0 * std::pow(1000.0, i / double(zrv::PLOT_POINTS - 1));
    return f;
}

struct Prepared {
    std::unique_ptr<IrNode> node;
    std::vector<double> curve;
    uint32_t length = 0;
    bool ok = true;
    std::string why;
};

Prepared prepare(const IrRequest &r, IrReader read) {
    Prepared p;
    p.node = std::make_unique<IrNode>();
    p.node->rate = r.rate;
    if (r.path.empty()) return p;
    try {
        rig::Impulse ir;
        p.ok = read(r.path, r.rate, r.normalise, ir, p.why);
        if (!p.ok) return p;
        p.node->stereo = !ir.right.empty();
        rig::convolverPrepare(p.node->conv[0], ir.left.data(), ir.left.size());
        const std::vector<float> &second = p.node->stereo ? ir.right : ir.left;
        rig::convolverPrepare(p.node->conv[1], second.data(), second.size());
        p.node->empty = false;
        p.curve = rig::impulseMagnitudeDb(ir, plotFrequencies(), 1000.0);
        p.length = static_cast<uint32_t>(ir.left.size());
    } catch (const std::exception &e) {
        p.ok = false;
        p.why = "the impulse response could not be prepared: ";
        p.why += e.what();
    }
    return p;
}

// The worker: takes the latest request until none waits. Results of a
// request that a newer one replaced while it ran are dropped. It holds the
// tie whenever it touches the instance, never while it reads the file.
void jobLoop(std::shared_ptr<IrTie> tie) {
    DenormalGuard ftz;
    for (;;) {
        IrRequest r;
        IrReader read;
        {
            std::lock_guard<std::mutex> hold(tie->m);
            if (!tie->pl) return;
            Cabinet &c = tie->pl->cab;
            std::lock_guard<std::mutex> lock(c.mu);
            if (!c.requestWaiting || c.stop.load()) {
                c.requestWaiting = false;
                c.jobRunning = false;
                c.busy.store(false);
                return;
            }
            r = c.asked;
            read = c.read;
            c.requestWaiting = false;
        }
        Prepared p = prepare(r, read);
        std::lock_guard<std::mutex> hold(tie->m);
        if (!tie->pl) return;  // let go: what it made goes with it
        Plugin &pl = *tie->pl;
        Cabinet &c = pl.cab;
        std::string note;
        {
            std::lock_guard<std::mutex> lock(c.mu);
            if (r.serial != c.serial) continue;
            if (p.ok) {
                c.made = r;
                c.path = r.path;
                c.loaded = !r.path.empty();
                c.message.clear();
                c.curve = std::move(p.curve);
                c.length.store(p.length);
                delete c.mailbox.exchange(p.node.release());
            } else if (r.kind == IrJob::Replace) {
                c.made = IrRequest{};
                c.loaded = false;
                c.message = p.why;
                c.curve.clear();
                c.length.store(0);
                p.node->empty = true;
                delete c.mailbox.exchange(p.node.release());
                note = "Cabinet IR: " + p.why + " (" + escapePath(r.path) +
                       "); playing without it, the path is kept for when the file is back";
            } else {
                c.message = p.why;
            }
            ++c.generation;
        }
        if (!note.empty()) logToHost(pl, note.c_str());
    }
}

// Queues a request (under c.mu) and starts the worker unless it runs.
void ask(Plugin &pl, IrRequest r) {
    Cabinet &c = pl.cab;
    r.serial = ++c.serial;
    c.askedSerial.store(r.serial);
    c.asked = std::move(r);
    c.everAsked = true;
    c.requestWaiting = true;
    c.busy.store(true);
    if (c.jobRunning) return;
    // A finished worker ends right after clearing jobRunning: the join is short.
    if (c.thread.joinable()) c.thread.join();
    try {
        if (!c.tie) {
            c.tie = std::make_shared<IrTie>();
            c.tie->pl = &pl;
        }
        c.thread = std::thread(jobLoop, c.tie);
        c.jobRunning = true;
    } catch (...) {
        c.requestWaiting = false;
        c.busy.store(false);
        c.message = "the impulse response could not be prepared: no thread for it";
        ++c.generation;
    }
}

}  // namespace

void cabinetChoose(Plugin &pl, const std::string &path) {
    std::lock_guard<std::mutex> lock(pl.cab.mu);
    ask(pl, {path, pl.cab.normalise, pl.sampleRate, IrJob::Choose, 0});
}

void cabinetSetNormalise(Plugin &pl, bool normalise) {
    Cabinet &c = pl.cab;
    std::lock_guard<std::mutex> lock(c.mu);
    if (normalise == c.normalise) return;
    c.normalise = normalise;
    ++c.generation;
    if (!c.path.empty()) ask(pl, {c.path, normalise, pl.sampleRate, IrJob::Choose, 0});
}

void cabinetRestore(Plugin &pl, const std::string &path, bool normalise) {
    Cabinet &c = pl.cab;
    std::lock_guard<std::mutex> lock(c.mu);
    const bool same = !c.busy.load() && c.loaded && c.made.path == path && c.made.normalise == normalise &&
                      c.made.rate == pl.sampleRate;
    if (path != c.path || normalise != c.normalise) ++c.generation;
    c.path = path;
    c.normalise = normalise;
    // Nothing chosen now or ever: no worker for it. The same response that
    // plays stays; a missing one is looked for again.
    if ((path.empty() && !c.everAsked) || same) return;
    ask(pl, {path, normalise, pl.sampleRate, IrJob::Replace, 0});
}

void cabinetActivate(Plugin &pl, uint32_t maxFrames) {
    Cabinet &c = pl.cab;
    for (auto &s : c.scratch) s.assign(static_cast<size_t>(maxFrames) + 16, 0.0f);
    if (c.old && c.old != c.node) delete c.old;
    c.old = nullptr;
    c.playing = nullptr;
    c.fadePos = c.fadeLen = 0;
    c.started = false;
    c.gain = -1;
    if (c.node && c.node->rate != pl.sampleRate) {
        delete c.node;
        c.node = nullptr;
    }
    if (c.node) {
        rig::convolverReset(c.node->conv[0]);
        rig::convolverReset(c.node->conv[1]);
    }
    cabinetCollect(pl);
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.path.empty() && c.asked.rate != pl.sampleRate)
        ask(pl, {c.path, c.normalise, pl.sampleRate, IrJob::Replace, 0});
}

void cabinetCollect(Plugin &pl) { deleteList(pl.cab.retired.exchange(nullptr)); }

void cabinetDestroy(Plugin &pl) {
    Cabinet &c = pl.cab;
    c.stop.store(true);
    if (c.thread.joinable()) {
        // A worker ends at once when told to stop, unless it is inside a
        // file's reading, which may never return: past a short wait it is let
        // go, and the module stays loaded for it to come back to.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.joinSeconds);
        bool running = true;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(c.mu);
                running = c.jobRunning;
            }
            if (!running || std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!running) {
            c.thread.join();
        } else {
            {
                std::lock_guard<std::mutex> hold(c.tie->m);
                c.tie->pl = nullptr;
            }
            keepModuleLoaded();
            c.thread.detach();
        }
    }
    delete c.mailbox.exchange(nullptr);
    cabinetCollect(pl);
    if (c.old != c.node) delete c.old;
    delete c.node;
    c.old = c.node = c.playing = nullptr;
}

// ---------------------------------------------------------------- audio thread

namespace {

void run(IrNode &n, float *L, float *R, uint32_t count, bool stereo) {
    rig::convolverProcess(n.conv[0], L, L, count);
    if (stereo) rig::convolverProcess(n.conv[1], R, R, count);
}

// Offline there is no deadline, and the output must not depend on how fast
// the worker was: wait for a pending response, though not for ever (a file
// whose reading hangs in the system): past the limit the render goes on
// without it, and waits no more for that request.
void waitOffline(Plugin &pl) {
    Cabinet &c = pl.cab;
    const uint64_t serial = c.askedSerial.load();
    if (serial == c.gaveUpOn) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.offlineWaitSeconds);
    while (c.busy.load()) {
        if (std::chrono::steady_clock::now() > end) {
            c.gaveUpOn = serial;
            logToHost(pl, "Cabinet IR: the file is still being read; the offline render goes on without it "
                          "and takes it up once it is read");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A response prepared for another rate is dropped (activation asked for one
// at this rate); an empty one means none.
void adopt(Plugin &pl, IrNode *n) {
    Cabinet &c = pl.cab;
    if (n->rate != pl.sampleRate) {
        retire(pl, n);
        return;
    }
    IrNode *prev = c.node;
    c.node = n->empty ? nullptr : n;
    if (n->empty) retire(pl, n);
    if (prev && prev != c.playing) retire(pl, prev);  // no crossfade is under way here
}

}  // namespace

bool cabinetWidens(const Plugin &pl) {
    const Cabinet &c = pl.cab;
    return (c.playing && c.playing->stereo) || (c.old && c.old->stereo);
}

void cabinetUpdate(Plugin &pl) {
    Cabinet &c = pl.cab;
    if (c.fadeLen == 0) {
        if (pl.offline.load(std::memory_order_relaxed) && c.busy.load()) waitOffline(pl);
        if (c.mailbox.load(std::memory_order_relaxed))
            if (IrNode *got = c.mailbox.exchange(nullptr)) adopt(pl, got);
        IrNode *want = pl.param[P_IR].load() > 0.5 ? c.node : nullptr;
        if (want != c.playing) {
            // A response that starts playing starts from silence: no old
            // signal of its own rings out of it.
            if (want) {
                rig::convolverReset(want->conv[0]);
                rig::convolverReset(want->conv[1]);
            }
            if (c.started) {
                c.old = c.playing;
                c.fadePos = 0;
                c.fadeLen = std::max(1, nearestInt(IR_FADE * pl.sampleRate));
            }
            c.playing = want;
        }
    }
    c.started = true;
    // A response of another length changes how long the output rings: a host
    // that stops processing once the input fell silent for the tail must
    // hear of it (on this thread, as the tail extension has it).
    const uint32_t len = c.length.load(std::memory_order_relaxed);
    if (len != c.tailTold) {
        c.tailTold = len;
        auto *tail = static_cast<const clap_host_tail_t *>(host_ext(pl, CLAP_EXT_TAIL));
        if (tail && tail->changed) tail->changed(pl.host);
    }
}

void cabinetProcess(Plugin &pl, float *L, float *R, uint32_t n, bool stereo) {
    Cabinet &c = pl.cab;
    if (c.fadeLen == 0 && !c.playing) {
        c.gain = -1;
        return;
    }
    const double target = std::pow(10.0, pl.value(P_IR_LEVEL) / 20.0);
    const double a = 1.0 - std::exp(-1.0 / (LEVEL_TAU * pl.sampleRate));
    double g = c.gain < 0 ? target : c.gain;
    if (c.fadeLen == 0) {
        run(*c.playing, L, R, n, stereo);
        for (uint32_t i = 0; i < n; ++i) {
            g += (target - g) * a;
            L[i] = static_cast<float>(L[i] * g);
            if (stereo) R[i] = static_cast<float>(R[i] * g);
        }
    } else {
        // L, R carry what the fade leaves (the old response, or the amplifier
        // alone); the scratch what it reaches.
        float *xl = c.scratch[0].data(), *xr = c.scratch[1].data();
        std::memcpy(xl, L, n * sizeof(float));
        if (stereo) std::memcpy(xr, R, n * sizeof(float));
        if (c.old) run(*c.old, L, R, n, stereo);
        if (c.playing) run(*c.playing, xl, xr, n, stereo);
        for (uint32_t i = 0; i < n; ++i) {
            g += (target - g) * a;
            const double x = static_cast<double>(c.fadePos) / c.fadeLen;
            const double w = x < 1 ? 0.5 - 0.5 * std::cos(M_PI * x) : 1.0;
            const double from = (1 - w) * (c.old ? g : 1.0), to = w * (c.playing ? g : 1.0);
            L[i] = static_cast<float>(L[i] * from + xl[i] * to);
            if (stereo) R[i] = static_cast<float>(R[i] * from + xr[i] * to);
            if (c.fadePos < c.fadeLen) ++c.fadePos;
        }
        if (c.fadePos >= c.fadeLen) {
            if (c.old && c.old != c.node) retire(pl, c.old);
            c.old = nullptr;
            c.fadePos = c.fadeLen = 0;
        }
    }
    c.gain = g;
}

void cabinetForget(Plugin &pl) {
    Cabinet &c = pl.cab;
    if (c.old && c.old != c.node) retire(pl, c.old);
    c.old = nullptr;
    c.playing = nullptr;
    c.fadePos = c.fadeLen = 0;
    c.started = false;
    c.gain = -1;
    if (c.node) {
        rig::convolverReset(c.node->conv[0]);
        rig::convolverReset(c.node->conv[1]);
    }
}

}  // namespace shell
