// Text edit nodes (kind 7): a single-line input that scrolls sideways to
// keep its caret in view and can mask its characters, or a multi-line area
// that wraps at its width and scrolls vertically. Byte indexes are UTF-8
// offsets; the caret and the anchor (the selection's other end) always sit on
// code-point boundaries. No layout is cached.
#pragma once

#include <cstdint>

#include "damage.h"
#include "font.h"
#include "node.h"

enum { SURF_TEXTEDIT_SELECTION = 0x3AD1 };

surf_node* surf_textinput_create(surf_font* font, int x, int y, int w, uint16_t colour);
surf_node* surf_textarea_create(surf_font* font, int x, int y, int w, int rows, uint16_t colour);

// Replaces the text (NULL = empty) with the caret at its end; a failed copy
// changes nothing.
void surf_textedit_set_text(surf_node* node, const char* text);
const char* surf_textedit_text(const surf_node* node);
int32_t surf_textedit_length(const surf_node* node);
int32_t surf_textedit_capacity(const surf_node* node);
// Inserts at the caret, replacing the selection; false (nothing changed) when
// the buffer cannot grow.
bool surf_textedit_insert(surf_node* node, const char* text);
void surf_textedit_backspace(surf_node* node);
void surf_textedit_delete(surf_node* node);
int32_t surf_textedit_caret(const surf_node* node);
int32_t surf_textedit_anchor(const surf_node* node);
// Clamped to 0..length and moved back to a code-point boundary; the anchor
// follows unless extend.
void surf_textedit_set_caret(surf_node* node, int32_t index, bool extend);
void surf_textedit_move(surf_node* node, int32_t n, bool extend);
// Areas only: n lines up (negative) or down keeping the caret's x.
void surf_textedit_move_lines(surf_node* node, int32_t n, bool extend);

// Geometry, in pixels relative to the text's top-left.
int32_t surf_textedit_index_from_x(const surf_node* node, int32_t x);
int32_t surf_textedit_index_from_xy(const surf_node* node, int32_t x, int32_t y);
void surf_textedit_caret_xy(const surf_node* node, int32_t index, int32_t* x, int32_t* y);
int32_t surf_textedit_x_of(const surf_node* node, int32_t index);
void surf_textedit_scroll_to_caret(surf_node* node);

int surf_textedit_rows(const surf_node* node);
int32_t surf_textedit_lines(const surf_node* node);
int32_t surf_textedit_scroll_x(const surf_node* node);
int32_t surf_textedit_scroll_y(const surf_node* node);
void surf_textedit_set_scroll_y(surf_node* node, int32_t pixels);
uint8_t surf_textedit_mask(const surf_node* node);
void surf_textedit_set_mask(surf_node* node, uint8_t ch);
void surf_textedit_set_focus(surf_node* node, bool on);

void surf_textedit_draw(const surf_draw_entry* e);
// Frees the text buffer (called when the node is freed).
void surf_textedit_free(surf_node* node);
