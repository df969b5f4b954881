// A small plug-in module for testing the host: one gain plug-in whose
// parameters, state, ports and main-thread traffic are simple enough that a
// test can predict its output bit for bit and check which thread called what.
//
// out[c][i] = in[min(c, inChannels-1)][i] * g * polarity + offset, where g is
// "Gain" or its square ("Gain law" = "Squared"); parameter events take effect
// at their exact sample.
//
// Environment, read when the module is loaded by a test:
//   FIXTURE_REPORT=FILE  at destroy, write key=value lines about the calls
//                        made (threads, counts, channel setup, render mode);
//                        the first process call also waits (up to 10 s) until
//                        the host has run on_main_thread and a timer tick, so
//                        that a short render still shows both
//   FIXTURE_FAIL=WHAT    fail on purpose: entry, init, activate, process
//   FIXTURE_PORTS=fixed  refuse every port configuration (stays stereo)
//   FIXTURE_LOG=TEXT     at activation, log TEXT as a warning through clap.log
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "clap/core.h"
#include "clap/ext.h"

namespace {

// One row of the parameter table. For a row with choices the values 0 and 1 index its two names;
// parV2T and parT2V read exactly those two entries, so a choice list must have both.
struct ParamDef {
    clap_id id;
    const char *name;
    double min, max, def;
    const char *const *choices;  // null for a continuous parameter
};

const char *const kLaws[] = {"Linear", "Squared"};
const char *const kPolarity[] = {"Normal", "Inverted"};

// Ids are deliberately not the indices: a host must use info.id.
const ParamDef kParams[] = {
    {3, "Gain", 0, 4, 1, nullptr},
    {4, "Gain law", 0, 1, 0, kLaws},
    {9, "Polarity", 0, 1, 0, kPolarity},
    {12, "Offset", -1, 1, 0, nullptr},
};
// Sizes the value array and bounds the loops over the table, so a new row is saved, loaded and
// given its default without further changes. plProcess reads values by the fixed positions 0 to 3,
// so the existing rows must keep their order.
constexpr uint32_t kParamCount = sizeof kParams / sizeof kParams[0];

// Gives the table position of an id: 9 gives 2, 5 gives -1. Callers test for -1 before they index
// kParams or value.
int paramIndex(clap_id id) {
    for (uint32_t i = 0; i < kParamCount; ++i)
        if (kParams[i].id == id) return static_cast<int>(i);
    return -1;
}

// Looks at the environment on each call, so one switch serves every stage that asks. An unset
// variable matches nothing.
bool failing(const char *what) {
    const char *f = std::getenv("FIXTURE_FAIL");
    return f && std::strcmp(f, what) == 0;
}

const clap_plugin_descriptor_t kDesc = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    "zrv.test.fixture-gain",
    "Fixture gain",
    "zrv100",
    "",
    "",
    "",
    "1.0.0",
    "Gain with polarity and offset, for host tests",
    [] {
        // Static storage keeps the array alive after the lambda returns, because the descriptor
        // stores only the pointer. The null entry marks the end of the list.
        static const char *const features[] = {"audio-effect", "utility", nullptr};
        return features;
    }(),
};

// State of one plug-in instance. facCreate allocates it and plDestroy deletes it; in between, the
// C callbacks reach it through self.
struct Fixture {
    // The struct handed to the host sits inside the instance, so the host's pointer is good only
    // until plDestroy.
    clap_plugin_t plugin{};
    const clap_host_t *host = nullptr;
    const clap_host_params_t *hostParams = nullptr;
    const clap_host_timer_support_t *hostTimers = nullptr;
    // The thread that called facCreate. Each on-main or off-main count compares with it, so the
    // counts mean something only if the host creates the plug-in on its main thread.
    std::thread::id mainThread;

