// Engines for the instance: creation, the worker threads that prepare new
// ones, and the main-thread cleanup of engines the audio thread retired.
#pragma once

#include "shell/plugin.h"

namespace shell {

// Frees one engine; null is fine. The only place an engine is deleted.
void freeAmp(zrv::Amp *a) noexcept;
// Replaces the instance's three engines by fresh ones for sampleRate and factor.
void newEngines(Plugin &pl, int factor);
// Frees the parked set and the trash.
void dropPark(Plugin &pl);
// Frees retired engines and starts a worker when one is wanted (main thread).
void pl_main_now(Plugin &pl);

}  // namespace shell
