// WAV files through the engine's file hooks: the header of a 16-bit PCM file and its
// frames.
#pragma once

#include <cstdint>

#include "yva_state.h"

struct yva_wav_info {
    uint8_t channels;      // 1 or 2
    uint32_t rate;         // frames per second, never 0
    uint32_t data_bytes;   // size of the data chunk
    uint32_t data_offset;  // file position of the first frame
};

// Reads the header from the start of the file; true when the file is a usable WAV
// (format 1, one or two channels of 16 bits, a nonzero rate). Chunks may come in any
// order. The file is left at the first frame.
bool yva_wav_read_header(yva_file_handle h, yva_wav_info* info);

// Reads up to max_frames whole frames (at most 2052 bytes per call) of the remaining data
// into dest (interleaved for stereo); returns the frame count, 0 at the end or on error.
uint32_t yva_wav_read_frames(yva_file_handle h, int channels, uint32_t* remaining, int16_t* dest, uint32_t max_frames);
