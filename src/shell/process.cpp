// The audio callback: one block of host audio through the live engines.
#include <chrono>
#include <xmmintrin.h>

#include "shell/lifecycle.h"
#include "shell/params.h"

namespace shell {

namespace {

// Flush-to-zero and denormals-are-zero: the circuit simulation slows down by
// orders of magnitude on denormal numbers as signals decay towards silence.
constexpr unsigned MXCSR_FTZ_DAZ = 0x8040;

struct DenormalGuard {
    unsigned saved;
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | MXCSR_FTZ_DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved); }
};

void zeroOut(const clap_process_t *proc) {
    if (!proc->audio_outputs) return;
    for (uint32_t port = 0; port < proc->audio_outputs_count; ++port) {
        const clap_audio_buffer_t &b = proc->audio_outputs[port];
        for (uint32_t c = 0; c < b.channel_count; ++c) {
            if (b.data32) {
                if (b.data32[c])
                    for (uint32_t i = 0; i < proc->frames_count; ++i) b.data32[c][i] = 0.0f;
            } else if (b.data64) {
                if (b.data64[c])
                    for (uint32_t i = 0; i < proc->frames_count; ++i) b.data64[c][i] = 0.0;
            }
        }
    }
}

clap_process_status pl_process_impl(Plugin &pl, const clap_process_t *proc) {
    apply_events(pl, proc->in_events);
    emit_gui(pl, proc->out_events);
    if (!pl.eng[0] || proc->audio_inputs_count == 0 || proc->audio_outputs_count == 0 || !proc->audio_inputs ||
        !proc->audio_outputs) {
        zeroOut(proc);
        return CLAP_PROCESS_CONTINUE;
    }
    if (proc->frames_count == 0) return CLAP_PROCESS_CONTINUE;
    // ENGINE HOOK: the block body runs the live engines here.
    zeroOut(proc);
    return CLAP_PROCESS_CONTINUE;
}

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

clap_process_status pl_process(const clap_plugin_t *p, const clap_process_t *proc) {
    if (!p || !proc) return CLAP_PROCESS_CONTINUE;
    Plugin &pl = *self(p);
    DenormalGuard ftz;
    clap_process_status st = CLAP_PROCESS_CONTINUE;
    try {
        st = pl_process_impl(pl, proc);
    } catch (...) {
        zeroOut(proc);
        st = CLAP_PROCESS_CONTINUE;
    }
    pl.lastProcessNs = steadyNs();
    return st;
}

}  // namespace shell
