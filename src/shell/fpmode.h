// Flush-to-zero and denormals-are-zero for the scope of an object. The circuit
// simulation slows down by orders of magnitude on denormal numbers as signals
// decay towards silence, so the audio thread and the engine workers run with it.
#pragma once

#if defined(__x86_64__)
#include <xmmintrin.h>
#elif defined(__aarch64__)
#include <cstdint>
#else
#error "flush-to-zero is set up for x86-64 and aarch64 only"
#endif

namespace shell {

#if defined(__x86_64__)
// MXCSR's FTZ (bit 15) and DAZ (bit 6).
struct DenormalGuard {
    static constexpr unsigned FTZ_DAZ = 0x8040;
    unsigned saved;
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | FTZ_DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved); }
    DenormalGuard(const DenormalGuard &) = delete;
    DenormalGuard &operator=(const DenormalGuard &) = delete;
};
#else
// FPCR's FZ (bit 24): on AArch64 one bit does both jobs, denormal inputs read
// as zero and denormal results are flushed, in single and double precision.
struct DenormalGuard {
    static constexpr std::uint64_t FZ = std::uint64_t{1} << 24;
    std::uint64_t saved;
    DenormalGuard() : saved(read()) { write(saved | FZ); }
    ~DenormalGuard() { write(saved); }
    DenormalGuard(const DenormalGuard &) = delete;
    DenormalGuard &operator=(const DenormalGuard &) = delete;

    static std::uint64_t read() {
        std::uint64_t v;
        __asm__ volatile("mrs %0, fpcr" : "=r"(v));
        return v;
    }
    static void write(std::uint64_t v) { __asm__ volatile("msr fpcr, %0" : : "r"(v)); }
};
#endif

}  // namespace shell
