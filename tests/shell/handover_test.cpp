// Engine hand-over: factor changes through the worker, offline rendering with
// its parked live set, rebuilds of the reference engine, and shutdown while a
// worker runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "rig.h"
#include "shell/engines.h"
#include "shell/params.h"
#include "shell/state.h"
#include "zrv/amp.h"
#include "zrv/parts.h"

using namespace testhost;

namespace {
struct Player {
    Rig &r;
    std::vector<float> x, y;
    size_t pos = 0;
    explicit Player(Rig &rig) : r(rig), x(guitarClip(rig.rate, 1.0, 0.3)), y(rig.maxBlock) {}
    void blocks(int count, InEvents *ev = nullptr) {
        for (int b = 0; b < count; ++b) {
            if (pos + r.maxBlock > x.size()) pos = 0;
            r.block(x.data() + pos, nullptr, y.data(), nullptr, r.maxBlock, b == 0 ? ev : nullptr);
            pos += r.maxBlock;
            r.serviceMain();
        }
    }
    // Plays until pred holds, up to a limit of blocks; the worker runs meanwhile.
    template <class Pred>
    bool until(Pred pred, int maxBlocks = 200000) {
        for (int b = 0; b < maxBlocks; ++b) {
            if (pred()) return true;
            blocks(1);
        }
        return pred();
    }
};
}  // namespace

TEST(Handover, FactorChangeKeepsPlayingUntilTheNewEnginesArrive) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    p.blocks(10);
    zrv::Amp *old = r.pl.eng[0];
    InEvents ev;
    ev.param(12, 2);  // 2x -> 4x
    p.blocks(1, &ev);
    EXPECT_TRUE(r.pl.workerBusy.load());
    EXPECT_EQ(r.pl.eng[0], old);  // still the 2x engine
    // Adoption: a 3 ms fade-out with the node pending, then the swap and a fade-in.
    ASSERT_TRUE(p.until([&] { return r.pl.pending != nullptr || r.pl.osFactor.load() == 4; }));
    if (r.pl.pending) {
        EXPECT_EQ(r.pl.fadeDir, -1);
        EXPECT_EQ(r.pl.fadeLen, 144);
        p.blocks(1);
    }
    EXPECT_EQ(r.pl.osFactor.load(), 4);
    EXPECT_NE(r.pl.eng[0], old);
    EXPECT_EQ(shell::requestedFactor(*r.pl.eng[0]), 4);
    EXPECT_TRUE(r.pl.rightStale);
    EXPECT_FALSE(r.pl.workerBusy.load());
}

TEST(Handover, ChangingBackBeforeTheJobEndsRetiresTheStaleResult) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    p.blocks(4);
    InEvents up, back;
    up.param(12, 2);
    back.param(12, 1);
    p.blocks(1, &up);
    ASSERT_TRUE(r.pl.workerBusy.load());
    p.blocks(1, &back);
    // The 4x result arrives, no longer fits, and is retired unused.
    ASSERT_TRUE(p.until([&] { return !r.pl.workerBusy.load(); }));
    p.blocks(4);
    EXPECT_EQ(r.pl.osFactor.load(), 2);
    EXPECT_EQ(r.pl.pending, nullptr);
    EXPECT_EQ(shell::requestedFactor(*r.pl.eng[0]), 2);
}

TEST(Handover, OfflineRenderBuildsInPlaceAndParksTheLiveSet) {
    Rig r;
    r.set({{15, 2}});  // 16x when rendering offline
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    p.blocks(4);
    zrv::Amp *live[3] = {r.pl.eng[0], r.pl.eng[1], r.pl.ref};
    auto *rn = r.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER);
    rn->set(r.in.p, CLAP_RENDER_OFFLINE);
    p.blocks(1);
    EXPECT_EQ(r.pl.osFactor.load(), 16);
    EXPECT_EQ(shell::requestedFactor(*r.pl.eng[0]), 16);
    EXPECT_EQ(r.pl.park[0], live[0]);
    EXPECT_EQ(r.pl.park[2], live[2]);
    p.blocks(4);
    for (float v : p.y) ASSERT_TRUE(std::isfinite(v));
    // Back to real time: the parked set returns without a build.
    rn->set(r.in.p, CLAP_RENDER_REALTIME);
    p.blocks(1);
    EXPECT_EQ(r.pl.osFactor.load(), 2);
    EXPECT_EQ(r.pl.eng[0], live[0]);
    EXPECT_EQ(r.pl.ref, live[2]);
    EXPECT_EQ(r.pl.park[0], nullptr);
    EXPECT_FALSE(r.pl.workerBusy.load());
}

