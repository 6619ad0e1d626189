// Text edit nodes: creation, the growing UTF-8 buffer, insertion and
// deletion, caret and selection, and the scroll, mask and focus setters.
#include "textedit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "state.h"
#include "text.h"

namespace {

// The kind is tested before the union is read; null or another kind gives null, which the public
// functions here turn into a no-op or a default.
surf_textedit_payload* edit_of(surf_node* node) {
    return node && node->kind == SURF_NODE_TEXTEDIT ? &node->u.textedit : nullptr;
}

const surf_textedit_payload* edit_of(const surf_node* node) {
    return node && node->kind == SURF_NODE_TEXTEDIT ? &node->u.textedit : nullptr;
}

bool continuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// Back to the start of the code point holding byte i.
int32_t boundary(const surf_textedit_payload& t, int32_t i) {
    // An index at length is left alone, as it names the terminator. In a two-byte text holding one
    // code point, index 1 goes back to 0.
    i = std::clamp(i, int32_t(0), t.length);
    while (i > 0 && i < t.length && continuation(t.text[i])) --i;
    return i;
}

// Scrolls the caret into view and redraws: the end of every edit.
void settle(surf_node* node) {
    // The scroll is settled first, so the redraw is requested with the final offset in place.
    surf_textedit_scroll_to_caret(node);
    surf_node_redraw(node);
}

// Needs a buffer and 0 <= from <= to <= length. The extra byte carries the terminator along:
// removing 1 to 3 from "hello" moves "lo" and its zero down, leaving "hlo", length 3 and the caret
// at 1. The capacity stays.
void remove_range(surf_textedit_payload& t, int32_t from, int32_t to) {
    std::memmove(t.text + from, t.text + to, size_t(t.length - to) + 1);
    t.length -= to - from;
    t.caret = t.anchor = from;
}

// rows 0 marks a single-line input, which still gets the height of one row. The size is checked
// before the node is allocated, so a refusal has nothing to release. No text buffer is made here;
// the other functions accept a null one as empty text.
surf_node* create(surf_font* font, int x, int y, int w, int rows, uint16_t colour) {
    if (!font || !surf_state.backend || w <= 0 || w > 32767 || rows < 0) return nullptr;
    surf_fonts_prepare();
    const int32_t lh = surf_font_line_height(font);
    // The product is taken in 64 bits so that the 16-bit limit below is tested on the true height.
    const int64_t h = int64_t(std::max(rows, 1)) * std::max(lh, int32_t(0));
    if (h > 32767) return nullptr;
    surf_node* n = surf_node_alloc(SURF_NODE_TEXTEDIT);
    if (!n) return nullptr;
    n->x = int16_t(x);
    n->y = int16_t(y);
    n->w = int16_t(w);
    n->h = int16_t(h);
    n->flags |= SURF_NODE_KEEP_TOUCH;
    surf_textedit_payload& t = n->u.textedit;
    t.font = font;
    t.rows = int16_t(rows);
    t.colour = colour;
    return n;
}

}  // namespace

surf_node* surf_textinput_create(surf_font* font, int x, int y, int w, uint16_t colour) {
    return create(font, x, y, w, 0, colour);
}

surf_node* surf_textarea_create(surf_font* font, int x, int y, int w, int rows, uint16_t colour) {
    // Zero must be refused here, because create would take it as a request for a single-line
    // input.
    if (rows <= 0) return nullptr;
    return create(font, x, y, w, rows, colour);
}

void surf_textedit_free(surf_node* node) {
    if (surf_textedit_payload* t = edit_of(node)) {
        std::free(t->text);
        t->text = nullptr;
        // The counts go to zero with the pointer, so the node reads as empty afterwards.
        t->length = t->capacity = t->caret = t->anchor = 0;
    }
}

void surf_textedit_set_text(surf_node* node, const char* text) {
    surf_textedit_payload* t = edit_of(node);
    if (!t) return;
    if (!text) text = "";
    const size_t n = std::strlen(text);
    // The same limit as in surf_textedit_insert: text and terminator together stay within
    // INT32_MAX / 2 bytes.
    if (n > size_t(INT32_MAX / 2 - 1)) return;
    // The copy is finished before the old buffer is freed, so text may point into that buffer.
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) return;
    std::memcpy(copy, text, n + 1);
    std::free(t->text);
    t->text = copy;
    t->length = int32_t(n);
    t->capacity = int32_t(n + 1);
    t->caret = t->anchor = t->length;
    // Scrolling restarts from the origin, and settle then moves it just as far as the caret needs.
    t->scroll_x = t->scroll_y = 0;
    settle(node);
}

const char* surf_textedit_text(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    // The pointer is the node's own buffer, so a later edit can move or free it.
    return t && t->text ? t->text : "";
}

int32_t surf_textedit_length(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->length : 0;
}

int32_t surf_textedit_capacity(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->capacity : 0;
}

