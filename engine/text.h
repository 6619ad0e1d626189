// Text: the line breaker, the layout iterator (wrapping, alignment, a single
// line cut with an ellipsis, emoji fallback glyphs centred in the line),
// measurement, text images and label nodes. Geometry is computed in 32 bits;
// only node sizes are clamped to 16 bits when they are stored.
#pragma once

#include <cstdint>

#include "damage.h"
#include "font.h"
#include "node.h"

enum : uint8_t { SURF_ALIGN_LEFT = 0, SURF_ALIGN_CENTER = 1, SURF_ALIGN_RIGHT = 2 };
enum : uint8_t { SURF_TEXT_ELLIPSIS = 1 << 0 };

// One line found by the breaker.
struct surf_text_line {
    int32_t end;    // byte index where the line's glyphs end
    int32_t width;  // pixels
    int32_t next;   // byte index of the next line, -1 at the end of the text
};

// The layout iterator; lives on the caller's stack and holds no allocation.
struct surf_layout {
    const surf_font* font;
    const char* text;  // never NULL once set up
    int32_t wrap;      // 0 or less: no wrapping
    uint8_t align;
    uint8_t flags;
    int32_t index;  // next code point of the current line
    int32_t line_end;
    int32_t next_start;  // -1 when the current line is the last
    int32_t pen_x;
    int32_t baseline;
    uint32_t prev;     // previous code point, for kerning
    uint8_t ellipsis;  // 0 none, 1 owed at the end of this line, 2 drawn
};

struct surf_glyph_pos {
    const surf_glyph* glyph;
    const surf_font* font;  // the layout's font or its fallback
    int32_t x, y;           // top-left corner relative to the text origin
    int32_t index;          // byte index of the glyph's first byte
};

surf_text_line surf_text_break(const surf_font* font, const char* text, int32_t start, int32_t wrap);
void surf_layout_init(surf_layout* l, const surf_font* font, const char* text, int32_t wrap, uint8_t align,
                      uint8_t flags);
void surf_layout_line(surf_layout* l, int32_t start);
bool surf_layout_next(surf_layout* l, surf_glyph_pos* out);

// Widest line and lines x line height, in 32 bits; false (0, 0) for no font.
bool surf_text_size(const surf_font* font, const char* text, int32_t wrap, int32_t* w, int32_t* h);
// The same packed: width in the low 16 bits, height in the high 16 bits (each
// clamped to 65535); 0 for no font.
uint32_t surf_text_measure(const surf_font* font, const char* text, int32_t wrap);
// A new ARGB8888 image of the text, owned by the caller; NULL for no font, no
// text, a size above the image limit, or no memory.
surf_image* surf_text_to_image(const surf_font* font, const char* text, uint16_t colour, int32_t wrap);

// The image a glyph is drawn from: the node's atlas copy for its own font,
// else the glyph font's atlas, re-tinted with the text colour through
// *scratch when that atlas is A8.
const surf_image* surf_glyph_source(const surf_image* node_atlas, const surf_font* node_font,
                                    const surf_font* glyph_font, surf_image* scratch);
// One glyph blitted through the backend, clipped to the clip rectangle and
// to the atlas.
void surf_glyph_draw(const surf_image* atlas, const surf_glyph* g, int32_t x, int32_t y, surf_rect clip,
                     uint8_t opacity);

// Label nodes (kind 6).
surf_node* surf_label_create(surf_font* font, const char* text, int x, int y, uint16_t colour);
void surf_label_measure(surf_node* node);
void surf_label_set_text(surf_node* node, const char* text);
void surf_label_set_wrap(surf_node* node, int wrap);
void surf_label_set_align(surf_node* node, int align);
void surf_label_set_ellipsis(surf_node* node, bool on);
void surf_label_set_color(surf_node* node, uint16_t colour);
const char* surf_label_text(const surf_node* node);
void surf_label_draw(const surf_draw_entry* e);
// Frees the text a label owns (called when the node is freed).
void surf_text_node_free(surf_node* node);
