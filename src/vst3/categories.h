// VST3 subcategories ("Fx|Distortion") from a CLAP feature list.
#pragma once

#include <cstddef>

namespace vst3 {

void subCategories(const char *const *features, char *out, size_t cap);

}  // namespace vst3
