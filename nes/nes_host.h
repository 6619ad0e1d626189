// The host layer between the emulator core and the c_nes module: start, stop,
// one-frame stepping into a caller's RGB565 pixels, audio pulls, counters; and
// the services the core expects from its host (ROM image, sound parameters,
// audio source, hooks, the battery-file name rule).
#pragma once

#include <cstddef>
#include <cstdint>

struct nes_apu_state;

using nes_clock_fn = uint32_t (*)();  // microseconds
// Takes up to count rendered samples; returns how many it gave.
using nes_audio_source_fn = int (*)(int16_t* buffer, int count);

// --- for the module ---

// NULL on success, else the reason.
const char* nes_start(uint8_t* image, size_t size, int sample_rate, int tv);
void nes_stop();
// One frame: drawn into the RGB565 pixels (stride in bytes, the buffer holding
// 224 rows of it) when given, else run without drawing. 0 when not running.
int nes_frame_step(uint16_t* destination, int stride);
// Up to count of the samples the emulated frames have rendered since the last pull.
int nes_audio_pull(int16_t* buffer, int count);
int nes_samples_per_frame();
double nes_fps();
int nes_is_pal();
int nes_running();
uint32_t nes_frames_get();
uint32_t nes_samples_get();
void nes_profile_get(uint32_t* emulate, uint32_t* blit, uint32_t* pull);
void nes_pad_set(uint32_t bits);
void nes_soft_reset();
// The live APU's channels; all zero when not running. Returns the DMC-active flag.
int nes_apu_snapshot(nes_apu_state* state);
void nes_clock_set(nes_clock_fn clock);
uint32_t nes_clock_now();  // 0 without a clock

// --- for the core ---

uint8_t* nes_rom_image();
size_t nes_rom_size();
void nes_sound_info(int* rate, int* bits);
void nes_audio_source_set(nes_audio_source_fn source);
void nes_frame_hook();
void nes_poweron_hook();
int log_init();
// Replaces the extension of the path's base name (from its last dot) with `ext`,
// or appends it when there is none; the result always fits the 4096-byte buffer.
void nes_sav_path(char* path, const char* ext);

// The driver's RGB565 table, made from the installed palette.
const uint16_t* nes_rgb565_table();
