// The two faces of one module play the same: the guitar clip through the
// VST3 face equals the clip through the module's own CLAP entry, block for
// block, with the same parameter change at the same sample; and they tell a
// host the same latency and tail.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "clap/ext.h"
#include "fixture.h"

using namespace vhost;

namespace {

constexpr int32 BLOCK = 256;
constexpr ParamID BASS = 2;
constexpr uint32_t CHANGE_AT = 100;  // sample offset of the change in the first block
constexpr double BASS_NORM = 0.8;    // plain 8 of 0..10

std::vector<float> clip(double seconds) {
    SF_INFO info{};
    SNDFILE *f = sf_open(GUITAR_CLIP, SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> mono;
    for (sf_count_t i = 0; i < info.frames && i < static_cast<sf_count_t>(seconds * info.samplerate); ++i)
        mono.push_back(all[static_cast<size_t>(i * info.channels)]);
    return mono;
}

std::vector<float> throughVst3(const std::vector<float> &in) {
    Instance inst;
    inst.start(BLOCK);
    Block b(BLOCK);
    std::vector<float> out;
    for (size_t at = 0; at + BLOCK <= in.size(); at += BLOCK) {
        for (int c = 0; c < 2; ++c) std::copy_n(in.begin() + static_cast<long>(at), BLOCK, b.in[c].begin());
        b.changes.clear();
        if (at == 0) b.changes.add(BASS, CHANGE_AT, BASS_NORM);
        if (inst.proc->process(b.data) != kResultOk) return {};
        out.insert(out.end(), b.out[0].begin(), b.out[0].end());
    }
    return out;
}

struct OneEvent {
    clap_event_param_value_t ev{};
    clap_input_events_t list{this, size, get};
    bool on = false;
    static uint32_t size(const clap_input_events_t *l) { return static_cast<OneEvent *>(l->ctx)->on ? 1 : 0; }
    static const clap_event_header_t *get(const clap_input_events_t *l, uint32_t) {
        return &static_cast<OneEvent *>(l->ctx)->ev.header;
    }
};

bool dropAll(const clap_output_events_t *, const clap_event_header_t *) { return true; }

// The module's first plug-in straight through its CLAP entry, activated.
const clap_plugin_t *clapActive(double rate) {
    static clap_host_t host = [] {
        clap_host_t h{};
        h.clap_version = {1, 2, 2};
        h.name = h.vendor = h.url = h.version = "test";
        h.get_extension = [](const clap_host_t *, const char *) -> const void * { return nullptr; };
        h.request_restart = h.request_process = h.request_callback = [](const clap_host_t *) {};
        return h;
    }();
    auto *entry = static_cast<const clap_plugin_entry_t *>(module().symbol("clap_entry"));
    auto *factory = static_cast<const clap_plugin_factory_t *>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t *p = factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
    if (p && (!p->init(p) || !p->activate(p, rate, 1, BLOCK))) {
        p->destroy(p);
        return nullptr;
    }
    return p;
}

std::vector<float> throughClap(const std::vector<float> &in) {
    const clap_plugin_t *p = clapActive(48000);
    if (!p || !p->start_processing(p)) return {};

    std::vector<float> inL(BLOCK), inR(BLOCK), outL(BLOCK), outR(BLOCK), out;
    float *ins[2] = {inL.data(), inR.data()}, *outs[2] = {outL.data(), outR.data()};
    clap_audio_buffer_t ib{ins, nullptr, 2, 0, 0}, ob{outs, nullptr, 2, 0, 0};
    OneEvent ev;
    ev.ev.header = {sizeof ev.ev, CHANGE_AT, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.ev.param_id = BASS;
    ev.ev.note_id = -1;
    ev.ev.port_index = ev.ev.channel = ev.ev.key = -1;
    ev.ev.value = 10 * BASS_NORM;
    clap_output_events_t drop{nullptr, dropAll};
    for (size_t at = 0; at + BLOCK <= in.size(); at += BLOCK) {
        std::copy_n(in.begin() + static_cast<long>(at), BLOCK, inL.begin());
        std::copy_n(in.begin() + static_cast<long>(at), BLOCK, inR.begin());
        ev.on = at == 0;
        clap_process_t pr{};
        pr.steady_time = -1;
        pr.frames_count = BLOCK;
        pr.audio_inputs = &ib;
        pr.audio_outputs = &ob;
        pr.audio_inputs_count = pr.audio_outputs_count = 1;
        pr.in_events = &ev.list;
        pr.out_events = &drop;
        if (p->process(p, &pr) == CLAP_PROCESS_ERROR) break;
        out.insert(out.end(), outL.begin(), outL.end());
    }
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    return out;
}

}  // namespace

TEST(Faces, GuitarClipSoundsTheSameThroughBoth) {
    const std::vector<float> in = clip(1.5);
    ASSERT_GT(in.size(), 48000u);
    const std::vector<float> v = throughVst3(in), c = throughClap(in);
    ASSERT_EQ(v.size(), c.size());
    ASSERT_FALSE(v.empty());
    double sv = 0, sc = 0, svc = 0, maxDiff = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        sv += double(v[i]) * v[i];
        sc += double(c[i]) * c[i];
        svc += double(v[i]) * c[i];
        maxDiff = std::max(maxDiff, std::fabs(double(v[i]) - c[i]));
    }
    ASSERT_GT(sv, 0.0);
    EXPECT_GT(svc / std::sqrt(sv * sc), 0.999999);
    EXPECT_LT(maxDiff, 1e-6);
}

// The VST3 face reports the latency and the tail the plug-in reports through
// CLAP at the same rate; the latency stays known while the host has the
// plug-in deactivated (a host may ask then).
TEST(Faces, LatencyAndTailAreThePluginsOwn) {
    for (double rate : {44100.0, 96000.0}) {
        const clap_plugin_t *p = clapActive(rate);
        ASSERT_NE(p, nullptr);
        auto *lat = static_cast<const clap_plugin_latency_t *>(p->get_extension(p, CLAP_EXT_LATENCY));
        auto *tail = static_cast<const clap_plugin_tail_t *>(p->get_extension(p, CLAP_EXT_TAIL));
        ASSERT_TRUE(lat && tail);
        const uint32_t clapLatency = lat->get(p), clapTail = tail->get(p);
        p->deactivate(p);
        p->destroy(p);

        Instance inst;
        ASSERT_EQ(inst.setup(BLOCK, kRealtime, rate), kResultOk);
        ASSERT_EQ(inst.comp->setActive(true), kResultOk);
        EXPECT_EQ(inst.proc->getLatencySamples(), clapLatency) << rate;
        EXPECT_EQ(inst.proc->getTailSamples(), clapTail) << rate;
        ASSERT_EQ(inst.comp->setActive(false), kResultOk);
        EXPECT_EQ(inst.proc->getLatencySamples(), clapLatency) << rate;
    }
}