TEST(Handover, SameAsLiveChangesNothingOffline) {
    Rig r;
    r.set({{15, 0}});
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    zrv::Amp *e0 = r.pl.eng[0];
    r.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(r.in.p, CLAP_RENDER_OFFLINE);
    p.blocks(3);
    EXPECT_EQ(r.pl.eng[0], e0);
    EXPECT_EQ(r.pl.osFactor.load(), 2);
}

// The power section's rate is a form of the live engines: switched through
// the worker like the factor, no form of its own at 1x, and never offline,
// where the whole circuit keeps its factor.
TEST(Handover, PowerSectionRateSwitchesTheLiveFormOnly) {
    Rig r;
    r.set({{shell::P_OFFLINE_OS, 0}});  // "Same as live"
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    p.blocks(4);
    InEvents ev;
    ev.param(shell::P_POWER_RATE, 1);
    p.blocks(1, &ev);
    ASSERT_TRUE(p.until([&] { return r.pl.osFactor.load() == shell::formKey(2, true) && !r.pl.pending; }));
    ASSERT_TRUE(r.pl.eng[0]->split);
    EXPECT_EQ(r.pl.eng[0]->factor, 2);
    EXPECT_EQ(r.pl.eng[0]->powerFactor, 1);
    EXPECT_EQ(r.pl.ref->powerFactor, 1);
    zrv::Amp *live[3] = {r.pl.eng[0], r.pl.eng[1], r.pl.ref};

    auto *rn = r.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER);
    rn->set(r.in.p, CLAP_RENDER_OFFLINE);  // 2x, with the power section at 2x too
    p.blocks(1);
    EXPECT_EQ(r.pl.osFactor.load(), 2);
    EXPECT_EQ(r.pl.eng[0]->powerFactor, 2);
    EXPECT_EQ(r.pl.park[0], live[0]);
    rn->set(r.in.p, CLAP_RENDER_REALTIME);
    p.blocks(1);
    EXPECT_EQ(r.pl.osFactor.load(), shell::formKey(2, true));
    EXPECT_EQ(r.pl.eng[0], live[0]);

    // At 1x both halves run at the host rate in either form: nothing to build.
    InEvents one;
    one.param(shell::P_OVERSAMPLING, 0);
    p.blocks(1, &one);
    ASSERT_TRUE(p.until([&] { return r.pl.osFactor.load() == 1 && !r.pl.pending; }));
    zrv::Amp *at1 = r.pl.eng[0];
    InEvents same;
    same.param(shell::P_POWER_RATE, 0);
    p.blocks(1, &same);
    p.blocks(8);
    EXPECT_EQ(r.pl.eng[0], at1);
    EXPECT_FALSE(r.pl.workerBusy.load());
}

// A tube type (any choice of the inside) is a form of the engines: the
// worker builds the three of the new inside while the old ones play on,
// keeping their own inside whatever the target says, and the swap hides
// behind the output fades. The bias moves the target as a knob does, within
// the engine; offline the engines are built in place of that inside too.
TEST(Handover, InsideChoiceBuildsNewEnginesBehindTheFades) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    p.blocks(4);
    zrv::Amp *old = r.pl.eng[0];
    InEvents ev;
    ev.param(shell::P_POWER_TUBES, zrv::TUBE_EL34);
    ev.param(shell::P_BIAS, -3);
    p.blocks(1, &ev);
    zrv::Inside el34;
    el34.powerTube = zrv::TUBE_EL34;
    const int want = shell::formKey(2, false, zrv::insideKey(el34));
    EXPECT_EQ(r.pl.cfgWant(), want);
    EXPECT_TRUE(r.pl.workerBusy.load());
    EXPECT_EQ(r.pl.eng[0], old);
    EXPECT_TRUE(old->target.inside == zrv::Inside{});  // the old engine keeps its tubes
    EXPECT_EQ(old->target.bias, -3);
    bool fadedOut = false;
    ASSERT_TRUE(p.until([&] {
        fadedOut = fadedOut || (r.pl.pending && r.pl.fadeDir == -1);
        return r.pl.osFactor.load() == want && !r.pl.pending;
    }));
    EXPECT_TRUE(fadedOut);
    for (zrv::Amp *e : {r.pl.eng[0], r.pl.eng[1], r.pl.ref}) {
        EXPECT_EQ(shell::engineForm(*e), want);
        EXPECT_TRUE(e->main.setting.inside == el34);
        EXPECT_EQ(e->target.bias, -3);
    }
    EXPECT_NE(r.pl.eng[0], old);
    EXPECT_FALSE(r.pl.workerBusy.load());
    p.blocks(4);
    for (float v : p.y) ASSERT_TRUE(std::isfinite(v));

    // Offline, at the offline rate, with the same inside.
    r.set({{shell::P_OFFLINE_OS, 1}});
    r.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(r.in.p, CLAP_RENDER_OFFLINE);
    p.blocks(1);
    EXPECT_EQ(r.pl.osFactor.load(), shell::formKey(8, false, zrv::insideKey(el34)));
    EXPECT_TRUE(r.pl.eng[0]->main.setting.inside == el34);
}

