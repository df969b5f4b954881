// Replaced global allocation functions that count allocations and frees made
// by the current thread while armed. Kept in a file of their own so the compiler
// never sees an inlined malloc paired with a replaced delete.
#include <cstddef>
#include <cstdlib>
#include <new>

thread_local bool g_allocArmed = false;
thread_local std::size_t g_allocCount = 0;
thread_local std::size_t g_freeCount = 0;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void* operator new(std::size_t n) {
  if (g_allocArmed) ++g_allocCount;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (g_allocArmed && p) ++g_freeCount;
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#endif
