// MIDI 1.0 channel messages, read the same way by every face of the module
// and by the standalone: a message counts only when its first byte is a
// channel status, all its data bytes are present and none has the high bit
// set. Anything else is malformed and dropped whole, never masked into range
// (a masked 0x85 would select program 5). Plain C, like the rest of clap/.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZRV_MIDI_NOTE_OFF = 0x80,
    ZRV_MIDI_NOTE_ON = 0x90,
    ZRV_MIDI_POLY_PRESSURE = 0xA0,
    ZRV_MIDI_CONTROL_CHANGE = 0xB0,
    ZRV_MIDI_PROGRAM_CHANGE = 0xC0,
    ZRV_MIDI_CHANNEL_PRESSURE = 0xD0,
    ZRV_MIDI_PITCH_BEND = 0xE0,
};

typedef struct zrv_midi_msg {
    uint8_t kind;     // the status byte's upper nibble: one of ZRV_MIDI_*
    uint8_t channel;  // 0..15
    uint8_t data1;    // 0..127
    uint8_t data2;    // 0..127; 0 for the messages with one data byte
} zrv_midi_msg;

// Data bytes that follow a channel status byte; 0 for any other byte
// (a data byte, or a system message, which nothing here acts on).
static inline int zrv_midi_data_bytes(uint8_t status) {
    switch (status & 0xF0) {
        case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
        case 0xC0: case 0xD0: return 1;
        default: return 0;
    }
}

// size is what the carrier holds: a JACK event's size, 3 for a CLAP MIDI
// event (whose unused bytes are padding and not looked at).
static inline bool zrv_midi_parse(const uint8_t *bytes, size_t size, zrv_midi_msg *out) {
    if (!bytes || size < 1) return false;
    const int n = zrv_midi_data_bytes(bytes[0]);
    if (n == 0 || size < (size_t)(1 + n)) return false;
    for (int i = 1; i <= n; ++i)
        if (bytes[i] & 0x80) return false;
    out->kind = (uint8_t)(bytes[0] & 0xF0);
    out->channel = (uint8_t)(bytes[0] & 0x0F);
    out->data1 = bytes[1];
    out->data2 = n == 2 ? bytes[2] : 0;
    return true;
}

#ifdef __cplusplus
}
#endif