    // Current values by table position, not by id. facCreate stores the defaults before the host
    // gets the instance.
    std::atomic<double> value[kParamCount];
    std::atomic<uint32_t> inChannels{2}, outChannels{2};
    std::atomic<bool> offline{false};
    // CLAP_INVALID_ID stands for no registered timer; plDestroy then has nothing to unregister.
    clap_id timer = CLAP_INVALID_ID;
    bool waitForMain = false;
    // Turns true in the first process call that passes the checks, so the callback request and the
    // wait happen once per instance.
    std::atomic<bool> askedMain{false};

    // Observations for the report. Counters are atomic because the audio
    // thread and the main thread both write them.
    std::thread::id audioThread;  // audio thread only
    // mainCalls, like timerTicks below, is also polled by the wait in plProcess, so it holds back
    // the first block as well as filling the report.
    std::atomic<int> mainCalls{0}, mainOffMain{0};
    std::atomic<int> timerTicks{0}, timerOffMain{0};
    // True from a successful plActivate until plDeactivate. parFlush uses it to decide which
    // thread is the right one.
    std::atomic<bool> active{false};
    std::atomic<int> flushCalls{0}, flushWrongThread{0};
    std::atomic<int> processCalls{0}, processOnMain{0}, audioThreadChanged{0};
    std::atomic<int> lifecycleOffMain{0};  // init/activate/deactivate/state off the main thread
    // The block limit given at activation; plProcess refuses a longer block.
    std::atomic<uint32_t> maxFrames{0};
    // Channel counts of the latest processed block, while inChannels and outChannels hold the
    // configured ones.
    std::atomic<uint32_t> seenInChannels{0}, seenOutChannels{0};

    bool onMain() const { return std::this_thread::get_id() == mainThread; }
    void checkMain() {
        if (!onMain()) ++lifecycleOffMain;
    }

    // Audio thread: one event, by parameter id, clamped like a real plug-in would.
    void apply(const clap_event_header_t *h) {
        // The cast below is valid only for a core parameter value event, so anything else is
        // dropped first.
        if (h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) return;
        const auto *e = reinterpret_cast<const clap_event_param_value_t *>(h);
        const int i = paramIndex(e->param_id);
        if (i < 0) return;
        // Clamps to the table's range: a Gain of 5 is stored as 4. fmax returns the other argument
        // when one is NaN, so a NaN ends up as the minimum.
        value[i].store(std::fmin(std::fmax(e->value, kParams[i].min), kParams[i].max));
    }
};

Fixture *self(const clap_plugin_t *p) { return static_cast<Fixture *>(p->plugin_data); }

// ---------------------------------------------------------------- params

uint32_t parCount(const clap_plugin_t *) { return kParamCount; }

bool parInfo(const clap_plugin_t *, uint32_t index, clap_param_info_t *info) {
    if (index >= kParamCount) return false;
    const ParamDef &d = kParams[index];
    *info = clap_param_info_t{};
    info->id = d.id;
    // Gain law and Polarity come out stepped and enumerated, which tells a host to show names;
    // Gain and Offset are only automatable.
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | (d.choices ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM : 0);
    std::snprintf(info->name, sizeof info->name, "%s", d.name);
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.def;
    return true;
}

// An unknown id returns false and leaves *out untouched.
bool parValue(const clap_plugin_t *p, clap_id id, double *out) {
    const int i = paramIndex(id);
    if (i < 0) return false;
    *out = self(p)->value[i].load();
    return true;
}

bool parV2T(const clap_plugin_t *, clap_id id, double v, char *buf, uint32_t cap) {
    const int i = paramIndex(id);
    // With no capacity there is no room even for the terminating zero, so that counts as failure.
    // Text that is merely too long is cut by snprintf and still succeeds.
    if (i < 0 || cap == 0) return false;
    // The switch is above 0.5, the same threshold as in plProcess, so text and sound agree: for
    // the gain law 0.5 shows Linear and 0.6 shows Squared.
    if (kParams[i].choices)
        std::snprintf(buf, cap, "%s", kParams[i].choices[v > 0.5 ? 1 : 0]);
    else
        std::snprintf(buf, cap, "%.3f", v);
    return true;
}

