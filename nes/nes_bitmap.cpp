/*
 * Builds 8-bit bitmap records with their row pointers in the same allocation, so one free releases
 * both and leaves the pixels alone, and bmp_create lays its records over one static buffer, so
 * bitmaps made by it share their pixels.
 */
#include "nes_bitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "nes_print.h"

alignas(8) static uint8_t shared_pixels[NES_BITMAP_BUFFER];

nes_bitmap* bmp_create(int width, int height, int overdraw) {
    nes_printf("bmp_create: width=%d, height=%d, overdraw=%d\n", width, height, overdraw);
    const long pitch = long(width) + 2L * overdraw;
    // 256 x 240 with overdraw 8 gives a pitch of 272 and 65280 bytes, which just fits.
    if (width <= 0 || height <= 0 || overdraw < 0 || long(height) * pitch > NES_BITMAP_BUFFER) std::abort();
    return bmp_wrap(shared_pixels, width, height, width, overdraw);
}

void bmp_destroy(nes_bitmap** bitmap) {
    if (!bitmap || !*bitmap) return;
    std::free(*bitmap);
    *bitmap = nullptr;
}

nes_bitmap* bmp_wrap(uint8_t* pixels, int width, int height, int row_width, int overdraw) {
    if (!pixels || width <= 0 || height <= 0 || row_width < 0 || overdraw < 0) return nullptr;
    void* block = std::malloc(sizeof(nes_bitmap) + sizeof(uint8_t*) * size_t(height));
    if (!block) return nullptr;
    auto* bmp = new (block) nes_bitmap{};
    const long pitch = long(row_width) + 2L * overdraw;
    bmp->width = width;
    bmp->height = height;
    bmp->pitch = int32_t(pitch);
    bmp->pixels_shared = 1;
    bmp->pixels = pixels;
    bmp->line = reinterpret_cast<uint8_t**>(static_cast<char*>(block) + sizeof(nes_bitmap));
    // With pitch 272 and overdraw 8, row 1 starts at byte 280.
    for (int i = 0; i < height; ++i) bmp->line[i] = pixels + overdraw + long(i) * pitch;
    return bmp;
}

void bmp_clear(nes_bitmap* bitmap, uint8_t index) {
    if (!bitmap) return;
    std::memset(bitmap->pixels, index, size_t(bitmap->height) * size_t(bitmap->pitch));
}

void bmp_copy_words(void* destination, const void* source, int bytes) {
    // Rounds down to whole words, so 10 bytes copy 8; the two areas may overlap.
    if (bytes >= 4) std::memmove(destination, source, size_t(bytes) & ~size_t(3));
}
