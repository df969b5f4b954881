/* The ABI headers as a C program includes them: compiled as C99 with every
   warning an error, so a C++-only construct in them fails the build. */
#include "clap/core.h"
#include "clap/midi.h"

#include "plain_c.h"

bool zrv_test_midi_parse_c(const uint8_t *bytes, size_t size, zrv_midi_msg *out) {
    return zrv_midi_parse(bytes, size, out);
}

uint32_t zrv_test_event_header_size_c(void) { return (uint32_t)sizeof(clap_event_header_t); }
