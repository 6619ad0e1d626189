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
// a = 0 gives d back and a = 255 gives the source truncated to RGB565, so
// callers need no branches. Every sum stays below 65536 (at most
// 255 x 255 + 127), so the arithmetic is 16-bit, which lets the compiler work
// on eight pixels per vector register.
inline uint16_t surf_blend565(uint16_t d, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    using u16 = uint16_t;
    const u16 na = u16(255 - a);
    const u16 d5 = u16(d >> 11), d6 = u16((d >> 5) & 63), d5b = u16(d & 31);
    const u16 dr = u16(d5 << 3 | d5 >> 2), dg = u16(d6 << 2 | d6 >> 4), db = u16(d5b << 3 | d5b >> 2);
    const u16 r5 = u16(u16(u16(dr * na) + u16(r * a) + 127) / 2040);
    const u16 g6 = u16(u16(u16(dg * na) + u16(g * a) + 127) / 1020);
    const u16 b5 = u16(u16(u16(db * na) + u16(b * a) + 127) / 2040);
    return u16(r5 << 11 | g6 << 5 | b5);
}

// The same with the source packed as 0xRRGGBB.
inline uint16_t surf_blend565_rgb(uint16_t d, uint32_t rgb, uint32_t a) {
    return surf_blend565(d, uint16_t((rgb >> 16) & 255), uint16_t((rgb >> 8) & 255), uint16_t(rgb & 255), uint16_t(a));
}
