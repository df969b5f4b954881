#include "shell/engines.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/fpmode.h"
#include "shell/params.h"
#include "zrv/amp.h"
#include "zrv/core.h"
#include "zrv/parts.h"

namespace shell {

// ---------------------------------------------------------------- prototype cache

namespace {

// Constant-initialised: loading the module runs no code of ours.
std::mutex g_protoM;

using ProtoKey = std::pair<double, int>;  // sample rate (exact), form (formKey, the inside's code in it)

// Created on first use and destroyed when the module is unloaded.
std::map<ProtoKey, std::unique_ptr<zrv::Amp>> &protoCache() {
    static std::map<ProtoKey, std::unique_ptr<zrv::Amp>> cache;
    return cache;
}

}  // namespace

zrv::Amp *newAmp(double rate, int form, const std::atomic<bool> *cancel) {
    {
        std::lock_guard<std::mutex> lock(g_protoM);
        auto &cache = protoCache();
        auto it = cache.find({rate, form});
        if (it != cache.end() && it->second) return new zrv::Amp(*it->second);
    }
    // The first build of a pair runs unlocked: two instances may build it at
    // once, and the first to insert wins.
    auto fresh = std::make_unique<zrv::Amp>();
    zrv::Parts parts;
    zrv::Setting setting;
    setting.inside = formInside(form);
    const int factor = formFactor(form);
    fresh->powerRate = formPowerAtHostRate(form) ? 1 : 0;
    fresh->init(rate, factor, parts, setting, const_cast<std::atomic<bool> *>(cancel));
    fresh->requestedFactor = factor;
    if (cancel && cancel->load()) return nullptr;
    std::lock_guard<std::mutex> lock(g_protoM);
    auto &slot = protoCache()[{rate, form}];
    if (!slot) slot = std::move(fresh);
    return new zrv::Amp(*slot);
}

void freeAmp(zrv::Amp *a) noexcept { delete a; }

zrv::Amp *copyAmp(const zrv::Amp &a) { return new zrv::Amp(a); }

void assignAmp(zrv::Amp &dst, const zrv::Amp &src) { dst = src; }

int requestedFactor(const zrv::Amp &a) { return a.requestedFactor; }

namespace {
const zrv::Setting &activeSetting(const zrv::Amp &a) { return a.tapMix >= 1 ? a.tap.setting : a.main.setting; }
}  // namespace

int engineForm(const zrv::Amp &a) {
    return formKey(a.requestedFactor, a.powerRate > 0, zrv::insideKey(a.main.setting.inside));
}

namespace {

bool sameFlags(const zrv::Setting &a, const zrv::Setting &b) {
    return a.overdrive == b.overdrive && a.crunch == b.crunch && a.bright == b.bright && a.bassMod == b.bassMod;
}
}  // namespace

// An engine's inside is its form, which the hand-over compares apart: here
// only what moves within one engine counts.
bool activeSettingIs(const zrv::Amp &a, const zrv::Setting &s) {
    zrv::Setting t = s;
    t.inside = activeSetting(a).inside;
    return zrv::Amp::sameAll(activeSetting(a), t);
}

void settleAmp(zrv::Amp &a, const std::atomic<bool> *cancel) { a.settle(const_cast<std::atomic<bool> *>(cancel)); }

EngineNode::~EngineNode() {
    freeAmp(live);
    freeAmp(ref);
    freeAmp(right);
}

// ---------------------------------------------------------------- parameters into an engine

void Plugin::applyTo(zrv::Amp &e, bool full) const {
    e.inputGain = value(P_INSTRUMENT) / 1000.0;
    e.speakerOn = param[P_SPEAKER].load() > 0.5;
    double tap = param[P_TAP].load();
    e.tapOn = tap > 0.5;
    e.fxTap = tap > 1.5;
    const zrv::Setting &cur = activeSetting(e);
    // The engine keeps the inside it was built for: a netlist of other tubes
    // or another rectifier has another shape, which only a new engine (the
    // worker's, a change of form) may bring.
    e.target = target();
    e.target.inside = cur.inside;
    if (!sameFlags(cur, e.target)) {
        // Switches act at once, with the knob positions the core has now; the
        // engine's own control block moves the knobs.
        zrv::Setting s = cur;
        s.overdrive = e.target.overdrive;
        s.crunch = e.target.crunch;
        s.bright = e.target.bright;
        s.bassMod = e.target.bassMod;
        if (e.tapMix >= 1) {
            e.tap.apply(s);
        } else {
            e.main.apply(s);
            if (e.split) e.power.apply(s);
            if (e.tapMix > 0) e.tap.apply(s);
        }
        // The channel switch chooses which first stage the meter follows.
        auto firstStage = [](const zrv::Core &c) { return c.setting.overdrive ? c.built.portV2A : c.built.portV1A; };
        auto portV = [](const zrv::Core &c, int k) {
            return k >= 0 && static_cast<size_t>(k) < c.runner.vP.size() ? c.runner.vP[k] : 0.0;
        };
        e.dcBias[1] = portV(e.main, firstStage(e.main));
        e.tapDc[1] = portV(e.tap, firstStage(e.tap));
    }
    if (full) {
        e.tapMix = e.tapOn ? 1 : 0;
        e.speakerMix = e.speakerOn ? 1 : 0;
        e.fxMix = e.fxTap ? 1 : 0;
        if (e.tapMix < 1) {
            e.main.apply(e.target);
            if (e.split) e.power.apply(e.target);
        }
        if (e.tapMix > 0) e.tap.apply(e.target);
        e.controlCount = 0;
    }
}

// ---------------------------------------------------------------- instance engines

void newEngines(Plugin &pl, int form) {
    freeAmp(pl.eng[0]);
    freeAmp(pl.eng[1]);
    freeAmp(pl.ref);
    pl.eng[0] = pl.eng[1] = pl.ref = nullptr;
    pl.ref = newAmp(pl.sampleRate, form, nullptr);
    pl.eng[0] = copyAmp(*pl.ref);
    pl.eng[1] = copyAmp(*pl.ref);
    pl.osFactor.exchange(form);
    pl.paramsDirty.exchange(true);
    pl.inSame = pl.rightStale = true;
    for (auto &r : pl.ring)
        for (float &s : r) s = 0;
    pl.ringPos[0] = pl.ringPos[1] = 0;
    pl.silentSamples = 0;
    pl.idle.exchange(false);
    pl.resync.exchange(true);
    pl.lastProcessNs = 0;
    pl.lastSteadyTime = pl.nextSteadyTime = -1;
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

void retire(Plugin &pl, EngineNode *n) {
    // Lock-free push; the main thread takes the whole stack with one exchange.
    EngineNode *head = pl.retired.load();
    do {
        n->next = head;
    } while (!pl.retired.compare_exchange_weak(head, n));
}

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

// ---------------------------------------------------------------- workers

namespace {

// Builds and settles one engine for the instance's present setting, then
// publishes it through the worker's mailbox. Every failure path clears the
// busy flags so that the audio thread can ask again.
void workerBody(Plugin *pl, double rate, int form, bool rebuild) {
    DenormalGuard ftz;
    auto giveUp = [&] {
        if (rebuild) pl->rebuildBusy.exchange(false);
        pl->workerBusy.exchange(false);
    };
    zrv::Amp *engine = nullptr;
    try {
        engine = newAmp(rate, form, &pl->cancel);
        if (!engine) return giveUp();
        Vals vals = pl->circuitVals();
        pl->applyTo(*engine, false);
        engine->settle(&pl->cancel);
        if (pl->cancel.load()) {
            freeAmp(engine);
            return giveUp();
        }
        // Owned here until published, so a failed copy frees everything.
        auto node = std::make_unique<EngineNode>();
        node->vals = vals;
        node->factor = form;
        if (rebuild) {
            node->ref = engine;
            engine = nullptr;
            delete pl->rebuilt.exchange(node.release());
        } else {
            node->live = engine;
            engine = nullptr;
            node->ref = copyAmp(*node->live);
            node->right = copyAmp(*node->live);
            delete pl->factorNode.exchange(node.release());
        }
    } catch (...) {
        freeAmp(engine);
        giveUp();
    }
}

bool startWorker(Plugin &pl, int form, bool rebuild) {
    if (pl.worker.joinable()) pl.worker.join();  // its previous job has ended
    pl.workerBusy.exchange(true);
    try {
        pl.worker = std::thread(workerBody, &pl, pl.sampleRate, form, rebuild);
        return true;
    } catch (...) {
        pl.workerBusy.exchange(false);
        if (rebuild) pl.rebuildBusy.exchange(false);
        return false;
    }
}

}  // namespace

void pl_main_now(Plugin &pl) {
    pl.mainAsked.exchange(false);
    deleteList(pl.retired.exchange(nullptr));
    cabinetCollect(pl);
    programsCollect(pl);
    programsCatchUp(pl);
    for (auto &t : pl.trash) freeAmp(t.exchange(nullptr));
    std::lock_guard<std::mutex> lock(pl.workerMu);
    if (!pl.active.load() || pl.workerBusy.load()) return;
    int want = pl.cfgWant();
    if (want != pl.osFactor.load()) {
        startWorker(pl, want, false);
    } else if (pl.rebuildWanted.exchange(false)) {
        startWorker(pl, want, true);
    }
}

}  // namespace shell
