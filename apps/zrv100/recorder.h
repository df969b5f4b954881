// The take recorder: what the player plays (the dry input, mono) and what
// the amplifier made of it (the outputs, stereo, before the metronome is
// mixed in), written to two WAV files of the same length that start on the
// same frame, with the plug-in's state saved beside them for a re-amp with
// zrv-render.
//
// Threads: the JACK process thread hands each block to capture(), which
// copies it into a lock-free ring (no file, no allocation, no lock); a
// writer thread of the recorder's own takes it from there to the disk; the
// main thread starts and stops takes and reads the counters. A full disk or
// a disk that cannot keep up ends the take on the writer's side, with the
// files cut back to whole frames and their headers right.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "sample_ring.h"
#include "wav_writer.h"

namespace zrv100 {

struct TakeFiles {
    std::string out;    // the amplifier's output, stereo
    std::string dry;    // the input as played, mono
    std::string state;  // the plug-in's state at the start of the take
};

// FILE (.wav added when it has no extension), FILE's stem + ".dry.wav" and
// + ".state.txt".
TakeFiles takeFiles(const std::string &file);

// $XDG_MUSIC_DIR as user-dirs.dirs sets it, else ~/Music; empty without a
// home. Not created here.
std::string musicFolder();

// A new take's name in `folder`, from the local time (zrv100-YYYYMMDD-HHMMSS.wav).
std::string newTakeName(const std::string &folder);

// Bytes free for an unprivileged writer on the file system holding `path`
// (its folder when the file does not exist); -1 when unknown.
int64_t freeBytes(const std::string &path);

class Recorder {
public:
    Recorder();
    ~Recorder() { stop(); }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Main thread: creates both files and starts the writer; capture()
    // takes the next block on. False with `error` when a file cannot be made.
    bool start(const TakeFiles &files, int rate, std::string &error);

    // Main thread: no block is taken after this returns; what was taken is
    // written, the files closed. Bounded wait for a process call in flight.
    void stop();

    // Main thread: the writer ended the take by itself; returns why (and
    // stops), or an empty string while all is well.
    std::string takeFailure();

    bool recording() const { return writer_.joinable(); }
    const TakeFiles &files() const { return files_; }
    int rate() const { return rate_; }
    double seconds() const { return rate_ ? double(captured_.load(std::memory_order_relaxed)) / rate_ : 0; }

    // Process thread, once per block, recording or not.
    void capture(const float *dry, const float *left, const float *right, uint32_t frames);

private:
    void writeLoop();

    SampleRing ring_;
    WavWriter out_, dry_;  // the writer thread's while a take runs
    TakeFiles files_;
    int rate_ = 0;
    std::thread writer_;
    // Main <-> process: `armed` says take blocks; `busy` is up while a
    // capture call runs (both sequentially consistent, as in Audio's
    // closing/inProcess hand-shake), so stop() can wait for the last one.
    std::atomic<bool> armed_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> overrun_{false};  // the ring was full: the take ends there
    std::atomic<uint64_t> captured_{0};
    // Main -> writer: drain and close. Writer -> main: it ended (failure_ set first).
    std::atomic<bool> finish_{false};
    std::atomic<bool> ended_{false};
    std::string failure_;
};

}  // namespace zrv100
