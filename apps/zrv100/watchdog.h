// The server's pulse. A JACK server that stops tells its clients (the
// shutdown callback); PipeWire's JACK library, when PipeWire itself is
// killed, tells nothing: the process callback simply stops coming. So when
// it has not come for a few seconds, a second client asks whether any
// server is still there; none means the server is gone, as after a
// shutdown. A server that is there but stalled (or never scheduled us) is
// waited for.
#pragma once

#include <chrono>
#include <cstdint>

namespace zrv100 {

struct Watchdog {
    using Clock = std::chrono::steady_clock;
    uint64_t cycles = 0;
    Clock::time_point since = Clock::now();  // when `cycles` last moved (or the last probe)
};

// Main thread, from the main loop: true once the process calls have stopped
// for kSilentFor and no server answers.
bool serverVanished(Watchdog &w, uint64_t cycles);

constexpr auto kSilentFor = std::chrono::seconds(3);

}  // namespace zrv100
