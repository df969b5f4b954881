/*
 * Converts text between UTF-8 and UTF-16 and copies UTF-8, each time into a caller's fixed array.
 * The converters go through one code point at a time, replace malformed input with U+FFFD, and
 * stop before a code point that would not leave room for the terminator. A null input yields an
 * empty string.
 */
#include "vst3/text.h"

#include <cstdint>

namespace vst3 {

namespace {
// Decodes one code point; malformed bytes come out as U+FFFD, one byte each.
uint32_t next8(const unsigned char *&p) {
    unsigned c = *p++;
    if (c < 0x80) return c;
    // A lone continuation byte (0x80 to 0xBF) cannot start a sequence and gets -1.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 extra bytes. E2 82 AC becomes
    // 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The terminator fails this test too, so a sequence cut short never reads past the end.
        if ((*p & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp > 0x10FFFF ? 0xFFFD : cp;
}
}  // namespace

void toUtf16(const char *in, char16_t *out, size_t cap) {
    if (!out || cap == 0) return;
    size_t n = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(in ? in : "");
    while (*p) {
        uint32_t cp = next8(p);
        if (cp >= 0x10000) {
            if (n + 2 >= cap) break;
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            if (n + 1 >= cap) break;
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    out[n] = 0;
}

void toUtf8(const char16_t *in, char *out, size_t cap) {
    if (!out || cap == 0) return;
    size_t n = 0;
    for (const char16_t *p = in ? in : u""; *p;) {
        uint32_t cp = *p++;
        // Looking at the next unit is fine even at the end, since the terminator is not a low
        // surrogate.
        if (cp >= 0xD800 && cp < 0xDC00 && *p >= 0xDC00 && *p < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (*p++ - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
        unsigned char b[4];
        int k;
        if (cp < 0x80) {
            b[0] = static_cast<unsigned char>(cp);
            k = 1;
        } else if (cp < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            k = 2;
        } else if (cp < 0x10000) {
            b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            k = 3;
        } else {
            b[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            b[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            b[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            k = 4;
        }
        if (n + k >= cap) break;
        for (int i = 0; i < k; ++i) out[n++] = static_cast<char>(b[i]);
    }
    out[n] = 0;
}

void copyUtf8(const char *in, char *out, size_t cap) {
    if (!out || cap == 0) return;
    size_t n = 0;
    for (const char *p = in ? in : ""; *p && n + 1 < cap; ++p) out[n++] = *p;
    // Do not leave half a sequence at the cut.
    if (in && in[n]) {
        // Steps back over continuation bytes to the lead of the last sequence and drops it if
        // incomplete. With cap 4, 61 62 C3 A9 is first cut to 61 62 C3, then to 61 62.
        size_t k = n;
        while (k > 0 && (static_cast<unsigned char>(out[k - 1]) & 0xC0) == 0x80) --k;
        if (k > 0) {
            auto lead = static_cast<unsigned char>(out[k - 1]);
            size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (want > 1 && n - (k - 1) < want) n = k - 1;
        }
    }
    out[n] = 0;
}

}  // namespace vst3
