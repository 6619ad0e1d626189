// UTF-8 decoding, glyph lookup, kerning, font tests and "SFN1" loading.
#include "font.h"

#include <cstdlib>
#include <cstring>

#include "state.h"

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Code points are sorted and unique, so glyph k holds at least first + k:
// where the run from the first glyph is contiguous (ASCII, mostly) index
// cp - first finds the glyph at once, and elsewhere it bounds the search.
const surf_glyph* search(const surf_font* f, uint32_t cp) {
    // With glyphs starting at 32 and no gaps, code point 65 gives k = 33 and is found at once. If
    // glyph k is a different one, its code point must be larger than cp, so only the glyphs before
    // k remain. When k lies past the end, the whole array is searched.
    int32_t lo = 0, hi = f->glyph_count - 1;
    if (hi < 0 || cp < f->glyphs[0].codepoint) return nullptr;
    const uint32_t k = cp - f->glyphs[0].codepoint;
    if (k <= uint32_t(hi)) {
        if (f->glyphs[k].codepoint == cp) return &f->glyphs[k];
        hi = int32_t(k) - 1;
    }
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint32_t c = f->glyphs[mid].codepoint;
        if (c == cp) return &f->glyphs[mid];
        if (c < cp)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Reads little-endian bytes one at a time, so records need no alignment. Each byte is widened
// before shifting so that the top one does not shift into an int's sign bit.
uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Returns the code point at *index and moves the index past it. At the terminator it returns 0 and
// leaves the index in place, so repeated calls keep returning 0.
uint32_t surf_utf8_decode(const char* text, int32_t* index) {
    const auto* s = reinterpret_cast<const unsigned char*>(text) + *index;
    const unsigned b = s[0];
    if (b == 0) return 0;
    if (b < 0x80) {
        *index += 1;
        return b;
    }
    int n = 0;
    uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0)
        n = 1, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        n = 2, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        n = 3, cp = b & 0x07;
    // Continuations are tested one by one, so nothing past a terminator is read.
    for (int i = 1; i <= n; ++i) {
        // A broken sequence falls back to n = 0, the same path taken by a byte that cannot start a
        // sequence.
        if (!continuation(s[i])) {
            n = 0;
            break;
        }
        // Each continuation adds six bits: C3 A9 starts with 3 and becomes 3 << 6 | 0x29, which is
        // 0xE9.
        cp = cp << 6 | (s[i] & 0x3F);
    }
    // Malformed input consumes a single byte, so decoding always moves forward and can pick up
    // again at the next valid lead byte.
    if (n == 0) {
        *index += 1;
        return 0xFFFD;
    }
    *index += n + 1;
    return cp;
}

uint32_t surf_utf8_first(const char* text) {
    if (!text) return 0;
    int32_t i = 0;
    return surf_utf8_decode(text, &i);
}

// Finds where the character before index starts by stepping back over continuation bytes. In "a"
// followed by C3 A9, index 3 steps from 2 to 1. At the start of the text it stays at 0.
int32_t surf_utf8_prev(const char* text, int32_t index) {
    if (index < 2) return 0;
    int32_t i = index - 1;
    while (i > 0 && continuation(static_cast<unsigned char>(text[i]))) --i;
    return i;
}

// Looks in the font, then in its fallback, and last for '?' in the font itself. The fallback's own
// fallback is not followed. out receives the font that owns the glyph, which the caller needs to
// pick the right atlas; it is set to font even when nothing is found.
const surf_glyph* surf_glyph_find(const surf_font* font, uint32_t cp, const surf_font** out) {
    if (out) *out = font;
    if (!font) return nullptr;
    if (const surf_glyph* g = search(font, cp)) return g;
    if (font->fallback) {
        if (const surf_glyph* g = search(font->fallback, cp)) {
            if (out) *out = font->fallback;
            return g;
        }
    }
    // A missing '?' has already been searched for above, so a second search would fail as well.
    if (cp == '?') return nullptr;
    return search(font, '?');
}

const surf_glyph* surf_glyph_get(const surf_font* font, uint32_t cp) { return surf_glyph_find(font, cp, nullptr); }

