// The render itself: a separate audio thread runs start_processing, process
// over the whole input block by block, and stop_processing, while the calling
// (main) thread answers the plug-in's main-thread requests and timers until
// the audio thread is done.
#pragma once

#include <cstdint>
#include <vector>

#include "clap/core.h"
#include "ports.h"

namespace zhost {
class Host;
}  // namespace zhost

namespace zrender {

using zhost::Host;
class WavIn;
class WavOut;

// A parameter value, or with id PROGRAM_CHANGE a MIDI Program Change of
// program `value`.
constexpr clap_id PROGRAM_CHANGE = CLAP_INVALID_ID;
struct TimedValue {
    int64_t frame;  // position in the input, in frames
    clap_id id;
    void *cookie;
    double value;
};

struct RenderStats {
    double audioSeconds = 0;
    double cpuSeconds = 0;  // CPU time of the audio thread inside process only
};

// The plug-in must be active with max frames >= block. Events are delivered
// in the block that holds their frame, at the right offset; events at the
// same frame keep their order. Throws Error when the plug-in refuses to start,
// reports a processing error, or the files fail.
RenderStats render(const clap_plugin_t *plugin, Host &host, const PortLayout &ports, WavIn &in, WavOut &out,
                   uint32_t block, std::vector<TimedValue> events);

}  // namespace zrender