// A project's state with another inside: the engines activate with it, and
// a state loaded while playing brings its inside through the worker.
TEST(Handover, AStatesInsideReachesTheEngines) {
    Rig r;
    ASSERT_TRUE(shell::loadStateText(r.pl, "26=4\n30=1\n34=0\n"));
    ASSERT_TRUE(r.activate(48000, 256));
    zrv::Inside want;
    want.preampTube = zrv::TUBE_12AU7;
    want.rectifier = zrv::RECT_TUBE;
    want.tapOhms = 4;
    EXPECT_TRUE(r.pl.eng[0]->main.setting.inside == want);
    EXPECT_TRUE(r.pl.ref->main.setting.inside == want);
    Player p(r);
    p.blocks(2);
    ASSERT_TRUE(shell::loadStateText(r.pl, "28=3\n"));
    zrv::Inside later;
    later.powerTube = zrv::TUBE_5881;
    ASSERT_TRUE(p.until([&] { return r.pl.osFactor.load() == shell::formKey(2, false, zrv::insideKey(later)); }));
    p.blocks(2);
    EXPECT_TRUE(r.pl.eng[0]->main.setting.inside == later);
}

// The economy form is a sound of its own, close to the default one: the same
// playing differs, by a little.
TEST(Handover, PowerSectionAtTheHostRateChangesTheOutputALittle) {
    auto render = [](double powerRate) {
        Rig r;
        r.set({{shell::P_POWER_RATE, powerRate}});
        EXPECT_TRUE(r.activate(48000, 256));
        EXPECT_EQ(r.pl.osFactor.load(), shell::formKey(2, powerRate > 0.5));
        const std::vector<float> x = guitarClip(48000, 0.5, 0.5);
        std::vector<float> y(x.size());
        for (size_t at = 0; at + 256 <= x.size(); at += 256) r.block(x.data() + at, nullptr, y.data() + at, nullptr, 256);
        return y;
    };
    const std::vector<float> same = render(0), economy = render(1);
    double e = 0, d = 0;
    for (size_t i = 0; i < same.size(); ++i) {
        ASSERT_TRUE(std::isfinite(economy[i]));
        e += double(same[i]) * same[i];
        d += double(same[i] - economy[i]) * (same[i] - economy[i]);
    }
    ASSERT_GT(e, 0);
    const double db = 10 * std::log10(d / e);
    RecordProperty("distance_db", std::to_string(db));
    EXPECT_GT(db, -120) << "the form did not change";
    EXPECT_LT(db, -20) << "the form sounds apart";
}

// A knob that rests for half a second gets a freshly settled reference
// engine; one that keeps moving, or a non-circuit parameter, does not.
TEST(Handover, RebuildOnlyAfterTheCircuitRests) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 480));
    Player p(r);
    p.blocks(5);
    // Output level, instrument level and input reference are not circuit values.
    InEvents levels;
    levels.param(13, -6);
    levels.param(11, 300);
    levels.param(14, 1);
    p.blocks(1, &levels);
    p.blocks(60);
    EXPECT_FALSE(r.pl.rebuildBusy.load());
    // A knob moving every 0.1 s never rests long enough.
    for (int k = 0; k < 10; ++k) {
        InEvents knob;
        knob.param(4, 5.0 + 0.3 * k);
        p.blocks(1, &knob);
        p.blocks(9);
        ASSERT_FALSE(r.pl.rebuildBusy.load()) << k;
    }
    // Resting: requested after 0.5 s, then adopted as the new reference.
    zrv::Amp *oldRef = r.pl.ref;
    ASSERT_TRUE(p.until([&] { return r.pl.rebuildBusy.load(); }, 200));
    ASSERT_TRUE(p.until([&] { return !r.pl.rebuildBusy.load(); }));
    EXPECT_NE(r.pl.ref, oldRef);
    EXPECT_TRUE(shell::activeSettingIs(*r.pl.ref, r.pl.target()));
}

