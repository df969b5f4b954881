#include "watchdog.h"

#include "audio.h"

namespace zrv100 {

bool serverVanished(Watchdog &w, uint64_t cycles) {
    const auto now = Watchdog::Clock::now();
    if (cycles != w.cycles) {
        w.cycles = cycles;
        w.since = now;
        return false;
    }
    if (now - w.since < kSilentFor) return false;
    w.since = now;  // probed at most once a silent stretch
    return !serverReachable();
}

}  // namespace zrv100
