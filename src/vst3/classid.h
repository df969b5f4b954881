// The VST3 class id of a CLAP plug-in, derived from its CLAP id alone so that
// it stays the same across versions (host projects store it):
//   the 128-bit FNV-1a hash of the bytes "clap-vst3:" followed by the CLAP id,
//   written most significant byte first.
#pragma once

#include <cstdint>

namespace vst3 {

void classIdFor(const char *clapId, uint8_t out[16]);

}  // namespace vst3