TEST(Handover, DeactivateWhileAWorkerRuns) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    InEvents ev;
    ev.param(12, 2);
    p.blocks(1, &ev);
    ASSERT_TRUE(r.pl.workerBusy.load());
    r.in.p->stop_processing(r.in.p);
    r.in.p->deactivate(r.in.p);
    EXPECT_FALSE(r.pl.workerBusy.load());
    EXPECT_EQ(r.pl.factorNode.load(), nullptr);
    EXPECT_EQ(r.pl.eng[0], nullptr);
    // And again, alive.
    ASSERT_TRUE(r.activate(48000, 256));
    p.blocks(3);
}

TEST(Handover, StartReSynchronisesFromTheReference) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    Player p(r);
    p.blocks(20);
    r.in.p->reset(r.in.p);
    p.blocks(1);
    // Same setting as the reference: no fade, output at the target gain at once.
    EXPECT_EQ(r.pl.fadeDir, 0);
    EXPECT_FALSE(r.pl.resync.load());
    EXPECT_DOUBLE_EQ(r.pl.outGainNow, 1.0);
}

// A pause is a break in the host's sample clock. A host that calls late (a
// bounce on a busy machine) with a continuous clock gets the same bits as one
// that calls on time; a jump of the clock re-synchronises as a reset does.
// Only without a clock does the wall clock tell, and never offline.
TEST(Handover, PauseIsABreakInTheSampleClock) {
    const uint32_t N = 256, AT = 40;  // the gap comes before block AT
    const std::vector<float> x = guitarClip(48000, 0.4, 0.3);
    enum Gap { NONE, SLEEP, JUMP, RESET, FROZEN };
    auto play = [&](int64_t clock, Gap gap, bool offline = false) {
        Rig r;
        r.set({{15, 0}});  // offline at the live factor, so both modes run the same engines
        EXPECT_TRUE(r.activate(48000, N));
        if (offline) r.in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(r.in.p, CLAP_RENDER_OFFLINE);
        r.steady = clock;
        std::vector<float> y(x.size() / N * N);
        for (uint32_t b = 0; b < y.size() / N; ++b) {
            if (b == AT && gap == SLEEP) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (b == AT && gap == JUMP) r.steady += 48000;
            if (b == AT && gap == RESET) r.in.p->reset(r.in.p);
            if (gap == FROZEN) r.steady = 1000;  // a host whose clock never moves
            r.block(x.data() + b * N, nullptr, y.data() + b * N, nullptr, N);
            r.serviceMain();
        }
        return y;
    };
    const std::vector<float> steady = play(1000, NONE);
    const std::vector<float> reset = play(1000, RESET);
    ASSERT_NE(steady, reset);  // a re-synchronisation shows in the output
    EXPECT_EQ(play(1000, SLEEP), steady);
    EXPECT_EQ(play(1000, JUMP), reset);
    const std::vector<float> offline = play(-1, NONE, true);
    EXPECT_EQ(play(-1, SLEEP, true), offline);
    // A clock that never moves is no clock, not a pause in every block
    // (offline, so that only the sample clock could tell).
    EXPECT_EQ(play(1000, FROZEN, true), offline);
    // Without a clock, the block after the sleep starts afresh like the one
    // after a reset (only that block is compared: the machine may stall elsewhere).
    const std::vector<float> wall = play(-1, SLEEP);
    EXPECT_TRUE(std::equal(wall.begin() + AT * N, wall.begin() + (AT + 1) * N, reset.begin() + AT * N));
}

// Hosts save and load state and flush parameters from the main thread while
// the audio thread processes; nothing may tear or race (ThreadSanitizer runs this).
TEST(Handover, StateAndParamsFromTheMainThreadWhileProcessing) {
    Rig r;
    ASSERT_TRUE(r.activate(48000, 256));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Player p(r);
        while (!stop.load()) p.blocks(1);
    });
    auto *st = r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    for (int i = 0; i < 40; ++i) {
        OStream o;
        ASSERT_TRUE(st->save(r.in.p, &o.s));
        IStream in(i % 2 ? "2=7\n13=-3\n" : o.data);
        ASSERT_TRUE(st->load(r.in.p, &in.s));
        r.set({{4, double(i % 10)}});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(std::isfinite(r.pl.param[2].load()));
}
