// Line breaking, the layout iterator and measurement.
#include <algorithm>

#include "text.h"

namespace {

const char empty_text[] = "";

// A glyph the font can't supply counts as zero width and brings no kerning.
int32_t glyph_width(const surf_font* font, uint32_t prev, uint32_t cp) {
    const surf_glyph* g = surf_glyph_get(font, cp);
    return g ? surf_font_kerning(font, prev, cp) + g->advance : 0;
}

}  // namespace

// Measures one line from start. With advances of 10, no kerning and a wrap of 45, "ab cd" reaches
// 50 at d, so it falls back to the break after the space: end 3, width 20, next 3. A wrap of 0 or
// less leaves newlines and the end of the text as the only breaks.
surf_text_line surf_text_break(const surf_font* font, const char* text, int32_t start, int32_t wrap) {
    if (!text) text = empty_text;
    int32_t i = start, w = 0;
    int32_t brk = -1, brk_w = 0;
    uint32_t prev = 0;
    for (;;) {
        int32_t next = i;
        // ASCII, the common case, without the decoder's call.
        const uint8_t b = uint8_t(text[i]);
        uint32_t cp = b;
        if (b >= 0x80)
            cp = surf_utf8_decode(text, &next);
        else if (b != 0)
            ++next;
        if (cp == 0) return {i, w, -1};
        if (cp == '\n') return {i, w, next};
        const int32_t g = glyph_width(font, prev, cp);
        // The first code point stays on the line however wide it is; without i > start a narrow
        // wrap would hand back the same start for ever.
        if (wrap > 0 && w + g > wrap && i > start) {
            surf_text_line line = brk >= 0 ? surf_text_line{brk, brk_w, 0} : surf_text_line{i, w, 0};
            int32_t n = line.end;
            while (text[n] == ' ') ++n;
            line.next = n;
            return line;
        }
        // A space is noted before its width is added and a hyphen after, so the width at a break
        // leaves out that space but counts the hyphen.
        if (cp == ' ') {
            brk = next;
            brk_w = w;
        }
        w += g;
        if (cp == '-') {
            brk = next;
            brk_w = w;
        }
        prev = cp;
        i = next;
    }
}

// Leaves baseline alone: surf_layout_next moves it before coming here, and a caller that jumps to
// a line must set it itself.
void surf_layout_line(surf_layout* l, int32_t start) {
    l->index = start;
    l->prev = 0;
    l->ellipsis = 0;
    const bool ellipsis_mode = l->flags & SURF_TEXT_ELLIPSIS;
    // Ellipsis mode measures the line unwrapped, so the width test below sees everything up to the
    // newline.
    surf_text_line line = surf_text_break(l->font, l->text, start, ellipsis_mode ? 0 : l->wrap);
    l->line_end = line.end;
    l->next_start = line.next;
    if (ellipsis_mode) {
        if (l->wrap <= 0) {
            l->pen_x = 0;
            return;
        }
        if (line.width > l->wrap) {
            const surf_glyph* eg = surf_glyph_get(l->font, 0x2026);
            const int32_t e = eg ? eg->advance : 0;
            int32_t i = start, sum = 0, end = start;
            uint32_t prev = 0;
            for (;;) {
                int32_t next = i;
                const uint32_t cp = surf_utf8_decode(l->text, &next);
                if (cp == 0 || cp == '\n' || next > line.end) break;
                const int32_t g = glyph_width(l->font, prev, cp);
                // Room for the ellipsis is kept before a glyph is taken. With advances of 10 and a
                // wrap of 45, "abcdef" keeps "abc", since a fourth glyph would need 30 + 10 + 10.
                if (sum + g + e > l->wrap) break;
                sum += g;
                end = next;
                prev = cp;
                i = next;
            }
            l->line_end = end;
            // A cut line ends the layout, even when a newline and more text follow.
            l->next_start = -1;
            l->ellipsis = 1;
            line.width = sum + e;
        }
    }
    l->pen_x = 0;
    // align counts halves of the free space: with 5 pixels left over, 1 shifts by 2 and 2 by 5.
    if (l->wrap > 0 && std::max(line.width, int32_t(0)) < l->wrap) l->pen_x = (l->wrap - line.width) * l->align / 2;
}

