// The built-in font registry: one writable copy of the 47 baked records, the
// 1-bit atlases unpacked to A8 in the display backend's memory, the emoji
// fallbacks, and the emoji name table.
#include <cstring>
#include <utility>

#include "font.h"
#include "image.h"
#include "state.h"

namespace {

surf_font fonts[SURF_BUILTIN_FONTS];
bool ready;           // records copied and fallbacks set
bool unpack_pending;  // some 1-bit atlas still waits for a backend

// The emoji set whose ascent is the largest that does not exceed the line
// height; the smaller set when neither fits.
surf_font* fallback_for(const surf_font& f) {
    surf_font* a = &fonts[SURF_TEXT_FONTS];
    surf_font* b = &fonts[SURF_TEXT_FONTS + 1];
    if (a->ascent > b->ascent) std::swap(a, b);  // a: the smaller set
    const int32_t line = surf_font_line_height(&f);
    if (b->ascent <= line) return b;
    return a;
}

void unpack_atlases() {
    if (!surf_state.backend) return;
    unpack_pending = false;
    for (surf_font& f : fonts)
        if (f.atlas.format == SURF_FMT_1BIT) surf_image_unpack_1bit(&f.atlas);
}

}  // namespace

void surf_fonts_prepare() {
    if (!ready) {
        for (int i = 0; i < SURF_BUILTIN_FONTS; ++i) {
            fonts[i] = surf_builtin_font_data[i];
            if (fonts[i].atlas.format == SURF_FMT_1BIT) unpack_pending = true;
        }
        for (int i = 0; i < SURF_TEXT_FONTS; ++i) fonts[i].fallback = fallback_for(fonts[i]);
        ready = true;
    }
    if (unpack_pending) unpack_atlases();
}

int32_t surf_font_count() { return SURF_BUILTIN_FONTS; }

const char* surf_font_name(int32_t index) {
    return index >= 0 && index < SURF_BUILTIN_FONTS ? surf_builtin_font_names[index] : nullptr;
}

surf_font* surf_font_by_index(int32_t index) {
    if (index < 0 || index >= SURF_BUILTIN_FONTS) return nullptr;
    surf_fonts_prepare();
    return &fonts[index];
}

surf_font* surf_font_find(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < SURF_BUILTIN_FONTS; ++i)
        if (std::strcmp(surf_builtin_font_names[i], name) == 0) return surf_font_by_index(i);
    return nullptr;
}

void surf_fonts_each(void (*hook)(surf_font* font)) {
    surf_fonts_prepare();
    if (!hook) return;
    for (surf_font& f : fonts) hook(&f);
}

int32_t surf_emoji_count() { return SURF_EMOJI_COUNT; }

const char* surf_emoji_name(int32_t index) {
    return index >= 0 && index < SURF_EMOJI_COUNT ? surf_emoji_table[index].name : nullptr;
}

uint32_t surf_emoji_codepoint(int32_t index) {
    return index >= 0 && index < SURF_EMOJI_COUNT ? surf_emoji_table[index].codepoint : 0;
}

uint32_t surf_emoji_find(const char* name) {
    if (!name) return 0;
    int32_t lo = 0, hi = SURF_EMOJI_COUNT - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int c = std::strcmp(surf_emoji_table[mid].name, name);
        if (c == 0) return surf_emoji_table[mid].codepoint;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}
