// 8-bit indexed bitmaps. Every bitmap the emulator creates lies over one shared
// static pixel buffer; the record and its line table are one allocation.
#pragma once

#include <cstdint>

constexpr int NES_BITMAP_BUFFER = 65280;  // 256 x 240 with 8 pixels of overdraw on each side

struct nes_bitmap {
    int32_t width;
    int32_t height;
    int32_t pitch;          // width + 2 x overdraw
    int32_t pixels_shared;  // 1: the pixel memory is not the bitmap's to free
    uint8_t* pixels;
    uint8_t** line;  // start of each row's visible part
};

// Prints its size line; ends the process when the size exceeds the shared buffer.
nes_bitmap* bmp_create(int width, int height, int overdraw);
void bmp_destroy(nes_bitmap** bitmap);
// A bitmap over given pixel memory (pitch = row width + 2 x overdraw); NULL for
// NULL pixels or a failed allocation. The pixels stay the caller's.
nes_bitmap* bmp_wrap(uint8_t* pixels, int width, int height, int row_width, int overdraw);
// Fills height x pitch bytes from the pixel start.
void bmp_clear(nes_bitmap* bitmap, uint8_t index);
// Copies byte count / 4 32-bit words.
void bmp_copy_words(void* destination, const void* source, int bytes);
