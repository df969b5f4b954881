// Counts heap allocations and frees made by the current thread while a scope
// is armed, through replaced global operator new/delete. Linked into a test
// program as an object library, so the replacement always takes effect.
#pragma once

#include <cstddef>

namespace testhost {

struct AllocCounter {
    AllocCounter();
    ~AllocCounter();
    // Disarms before the end of the scope, so that checks on the counts may
    // allocate freely.
    void stop();
    size_t allocs() const;
    size_t frees() const;
    // False in sanitizer builds, whose runtimes own operator new.
    static bool active();
};

}  // namespace testhost
