#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "shell/plugin.h"

using namespace testhost;

namespace {
struct LifeFixture : ::testing::Test {
    FakeHost h;
    Instance in{&h.host};
    shell::Plugin &pl = *shell::self(in.p);
};

clap_audio_port_configuration_request_t req(bool input, uint32_t idx, uint32_t ch, const char *type) {
    return {input, idx, ch, type, nullptr};
}
}  // namespace

TEST_F(LifeFixture, AudioPortsFollowConfiguration) {
    auto *ap = in.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    auto *cap = in.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    EXPECT_EQ(ap->count(in.p, true), 1u);
    EXPECT_EQ(ap->count(in.p, false), 1u);
    clap_audio_port_info_t info;
    info.id = 99;
    EXPECT_FALSE(ap->get(in.p, 1, true, &info));
    EXPECT_EQ(info.id, 99u);
    ASSERT_TRUE(ap->get(in.p, 0, true, &info));
    EXPECT_STREQ(info.name, "Input");
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, "stereo");
    EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);

    struct Case {
        std::vector<clap_audio_port_configuration_request_t> r;
        bool ok;
    } cases[] = {
        {{}, true},
        {{req(true, 0, 1, "mono")}, true},
        {{req(false, 0, 2, nullptr)}, true},
        {{req(true, 1, 1, nullptr)}, false},
        {{req(true, 0, 3, nullptr)}, false},
        {{req(true, 0, 2, "mono")}, false},
        {{req(true, 0, 1, "stereo")}, false},
        {{req(true, 0, 1, "mono"), req(false, 0, 0, nullptr)}, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(cap->can_apply_configuration(in.p, c.r.data(), static_cast<uint32_t>(c.r.size())), c.ok);
    }
    // All or nothing.
    auto bad = std::vector{req(true, 0, 1, "mono"), req(false, 0, 5, nullptr)};
    EXPECT_FALSE(cap->apply_configuration(in.p, bad.data(), 2));
    EXPECT_EQ(pl.inChannels.load(), 2);
    auto good = std::vector{req(true, 0, 1, "mono"), req(false, 0, 1, nullptr)};
    EXPECT_TRUE(cap->apply_configuration(in.p, good.data(), 2));
    ASSERT_TRUE(ap->get(in.p, 0, false, &info));
    EXPECT_STREQ(info.name, "Output");
    EXPECT_EQ(info.channel_count, 1u);
    EXPECT_STREQ(info.port_type, "mono");
    EXPECT_TRUE(cap->apply_configuration(in.p, nullptr, 0));
}

TEST_F(LifeFixture, LatencyRenderAndActivation) {
    auto *lat = in.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    auto *rn = in.ext<clap_plugin_render_t>(CLAP_EXT_RENDER);
    EXPECT_EQ(lat->get(in.p), 50u);
    EXPECT_FALSE(rn->has_hard_realtime_requirement(in.p));
    EXPECT_TRUE(rn->set(in.p, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(pl.offline.load());
    EXPECT_TRUE(rn->set(in.p, CLAP_RENDER_REALTIME));
    EXPECT_FALSE(pl.offline.load());

    EXPECT_TRUE(pl.resync.load());
    ASSERT_TRUE(in.p->activate(in.p, 44100, 1, 0));
    EXPECT_TRUE(pl.active.load());
    EXPECT_EQ(pl.bufL.size(), 16u);
    EXPECT_EQ(pl.bufR.size(), 16u);
    EXPECT_EQ(pl.sampleRate, 44100);
    EXPECT_EQ(pl.osFactor.load(), 2);
    EXPECT_EQ(lat->get(in.p), 50u);
    in.p->deactivate(in.p);
    EXPECT_FALSE(pl.active.load());
    ASSERT_TRUE(in.p->activate(in.p, 96000, 32, 512));
    EXPECT_EQ(pl.bufL.size(), 528u);
    pl.resync = false;
    EXPECT_TRUE(in.p->start_processing(in.p));
    EXPECT_TRUE(pl.resync.load());
    pl.resync = false;
    in.p->reset(in.p);
    EXPECT_TRUE(pl.resync.load());
    in.p->stop_processing(in.p);
    in.p->deactivate(in.p);
}

TEST_F(LifeFixture, MainThreadRequestsAreNotRepeatedWhilePending) {
    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, 256));
    auto *pp = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    InEvents ev;
    ev.param(12, 2);  // another live factor
    pp->flush(in.p, ev.get(), nullptr);
    pp->flush(in.p, ev.get(), nullptr);
    EXPECT_EQ(h.callbacks, 1);
    EXPECT_TRUE(pl.mainAsked.load());
    in.p->on_main_thread(in.p);
    EXPECT_FALSE(pl.mainAsked.load());
    in.p->deactivate(in.p);
}

