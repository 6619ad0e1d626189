// Fonts: the surf_font record, "SFN1" blobs, UTF-8 decoding, glyph lookup
// with its fallbacks, kerning, the 47 built-in fonts and the emoji names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "surf_types.h"

struct surf_glyph {
    uint32_t codepoint;
    int16_t x, y, w, h;  // rectangle in the atlas
    int16_t x_off;       // added to the pen position
    int16_t y_off;       // added to the baseline: the glyph's top edge
    int16_t advance;
};

struct surf_kern_pair {
    uint32_t left, right;
    int16_t adjust;  // added to the pen before the right glyph
};

struct surf_font {
    surf_image atlas;  // A8 (tint 0), 1-bit until prepared, or ARGB8888 (emoji)
    int16_t ascent;
    int16_t descent;  // 0 or less
    int16_t line_gap;
    const surf_glyph* glyphs;  // sorted by code point
    int32_t glyph_count;
    const surf_kern_pair* pairs;  // sorted by left, then right code point
    int32_t pair_count;
    surf_font* fallback;  // searched for missing code points, or NULL
};

struct surf_emoji_entry {
    const char* name;
    uint32_t codepoint;
};

enum { SURF_BUILTIN_FONTS = 47, SURF_TEXT_FONTS = 45, SURF_EMOJI_COUNT = 403 };

// The baked data (generated at build time): read-only records in registry
// order, their names and the emoji table sorted by name.
extern const surf_font surf_builtin_font_data[SURF_BUILTIN_FONTS];
extern const char* const surf_builtin_font_names[SURF_BUILTIN_FONTS];
extern const surf_emoji_entry surf_emoji_table[SURF_EMOJI_COUNT];

// Ascent - descent + line gap, the one line height every layout uses.
inline int32_t surf_font_line_height(const surf_font* f) {
    return int32_t(f->ascent) - int32_t(f->descent) + int32_t(f->line_gap);
}

// UTF-8: the code point at *index (0 at the terminator, index unchanged),
// moving the index past it; malformed bytes give U+FFFD one byte at a time.
uint32_t surf_utf8_decode(const char* text, int32_t* index);
uint32_t surf_utf8_first(const char* text);
// Start of the code point that ends just before index; 0 when index < 2.
int32_t surf_utf8_prev(const char* text, int32_t index);

// The glyph of a code point: the font's own, its fallback's, or the font's
// '?' glyph; NULL when none. *out (may be NULL) is the font it belongs to.
const surf_glyph* surf_glyph_find(const surf_font* font, uint32_t cp, const surf_font** out);
const surf_glyph* surf_glyph_get(const surf_font* font, uint32_t cp);
int32_t surf_font_kerning(const surf_font* font, uint32_t prev, uint32_t cp);
bool surf_font_is_emoji(const surf_font* font);
bool surf_font_is_mono(const surf_font* font);

// An "SFN1" blob as a new font owned by the caller; NULL when the engine is
// stopped, the blob is malformed or short, a glyph lies outside the atlas, or
// memory runs out. Freed with surf_font_free.
surf_font* surf_font_load(const uint8_t* blob, size_t length);
void surf_font_free(surf_font* font);

// The built-in fonts. Preparation copies the records once; the 1-bit atlases
// are unpacked to A8 as soon as a display backend is there (a lookup made
// before the engine starts leaves them for the next one that has a backend).
void surf_fonts_prepare();
int32_t surf_font_count();
const char* surf_font_name(int32_t index);
surf_font* surf_font_by_index(int32_t index);
surf_font* surf_font_find(const char* name);
void surf_fonts_each(void (*hook)(surf_font* font));

int32_t surf_emoji_count();
const char* surf_emoji_name(int32_t index);
uint32_t surf_emoji_codepoint(int32_t index);
uint32_t surf_emoji_find(const char* name);
