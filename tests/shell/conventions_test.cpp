// The CLAP conventions hosts rely on beyond processing: the tail, the remote
// controls page and the named port configurations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rig.h"
#include "shell/lifecycle.h"
#include "shell/params.h"

using namespace testhost;

TEST(Tail, TwoSecondsAndTheLatencyAtEveryRate) {
    Rig r;
    auto *tail = r.in.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    ASSERT_NE(tail, nullptr);
    EXPECT_DOUBLE_EQ(shell::TAIL_SECONDS, 2.0);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        ASSERT_TRUE(r.in.p->activate(r.in.p, rate, 1, 256));
        EXPECT_EQ(tail->get(r.in.p), static_cast<uint32_t>(2 * rate) + shell::LATENCY) << rate;
        r.in.p->deactivate(r.in.p);
    }
}

// The figure holds for the slowest decay found: a low note at full level into
// every knob at 10 on the overdrive channel, bass mod and speaker on. Once the
// tail has passed after the input stopped, the output is 90 dB below its
// level, and every block asks the host to go by the tail.
TEST(Tail, CoversTheSlowestDecay) {
    Rig r;
    r.set({{shell::P_CHANNEL, 1}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {6, 10}, {7, 10},
           {shell::P_BASSMOD, 1}, {shell::P_SPEAKER, 1}, {shell::P_OUTPUT, -12}});
    ASSERT_TRUE(r.activate(48000, 256));
    const auto *tail = r.in.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    const size_t on = 48000, tailLen = tail->get(r.in.p);
    std::vector<float> x(on + tailLen + 24000, 0.0f);
    for (size_t i = 0; i < on; ++i) x[i] = static_cast<float>(0.9 * std::sin(2 * M_PI * 82.41 * i / 48000.0));
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); i += r.maxBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(r.maxBlock, x.size() - i));
        float *ins[1] = {x.data() + i};
        float *outs[1] = {y.data() + i};
        clap_audio_buffer_t ib{ins, nullptr, 1, 0, 0}, ob{outs, nullptr, 1, 0, 0};
        clap_process_t pr{};
        pr.steady_time = static_cast<int64_t>(i);
        pr.frames_count = n;
        pr.audio_inputs = &ib;
        pr.audio_outputs = &ob;
        pr.audio_inputs_count = pr.audio_outputs_count = 1;
        ASSERT_EQ(r.in.p->process(r.in.p, &pr), CLAP_PROCESS_TAIL);
        r.serviceMain();
    }
    float level = 0, after = 0;
    for (size_t i = 0; i < on; ++i) level = std::max(level, std::fabs(y[i]));
    for (size_t i = on + tailLen; i < y.size(); ++i) after = std::max(after, std::fabs(y[i]));
    ASSERT_GT(level, 0.01f);
    EXPECT_LT(20 * std::log10(after / level + 1e-30), -90.0);
}

TEST(RemoteControls, OnePageWithTheEightFrontPanelKnobs) {
    FakeHost h;
    Instance in(&h.host);
    auto *rc = in.ext<clap_plugin_remote_controls_t>(CLAP_EXT_REMOTE_CONTROLS);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(in.p->get_extension(in.p, CLAP_EXT_REMOTE_CONTROLS_COMPAT), rc);
    ASSERT_EQ(rc->count(in.p), 1u);
    clap_remote_controls_page_t page;
    EXPECT_FALSE(rc->get(in.p, 1, &page));
    ASSERT_TRUE(rc->get(in.p, 0, &page));
    EXPECT_EQ(page.page_id, 0u);
    EXPECT_STREQ(page.page_name, "Front panel");
    EXPECT_FALSE(page.is_for_preset);
    std::vector<std::string> names;
    for (clap_id id : page.param_ids) names.push_back(shell::PD[id].name);
    EXPECT_EQ(names, (std::vector<std::string>{"Preamp Normal", "Preamp Overdrive", "Bass", "Middle", "Treble",
                                               "Master Normal", "Master Overdrive", "Presence"}));
}

TEST(PortsConfig, MonoAndStereoAgreeWithTheConfigurablePorts) {
    FakeHost h;
    Instance in(&h.host);
    auto *pc = in.ext<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
    auto *info = in.ext<clap_plugin_audio_ports_config_info_t>(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO);
    auto *ap = in.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    auto *cap = in.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    ASSERT_TRUE(pc && info && ap && cap);
    EXPECT_EQ(in.p->get_extension(in.p, CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT), info);
    ASSERT_EQ(pc->count(in.p), 2u);
    clap_audio_ports_config_t c;
    EXPECT_FALSE(pc->get(in.p, 2, &c));
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_TRUE(pc->get(in.p, k, &c));
        const uint32_t ch = k + 1;
        EXPECT_EQ(c.id, k);
        EXPECT_STREQ(c.name, k == 0 ? "Mono" : "Stereo");
        EXPECT_EQ(c.input_port_count, 1u);
        EXPECT_EQ(c.output_port_count, 1u);
        EXPECT_TRUE(c.has_main_input && c.has_main_output);
        EXPECT_EQ(c.main_input_channel_count, ch);
        EXPECT_EQ(c.main_output_channel_count, ch);
        EXPECT_STREQ(c.main_input_port_type, k == 0 ? CLAP_PORT_MONO : CLAP_PORT_STEREO);
        EXPECT_STREQ(c.main_output_port_type, c.main_input_port_type);
        // What the host would see with it, before and after selecting it.
        clap_audio_port_info_t want, got;
        ASSERT_TRUE(info->get(in.p, k, 0, true, &want));
        EXPECT_EQ(want.channel_count, ch);
        EXPECT_FALSE(info->get(in.p, k, 1, true, &want));
        ASSERT_TRUE(pc->select(in.p, k));
        EXPECT_EQ(info->current_config(in.p), k);
        for (bool input : {true, false}) {
            ASSERT_TRUE(ap->get(in.p, 0, input, &got));
            ASSERT_TRUE(info->get(in.p, k, 0, input, &want));
            EXPECT_EQ(got.channel_count, want.channel_count);
            EXPECT_STREQ(got.port_type, want.port_type);
            EXPECT_STREQ(got.name, want.name);
        }
    }
    EXPECT_FALSE(pc->select(in.p, 2));
    clap_audio_port_info_t none;
    EXPECT_FALSE(info->get(in.p, 2, 0, true, &none));
    // Mono in, stereo out through the configurable ports: no named configuration.
    const clap_audio_port_configuration_request_t mixed[2] = {{true, 0, 1, nullptr, nullptr},
                                                              {false, 0, 2, nullptr, nullptr}};
    ASSERT_TRUE(cap->apply_configuration(in.p, mixed, 2));
    EXPECT_EQ(info->current_config(in.p), CLAP_INVALID_ID);
    ASSERT_TRUE(pc->select(in.p, 0));
    EXPECT_EQ(shell::self(in.p)->inChannels.load(), 1);
    EXPECT_EQ(shell::self(in.p)->outChannels.load(), 1);
}
