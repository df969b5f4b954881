// Text between the two faces: CLAP speaks UTF-8, VST3 UTF-16 in fixed arrays.
#pragma once

#include <cstddef>

namespace vst3 {

// Writes at most cap-1 units and always terminates (when cap > 0); a code
// point that does not fit whole is left out.
void toUtf16(const char *in, char16_t *out, size_t cap);
void toUtf8(const char16_t *in, char *out, size_t cap);
// Copies and terminates, cutting at a UTF-8 sequence boundary.
void copyUtf8(const char *in, char *out, size_t cap);

}  // namespace vst3
