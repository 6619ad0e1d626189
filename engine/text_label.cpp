// Glyph drawing, text images and label nodes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image.h"
#include "irect.h"
#include "state.h"
#include "text.h"
#include "textedit.h"
#include "textgrid.h"

namespace {

// Draws glyphs clipped to a rectangle, renders text into new images and manages label nodes. A
// label owns a heap copy of its text and a copy of its font's atlas record, whose tint holds the
// text colour. Setters that can change the size redraw, store, measure and redraw again; drawing
// then walks the layout iterator, picks an atlas for each glyph and blits it. Text images follow
// the same walk but blend into memory.
char* copy_text(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c) std::memcpy(c, text, n);
    return c;
}

// Negative values become 0 and 40000 becomes 32767, so a stored size never wraps.
int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, int32_t(0), int32_t(32767))); }

surf_label_payload* label_of(surf_node* node) {
    return node && node->kind == SURF_NODE_LABEL ? &node->u.label : nullptr;
}

}  // namespace

// Glyphs of the fallback font need the text colour too if their atlas is A8; other formats carry
// their own colours. The result may be scratch itself, so it holds only until scratch is reused or
// goes out of scope.
const surf_image* surf_glyph_source(const surf_image* node_atlas, const surf_font* node_font,
                                    const surf_font* glyph_font, surf_image* scratch) {
    if (glyph_font == node_font) return node_atlas;
    if (glyph_font->atlas.format != SURF_FMT_A8) return &glyph_font->atlas;
    *scratch = glyph_font->atlas;
    scratch->tint = node_atlas->tint;
    return scratch;
}

void surf_glyph_draw(const surf_image* atlas, const surf_glyph* g, int32_t x, int32_t y, surf_rect clip,
                     uint8_t opacity) {
    // The glyph's source, cut to the atlas; the destination moves along.
    const surf_irect src = surf_irect_intersect({g->x, g->y, g->w, g->h}, {0, 0, atlas->w, atlas->h});
    if (surf_irect_empty(src) || !atlas->pixels) return;
    const surf_irect dst{x + (src.x - g->x), y + (src.y - g->y), src.w, src.h};
    // Whatever the clip cuts from the destination is cut from the source as well. A 10 by 12 glyph
    // at atlas (40, 8), drawn at (-3, 5) with a clip starting at (0, 0), gives d = (0, 5, 7, 12)
    // and s = (43, 8, 7, 12).
    const surf_irect d = surf_irect_intersect(dst, surf_irect_of(clip));
    if (surf_irect_empty(d)) return;
    const surf_rect s{int16_t(src.x + (d.x - dst.x)), int16_t(src.y + (d.y - dst.y)), int16_t(d.w), int16_t(d.h)};
    // The destination is only a point; the size comes from the source rectangle.
    surf_state.backend->blit_alpha(atlas, s, {int16_t(d.x), int16_t(d.y), 0, 0}, opacity);
}

surf_image* surf_text_to_image(const surf_font* font, const char* text, uint16_t colour, int32_t wrap) {
    if (!font || !text) return nullptr;
    int32_t w, h;
    surf_text_size(font, text, wrap, &w, &h);
    // Text that measures nothing still gives an image of at least one pixel each way.
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
    if (w > SURF_IMAGE_MAX_SIDE || h > SURF_IMAGE_MAX_SIDE) return nullptr;
    surf_image* img = surf_image_create(w, h, SURF_FMT_ARGB8888);
    if (!img) return nullptr;
    // A copy of the record, so the tint set here does not reach the font's shared atlas; the
    // pixels are not copied.
    surf_image own = font->atlas;
    own.tint = colour;
    surf_layout l;
    // Needs the same wrap as the measurement above, or glyphs would land outside the image.
    surf_layout_init(&l, font, text, wrap, SURF_ALIGN_LEFT, 0);
    surf_glyph_pos p;
    surf_image scratch;
    while (surf_layout_next(&l, &p)) {
        const surf_glyph* g = p.glyph;
        // Glyphs without width, such as blanks, have nothing to draw.
        if (g->w <= 0) continue;
        const surf_image* src = surf_glyph_source(&own, font, p.font, &scratch);
        // The blend clips the rectangle to the source atlas and to the image.
        surf_image_blend(img, src, {g->x, g->y, g->w, g->h}, p.x, p.y);
    }
    surf_image_flush(img);
    return img;
}

