// Text grid nodes (kind 9): terminal-style cells of a monospace font with
// per-cell colours, fast scrolling by moving framebuffer pixels, and an
// optional scrollback ring viewed by dragging or through the view.
#pragma once

#include <cstdint>

#include "damage.h"
#include "font.h"
#include "node.h"

enum { SURF_TEXTGRID_RING_MAX = 32000 };

// A detached grid of blanks in the default colours; NULL when a size is 0 or
// less, the grid would not fit 16-bit node sizes, the font is missing or has
// no 'M' (nor '?') glyph, the pool is exhausted or the cells cannot be had.
surf_node* surf_textgrid_create(surf_font* font, int columns, int rows, uint16_t fg, uint16_t bg);
void surf_textgrid_set_cell(surf_node* node, int column, int row, uint32_t codepoint, uint16_t fg, uint16_t bg);
// Rewrites one row in the default colours: the text up to its end or a
// newline, wide glyphs taking two cells, the rest of the row blanked.
void surf_textgrid_set_row(surf_node* node, int row, const char* text);
// n > 0 moves the content up, n < 0 down.
void surf_textgrid_scroll(surf_node* node, int n);
// Installs a ring of screens x rows rows; false (nothing changed) when
// screens <= 0, the ring would exceed 32,000 rows or memory runs out.
bool surf_textgrid_set_scrollback(surf_node* node, int screens);
int surf_textgrid_history(const surf_node* node);
int surf_textgrid_view(const surf_node* node);
void surf_textgrid_set_view(surf_node* node, int rows_back);
void surf_textgrid_set_colors(surf_node* node, uint16_t fg, uint16_t bg);
// Cell width in the low 16 bits, cell height in the high 16 bits.
uint32_t surf_textgrid_cell_size(const surf_node* node);
void surf_textgrid_set_fast_scroll(surf_node* node, bool on);
// The cell at a screen position of the live or scrolled view; NULL outside.
const surf_cell* surf_textgrid_cell(const surf_node* node, int column, int row);
// Drag through the history: installed as the touch callback by scrollback.
void surf_textgrid_touch(surf_node* node, surf_touch_event* ev, void* user);
void surf_textgrid_damage_cells(surf_node* node, int column, int row, int columns, int rows);
void surf_textgrid_draw(const surf_draw_entry* e);
// Frees the cell array (called when the node is freed).
void surf_textgrid_free(surf_node* node);
