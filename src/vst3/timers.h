// A CLAP timer (or the bridge's own chore pump) as a handler the host's
// Linux run loop calls. The bridge owns these; the run loop only borrows
// them between registerTimer and unregisterTimer, so counting is a no-op.
#pragma once

#include "clap/core.h"
#include "vst3/abi.h"

namespace vst3 {

class Bridge;

class LoopTimer final : public ITimerHandler {
public:
    LoopTimer(Bridge *b, clap_id id, uint32_t periodMs) : bridge(b), id(id), periodMs(periodMs) {}
    tresult queryInterface(const TUID iid, void **obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!iidEqual(iid, IID_FUnknown) && !iidEqual(iid, IID_ITimerHandler)) return kNoInterface;
        *obj = static_cast<ITimerHandler *>(this);
        return kResultOk;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    void onTimer() override;

    Bridge *bridge;
    clap_id id;
    uint32_t periodMs;
    bool installed = false;
    bool dead = false;  // unregistered; freed later, never from inside its own callback
};

}  // namespace vst3
