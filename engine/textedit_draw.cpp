// The text edit's drawer: selection, text (or its mask) and, with focus, the
// caret. Nothing is drawn behind the text.
#include <algorithm>

#include "irect.h"
#include "state.h"
#include "text.h"
#include "textedit.h"

namespace {

// The rectangle is narrowed after clipping, so far-off coordinates from long or scrolled text are
// cut down first.
void fill(surf_irect r, surf_irect clip, uint16_t colour) {
    const surf_irect d = surf_irect_intersect(r, clip);
    if (!surf_irect_empty(d)) surf_state.backend->fill_rect(surf_irect_narrow(d), colour);
}

// An input's band runs over the node's height between the single-line x of
// the selection's ends; an area's selection is highlighted line by line
// between the caret positions of its ends.
void draw_selection(const surf_node* n, const surf_draw_entry* e, surf_irect clip) {
    const surf_textedit_payload& t = n->u.textedit;
    const int32_t lo = std::min(t.caret, t.anchor), hi = std::max(t.caret, t.anchor);
    // A masked area is drawn as one line, so it takes the input's path here and for the caret.
    if (t.rows == 0 || t.mask) {
        const int32_t x0 = surf_textedit_x_of(n, lo), x1 = surf_textedit_x_of(n, hi);
        fill({e->x + x0 - t.scroll_x, e->y, x1 - x0, n->h}, clip, SURF_TEXTEDIT_SELECTION);
        return;
    }
    const int32_t lh = surf_font_line_height(t.font);
    int32_t x0, y0, x1, y1;
    surf_textedit_caret_xy(n, lo, &x0, &y0);
    surf_textedit_caret_xy(n, hi, &x1, &y1);
    for (int32_t y = y0; y <= y1; y += lh) {
        // With a line height of 20 and a width of 200, a selection from (30, 0) to (50, 40) fills
        // 30 to 200, then 0 to 200, then 0 to 50.
        const int32_t from = y == y0 ? x0 : 0, to = y == y1 ? x1 : n->w;
        fill({e->x + from, e->y + y - t.scroll_y, std::max(to - from, int32_t(0)), lh}, clip, SURF_TEXTEDIT_SELECTION);
        // Without a positive line height y would never pass y1.
        if (lh <= 0) break;
    }
}

// The text is decoded just to count its code points; one glyph, looked up once, stands for each.
// The pen adds kerning and advance as surf_textedit_x_of does, so the caret and selection line up
// with it.
void draw_masked(const surf_node* n, const surf_draw_entry* e, const surf_image* atlas) {
    const surf_textedit_payload& t = n->u.textedit;
    const surf_font* gf = nullptr;
    const surf_glyph* g = surf_glyph_find(t.font, t.mask, &gf);
    if (!g) return;
    surf_image scratch;
    const surf_image* src = surf_glyph_source(atlas, t.font, gf, &scratch);
    const char* text = t.text;
    int32_t i = 0, pen = 0;
    uint32_t prev = 0;
    while (surf_utf8_decode(text, &i) != 0) {
        pen += surf_font_kerning(t.font, prev, t.mask);
        if (g->w > 0)
            surf_glyph_draw(src, g, e->x + pen - t.scroll_x + g->x_off, e->y + t.font->ascent + g->y_off, e->clip, 255);
        pen += g->advance;
        prev = t.mask;
    }
}

void draw_text(const surf_node* n, const surf_draw_entry* e, const surf_image* atlas) {
    const surf_textedit_payload& t = n->u.textedit;
    const int32_t lh = surf_font_line_height(t.font), wrap = t.rows > 0 ? n->w : 0;
    surf_layout l;
    surf_layout_init(&l, t.font, t.text, wrap, SURF_ALIGN_LEFT, 0);
    // Lines wholly above the scroll are only broken, not laid out.
    if (t.rows > 0 && lh > 0) {
        int32_t start = 0, top = 0;
        // With a line height of 20 and a scroll of 50, the lines at 0 and 20 are passed over and
        // drawing starts at 40, 10 pixels above the node's top.
        while (top + lh <= t.scroll_y) {
            const surf_text_line line = surf_text_break(t.font, t.text, start, wrap);
            // The last line also ends above the view, so there is nothing to draw.
            if (line.next < 0) return;
            start = line.next;
            top += lh;
        }
        surf_layout_line(&l, start);
        // surf_layout_line doesn't set the baseline, so the skipped height is added here.
        l.baseline = t.font->ascent + top;
    }
    surf_glyph_pos p;
    surf_image scratch;
    while (surf_layout_next(&l, &p)) {
        // baseline less ascent is the line's top. Glyphs come in line order, so once one starts
        // below the node the rest do too.
        if (t.rows > 0 && l.baseline - t.font->ascent - t.scroll_y >= n->h) break;
        // A glyph without pixels needs no drawing; the layout has already moved the pen past it.
        if (p.glyph->w <= 0) continue;
        const surf_image* src = surf_glyph_source(atlas, t.font, p.font, &scratch);
        surf_glyph_draw(src, p.glyph, e->x + p.x - t.scroll_x, e->y + p.y - t.scroll_y, e->clip, 255);
    }
}

}  // namespace

void surf_textedit_draw(const surf_draw_entry* e) {
    const surf_node* n = e->node;
    const surf_textedit_payload& t = n->u.textedit;
    const surf_irect clip = surf_irect_of(e->clip);
    // The tint goes on a copy, so the font's own atlas keeps its value for other users.
    surf_image atlas = t.font->atlas;
    atlas.tint = t.colour;
    if (t.text) {
        // The selection is filled before the text so that the glyphs lie on top of it.
        if (t.caret != t.anchor) draw_selection(n, e, clip);
        if (t.mask)
            draw_masked(n, e, &atlas);
        else
            draw_text(n, e, &atlas);
    }
    // Outside the text test, so a focused node with no buffer still shows its caret.
    if (!(n->flags & SURF_NODE_FOCUS)) return;
    if (t.rows == 0 || t.mask) {
        const int32_t x = surf_textedit_x_of(n, t.caret);
        // The caret is 2 pixels wide; surf_textedit_scroll_to_caret keeps it at least 4 from the
        // right edge, so it fits.
        fill({e->x + x - t.scroll_x, e->y, 2, n->h}, clip, t.colour);
        return;
    }
    int32_t x, y;
    surf_textedit_caret_xy(n, t.caret, &x, &y);
    fill({e->x + x - t.scroll_x, e->y + y - t.scroll_y, 2, surf_font_line_height(t.font)}, clip, t.colour);
}
