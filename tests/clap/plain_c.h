// The C translation unit's functions, for the C++ tests to call.
#pragma once

#include "clap/midi.h"

#ifdef __cplusplus
extern "C" {
#endif

bool zrv_test_midi_parse_c(const uint8_t *bytes, size_t size, zrv_midi_msg *out);
uint32_t zrv_test_event_header_size_c(void);

#ifdef __cplusplus
}
#endif
