#include "vst3/classid.h"

namespace vst3 {

namespace {
using u128 = unsigned __int128;
constexpr u128 FNV_PRIME = (static_cast<u128>(1) << 88) | 0x13B;
constexpr u128 FNV_BASIS = (static_cast<u128>(0x6C62272E07BB0142ull) << 64) | 0x62B821756295C58Dull;

u128 mix(u128 h, const char *s) {
    for (; s && *s; ++s) {
        h ^= static_cast<uint8_t>(*s);
        h *= FNV_PRIME;
    }
    return h;
}
}  // namespace

void classIdFor(const char *clapId, uint8_t out[16]) {
    u128 h = mix(mix(FNV_BASIS, "clap-vst3:"), clapId);
    for (int i = 15; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(h);
        h >>= 8;
    }
}

}  // namespace vst3
