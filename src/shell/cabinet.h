// The cabinet impulse response inside the instance: the player's choice of
// file, its preparation on a worker of its own, the hand-over to the audio
// thread, and the convolution after the amplifier with its crossfades.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rig/convolver.h"
#include "rig/impulse.h"

namespace shell {

struct Plugin;

// One impulse response prepared for one sample rate, with the convolution
// state of both output channels. Travels like an engine: made by the IR
// worker, handed to the audio thread whole, freed on the main thread.
struct IrNode {
    // Left: the file's first channel; right: its second, or the first again
    // for a mono file.
    rig::Convolver conv[2];
    double rate = 0;
    bool empty = true;    // "no impulse response": play without one
    bool stereo = false;  // the file had two channels
    IrNode *next = nullptr;
};

// How a request treats a file that cannot be used: a file the player picks
// is refused and the one playing stays (Choose); a state or a new sample
// rate replaces what plays, and a file that cannot be used means none
// (Replace).
enum class IrJob { Choose, Replace };

struct IrRequest {
    std::string path;
    bool normalise = true;
    double rate = 0;
    IrJob kind = IrJob::Replace;
    uint64_t serial = 0;
};

// The worker's way to its instance. Reading a file can wait in the system
// without bound (a stalled network mount): an instance that goes meanwhile
// lets its worker go (detached) and clears `pl` under `m`, which the worker
// holds whenever it touches the instance; what the worker made then goes
// with it, and nothing of it reaches another instance.
struct IrTie {
    std::mutex m;
    Plugin *pl = nullptr;
};

using IrReader = bool (*)(const std::string &path, double rate, bool normalise, rig::Impulse &out,
                          std::string &why);

struct Cabinet {
    // Main thread and IR worker, under `mu` (never held while a file is read):
    // the choice, what the editor shows, and the request queue of one.
    mutable std::mutex mu;
    std::string path;     // absolute path chosen ("" none); kept when missing
    bool normalise = true;
    std::string message;  // why the last file was refused or is missing
    bool loaded = false;  // a response is prepared for the chosen path
    std::vector<double> curve;
    uint64_t generation = 0;
    IrRequest asked;           // the latest request
    IrRequest made;            // the request behind the response published last (path "" none)
    bool everAsked = false;
    bool requestWaiting = false;
    bool jobRunning = false;
    uint64_t serial = 0;
    std::thread thread;
    std::atomic<bool> busy{false};  // a request waits or runs (an offline render waits for it)
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> length{0};  // taps of the latest response published (the tail)
    std::atomic<uint64_t> askedSerial{0};  // the serial of the latest request
    std::shared_ptr<IrTie> tie;       // made with the first worker
    IrReader read = rig::loadImpulse;  // how the worker reads a file (tests slow it down)
    // How long an offline render waits for a pending file, and destruction
    // for the worker, before going on without it.
    double offlineWaitSeconds = 10;
    double joinSeconds = 1;

    // Hand-over: the worker's result arrives whole through the mailbox
    // (taken by exchange on the audio thread); nodes the audio thread lets go
    // leave through the lock-free retired stack and are freed by pl_main.
    std::atomic<IrNode *> mailbox{nullptr};
    std::atomic<IrNode *> retired{nullptr};

    // Audio thread (and the main thread while inactive).
    IrNode *node = nullptr;     // the response adopted last (null: none)
    IrNode *playing = nullptr;  // what the output carries: node, or null for none (off)
    IrNode *old = nullptr;      // during a crossfade, what it fades from (null: without)
    int32_t fadePos = 0;
    int32_t fadeLen = 0;        // 0: no crossfade under way
    bool started = false;       // false: the next block takes the choice at once
    uint32_t tailTold = 0;      // the length the host last heard the tail change for
    uint64_t gaveUpOn = 0;      // the request an offline render stopped waiting for
    double gain = -1;           // the level now; -1: take the target at once
    std::vector<float> scratch[2];

    Cabinet() = default;
    Cabinet(const Cabinet &) = delete;
    Cabinet &operator=(const Cabinet &) = delete;
};

// Main thread. The editor's choice of a file (always read afresh, so it
// also reloads a file that came back), and its normalise switch.
void cabinetChoose(Plugin &pl, const std::string &path);
void cabinetSetNormalise(Plugin &pl, bool normalise);
// A state's choice: the path ("" none) and the normalise switch.
void cabinetRestore(Plugin &pl, const std::string &path, bool normalise);
// Activation: buffers for blocks of maxFrames, the response prepared again
// when the rate changed. The audio thread is not running.
void cabinetActivate(Plugin &pl, uint32_t maxFrames);
// Frees what the audio thread retired.
void cabinetCollect(Plugin &pl);
// Stops the worker and frees everything (instance destruction).
void cabinetDestroy(Plugin &pl);

// Audio thread, once per block in this order. Takes a prepared response and
// the switch, starting a crossfade where what plays changes.
void cabinetUpdate(Plugin &pl);
// Whether a stereo response plays or fades (a mono input then gets a stereo
// output where the port has two channels).
bool cabinetWidens(const Plugin &pl);
// Convolves the amplifier's output (R only when stereo) with the response
// and its level; with the response off and no crossfade under way, leaves
// every sample as it is.
void cabinetProcess(Plugin &pl, float *L, float *R, uint32_t n, bool stereo);
// Forgets the signal heard so far (re-synchronisation: start, reset, pause).
void cabinetForget(Plugin &pl);

}  // namespace shell
