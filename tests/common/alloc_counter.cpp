#include "alloc_counter.h"

#include <cstdlib>
#include <new>

// The replacements stay in this file of their own, so the compiler never sees
// an inlined malloc paired with a replaced delete.

namespace {
thread_local bool g_armed = false;
thread_local size_t g_allocs = 0;
thread_local size_t g_frees = 0;
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZRV_COUNTING 0
#else
#define ZRV_COUNTING 1
void *operator new(std::size_t n) {
    if (g_armed) ++g_allocs;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept {
    if (g_armed && p) ++g_frees;
    std::free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { operator delete(p); }
#endif

namespace testhost {
AllocCounter::AllocCounter() {
    g_allocs = g_frees = 0;
    g_armed = true;
}
AllocCounter::~AllocCounter() { g_armed = false; }
void AllocCounter::stop() { g_armed = false; }
size_t AllocCounter::allocs() const { return g_allocs; }
size_t AllocCounter::frees() const { return g_frees; }
bool AllocCounter::active() { return ZRV_COUNTING; }
}  // namespace testhost
