// The VST3 interfaces take some arguments by reference, which a careless
// host can still pass as null. The compiler may assume a reference is never
// null, so the address is laundered through an empty asm before the test.
#pragma once

namespace vst3 {

template <class T>
inline bool isNullRef(T &r) {
    T *p = &r;
    asm("" : "+r"(p));
    return p == nullptr;
}

}  // namespace vst3