// Replacing "lo" in "hello" with "p!" first leaves "hel" with the caret at 3, then opens two bytes
// there and ends as "help!" with the caret at 5. An empty string returns false and doesn't delete
// the selection.
bool surf_textedit_insert(surf_node* node, const char* text) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || !text || !*text) return false;
    const size_t add = std::strlen(text);
    const int32_t lo = std::min(t->caret, t->anchor), hi = std::max(t->caret, t->anchor);
    const int64_t kept = int64_t(t->length) - (hi - lo);
    // This bound also keeps the doubled capacity below within int32_t.
    if (kept + int64_t(add) + 1 > INT32_MAX / 2) return false;
    const int32_t need = int32_t(kept + int64_t(add));
    // Grow first, so a refused growth leaves text and selection as they were.
    if (need >= t->capacity) {
        // Doubling spares a reallocation on most keystrokes: a first insert of 3 bytes gets 8,
        // which lasts until the text needs 8 bytes plus its terminator.
        const int32_t cap = (need + 1) * 2;
        char* grown = static_cast<char*>(std::realloc(t->text, size_t(cap)));
        if (!grown) return false;
        // A first allocation holds no terminator yet, and the memmove below moves one.
        if (!t->text) grown[0] = '\0';
        t->text = grown;
        t->capacity = cap;
    }
    if (hi > lo) remove_range(*t, lo, hi);
    // Read after the removal, which has put the caret at the selection's start.
    const int32_t at = t->caret;
    std::memmove(t->text + at + add, t->text + at, size_t(t->length - at) + 1);
    std::memcpy(t->text + at, text, add);
    t->length += int32_t(add);
    t->caret = t->anchor = at + int32_t(add);
    settle(node);
    return true;
}

// A selection is removed whole; otherwise the code point before the caret goes, however many bytes
// it has.
void surf_textedit_backspace(surf_node* node) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || !t->text) return;
    const int32_t lo = std::min(t->caret, t->anchor), hi = std::max(t->caret, t->anchor);
    if (hi > lo)
        remove_range(*t, lo, hi);
    else if (t->caret > 0)
        remove_range(*t, surf_utf8_prev(t->text, t->caret), t->caret);
    settle(node);
}

void surf_textedit_delete(surf_node* node) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || !t->text) return;
    const int32_t lo = std::min(t->caret, t->anchor), hi = std::max(t->caret, t->anchor);
    if (hi > lo) {
        remove_range(*t, lo, hi);
    } else if (t->caret < t->length) {
        int32_t next = t->caret;
        surf_utf8_decode(t->text, &next);
        // Held to length so that remove_range never gets a tail of negative size.
        remove_range(*t, t->caret, std::min(next, t->length));
    }
    settle(node);
}

int32_t surf_textedit_caret(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->caret : 0;
}

int32_t surf_textedit_anchor(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->anchor : 0;
}

void surf_textedit_set_caret(surf_node* node, int32_t index, bool extend) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || !t->text) return;
    t->caret = boundary(*t, index);
    if (!extend) t->anchor = t->caret;
    settle(node);
}

// Counts code points, not bytes, and stops at either end of the text. It starts from the caret
// even when there is a selection.
void surf_textedit_move(surf_node* node, int32_t n, bool extend) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || !t->text) return;
    int32_t i = t->caret;
    for (; n > 0 && i < t->length; --n) surf_utf8_decode(t->text, &i);
    for (; n < 0 && i > 0; ++n) i = surf_utf8_prev(t->text, i);
    surf_textedit_set_caret(node, i, extend);
}

void surf_textedit_move_lines(surf_node* node, int32_t n, bool extend) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || !t->text || t->rows == 0) return;
    if (t->mask) {  // a masked area is one line: up goes to its start, down to its end
        surf_textedit_set_caret(node, n < 0 ? 0 : n > 0 ? t->length : t->caret, extend);
        return;
    }
    int32_t x, y;
    surf_textedit_caret_xy(node, t->caret, &x, &y);
    // y is measured from the top of the text, not of the view. In 64 bits a large n can't
    // overflow.
    const int64_t target = int64_t(n) * surf_font_line_height(t->font) + y;
    if (target < 0) {
        surf_textedit_set_caret(node, 0, extend);
        return;
    }
    const int32_t ty = int32_t(std::min<int64_t>(target, INT32_MAX / 2));
    // surf_textedit_index_from_xy adds scroll_y back, so it is taken off here: with a target of 40
    // and a scroll of 30 it gets 10. A target below the last line lands at the end of the text.
    surf_textedit_set_caret(node, surf_textedit_index_from_xy(node, x, ty - t->scroll_y), extend);
}

int surf_textedit_rows(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->rows : 0;
}

int32_t surf_textedit_scroll_x(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->scroll_x : 0;
}

int32_t surf_textedit_scroll_y(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->scroll_y : 0;
}

void surf_textedit_set_scroll_y(surf_node* node, int32_t pixels) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || t->rows == 0) return;
    const int64_t content = int64_t(surf_textedit_lines(node)) * surf_font_line_height(t->font);
    // Ten lines of 20 in a node 100 high can scroll by up to 100; content that fits gives 0.
    const int32_t top = int32_t(std::clamp<int64_t>(content - node->h, 0, INT32_MAX));
    const int32_t v = std::clamp(pixels, int32_t(0), top);
    if (v == t->scroll_y) return;
    t->scroll_y = v;
    surf_node_redraw(node);
}

uint8_t surf_textedit_mask(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    return t ? t->mask : 0;
}

void surf_textedit_set_mask(surf_node* node, uint8_t ch) {
    surf_textedit_payload* t = edit_of(node);
    if (!t || t->mask == ch) return;
    t->mask = ch;
    // Masking changes the glyph widths, and with them the caret's x, so the scroll has to be
    // worked out again.
    settle(node);
}

void surf_textedit_set_focus(surf_node* node, bool on) {
    surf_textedit_payload* t = edit_of(node);
    // Setting the state it already has asks for no redraw.
    if (!t || ((node->flags & SURF_NODE_FOCUS) != 0) == on) return;
    node->flags = on ? node->flags | SURF_NODE_FOCUS : node->flags & ~SURF_NODE_FOCUS;
    surf_node_redraw(node);
}
