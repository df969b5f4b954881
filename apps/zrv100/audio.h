// The JACK side of zrv100: the client, its four ports, and the process
// callback that calls the plug-in's process directly.
//
// Threads: the main thread opens the client, activates and re-activates the
// plug-in, and reads the counters; the JACK process thread runs process()
// only. They meet in atomics and three rings:
//   toAudio  main -> audio: parameter values (MIDI CC, mapped) for the next block
//   midiIn   audio -> main: Control Change messages as received, and Program
//            Changes for the log (the plug-in itself takes the block's last
//            one, on its note port, at its frame: the preset of its
//            editor's list)
//   edited   audio -> main: parameters the plug-in reported as changed (its editor)
// The plug-in's start/stop_processing run on the process thread, its
// activate/deactivate on the main thread; `phase` hands the plug-in between
// them (see Phase).
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "clap/ext.h"
#include "host/events.h"
#include "host/host.h"
#include "ring.h"

namespace zrv100 {

class Recorder;
class Metronome;

struct ParamMsg {
    clap_id id = CLAP_INVALID_ID;
    void *cookie = nullptr;
    double value = 0;
};

// A well-formed Program Change or Control Change (channel dropped: every
// channel is heard).
struct MidiMsg {
    uint8_t kind = 0, data1 = 0, data2 = 0;  // kind: ZRV_MIDI_PROGRAM_CHANGE or ZRV_MIDI_CONTROL_CHANGE
    bool superseded = false;  // a Program Change a later one in the same block replaced
};

// Who holds the plug-in. Main thread: Idle -> Start after activate, Run ->
// StopRequest when it wants to re-activate, Stopped -> (deactivate,
// activate) -> Start. Process thread: Start -> Run after start_processing
// (fading in), StopRequest -> Stopped after a fade-out and stop_processing.
// A block longer than the plug-in was activated for is processed in slices.
// Idle, Start and Stopped play silence.
enum Phase : int { kIdle, kStart, kRun, kStopRequest, kStopped };
enum Fade : int { kNoFade, kFadeIn, kFadeOut };

struct Audio {
    jack_client_t *client = nullptr;
    jack_port_t *in = nullptr;
    jack_port_t *out[2] = {nullptr, nullptr};
    jack_port_t *midi = nullptr;
    std::string serverName;

    const clap_plugin_t *plugin = nullptr;
    zhost::Host *host = nullptr;
    // Each block's input and outputs go to the recorder, then the
    // metronome adds its clicks to the outputs (both optional).
    Recorder *recorder = nullptr;
    Metronome *metronome = nullptr;

    std::atomic<int> phase{kIdle};
    std::atomic<uint32_t> activeFrames{0};  // the plug-in's max frames while active
    std::atomic<uint32_t> pluginLatency{0};  // frames, as the plug-in's latency extension says
    std::atomic<bool> mute{false};
    std::atomic<bool> shutdown{false};
    // The main thread's hand-shake with the last process call: it sets
    // `closing`, then waits for `inProcess` to fall. A process call that
    // begins after that sees `closing` and leaves the plug-in alone (both
    // sequentially consistent: each side stores, then loads the other's).
    // Needed when the server goes away, where the process thread cannot be
    // joined and may have been inside process a moment ago.
    std::atomic<bool> inProcess{false};
    std::atomic<bool> closing{false};
    std::atomic<uint32_t> xruns{0};
    std::atomic<uint32_t> dropped{0};  // ring items lost to a full ring
    std::atomic<uint32_t> processErrors{0};
    std::atomic<uint32_t> malformed{0};  // MIDI messages dropped as malformed
    std::atomic<uint64_t> cycles{0};  // process calls so far: the server's pulse

    Ring<ParamMsg, 512> toAudio;
    Ring<MidiMsg, 512> midiIn;
    Ring<clap_id, 512> edited;

    // Process thread only, sized before activation.
    // The block's input, copied before the plug-in reads it: a peer that
    // runs ahead of a late cycle may already write the port's buffer anew,
    // and the take's dry file must hold what the plug-in heard.
    std::vector<float> input;
    zhost::InputEvents events;
    zhost::InputEvents noEvents;  // for the slices after the first
    zhost::OutputSink sink{&Audio::observe, this};
    int64_t steadyTime = 0;
    int fading = 0;  // kNoFade, kFadeIn or kFadeOut
    uint32_t fadeLeft = 0;
    // The ramps' lengths in frames, set by the main thread before the
    // plug-in is (re-)activated.
    uint32_t fadeInFrames = 1, fadeOutFrames = 1;

    static void observe(void *ctx, const clap_event_header_t *e);
};

// Opens the client without starting a server. On failure returns false and
// leaves `status` as the library reported it and `why` holding the library's
// own lines.
bool openClient(Audio &a, jack_status_t &status, std::string &why);

// Whether a server answers a second, short-lived client (the library's
// complaints about a missing one silenced). Main thread.
bool serverReachable();

// Registers the ports and callbacks and activates the client. Throws
// zhost::Error when JACK refuses.
void startClient(Audio &a);

// Connects the first physical capture port to the input and the first two
// physical playback ports to the outputs, or the ports named; what fails is
// reported as a warning and leaves the rest connected.
void connectPorts(Audio &a, const std::string &in, const std::vector<std::string> &outs);

// Main thread, at the end: takes the plug-in away from the process thread
// (which plays silence from then on, or is gone with the server) and stops
// its processing if it still is.
void stopOnMainThread(Audio &a);

// Input latency of the capture side plus output latency of the playback
// side, in frames, as JACK reports them for our ports.
uint32_t portLatency(const Audio &a);

}  // namespace zrv100
