#pragma once
#if defined(__aarch64__)
#include <arm_neon.h>
#endif
// Small vectors of doubles for the dense kernels (GCC/Clang vector extension).
// Their operations are the elementwise IEEE operations: a lane computes bit for
// bit what the scalar code computes, without any reordering of sums.

namespace dk {

// Two doubles: SSE2 on x86-64, NEON on aarch64 (one register either way).
typedef double v2d __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
    v2d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, v2d v) { __builtin_memcpy(p, &v, sizeof v); }

// Square roots of both lanes, one instruction (IEEE square roots are
// correctly rounded, so every form gives the same bits).
inline v2d sqrt2(v2d v) {
#if defined(__x86_64__)
    return __builtin_ia32_sqrtpd(v);
#elif defined(__aarch64__)
    float64x2_t n;
    __builtin_memcpy(&n, &v, sizeof n);
    n = vsqrtq_f64(n);
    __builtin_memcpy(&v, &n, sizeof v);
    return v;
#else
    return v2d{__builtin_sqrt(v[0]), __builtin_sqrt(v[1])};
#endif
}

// Four doubles: one instruction in the AVX2 build, two in the baseline one and
// on aarch64 (two NEON registers).
// Never passed or returned by value (that would depend on the build's ABI):
// the helpers load, compute and store in one piece.
typedef double v4d __attribute__((vector_size(32)));
// The lane masks that comparisons of v4d give.
typedef long long v4l __attribute__((vector_size(32)));

// Eight floats: the single-precision factors of the fast solve.
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

// r[0..3] -= l * k[0..3]
inline void subScaled4(double* r, const double* k, double l) {
    v4d a, b;
    __builtin_memcpy(&a, r, sizeof a);
    __builtin_memcpy(&b, k, sizeof b);
    a -= l * b;
    __builtin_memcpy(r, &a, sizeof a);
}

}  // namespace dk
