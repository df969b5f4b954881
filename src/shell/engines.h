// Engines for the instance: the process-wide prototype cache, the worker
// threads that prepare new engines, and the main-thread cleanup of engines the
// audio thread retired.
#pragma once

#include <atomic>

#include "shell/plugin.h"

namespace shell {

// A settled engine of a form (formKey) for the default setting, copied from
// the prototype cache (built on first use of the pair). Null only when
// `cancel` was set meanwhile.
zrv::Amp *newAmp(double rate, int form, const std::atomic<bool> *cancel);
// Frees one engine; null is fine.
void freeAmp(zrv::Amp *a) noexcept;
zrv::Amp *copyAmp(const zrv::Amp &a);
// Replaces the instance's three engines by fresh ones for sampleRate and form.
void newEngines(Plugin &pl, int form);
// Frees the parked set and the trash.
void dropPark(Plugin &pl);
// Frees retired engines and starts a worker when one is wanted (main thread).
void pl_main_now(Plugin &pl);
// Pushes a node onto the retired stack (audio thread; lock-free).
void retire(Plugin &pl, EngineNode *n);

// Engine facts the hand-over needs without knowing the engine's layout.
int requestedFactor(const zrv::Amp &a);
// The engine's form (formKey): its factor and where its power section runs.
int engineForm(const zrv::Amp &a);
// The setting applied to the engine's active core equals `s` (flags and knobs).
bool activeSettingIs(const zrv::Amp &a, const zrv::Setting &s);
void settleAmp(zrv::Amp &a, const std::atomic<bool> *cancel);
// Copy assignment of a whole engine (no allocation when the shapes match).
void assignAmp(zrv::Amp &dst, const zrv::Amp &src);

}  // namespace shell
