#include "shell/engines.h"

namespace shell {

EngineNode::~EngineNode() {
    freeAmp(live);
    freeAmp(ref);
}

void freeAmp(zrv::Amp *a) noexcept {
    // ENGINE HOOK: engines do not exist yet; every pointer is still null here.
    (void)a;
}

void newEngines(Plugin &pl, int factor) {
    freeAmp(pl.eng[0]);
    freeAmp(pl.eng[1]);
    freeAmp(pl.ref);
    pl.eng[0] = pl.eng[1] = pl.ref = nullptr;
    // ENGINE HOOK: build ref from the prototype cache and copy it into eng[0], eng[1].
    pl.osFactor.exchange(factor);
    pl.paramsDirty.exchange(true);
    pl.inSame = pl.rightStale = true;
    for (auto &r : pl.ring)
        for (float &s : r) s = 0;
    pl.ringPos[0] = pl.ringPos[1] = 0;
    pl.silentSamples = 0;
    pl.idle.exchange(false);
    pl.resync.exchange(true);
    pl.lastProcessNs = 0;
}

void dropPark(Plugin &pl) {
    for (auto &a : pl.park) {
        freeAmp(a);
        a = nullptr;
    }
    for (auto &t : pl.trash) freeAmp(t.exchange(nullptr));
}

namespace {
void deleteList(EngineNode *n) {
    while (n) {
        EngineNode *next = n->next;
        delete n;
        n = next;
    }
}
}  // namespace

void Plugin::joinWorker() {
    std::lock_guard<std::mutex> lock(workerMu);
    cancel.exchange(true);
    if (worker.joinable()) worker.join();
    cancel.exchange(false);
    workerBusy.exchange(false);
    delete factorNode.exchange(nullptr);
    deleteList(retired.exchange(nullptr));
    delete pending;
    pending = nullptr;
    switchFade = false;
    fadeLen = fadePos = fadeDir = fadeHold = 0;
    stableSamples = 0;
    delete rebuilt.exchange(nullptr);
    rebuildWanted.exchange(false);
    rebuildBusy.exchange(false);
}

void pl_main_now(Plugin &pl) {
    pl.mainAsked.exchange(false);
    deleteList(pl.retired.exchange(nullptr));
    for (auto &t : pl.trash) freeAmp(t.exchange(nullptr));
    // ENGINE HOOK: start the factor or rebuild worker under workerMu.
}

}  // namespace shell
