// The video layer: the screen bitmap the machine copies each drawn frame into,
// and the video driver, a table of operations the host supplies, that shows it.
#pragma once

#include <cstdint>

#include "nes_bitmap.h"

struct nes_rect {
    int16_t x, y, w, h;
};

struct nes_viddriver {
    const char* name;
    int (*init)(int width, int height);  // 0 = success
    void (*shutdown)();
    int (*set_mode)(int width, int height);
    void (*set_palette)(const int32_t (*rgb)[3]);  // 256 entries
    void (*clear)(uint8_t index);
    nes_bitmap* (*lock_write)();
    void (*free_write)(int count, nes_rect* rects);
    void (*custom_blit)(nes_bitmap* bitmap, int count, nes_rect* rects);
    int invalidate;
};

constexpr uint8_t NES_CLEAR_INDEX = 192;  // black, the first interface colour

int vid_init(int width, int height, nes_viddriver* driver);  // 0 or -1
int vid_mode_set(int width, int height);
nes_bitmap* vid_screen();
void vid_blit(const nes_bitmap* source, int source_x, int source_y, int dest_x, int dest_y, int width, int height);
void vid_flush();
void vid_palette_set(const int32_t (*rgb)[3]);
