// CLAP streams over a VST3 IBStream, so that state bytes pass through as they are.
#pragma once

#include "clap/core.h"
#include "vst3/abi.h"

namespace vst3 {

inline int64_t streamRead(const clap_istream_t *s, void *buf, uint64_t size) {
    auto *bs = static_cast<IBStream *>(s->ctx);
    int32 want = size > 0x40000000u ? 0x40000000 : static_cast<int32>(size);
    int32 got = 0;
    if (bs->read(buf, want, &got) != kResultOk) return got > 0 ? got : -1;
    return got < 0 ? -1 : got;
}

inline int64_t streamWrite(const clap_ostream_t *s, const void *buf, uint64_t size) {
    auto *bs = static_cast<IBStream *>(s->ctx);
    int32 want = size > 0x40000000u ? 0x40000000 : static_cast<int32>(size);
    int32 put = 0;
    if (bs->write(const_cast<void *>(buf), want, &put) != kResultOk) return -1;
    return put < 0 ? -1 : put;
}

}  // namespace vst3
