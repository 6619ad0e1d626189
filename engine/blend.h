// The RGB565 channel blend shared by the image operations and the display
// backends' drawing: the destination pixel is widened to 8 bits by bit
// replication, the 8-bit source colour is mixed in with alpha a, and one
// rounding integer division per channel brings each channel back to 5 or 6 bits.
#pragma once

#include <cstdint>

// Destination widening: r5 << 3 | r5 >> 2 and the like, so 31 becomes 255.
inline uint32_t surf_rep5(uint32_t c5) { return c5 << 3 | c5 >> 2; }
inline uint32_t surf_rep6(uint32_t c6) { return c6 << 2 | c6 >> 4; }

// Source colours widened by plain shifts (no replication), packed 0xRRGGBB.
inline uint32_t surf_565_to_rgb(uint16_t p) {
    return (uint32_t(p & 0xF800) << 8) | (uint32_t(p & 0x07E0) << 5) | (uint32_t(p & 0x001F) << 3);
}

// 0xRRGGBB (alpha ignored) to RGB565 by truncation. This equals the channel
// blend at a = 255.
inline uint16_t surf_rgb_to_565(uint32_t p) {
    return uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
}

// Blends the 8-bit colour (r, g, b) with alpha a (0..255) onto RGB565 pixel d.
// a = 0 gives d back and a = 255 gives the source truncated to RGB565.
inline uint16_t surf_blend565(uint16_t d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    uint32_t na = 255 - a;
    uint32_t dr = surf_rep5(d >> 11), dg = surf_rep6((d >> 5) & 63), db = surf_rep5(d & 31);
    uint32_t r5 = (dr * na + r * a + 127) / 2040;
    uint32_t g6 = (dg * na + g * a + 127) / 1020;
    uint32_t b5 = (db * na + b * a + 127) / 2040;
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

// The same with the source packed as 0xRRGGBB.
inline uint16_t surf_blend565_rgb(uint16_t d, uint32_t rgb, uint32_t a) {
    return surf_blend565(d, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, a);
}