void surf_layout_init(surf_layout* l, const surf_font* font, const char* text, int32_t wrap, uint8_t align,
                      uint8_t flags) {
    l->font = font;
    // The pointer is kept, not a copy, so the string must outlive the layout.
    l->text = text ? text : empty_text;
    l->wrap = wrap;
    l->align = align;
    l->flags = flags;
    l->baseline = font ? font->ascent : 0;
    surf_layout_line(l, 0);
}

namespace {

// A glyph from another font is treated as a square of side advance, centred in the line. With
// baseline 20, ascent 16, line height 24 and advance 16 its foot lies at 4 + 4 + 16 = 24, before
// y_off.
int32_t glyph_y(const surf_layout* l, const surf_font* gf, const surf_glyph* g) {
    if (gf == l->font) return l->baseline + g->y_off;
    const int32_t line = surf_font_line_height(l->font);
    return l->baseline - l->font->ascent + (line - g->advance) / 2 + g->advance + g->y_off;
}

}  // namespace

bool surf_layout_next(surf_layout* l, surf_glyph_pos* out) {
    if (!l->font) return false;
    for (;;) {
        while (l->index < l->line_end) {
            const int32_t at = l->index;
            const uint32_t cp = surf_utf8_decode(l->text, &l->index);
            if (cp == 0) {  // the terminator always ends the line
                l->line_end = at;
                break;
            }
            const surf_font* gf = nullptr;
            const surf_glyph* g = surf_glyph_find(l->font, cp, &gf);
            if (!g) continue;
            const int32_t kern = surf_font_kerning(l->font, l->prev, cp);
            *out = {g, gf, l->pen_x + kern + g->x_off, glyph_y(l, gf, g), at};
            l->pen_x += kern + g->advance;
            l->prev = cp;
            return true;
        }
        if (l->ellipsis == 1) {
            // Set before the lookup, so a missing ellipsis glyph isn't tried twice.
            l->ellipsis = 2;
            const surf_font* gf = nullptr;
            const surf_glyph* g = surf_glyph_find(l->font, 0x2026, &gf);
            if (g) {
                *out = {g, gf, l->pen_x + g->x_off, glyph_y(l, gf, g), l->line_end};
                l->pen_x += g->advance;
                return true;
            }
        }
        if (l->next_start < 0) return false;
        // An empty line yields no glyph but still moves the baseline on its way through here.
        l->baseline += surf_font_line_height(l->font);
        surf_layout_line(l, l->next_start);
    }
}

// Empty or null text counts as one line, so its height is one line height.
bool surf_text_size(const surf_font* font, const char* text, int32_t wrap, int32_t* w, int32_t* h) {
    *w = *h = 0;
    if (!font) return false;
    int32_t start = 0, lines = 0, widest = 0;
    for (;;) {
        const surf_text_line line = surf_text_break(font, text, start, wrap);
        widest = std::max(widest, line.width);
        ++lines;
        if (line.next < 0) break;
        start = line.next;
    }
    *w = widest;
    *h = int32_t(std::min<int64_t>(int64_t(lines) * surf_font_line_height(font), INT32_MAX));
    return true;
}

// Height goes in the high half and width in the low: 100 by 24 gives 24 << 16 | 100 = 1572964. The
// clamps stop the width from spilling into the height.
uint32_t surf_text_measure(const surf_font* font, const char* text, int32_t wrap) {
    int32_t w, h;
    if (!surf_text_size(font, text, wrap, &w, &h)) return 0;
    const uint32_t cw = uint32_t(std::clamp(w, int32_t(0), int32_t(0xFFFF)));
    const uint32_t ch = uint32_t(std::clamp(h, int32_t(0), int32_t(0xFFFF)));
    return ch << 16 | cw;
}
