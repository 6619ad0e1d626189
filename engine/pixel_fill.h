// Runs of one pixel value at memset speed: 32-byte stores of a repeated
// pattern, shared by image fills and the framebuffer fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Sets n 16-bit pixels to one colour.
inline void surf_fill_u16(uint16_t* p, size_t n, uint16_t colour) {
    if ((colour & 0xFF) == colour >> 8) {
        std::memset(p, colour & 0xFF, n * 2);
        return;
    }
    uint16_t pattern[16];
    for (uint16_t& v : pattern) v = colour;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(p + i, pattern, sizeof pattern);
    for (; i < n; ++i) p[i] = colour;
}

// Sets n 32-bit pixels to one value.
inline void surf_fill_u32(uint32_t* p, size_t n, uint32_t value) {
    uint32_t pattern[8];
    for (uint32_t& v : pattern) v = value;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) std::memcpy(p + i, pattern, sizeof pattern);
    for (; i < n; ++i) p[i] = value;
}