// Hosts call process before activation, with no ports, with zero frames, from
// any thread; none of it may crash, and what comes out is silence.
TEST_F(LifeFixture, ProcessSurvivesOddHostsWithSilence) {
    const uint32_t n = 64;
    std::vector<float> inL(n, 0.5f), inR(n, -0.5f), outL(n, 1.0f), outR(n, 1.0f);
    float *ins[2] = {inL.data(), inR.data()};
    float *outs[2] = {outL.data(), outR.data()};
    clap_audio_buffer_t ib{ins, nullptr, 2, 0, 0}, ob{outs, nullptr, 2, 0, 0};
    clap_process_t pr{};
    pr.steady_time = -1;
    pr.frames_count = n;
    pr.audio_inputs = &ib;
    pr.audio_outputs = &ob;
    pr.audio_inputs_count = pr.audio_outputs_count = 1;
    EXPECT_EQ(in.p->process(in.p, &pr), CLAP_PROCESS_CONTINUE);
    for (float v : outL) EXPECT_EQ(v, 0.0f);

    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, n));
    in.p->start_processing(in.p);
    outL.assign(n, 1.0f);
    pr.audio_inputs_count = 0;
    EXPECT_EQ(in.p->process(in.p, &pr), CLAP_PROCESS_CONTINUE);
    for (float v : outL) EXPECT_EQ(v, 0.0f);

    std::thread other([&] {
        clap_process_t z = pr;
        z.frames_count = 0;
        EXPECT_EQ(in.p->process(in.p, &z), CLAP_PROCESS_CONTINUE);
    });
    other.join();

    // 64-bit only buffers.
    std::vector<double> o64(n, 1.0);
    double *o64p[1] = {o64.data()};
    clap_audio_buffer_t ob64{nullptr, o64p, 1, 0, 0};
    pr.audio_inputs_count = 1;
    pr.audio_outputs = &ob64;
    EXPECT_EQ(in.p->process(in.p, &pr), CLAP_PROCESS_TAIL);
    for (double v : o64) EXPECT_TRUE(std::isfinite(v));
    in.p->stop_processing(in.p);
    in.p->deactivate(in.p);
}

// Some hosts never answer request_callback; a slow timer of our own then runs
// the main-thread work once a request has waited long enough.
TEST_F(LifeFixture, UnansweredCallbacksAreServedByOurOwnTimer) {
    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, 256));
    ASSERT_EQ(h.timers.size(), 1u);
    const clap_id id = h.timers[0].first;
    EXPECT_EQ(h.timers[0].second, 250u);
    auto *ts = in.ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    auto *pp = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    InEvents ev;
    ev.param(12, 0);  // 1x: needs the factor worker
    pp->flush(in.p, ev.get(), nullptr);
    ASSERT_EQ(h.callbacks, 1);
    ts->on_timer(in.p, id);  // too early: the host may still answer
    EXPECT_TRUE(pl.mainAsked.load());
    EXPECT_FALSE(pl.workerBusy.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ts->on_timer(in.p, id + 100);  // someone else's timer
    EXPECT_TRUE(pl.mainAsked.load());
    ts->on_timer(in.p, id);
    EXPECT_FALSE(pl.mainAsked.load());
    EXPECT_TRUE(pl.workerBusy.load());
    in.p->deactivate(in.p);
    EXPECT_TRUE(h.timers.empty());
}