// A binary search that relies on the pairs being sorted by left and then by right code point. A
// prev of 0 stands for no preceding character and gives no adjustment.
int32_t surf_font_kerning(const surf_font* font, uint32_t prev, uint32_t cp) {
    if (!font || prev == 0 || font->pair_count <= 0) return 0;
    int32_t lo = 0, hi = font->pair_count - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const surf_kern_pair& p = font->pairs[mid];
        if (p.left == prev && p.right == cp) return p.adjust;
        if (p.left < prev || (p.left == prev && p.right < cp))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

bool surf_font_is_emoji(const surf_font* font) { return font && font->atlas.format == SURF_FMT_ARGB8888; }

// Glyphs with no positive advance are ignored, so zero-width marks do not stop a font from
// counting as monospaced. A font with no positive advance at all is not monospaced.
bool surf_font_is_mono(const surf_font* font) {
    if (!font || font->glyph_count <= 0) return false;
    int32_t ref = 0;
    for (int32_t i = 0; i < font->glyph_count; ++i) {
        const int32_t a = font->glyphs[i].advance;
        if (a <= 0) continue;
        if (ref == 0)
            ref = a;
        else if (a != ref)
            return false;
    }
    return ref != 0;
}

// The blob is a 24-byte header, a W * H atlas with one byte per pixel, G glyph records of 18 bytes
// and K kerning pairs of 10 bytes. All checks come before the first allocation, so those early
// returns have nothing to release. The result copies what it needs and does not refer to the blob
// afterwards.
surf_font* surf_font_load(const uint8_t* blob, size_t length) {
    const surf_backend* be = surf_state.backend;
    if (!be || !blob || length < 24 || std::memcmp(blob, "SFN1", 4) != 0) return nullptr;
    const int16_t W = int16_t(rd16(blob + 4)), H = int16_t(rd16(blob + 6));
    const int32_t G = int32_t(rd32(blob + 16)), K = int32_t(rd32(blob + 20));
    // Sizes and counts are read as signed, so values too large for their type show up as negative
    // and are refused here.
    if (W <= 0 || H <= 0 || G < 0 || K < 0) return nullptr;
    const uint64_t atlas_bytes = uint64_t(W) * uint64_t(H);
    // The sum is done in 64 bits so that large counts cannot wrap and pass the length test. A 64
    // by 32 atlas with 95 glyphs and 10 pairs needs 24 + 2048 + 1710 + 100 = 3882 bytes.
    const uint64_t need = 24 + atlas_bytes + 18 * uint64_t(G) + 10 * uint64_t(K);
    if (length < need) return nullptr;

    const uint8_t* g = blob + 24 + atlas_bytes;
    // Every glyph rectangle must lie inside the atlas.
    for (int32_t i = 0; i < G; ++i) {
        const uint8_t* r = g + 18 * size_t(i);
        const int32_t x = int16_t(rd16(r + 4)), y = int16_t(rd16(r + 6));
        const int32_t w = int16_t(rd16(r + 8)), h = int16_t(rd16(r + 10));
        if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > W || y + h > H) return nullptr;
    }

    // calloc leaves the fields not set below at zero, so a loaded font starts without a fallback.
    auto* font = static_cast<surf_font*>(std::calloc(1, sizeof(surf_font)));
    auto* glyphs = G > 0 ? static_cast<surf_glyph*>(std::malloc(sizeof(surf_glyph) * size_t(G))) : nullptr;
    auto* pairs = K > 0 ? static_cast<surf_kern_pair*>(std::malloc(sizeof(surf_kern_pair) * size_t(K))) : nullptr;
    void* pixels = be->alloc(uint32_t(atlas_bytes));
    // A null glyph or pair array is a failure only when its count is above 0. Whatever was
    // obtained is released, and the pixels go back to the backend that supplied them.
    if (!font || (G > 0 && !glyphs) || (K > 0 && !pairs) || !pixels) {
        if (pixels) be->free(pixels);
        std::free(pairs);
        std::free(glyphs);
        std::free(font);
        return nullptr;
    }
    std::memcpy(pixels, blob + 24, size_t(atlas_bytes));
    font->atlas = {pixels, W, H, W, SURF_FMT_A8, 0, 0};
    for (int32_t i = 0; i < G; ++i) {
        const uint8_t* r = g + 18 * size_t(i);
        glyphs[i] = {rd32(r),
                     int16_t(rd16(r + 4)),
                     int16_t(rd16(r + 6)),
                     int16_t(rd16(r + 8)),
                     int16_t(rd16(r + 10)),
                     int16_t(rd16(r + 12)),
                     int16_t(rd16(r + 14)),
                     int16_t(rd16(r + 16))};
    }
    const uint8_t* k = g + 18 * size_t(G);
    for (int32_t i = 0; i < K; ++i) {
        const uint8_t* r = k + 10 * size_t(i);
        pairs[i] = {rd32(r), rd32(r + 4), int16_t(rd16(r + 8))};
    }
    font->ascent = int16_t(rd16(blob + 8));
    font->descent = int16_t(rd16(blob + 10));
    font->line_gap = int16_t(rd16(blob + 12));
    font->glyphs = glyphs;
    font->glyph_count = G;
    font->pairs = pairs;
    font->pair_count = K;
    return font;
}

// Accepts null, and otherwise only fonts from surf_font_load, because each part is returned to the
// allocator used there. The fallback font is not freed, and a font that still names this one as
// its fallback must drop it first.
void surf_font_free(surf_font* font) {
    if (!font) return;
    if (surf_state.backend && font->atlas.pixels) surf_state.backend->free(font->atlas.pixels);
    std::free(const_cast<surf_glyph*>(font->glyphs));
    std::free(const_cast<surf_kern_pair*>(font->pairs));
    std::free(font);
}
