// Adopts what the main thread and the worker prepared, keeps the reference
// engine up to date and re-synchronises the live engines after a start, reset
// or pause. Every change of the live engines hides behind an output fade.
//
// Cross-thread hand-offs here: results arrive whole through the atomic
// mailboxes `factorNode` and `rebuilt` (taken by exchange); replaced engines
// leave through the lock-free `retired` stack and the `trash` slots and are
// freed by pl_main on the main thread. Only the offline path takes workerMu.
#include "shell/handover.h"

#include <chrono>
#include <cmath>

#include "shell/bypass.h"
#include "shell/engines.h"
#include "shell/params.h"
#include "zrv/parts.h"

namespace shell {

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void startFade(Plugin &pl, int dir, double seconds, int hold) {
    int len = nearestInt(seconds * pl.sampleRate);
    pl.fadeLen = len < 1 ? 1 : len;
    pl.fadePos = 0;
    pl.fadeDir = dir;
    pl.fadeHold = hold;
}

void clearFade(Plugin &pl) { pl.fadeLen = pl.fadePos = pl.fadeDir = pl.fadeHold = 0; }

void clearRings(Plugin &pl) {
    for (auto &r : pl.ring)
        for (float &s : r) s = 0;
    pl.ringPos[0] = pl.ringPos[1] = 0;
}

namespace {

constexpr double SWAP_FADE = 0.003;
constexpr double RESYNC_FADE = 0.15;

void factorChangeEnding(Plugin &pl, int want) {
    pl.osFactor.exchange(want);
    pl.resync.exchange(true);
    pl.switchFade = false;
    clearFade(pl);
    pl.paramsDirty.exchange(true);
    pl.inSame = pl.rightStale = true;
    clearRings(pl);
    pl.silentSamples = 0;
    pl.idle.exchange(false);
}

// Offline rendering has no deadline: stop the worker, park the live set and
// build the engines for the offline factor right here.
void offlineChange(Plugin &pl, int want) {
    {
        std::lock_guard<std::mutex> lock(pl.workerMu);
        pl.cancel.exchange(true);
        if (pl.worker.joinable()) pl.worker.join();
        pl.cancel.exchange(false);
    }
    delete pl.factorNode.exchange(nullptr);
    delete pl.rebuilt.exchange(nullptr);
    delete pl.pending;
    pl.pending = nullptr;
    pl.workerBusy.exchange(false);
    pl.rebuildBusy.exchange(false);
    pl.rebuildWanted.exchange(false);
    bool parkIt = !pl.park[0] && !pl.park[1] && !pl.park[2] && pl.osFactor.load() == pl.liveForm();
    if (parkIt) {
        pl.park[0] = pl.eng[0];
        pl.park[1] = pl.eng[1];
        pl.park[2] = pl.ref;
    } else {
        freeAmp(pl.eng[0]);
        freeAmp(pl.eng[1]);
        freeAmp(pl.ref);
    }
    pl.eng[0] = pl.eng[1] = pl.ref = nullptr;
    zrv::Amp *e = newAmp(pl.sampleRate, want, nullptr);
    pl.applyTo(*e, false);
    settleAmp(*e, nullptr);
    pl.ref = e;
    pl.eng[0] = copyAmp(*e);
    pl.eng[1] = copyAmp(*e);
    factorChangeEnding(pl, want);
}

void restorePark(Plugin &pl, int want) {
    zrv::Amp *out[3] = {pl.eng[0], pl.eng[1], pl.ref};
    for (int i = 0; i < 3; ++i) freeAmp(pl.trash[i].exchange(out[i]));  // only if pl_main lagged behind
    pl.eng[0] = pl.park[0];
    pl.eng[1] = pl.park[1];
    pl.ref = pl.park[2];
    pl.park[0] = pl.park[1] = pl.park[2] = nullptr;
    ask_main(pl);
    factorChangeEnding(pl, want);
}

void swapPending(Plugin &pl) {
    EngineNode *node = pl.pending;
    pl.pending = nullptr;
    std::swap(pl.eng[0], node->live);
    std::swap(pl.ref, node->ref);
    if (node->right) std::swap(pl.eng[1], node->right);
    retire(pl, node);
    pl.osFactor.exchange(engineForm(*pl.eng[0]));
    pl.inSame = pl.rightStale = true;
    pl.paramsDirty.exchange(true);
    pl.silentSamples = 0;
    clearRings(pl);
    pl.workerBusy.exchange(false);
    startFade(pl, +1, SWAP_FADE);
    ask_main(pl);
}

}  // namespace

void handover(Plugin &pl, uint32_t n, int64_t steadyTime) {
    // a. Factor change.
    int want = pl.cfgWant();
    if (want != pl.osFactor.load()) {
        if (pl.offline.load()) {
            offlineChange(pl, want);
        } else if (pl.park[2] && engineForm(*pl.park[2]) == want && !pl.workerBusy.load()) {
            restorePark(pl, want);
        } else if (!pl.workerBusy.load()) {
            // A change that arrived in the same block as a re-synchronisation
            // never reaches the parameter step, so ask for the worker here too.
            ask_main(pl);
        }
    }

    // b. Pending swap, or c. a factor result to adopt. Bypassed engines are
    // silent and still: no fade-out to wait for.
    if (pl.pending && ((pl.fadeDir < 0 && pl.fadePos >= pl.fadeLen) || pl.resync.load() || bypassResting(pl))) {
        swapPending(pl);
    } else if (!pl.pending && !pl.switchFade) {
        if (EngineNode *node = pl.factorNode.exchange(nullptr)) {
            if (node->live && engineForm(*node->live) == pl.cfgWant()) {
                pl.pending = node;
                startFade(pl, -1, SWAP_FADE);
                if (pl.resync.load()) swapPending(pl);
            } else {
                retire(pl, node);
                pl.workerBusy.exchange(false);
                ask_main(pl);
            }
        }
    }

    // d. Rebuild result, else e. the rebuild check.
    if (EngineNode *node = pl.rebuilt.exchange(nullptr)) {
        if (node->factor == pl.osFactor.load() && node->vals == pl.circuitVals()) std::swap(pl.ref, node->ref);
        retire(pl, node);
        pl.rebuildBusy.exchange(false);
        pl.workerBusy.exchange(false);
        ask_main(pl);
    } else if (pl.ref && !pl.pending && !pl.workerBusy.load() && !pl.rebuildBusy.load()) {
        if (!activeSettingIs(*pl.ref, pl.target())) {
            Vals cv = pl.circuitVals();
            if (cv != pl.seenVals) {  // a NaN never compares equal, so it counts as a change
                pl.seenVals = cv;
                pl.stableSamples = 0;
            } else {
                pl.stableSamples += n;
                if (pl.stableSamples >= static_cast<int64_t>(0.5 * pl.sampleRate)) {
                    pl.stableSamples = 0;
                    pl.rebuildBusy.exchange(true);
                    pl.rebuildWanted.exchange(true);
                    ask_main(pl);
                }
            }
        }
    }

    // f. Pause detection. A pause is a break in the host's sample clock: a
    // host that merely calls late (a bounce on a busy machine) must get the
    // same bits as one that calls on time. Only a host without a sample clock
    // is judged by the wall clock, and never while rendering offline, where
    // late calls are the rule and the output must not depend on them.
    // A clock that stands still is no clock: taking it at its word would
    // re-synchronise every block.
    const bool clock = steadyTime >= 0 && steadyTime != pl.lastSteadyTime;
    pl.lastSteadyTime = steadyTime;
    if (clock) {
        if (pl.nextSteadyTime >= 0 && steadyTime != pl.nextSteadyTime && !pl.idle.load()) pl.resync.exchange(true);
        pl.nextSteadyTime = steadyTime + n;
    } else {
        pl.nextSteadyTime = -1;
        if (pl.lastProcessNs != 0 && !pl.offline.load() && !pl.idle.load()) {
            double gap = (steadyNs() - pl.lastProcessNs) / 1e9;
            double limit = std::max(0.2, 3.0 * n / pl.sampleRate);
            if (gap > limit) pl.resync.exchange(true);
        }
    }

    // g. Re-synchronisation from the reference engine.
    if (pl.ref && pl.resync.exchange(false)) {
        zrv::Setting t = pl.target();
        if (pl.offline.load() && !activeSettingIs(*pl.ref, t)) {
            pl.applyTo(*pl.ref, false);
            settleAmp(*pl.ref, nullptr);
        }
        assignAmp(*pl.eng[0], *pl.ref);
        bool same = activeSettingIs(*pl.ref, t);
        pl.applyTo(*pl.eng[0], !same);
        pl.paramsDirty.exchange(false);
        pl.switchFade = false;
        clearFade(pl);
        for (int i = 0; i < NP; ++i) pl.appliedVals[i] = pl.param[i].load();
        if (!same) startFade(pl, +1, RESYNC_FADE);
        clearRings(pl);
        pl.inSame = pl.rightStale = true;
        pl.silentSamples = 0;
        pl.idle.exchange(false);
        pl.outGain = std::pow(10.0, pl.value(P_OUTPUT) / 20.0);
        pl.outGainNow = -1;
        cabinetForget(pl);
    }
}

}  // namespace shell