// Choice names exactly as written (case matters), or a plain number.
bool parT2V(const clap_plugin_t *, clap_id id, const char *text, double *out) {
    const int i = paramIndex(id);
    if (i < 0 || !text) return false;
    if (kParams[i].choices)
        for (int k = 0; k < 2; ++k)
            if (std::strcmp(text, kParams[i].choices[k]) == 0) {
                *out = k;
                return true;
            }
    // A choice parameter also gets here when no name matched, so "1" works for Polarity just as
    // "Inverted" does.
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // The whole text must be a number: "2.5" passes, "2.5 dB" and an empty string fail. The range
    // is not checked here; apply clamps the value when an event brings it.
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

// Takes parameter changes outside of process. There are no samples to line up with, so the events
// are applied in list order and their times are ignored.
void parFlush(const clap_plugin_t *p, const clap_input_events_t *in, const clap_output_events_t *) {
    Fixture *f = self(p);
    ++f->flushCalls;
    // Inactive: main thread; active: audio thread (the ABI's rule for flush).
    if (f->active ? f->onMain() : !f->onMain()) ++f->flushWrongThread;
    const uint32_t n = in->size(in);
    for (uint32_t k = 0; k < n; ++k) f->apply(in->get(in, k));
}

const clap_plugin_params_t kParamsExt = {parCount, parInfo, parValue, parV2T, parT2V, parFlush};

// ---------------------------------------------------------------- ports

uint32_t apCount(const clap_plugin_t *, bool) { return 1; }

// Describes the single port of each direction with the width last set by capApply, so the answer
// can change after a host has reconfigured the ports.
bool apGet(const clap_plugin_t *p, uint32_t index, bool isInput, clap_audio_port_info_t *info) {
    if (index != 0) return false;
    const uint32_t ch = isInput ? self(p)->inChannels.load() : self(p)->outChannels.load();
    *info = clap_audio_port_info_t{};
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "In" : "Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = ch;
    info->port_type = ch == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    // No in-place pair is offered: plProcess writes out[0][i] before it reads the input for
    // channel 1, so with shared buffers a mono input feeding stereo would be processed twice on
    // the second channel.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t kPortsExt = {apCount, apGet};

// Checks the whole list before capApply changes anything, so one bad request leaves both counts as
// they were. Port 0 with one or two channels passes, and so does an empty list.
bool capValid(const clap_audio_port_configuration_request_t *r, uint32_t n) {
    if (const char *ports = std::getenv("FIXTURE_PORTS"); ports && std::strcmp(ports, "fixed") == 0) return false;
    for (uint32_t k = 0; k < n; ++k)
        if (r[k].port_index != 0 || r[k].channel_count < 1 || r[k].channel_count > 2) return false;
    return true;
}

bool capCan(const clap_plugin_t *, const clap_audio_port_configuration_request_t *r, uint32_t n) {
    return capValid(r, n);
}

bool capApply(const clap_plugin_t *p, const clap_audio_port_configuration_request_t *r, uint32_t n) {
    if (!capValid(r, n)) return false;
    // Each request sets one direction. A direction that is not named keeps its count, and of two
    // requests for the same one the last wins.
    for (uint32_t k = 0; k < n; ++k) (r[k].is_input ? self(p)->inChannels : self(p)->outChannels) = r[k].channel_count;
    return true;
}

const clap_plugin_configurable_audio_ports_t kCapExt = {capCan, capApply};

// ---------------------------------------------------------------- render, timer, state

bool rnHard(const clap_plugin_t *) { return false; }
// Only notes the mode for the report; the samples are computed the same way in both modes.
bool rnSet(const clap_plugin_t *p, clap_plugin_render_mode mode) {
    self(p)->offline = mode == CLAP_RENDER_OFFLINE;
    return true;
}
const clap_plugin_render_t kRenderExt = {rnHard, rnSet};

void onTimer(const clap_plugin_t *p, clap_id) {
    Fixture *f = self(p);
    ++f->timerTicks;
    if (!f->onMain()) ++f->timerOffMain;
}
const clap_plugin_timer_support_t kTimerExt = {onTimer};

// Writes a header line and then one id=value line per parameter. Using ids rather than positions
// keeps a saved state readable when the table is reordered.
bool stSave(const clap_plugin_t *p, const clap_ostream_t *s) {
    Fixture *f = self(p);
    std::string text = "fixture-gain 1\n";
    for (uint32_t i = 0; i < kParamCount; ++i) {
        char line[64];
        // 17 significant digits bring a double back exactly, so saving and loading does not change
        // the output.
        std::snprintf(line, sizeof line, "%u=%.17g\n", kParams[i].id, f->value[i].load());
        text += line;
    }
    const char *data = text.data();
    uint64_t left = text.size();
    // A stream may take fewer bytes than offered, so the rest is offered again. Zero or a negative
    // result is failure; going on after a zero could loop forever.
    while (left > 0) {
        const int64_t n = s->write(s, data, left);
        if (n <= 0) return false;
        data += n;
        left -= static_cast<uint64_t>(n);
    }
    return true;
}

bool stLoad(const clap_plugin_t *p, const clap_istream_t *s) {
    Fixture *f = self(p);
    f->checkMain();
    std::string text;
    char buf[256];
    // Chunks may end in the middle of a line, so the text is gathered whole before it is parsed.
    for (int64_t n; (n = s->read(s, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    // The header must match including its newline, and it is checked before any value is stored.
    if (text.rfind("fixture-gain 1\n", 0) != 0) return false;
    size_t pos = text.find('\n') + 1;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        unsigned id = 0;
        double v = 0;
        if (std::sscanf(line.c_str(), "%u=%lf", &id, &v) != 2) return false;
        const int i = paramIndex(id);
        // An unknown id is skipped rather than refused, and values are clamped as in apply: a
        // saved Offset of 3 loads as 1. Parameters absent from the text keep their current value.
        if (i >= 0) f->value[i].store(std::fmin(std::fmax(v, kParams[i].min), kParams[i].max));
        // The last line may lack its newline; without this stop, npos + 1 would wrap to 0 and
        // parsing would start over at the header.
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return true;
}
const clap_plugin_state_t kStateExt = {stSave, stLoad};

// ---------------------------------------------------------------- lifecycle

bool plInit(const clap_plugin_t *p) {
    Fixture *f = self(p);
    f->checkMain();
    // Fails before the host's extensions are fetched, so plDestroy finds hostTimers null and has
    // no timer to undo.
    if (failing("init")) return false;
    const clap_host_t *h = f->host;
    f->hostParams = static_cast<const clap_host_params_t *>(h->get_extension(h, CLAP_EXT_PARAMS));
    f->hostTimers = static_cast<const clap_host_timer_support_t *>(h->get_extension(h, CLAP_EXT_TIMER_SUPPORT));
    // Asks for a tick every 5 ms. After a refusal the id is reset, whatever the call left in it,
    // so that plDestroy does not unregister a timer that was never granted.
    if (f->hostTimers && !f->hostTimers->register_timer(h, 5, &f->timer)) f->timer = CLAP_INVALID_ID;
    // Ask for a flush while inactive: the host answers on the main thread.
    if (f->hostParams) f->hostParams->request_flush(h);
    f->waitForMain = std::getenv("FIXTURE_REPORT") != nullptr;
    return true;
}

bool plActivate(const clap_plugin_t *p, double, uint32_t, uint32_t maxFrames) {
    Fixture *f = self(p);
    f->checkMain();
    // Stored ahead of the failure switch, so the report can show the limit even for a refused
    // activation.
    f->maxFrames = maxFrames;
    if (failing("activate")) return false;
    if (const char *text = std::getenv("FIXTURE_LOG")) {
        auto *log = static_cast<const clap_host_log_t *>(f->host->get_extension(f->host, CLAP_EXT_LOG));
        if (log && log->log) log->log(f->host, CLAP_LOG_WARNING, text);
    }
    // Set last: a failed activation leaves the plug-in inactive, and parFlush still expects the
    // main thread.
    f->active = true;
    return true;
}

void plDeactivate(const clap_plugin_t *p) {
    self(p)->checkMain();
    self(p)->active = false;
}

// Remembers the thread that starts processing. plProcess and plStop compare with it, so the host
// has to call this before either of them.
bool plStart(const clap_plugin_t *p) {
    self(p)->audioThread = std::this_thread::get_id();
    return true;
}

void plStop(const clap_plugin_t *p) {
    if (std::this_thread::get_id() != self(p)->audioThread) ++self(p)->audioThreadChanged;
}

void plReset(const clap_plugin_t *) {}

clap_process_status plProcess(const clap_plugin_t *p, const clap_process_t *proc) {
    Fixture *f = self(p);
    // The counts come before the checks, so a refused block and its thread still show up in the
    // report.
    ++f->processCalls;
    if (f->onMain()) ++f->processOnMain;
    if (std::this_thread::get_id() != f->audioThread) ++f->audioThreadChanged;
    if (failing("process")) return CLAP_PROCESS_ERROR;
    if (proc->frames_count > f->maxFrames) return CLAP_PROCESS_ERROR;
    if (proc->audio_inputs_count < 1 || proc->audio_outputs_count < 1) return CLAP_PROCESS_ERROR;

    // Ask the main thread for a callback from the audio thread, as a real
    // plug-in does when it has work for it.
    if (!f->askedMain.exchange(true)) {
        f->host->request_callback(f->host);
        // Only for the report: hold the first block until the host has run
        // on_main_thread and one timer tick, so that they are on record even
        // when the whole render takes less than a timer period.
        for (int k = 0; f->waitForMain && k < 10000 && (f->mainCalls == 0 || f->timerTicks == 0); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const clap_audio_buffer_t &in = proc->audio_inputs[0];
    clap_audio_buffer_t &out = proc->audio_outputs[0];
    f->seenInChannels = in.channel_count;
    f->seenOutChannels = out.channel_count;
    const uint32_t nev = proc->in_events->size(proc->in_events);
    // Index of the first event not yet applied. It only moves forward, so the events must be
    // sorted by time, as CLAP requires.
    uint32_t next = 0;
    for (uint32_t i = 0; i < proc->frames_count; ++i) {
        for (; next < nev; ++next) {
            const clap_event_header_t *h = proc->in_events->get(proc->in_events, next);
            // An event at time 10 waits until i is 10: samples 0 to 9 keep the old value and
            // sample 10 has the new one. Events with equal times are applied together, and the
            // last one for a parameter wins.
            if (h->time > i) break;
            f->apply(h);
        }
        // Read again for each sample, since an event may just have changed it. With Gain 3,
        // Squared and Inverted, g is 3 * 3 * -1 = -9; an input of 0.5 and an offset of 0.25 then
        // give -4.25.
        const double gain = f->value[0].load();
        const double g = (f->value[1].load() > 0.5 ? gain * gain : gain) * (f->value[2].load() > 0.5 ? -1 : 1);
        const float offset = static_cast<float>(f->value[3].load());
        for (uint32_t c = 0; c < out.channel_count; ++c) {
            // Outputs beyond the input's width repeat its last channel, so mono into stereo puts
            // channel 0 on both sides. With no input channels the output is the offset alone, and
            // the test keeps channel_count - 1 from wrapping.
            const float x = in.channel_count ? in.data32[c < in.channel_count ? c : in.channel_count - 1][i] : 0.0f;
            // g is narrowed to float before the multiplication, and a test that predicts exact
            // samples must do the same. At gain 1 and offset 0 the input comes through unchanged.
            out.data32[c][i] = x * static_cast<float>(g) + offset;
        }
    }
    // Events timed at or after the end of the block are applied now, so that none is lost. For a
    // block of zero frames this loop handles all of them.
    for (; next < nev; ++next) f->apply(proc->in_events->get(proc->in_events, next));
    // A set bit would tell the host that a channel holds one constant value, which is not checked
    // here, so no bit is claimed.
    out.constant_mask = 0;
    return CLAP_PROCESS_CONTINUE;
}

// A null result tells the host that an extension is not offered. The tables are constants of the
// module, so the pointers stay good while it is loaded.
const void *plExt(const clap_plugin_t *, const char *id) {
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParamsExt;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kPortsExt;
    if (!std::strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS)) return &kCapExt;
    if (!std::strcmp(id, CLAP_EXT_RENDER)) return &kRenderExt;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &kTimerExt;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &kStateExt;
    return nullptr;
}

// The host's answer to request_callback. The count it raises is one of the two that release the
// wait in plProcess.
void plMain(const clap_plugin_t *p) {
    Fixture *f = self(p);
    ++f->mainCalls;
    if (!f->onMain()) ++f->mainOffMain;
}

// Writes one key=value line per figure, the form reportValue in the harness looks up. Mode "w"
// replaces the file, so with several instances the last one destroyed is the one on record.
void writeReport(const Fixture *f, const char *path) {
    std::FILE *r = std::fopen(path, "w");
    if (!r) return;
    std::fprintf(r,
                 "main_calls=%d\nmain_off_main=%d\ntimer_ticks=%d\ntimer_off_main=%d\nflush_calls=%d\nflush_wrong_thread=%d\n"
                 "process_calls=%d\nprocess_on_main=%d\naudio_thread_changed=%d\nlifecycle_off_main=%d\n"
                 "max_frames=%u\nin_channels=%u\nout_channels=%u\noffline=%d\n",
                 f->mainCalls.load(), f->mainOffMain.load(), f->timerTicks.load(), f->timerOffMain.load(),
                 f->flushCalls.load(), f->flushWrongThread.load(), f->processCalls.load(), f->processOnMain.load(), f->audioThreadChanged.load(),
                 f->lifecycleOffMain.load(), f->maxFrames.load(), f->seenInChannels.load(),
                 f->seenOutChannels.load(), f->offline.load() ? 1 : 0);
    std::fclose(r);
}

void plDestroy(const clap_plugin_t *p) {
    Fixture *f = self(p);
    // Checked before the report is written, so a destroy on the wrong thread is counted in it.
    f->checkMain();
    // The timer has to go before the instance does, or a later tick would reach freed memory
    // through onTimer.
    if (f->hostTimers && f->timer != CLAP_INVALID_ID) f->hostTimers->unregister_timer(f->host, f->timer);
    if (const char *path = std::getenv("FIXTURE_REPORT")) writeReport(f, path);
    delete f;
}

// ---------------------------------------------------------------- factory and entry

uint32_t facCount(const clap_plugin_factory_t *) { return 1; }

const clap_plugin_descriptor_t *facDesc(const clap_plugin_factory_t *, uint32_t index) {
    return index == 0 ? &kDesc : nullptr;
}

// Returns the struct embedded in a new Fixture, which lives until the host calls destroy. A null
// host or an id other than the descriptor's gives null, with nothing allocated.
const clap_plugin_t *facCreate(const clap_plugin_factory_t *, const clap_host_t *host, const char *id) {
    if (!host || !id || std::strcmp(id, kDesc.id) != 0) return nullptr;
    auto *f = new Fixture;
    f->host = host;
    f->mainThread = std::this_thread::get_id();
    for (uint32_t i = 0; i < kParamCount; ++i) f->value[i].store(kParams[i].def);
    // Filled by position, so the order must follow the fields of clap_plugin_t. The second entry,
    // f, is the plugin_data that self reads back.
    f->plugin = clap_plugin_t{&kDesc,   f,       plInit,    plDestroy, plActivate, plDeactivate,
                              plStart, plStop,  plReset,   plProcess, plExt,      plMain};
    return &f->plugin;
}

const clap_plugin_factory_t kFactory = {facCount, facDesc, facCreate};

bool entryInit(const char *) { return !failing("entry"); }
void entryDeinit() {}
const void *entryFactory(const char *id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }

}  // namespace

// The symbol a CLAP host looks up after loading the module, hence the C linkage and the export.
// The host reaches facCreate from here through entryFactory and kFactory.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION}, entryInit, entryDeinit, entryFactory};
