// The baked built-in fonts against the registry they must match: names,
// order, formats, atlas sizes, metrics, glyph sets, rectangles inside their
// atlases, monospace advances, kerning, fallbacks and the emoji table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "font.h"
#include "state.h"

namespace {

// The table below states what each baked font should contain, and set_of() spells out its code
// points, so the data is checked against an independent list. Raw data is tested first without an
// engine, where the bitmap fonts are still packed at one bit per pixel. The last test starts the
// engine and checks the prepared fonts, with fallbacks linked and bitmaps unpacked to a byte per
// pixel. The tests share the table's order: a row's position is the font's index.
struct Expected {
    const char* name;
    uint8_t format;
    int w, h, ascent, descent;
    // A key for set_of(), which expands it to the code points that the font must have, no more and
    // no fewer.
    const char* set;
    // The common advance in pixels, or 0 for a proportional font.
    int mono;
    // Name of the fallback font for emoji; null for the two emoji fonts, which have none.
    const char* emoji;
};

constexpr uint8_t A8 = SURF_FMT_A8, BIT = SURF_FMT_1BIT, ARGB = SURF_FMT_ARGB8888;

// Adding or moving a font means changing the same position here, along with the count of 47 used
// in the loops. The emoji fonts must stay last, since an index below SURF_TEXT_FONTS is taken to
// be a text font.
const Expected registry[47] = {
    {"ui12", A8, 256, 128, 13, -4, "L", 0, "emoji16"},
    {"ui16", A8, 256, 128, 17, -5, "L", 0, "emoji16"},
    {"ui16b", BIT, 256, 128, 17, -4, "L", 0, "emoji16"},
    {"ui23", A8, 256, 256, 25, -7, "L", 0, "emoji16"},
    {"ui28", A8, 512, 256, 30, -8, "L", 0, "emoji16"},
    {"ui36", A8, 512, 256, 38, -10, "L", 0, "emoji16"},
    {"ui48", A8, 512, 512, 51, -14, "L", 0, "emoji16"},
    {"kpixel16", BIT, 128, 128, 10, -2, "K", 0, "emoji12"},
    {"kpixel32", BIT, 256, 256, 20, -4, "K", 0, "emoji16"},
    {"kpixel48", BIT, 512, 256, 30, -6, "K", 0, "emoji16"},
    {"kpixel64", BIT, 512, 512, 40, -8, "K", 0, "emoji16"},
    {"kmini16", BIT, 256, 128, 16, -4, "K", 0, "emoji16"},
    {"kmini32", BIT, 512, 256, 32, -8, "K", 0, "emoji16"},
    {"khigh32", BIT, 256, 256, 24, -4, "K", 0, "emoji16"},
    {"kblocks16", BIT, 256, 256, 20, -4, "K", 0, "emoji16"},
    {"mono16", A8, 256, 256, 15, -4, "P2", 10, "emoji16"},
    {"bigblue12", BIT, 256, 128, 10, -2, "P1", 8, "emoji12"},
    {"portfolio6x8", BIT, 128, 128, 7, -1, "P", 6, "emoji12"},
    {"apricot8x10", BIT, 256, 128, 9, -1, "P", 8, "emoji12"},
    {"phoenix8x8", BIT, 256, 128, 7, -1, "P", 8, "emoji12"},
    {"xga7x15", BIT, 256, 128, 11, -4, "P", 7, "emoji12"},
    {"robotron8x16", BIT, 256, 128, 12, -4, "P", 8, "emoji16"},
    {"fmtowns8x16", BIT, 256, 128, 14, -2, "P", 8, "emoji16"},
    {"toshiba9x16", BIT, 256, 128, 13, -3, "P1", 9, "emoji16"},
    {"dosv12x24", BIT, 512, 256, 22, -2, "P", 12, "emoji16"},
    {"cordata16x26", BIT, 512, 256, 20, -6, "P1", 16, "emoji16"},
    {"wyse16x32", BIT, 512, 256, 26, -6, "P", 16, "emoji16"},
    {"helvR08", BIT, 128, 128, 10, -2, "L", 0, "emoji12"},
    {"helvR10", BIT, 256, 128, 13, -3, "L", 0, "emoji16"},
    {"helvR12", BIT, 256, 128, 14, -4, "L", 0, "emoji16"},
    {"helvR14", BIT, 256, 256, 16, -4, "L", 0, "emoji16"},
    {"helvR18", BIT, 256, 256, 22, -5, "L", 0, "emoji16"},
    {"helvR24", BIT, 512, 256, 28, -7, "L", 0, "emoji16"},
    {"helvB08", BIT, 128, 128, 10, -2, "L", 0, "emoji12"},
    {"helvB10", BIT, 256, 128, 13, -3, "L", 0, "emoji16"},
    {"helvB12", BIT, 256, 128, 14, -4, "L", 0, "emoji16"},
    {"helvB14", BIT, 256, 256, 16, -5, "L", 0, "emoji16"},
    {"helvB18", BIT, 256, 256, 22, -5, "L", 0, "emoji16"},
    {"helvB24", BIT, 512, 256, 28, -7, "L", 0, "emoji16"},
    {"ncenR08", BIT, 128, 128, 10, -2, "L", 0, "emoji12"},
    {"ncenR10", BIT, 256, 128, 13, -3, "L", 0, "emoji16"},
    {"ncenR12", BIT, 256, 128, 14, -3, "L", 0, "emoji16"},
    {"ncenR14", BIT, 256, 256, 16, -4, "L", 0, "emoji16"},
    {"ncenR18", BIT, 256, 256, 21, -5, "L", 0, "emoji16"},
    {"ncenR24", BIT, 512, 256, 29, -7, "L", 0, "emoji16"},
    {"emoji12", ARGB, 512, 142, 12, 0, "E", 12, nullptr},
    {"emoji16", ARGB, 512, 237, 16, 0, "E", 16, nullptr},
};

// Code page 437's graphic forms for the bytes 0x01-0x1F and 0x7F; the rest is Latin-1
// for 0x20-0x7E and the table of the upper half.
const uint32_t cp437_low[31] = {0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
                                0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
                                0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Entry 0 is byte 0x80, so byte 0x9E is entry 30, U+20A7.
const uint32_t cp437_high[128] = {
    0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,   0xEE,
    0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,   0xFF,   0xD6,
    0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,   0xED,   0xF3,   0xFA,   0xF1,   0xD1,   0xAA,
    0xBA,   0xBF,   0x2310, 0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,   0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x3B1,  0xDF,   0x393,  0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,
    0x3A6,  0x398,  0x3A9,  0x3B4,  0x221E, 0x3C6,  0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320,
    0x2321, 0xF7,   0x2248, 0xB0,   0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0};

// Returns the code points in ascending order, ready to compare with a glyph table entry by entry.
// Duplicates are not removed, so one would break the size check. An unknown key gives an empty
// list, unless it starts with P.
std::vector<uint32_t> set_of(const std::string& s) {
    std::vector<uint32_t> v;
    auto range = [&](uint32_t a, uint32_t b) {
        for (uint32_t c = a; c <= b; ++c) v.push_back(c);
    };
    if (s == "L") range(0x20, 0x7E), range(0xA0, 0xFF), v.insert(v.end(), {0x2013, 0x2014, 0x2026});
    if (s == "K") range(0x20, 0x7E), range(0xA1, 0xFF), v.insert(v.end(), {0x2014, 0x2026});
    // P, P1 and P2 all start from the full code page; the two blocks after this one add to it.
    if (s[0] == 'P') {
        v.assign(cp437_low, cp437_low + 31);
        range(0x20, 0x7E);
        // The graphic form of byte 0x7F, which neither table holds.
        v.push_back(0x2302);
        v.insert(v.end(), cp437_high, cp437_high + 128);
    }
    // P2 gets these ten and then its own 22 more, so P1 is a subset of P2.
    if (s == "P1" || s == "P2")
        v.insert(v.end(), {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2039, 0x203A, 0x2713});
    if (s == "P2") {
        range(0x256D, 0x2570), range(0x2596, 0x259F);
        v.insert(v.end(), {0x2717, 0x2722, 0x2733, 0x2736, 0x273B, 0x273D, 0x276E, 0x276F});
    }
    if (s == "E")
        for (int i = 0; i < SURF_EMOJI_COUNT; ++i) v.push_back(surf_emoji_table[i].codepoint);
    // The emoji table is ordered by name and the blocks above append out of order, while glyphs
    // are stored by code point.
    std::sort(v.begin(), v.end());
    return v;
}

// Compares each raw font with its row. Assertions that stop the test guard the places where a
// wrong count would make later indexing run past an array.
TEST(FontData, RegistryMatchesEveryFont) {
    ASSERT_EQ(surf_font_count(), 47);
    // L is 95 + 96 + 3 = 194, K is 95 + 95 + 2 = 192, and P is 31 + 95 + 1 + 128 = 255. P1 adds 10
    // and P2 another 4 + 10 + 8.
    const size_t sizes[] = {194, 192, 255, 265, 287, 403};
    const char* names[] = {"L", "K", "P", "P1", "P2", "E"};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(set_of(names[s]).size(), sizes[s]) << names[s];

    for (int i = 0; i < 47; ++i) {
        const Expected& e = registry[i];
        SCOPED_TRACE(e.name);
        ASSERT_STREQ(surf_font_name(i), e.name);
        // Read straight from the baked data, so a bitmap font still has its 1-bit format and
        // packed stride here.
        const surf_font& f = surf_builtin_font_data[i];
        EXPECT_EQ(f.atlas.format, e.format);
        EXPECT_EQ(f.atlas.w, e.w);
        EXPECT_EQ(f.atlas.h, e.h);
        // Bytes per row: one per pixel for A8, an eighth for 1-bit, so 256 wide takes 32, and four
        // per pixel for the 512 wide emoji atlases.
        const int stride = e.format == A8 ? e.w : e.format == BIT ? e.w / 8 : 2048;
        EXPECT_EQ(f.atlas.stride, stride);
        EXPECT_EQ(f.ascent, e.ascent);
        EXPECT_EQ(f.descent, e.descent);
        EXPECT_EQ(f.line_gap, 0);
        const std::vector<uint32_t> want = set_of(e.set);
        // Must stop on a mismatch, as the loop below indexes the wanted list by glyph number.
        ASSERT_EQ(f.glyph_count, int32_t(want.size()));
        for (int32_t g = 0; g < f.glyph_count; ++g) {
            const surf_glyph& gl = f.glyphs[g];
            ASSERT_EQ(gl.codepoint, want[size_t(g)]);
            if (g > 0) {
                // Strictly ascending, so the order is right and no code point occurs twice.
                ASSERT_LT(f.glyphs[g - 1].codepoint, gl.codepoint);
            }
            // A rectangle may touch the far edges or be empty, but not pass them. Reading it then
            // stays inside the atlas.
            EXPECT_TRUE(gl.x >= 0 && gl.y >= 0 && gl.w >= 0 && gl.h >= 0 && gl.x + gl.w <= f.atlas.w &&
                        gl.y + gl.h <= f.atlas.h)
                << "glyph U+" << std::hex << gl.codepoint << " leaves the atlas";
            if (e.mono) {
                EXPECT_EQ(gl.advance, e.mono) << std::hex << gl.codepoint;
            }
        }
        const bool is_text = i < SURF_TEXT_FONTS;
        // The emoji fonts have equal advances too, so they count as monospaced as well as emoji.
        EXPECT_EQ(surf_font_is_mono(&f), e.mono != 0);
        EXPECT_EQ(surf_font_is_emoji(&f), !is_text);
        EXPECT_EQ(f.pair_count, std::string(e.name) == "ui16b" ? 106 : 0);
        if (e.format == ARGB)
            for (int32_t g = 0; g < f.glyph_count; ++g) {
                const surf_glyph& gl = f.glyphs[g];
                // For the emoji fonts the ascent equals the cell size, 12 or 16, so it serves as
                // advance and as the limit for both sides.
                EXPECT_EQ(gl.advance, e.ascent);
                // An offset of minus the height puts the bottom of the image on the baseline.
                EXPECT_EQ(gl.y_off, -gl.h);
                EXPECT_LE(gl.w, e.ascent);
                EXPECT_LE(gl.h, e.ascent);
            }
    }
}

// Checks the pairs of ui16b, at index 2, both as stored data and through the lookup.
TEST(FontData, KerningPairsAreSortedAndReal) {
    const surf_font& f = surf_builtin_font_data[2];
    ASSERT_EQ(f.pair_count, 106);
    std::set<uint32_t> own;
    for (int32_t g = 0; g < f.glyph_count; ++g) own.insert(f.glyphs[g].codepoint);
    for (int32_t k = 0; k < f.pair_count; ++k) {
        const surf_kern_pair& p = f.pairs[k];
        EXPECT_NE(p.adjust, 0);
        // A pair naming a character that the font lacks could not apply to its own glyphs.
        EXPECT_TRUE(own.count(p.left) && own.count(p.right));
        if (k > 0) {
            const surf_kern_pair& q = f.pairs[k - 1];
            // Ordered by left and then right, with no equal pairs, so a lookup has one possible
            // answer.
            EXPECT_TRUE(q.left < p.left || (q.left == p.left && q.right < p.right));
        }
        EXPECT_EQ(surf_font_kerning(&f, p.left, p.right), p.adjust);
    }
    EXPECT_EQ(surf_font_kerning(&f, 0, f.pairs[0].right), 0);
}

// Checks the table's order, spelling and uniqueness, and that looking up a name leads back to the
// same entry.
TEST(FontData, EmojiTable) {
    ASSERT_EQ(surf_emoji_count(), 403);
    std::set<uint32_t> seen;
    for (int i = 0; i < 403; ++i) {
        const char* n = surf_emoji_name(i);
        if (i > 0) {
            // Strictly increasing by byte value, which also rules out a name that occurs twice.
            EXPECT_LT(std::strcmp(surf_emoji_name(i - 1), n), 0) << n;
        }
        for (const char* p = n; *p; ++p) EXPECT_TRUE(std::strchr("abcdefghijklmnopqrstuvwxyz0123456789_", *p)) << n;
        // insert() reports false for a value already present, so two names for one code point fail
        // here.
        EXPECT_TRUE(seen.insert(surf_emoji_codepoint(i)).second) << n;
        EXPECT_EQ(surf_emoji_find(n), surf_emoji_codepoint(i));
    }
    EXPECT_EQ(*seen.begin(), 0x2139u);
    EXPECT_EQ(*seen.rbegin(), 0x1FA9Bu);
    // The middle one of the 403 entries; an insertion or removal before it would shift it.
    EXPECT_STREQ(surf_emoji_name(201), "mask");
    // Names that are easily mixed up, such as check and check_mark, must keep their separate code
    // points.
    const std::pair<const char*, uint32_t> telling[] = {
        {"check", 0x2705}, {"check_mark", 0x2714}, {"cross", 0x274C},    {"cross_mark", 0x274E},   {"o_mark", 0x2B55},
        {"star", 0x2B50},  {"star2", 0x1F31F},     {"hundred", 0x1F4AF}, {"cool_button", 0x1F192}, {"free", 0x1F193},
        {"new", 0x1F195},  {"mask", 0x1F637},      {"info", 0x2139},     {"screwdriver", 0x1FA9B}, {"heart", 0x2764}};
    for (const auto& [name, cp] : telling) EXPECT_EQ(surf_emoji_find(name), cp) << name;
    // Lookup is case-sensitive, and 0 is the answer for an unknown, empty or null name.
    EXPECT_EQ(surf_emoji_find("Heart"), 0u);
    EXPECT_EQ(surf_emoji_find(""), 0u);
    EXPECT_EQ(surf_emoji_find(nullptr), 0u);
    EXPECT_EQ(surf_emoji_name(403), nullptr);
    EXPECT_EQ(surf_emoji_name(-1), nullptr);
    EXPECT_EQ(surf_emoji_codepoint(403), 0u);
}

// Repeats the walk over the table with the engine running, when fonts are handed out ready for
// drawing.
TEST(FontData, PreparedFontsHaveTheirFallbacksAndUnpackedAtlases) {
    const surf_backend* be = fake_backend_open(64, 48);
    ASSERT_TRUE(surf_init(be, 64, 48, nullptr));
    for (int i = 0; i < 47; ++i) {
        SCOPED_TRACE(registry[i].name);
        surf_font* f = surf_font_by_index(i);
        ASSERT_NE(f, nullptr);
        // Access by index and by name must give the same object, not two copies with separate
        // atlases.
        EXPECT_EQ(f, surf_font_find(registry[i].name));
        if (registry[i].emoji)
            EXPECT_EQ(f->fallback, surf_font_find(registry[i].emoji));
        else
            EXPECT_EQ(f->fallback, nullptr);
        // Unpacking must have happened by the time a font is handed out.
        EXPECT_NE(f->atlas.format, SURF_FMT_1BIT);
        EXPECT_EQ(f->atlas.w, registry[i].w);
        if (registry[i].format == BIT) {
            // Unpacked rows start on multiples of 64 bytes, so the check below steps by the font's
            // own stride.
            EXPECT_EQ(f->atlas.stride % 64, 0);
            // Unpacking keeps every pixel: 0xFF where the stored bit is set.
            const surf_font& raw = surf_builtin_font_data[i];
            const auto* bits = static_cast<const uint8_t*>(raw.atlas.pixels);
            const auto* a8 = static_cast<const uint8_t*>(f->atlas.pixels);
            // Samples every seventh row but the full width; in a 128 row atlas that is rows 0 to
            // 126, 19 in total. The leftmost pixel is the highest bit, so x = 10 is byte 1 shifted
            // right by 7 - 2 = 5.
            for (int y = 0; y < raw.atlas.h; y += 7)
                for (int x = 0; x < raw.atlas.w; ++x)
                    ASSERT_EQ(a8[y * f->atlas.stride + x],
                              (bits[y * raw.atlas.stride + x / 8] >> (7 - x % 8)) & 1 ? 0xFF : 0);
        }
    }
    // Indexes just outside the range give null, and so do a name in the wrong case and a null
    // name.
    EXPECT_EQ(surf_font_by_index(47), nullptr);
    EXPECT_EQ(surf_font_by_index(-1), nullptr);
    EXPECT_EQ(surf_font_find("UI12"), nullptr);
    EXPECT_EQ(surf_font_find(nullptr), nullptr);
    EXPECT_STREQ(surf_font_name(46), "emoji16");
    int calls = 0;
    // The callback has no capture and takes just the font, so the count is reached through a
    // static pointer.
    static int* counter;
    counter = &calls;
    surf_fonts_each([](surf_font*) { ++*counter; });
    // The walk includes the two emoji fonts as well as the 45 text fonts.
    EXPECT_EQ(calls, 47);
    surf_deinit();
}

}  // namespace
