// Bulk data as text: base64 coding, samples and files received in base64 chunks that
// arrive with the SysEx flag, and the engine state or a file sent out as base64 inside
// SysEx chunks on the MIDI output.
#pragma once

#include <cstddef>
#include <cstdint>

// Base64 with the standard alphabet and '=' padding. encode writes 4 characters per
// 3 bytes (and a NUL) and returns the character count.
size_t yva_base64_encode(const uint8_t* bytes, size_t count, char* out);
// Decodes up to the first '=' or character outside the alphabet, or the end; a single
// leftover character gives nothing. Writes at most `room` bytes; returns the count.
size_t yva_base64_decode(const char* text, size_t length, uint8_t* out, size_t room);

// Receiving into memory: capacity bytes into buffer.
bool yva_transfer_start_memory(uint8_t* buffer, uint32_t capacity);
// Receiving a sample: frames of mono 16-bit data for a preset, put in place of the
// preset's sample once complete; "z<preset>,<frames>,<rate>,<note>,<loop start>,<loop end>".
void yva_transfer_start_sample(int preset, uint32_t frames, uint32_t rate, float note, uint32_t loop_start,
                               uint32_t loop_end);
// Capturing audio into a new stereo sample for a preset: the output, or the audio input
// when the engine has it, copied in block by block; "zS" with the sample-transfer numbers.
void yva_transfer_start_capture(int preset, uint32_t frames, uint32_t rate, float note, uint32_t loop_start,
                                uint32_t loop_end);
// A preset's sample was removed or replaced: a receive still filling one for it ends.
void yva_transfer_preset_replaced(int preset);
// Receiving a file: the bytes go to a temporary file beside path, renamed into place
// once `length` bytes have arrived.
void yva_transfer_start_file(const char* path, uint32_t length);
void yva_transfer_cancel();
// A chunk of transfer text.
void yva_transfer_data(const char* text, size_t length);
// True when SysEx text belongs to a transfer (the running one, or the announced chunks
// of one that ended early) and must not be parsed as wire text.
bool yva_transfer_takes(const char* text);
// A memory transfer into buffer stops when the memory goes away.
void yva_transfer_forget(const uint8_t* buffer, size_t size);

// "zD": the state dump, or with a path that file, as SysEx chunks (only with dump_enable).
void yva_state_dump();
void yva_file_send(const char* path);