// Has to run after a change of text, wrap or ellipsis, because the node's size is stored and not
// derived when drawing.
void surf_label_measure(surf_node* node) {
    surf_label_payload* lp = label_of(node);
    if (!lp) return;
    // An ellipsis label is one line high and exactly wrap wide, whatever its text.
    if ((lp->flags & SURF_TEXT_ELLIPSIS) && lp->wrap > 0) {
        node->w = lp->wrap;
        node->h = clamp16(surf_font_line_height(lp->font));
        return;
    }
    int32_t w, h;
    surf_text_size(lp->font, lp->text, lp->wrap, &w, &h);
    // A wrapped label keeps the full wrap width even if its lines are shorter. Text 120 wide gives
    // w 120 with wrap 0 and w 200 with wrap 200.
    node->w = lp->wrap > 0 ? lp->wrap : clamp16(w);
    node->h = clamp16(h);
}

// The font is kept by pointer and must outlive the label.
surf_node* surf_label_create(surf_font* font, const char* text, int x, int y, uint16_t colour) {
    if (!font || !surf_state.backend) return nullptr;
    surf_fonts_prepare();  // a font found before the engine started gets its atlas now
    surf_node* n = surf_node_alloc(SURF_NODE_LABEL);
    if (!n) return nullptr;
    n->x = int16_t(x);
    n->y = int16_t(y);
    surf_label_payload& lp = n->u.label;
    lp.font = font;
    lp.text = copy_text(text);
    lp.atlas = font->atlas;
    lp.atlas.tint = colour;
    surf_label_measure(n);
    return n;
}

// The old text is freed before the new one is copied, so text must not point into the label's
// current text.
void surf_label_set_text(surf_node* node, const char* text) {
    surf_label_payload* lp = label_of(node);
    if (!lp) return;
    // Marks the old box; the second redraw marks the new one, which may be smaller or larger.
    surf_node_redraw(node);
    std::free(lp->text);
    lp->text = copy_text(text);
    surf_label_measure(node);
    surf_node_redraw(node);
}

void surf_label_set_wrap(surf_node* node, int wrap) {
    surf_label_payload* lp = label_of(node);
    const int16_t w = int16_t(wrap);
    // Compared after narrowing, in the form in which it is stored.
    if (!lp || lp->wrap == w) return;
    surf_node_redraw(node);
    lp->wrap = w;
    surf_label_measure(node);
    surf_node_redraw(node);
}

void surf_label_set_align(surf_node* node, int align) {
    surf_label_payload* lp = label_of(node);
    if (!lp || lp->align == uint8_t(align)) return;
    lp->align = uint8_t(align);
    // Alignment moves glyphs inside an unchanged box, so one redraw is enough.
    surf_node_redraw(node);
}

void surf_label_set_ellipsis(surf_node* node, bool on) {
    surf_label_payload* lp = label_of(node);
    if (!lp || ((lp->flags & SURF_TEXT_ELLIPSIS) != 0) == on) return;
    surf_node_redraw(node);
    lp->flags = on ? lp->flags | SURF_TEXT_ELLIPSIS : lp->flags & ~SURF_TEXT_ELLIPSIS;
    surf_label_measure(node);
    surf_node_redraw(node);
}

void surf_label_set_color(surf_node* node, uint16_t colour) {
    surf_label_payload* lp = label_of(node);
    if (!lp || lp->atlas.tint == colour) return;
    lp->atlas.tint = colour;
    surf_node_redraw(node);
}

// The label keeps ownership; the pointer ends with the next surf_label_set_text or when the node
// is freed.
const char* surf_label_text(const surf_node* node) {
    return node && node->kind == SURF_NODE_LABEL ? node->u.label.text : nullptr;
}

void surf_label_draw(const surf_draw_entry* e) {
    const surf_node* n = e->node;
    const surf_label_payload& lp = n->u.label;
    // Null when no text was given or its copy could not be allocated.
    if (!lp.text) return;
    surf_layout l;
    surf_layout_init(&l, lp.font, lp.text, lp.wrap, lp.align, lp.flags);
    surf_glyph_pos p;
    surf_image scratch;
    while (surf_layout_next(&l, &p)) {
        if (p.glyph->w <= 0) continue;
        const surf_image* src = surf_glyph_source(&lp.atlas, lp.font, p.font, &scratch);
        surf_glyph_draw(src, p.glyph, e->x + p.x, e->y + p.y, e->clip, n->opacity);
    }
}

void surf_text_node_free(surf_node* node) {
    if (node && node->kind == SURF_NODE_LABEL) {
        std::free(node->u.label.text);
        // Cleared so that a repeated call does not free the text twice.
        node->u.label.text = nullptr;
    }
    surf_textgrid_free(node);
    surf_textedit_free(node);
}
