// Flush-to-zero and denormals-are-zero for the scope of an object. The circuit
// simulation slows down by orders of magnitude on denormal numbers as signals
// decay towards silence, so the audio thread and the engine workers run with it.
#pragma once

#include <xmmintrin.h>

namespace shell {

struct DenormalGuard {
    static constexpr unsigned FTZ_DAZ = 0x8040;
    unsigned saved;
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | FTZ_DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved); }
    DenormalGuard(const DenormalGuard &) = delete;
    DenormalGuard &operator=(const DenormalGuard &) = delete;
};

}  // namespace shell
