// Test fonts: "SFN1" blobs built in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "font.h"

struct blob_glyph {
    uint32_t cp;
    int16_t x, y, w, h, xo, yo, adv;
};

// An "SFN1" blob: a W x H atlas (pixel i holds i x 7), glyphs and kerning pairs.
inline std::vector<uint8_t> sfn1(int16_t W, int16_t H, const std::vector<blob_glyph>& glyphs,
                                 const std::vector<surf_kern_pair>& pairs, int16_t ascent = 8, int16_t descent = -2) {
    std::vector<uint8_t> b;
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); };
    for (char c : {'S', 'F', 'N', '1'}) b.push_back(uint8_t(c));
    u16(uint16_t(W)), u16(uint16_t(H)), u16(uint16_t(ascent)), u16(uint16_t(descent)), u16(1), u16(0);
    u32(uint32_t(glyphs.size())), u32(uint32_t(pairs.size()));
    for (int i = 0; i < W * H; ++i) b.push_back(uint8_t(i * 7));
    for (const blob_glyph& g : glyphs) {
        u32(g.cp);
        for (int16_t v : {g.x, g.y, g.w, g.h, g.xo, g.yo, g.adv}) u16(uint16_t(v));
    }
    for (const surf_kern_pair& p : pairs) u32(p.left), u32(p.right), u16(uint16_t(p.adjust));
    return b;
}
