// What the procedural images and filters see of an image: RGB565 pixels, w x h,
// rows `stride` bytes apart (rows may start at odd addresses).
#pragma once

#include "fx_math.h"

#include <cstddef>
#include <cstdint>

struct shade_view {
    uint8_t* pixels;
    int w;
    int h;
    size_t stride;
    uint8_t* row(int y) const { return pixels + static_cast<size_t>(y) * stride; }
};

struct shade_rgb {
    int r, g, b;  // 0-31, 0-63, 0-31
};

inline shade_rgb shade_rgb_unpack(uint16_t p) { return {p >> 11, (p >> 5) & 63, p & 31}; }
inline uint16_t shade_rgb_pack(int r, int g, int b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); }
