// Counts heap allocations and frees made by the current thread while a scope
// is armed, through replaced global operator new/delete.
#pragma once

#include <cstddef>

namespace testhost {

struct AllocCounter {
    AllocCounter();
    ~AllocCounter();
    size_t allocs() const;
    size_t frees() const;
    // False in sanitizer builds, whose runtimes own operator new.
    static bool active();
};

}  // namespace testhost
