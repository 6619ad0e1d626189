// Audio host: the sound card through SDL2's audio subsystem. 44100 Hz, signed 16-bit
// stereo, 64-frame periods; every 64 gathered frames render one engine block into an
// output ring that is read one block behind.
#pragma once

#include <cstdint>

inline constexpr int YVA_OUT_RING = 2048;  // int16 values: 1024 stereo frames

// Registers live start and stop with the engine (audio_mode 4). Idempotent.
void yva_audio_install();

void yva_live_start();
void yva_live_stop();
// Opens and starts the devices; every failure prints its message and exits with 1.
void yva_audio_open();
void yva_audio_close();
// Close, set the audio-input feature bit and the device indices, and open again while
// live audio stays on.
void yva_audio_restart(bool input, int8_t playback_device, int8_t capture_device);

// The per-frame work of the playback callback: input frames (nullptr = none) into the
// engine's audio-in block, a block rendered every 64 frames into the ring, output
// frames from the ring.
void yva_audio_callback(int16_t* out, const int16_t* in, int frames);

// Device lists (direction 0 playback, 1 capture): count, and a name copied into buf
// (cut to size - 1 bytes on a UTF-8 character boundary); 0 when unavailable.
int yva_audio_device_count(int direction);
int yva_audio_device_name(int direction, int index, char* buf, int size);

// The renderer the callback runs (the engine's by default); tests put a counting one.
using yva_block_render_fn = int16_t* (*)();
void yva_audio_set_render(yva_block_render_fn fn);
// Ring positions, for tests.
uint16_t yva_audio_read_pos();
uint16_t yva_audio_write_pos();
uint16_t yva_audio_gather_pos();
