// Text edit geometry: single-line x positions and hits (mask honoured), the
// caret's place in a wrapped area and hits there, lines and scrolling to the
// caret. Every answer lays the text out again from its start. Lines are
// found from their starts, so empty lines (consecutive newlines) take part
// like any other.
#include <algorithm>

#include "text.h"
#include "textedit.h"

namespace {

const surf_textedit_payload* edit_of(const surf_node* node) {
    return node && node->kind == SURF_NODE_TEXTEDIT ? &node->u.textedit : nullptr;
}

const char* text_of(const surf_textedit_payload& t) { return t.text ? t.text : ""; }

int32_t wrap_of(const surf_node* node) { return node->u.textedit.rows > 0 ? node->w : 0; }

// One laid-out line: its number, first byte, where its glyphs end and where
// the next line starts (-1 for the last).
struct line_span {
    int32_t number, start, end, next;
};

// Walks the laid-out lines from the first and stops at the line that holds
// byte index i or has the given number, whichever comes first, or at the last.
// A wrap boundary starts the next line; the bytes of a newline or of spaces cut
// at a wrap end their line.
line_span find_line(const surf_node* node, int32_t i, int32_t number) {
    const surf_textedit_payload& t = node->u.textedit;
    line_span s{0, 0, 0, -1};
    for (;;) {
        const surf_text_line l = surf_text_break(t.font, text_of(t), s.start, wrap_of(node));
        s.end = l.end;
        s.next = l.next;
        if (l.next < 0 || i < l.next || s.number == number) return s;
        ++s.number;
        s.start = l.next;
    }
}

// The line that byte index i belongs to.
line_span line_at(const surf_node* node, int32_t i) { return find_line(node, i, -1); }

// The line with the given number, or the last one when there are fewer.
line_span line_number(const surf_node* node, int32_t number) { return find_line(node, INT32_MAX, number); }

// Pen x of byte index i on line s, as the layout draws that line.
int32_t pen_x_in_line(const surf_node* node, const line_span& s, int32_t i) {
    const surf_textedit_payload& t = node->u.textedit;
    surf_layout l;
    surf_layout_init(&l, t.font, text_of(t), wrap_of(node), SURF_ALIGN_LEFT, 0);
    surf_layout_line(&l, s.start);
    surf_glyph_pos p;
    int32_t x = 0;
    while (l.index < s.end && surf_layout_next(&l, &p) && p.index < s.end) {
        if (p.index >= i) return p.x - p.glyph->x_off;
        x = l.pen_x;
    }
    return x;
}

// Each code point of a single line as drawn: the mask in place of every one
// when set; calls f(index, next index, width) until f returns true.
template <typename F>
void walk_single(const surf_textedit_payload& t, F f) {
    const char* text = text_of(t);
    uint32_t prev = 0;
    int32_t i = 0;
    for (;;) {
        int32_t next = i;
        uint32_t cp = surf_utf8_decode(text, &next);
        if (cp == 0) return;
        if (t.mask) cp = t.mask;
        const surf_glyph* g = surf_glyph_get(t.font, cp);
        const int32_t e = g ? surf_font_kerning(t.font, prev, cp) + g->advance : 0;
        if (f(i, next, e)) return;
        prev = cp;
        i = next;
    }
}

}  // namespace

int32_t surf_textedit_x_of(const surf_node* node, int32_t index) {
    const surf_textedit_payload* t = edit_of(node);
    if (!t || index <= 0) return 0;
    int32_t x = 0;
    walk_single(*t, [&](int32_t, int32_t next, int32_t e) {
        x += e;
        return next >= index;
    });
    return x;
}

int32_t surf_textedit_index_from_x(const surf_node* node, int32_t x) {
    const surf_textedit_payload* t = edit_of(node);
    if (!t) return 0;
    const int64_t target = int64_t(x) + t->scroll_x;
    int32_t result = t->length, s = 0;
    walk_single(*t, [&](int32_t i, int32_t, int32_t e) {
        if (target < int64_t(s) + e / 2) {
            result = i;
            return true;
        }
        s += e;
        return false;
    });
    return result;
}

void surf_textedit_caret_xy(const surf_node* node, int32_t index, int32_t* x, int32_t* y) {
    *x = *y = 0;
    const surf_textedit_payload* t = edit_of(node);
    if (!t) return;
    index = std::clamp(index, int32_t(0), t->length);
    const line_span s = line_at(node, index);
    *x = pen_x_in_line(node, s, std::min(index, s.end));
    *y = s.number * surf_font_line_height(t->font);
}

int32_t surf_textedit_index_from_xy(const surf_node* node, int32_t x, int32_t y) {
    const surf_textedit_payload* t = edit_of(node);
    if (!t) return 0;
    // A masked area is drawn, and so hit, as one line.
    if (t->rows == 0 || t->mask) return surf_textedit_index_from_x(node, x);
    const int32_t lh = surf_font_line_height(t->font);
    const int64_t ty = int64_t(y) + t->scroll_y;
    if (ty < 0 || lh <= 0) return 0;
    const int64_t number = ty / lh;
    const line_span s = line_number(node, int32_t(std::min<int64_t>(number, INT32_MAX)));
    if (s.number < number) return t->length;
    surf_layout l;
    surf_layout_init(&l, t->font, text_of(*t), wrap_of(node), SURF_ALIGN_LEFT, 0);
    surf_layout_line(&l, s.start);
    surf_glyph_pos p;
    int32_t result = s.end;
    while (l.index < s.end && surf_layout_next(&l, &p) && p.index < s.end) {
        const int32_t pen = p.x - p.glyph->x_off;
        if (x < pen + p.glyph->advance / 2) return p.index;
        result = l.index;
    }
    return std::min(result, s.end);
}

int32_t surf_textedit_lines(const surf_node* node) {
    const surf_textedit_payload* t = edit_of(node);
    if (!t) return 0;
    const int32_t lh = surf_font_line_height(t->font);
    if (lh <= 0) return 1;
    int32_t w, h;
    surf_text_size(t->font, text_of(*t), wrap_of(node), &w, &h);
    return std::max(h / lh, int32_t(1));
}

void surf_textedit_scroll_to_caret(surf_node* node) {
    if (!edit_of(node)) return;
    surf_textedit_payload& t = node->u.textedit;
    if (t.rows > 0 && !t.mask) {
        int32_t x, y;
        surf_textedit_caret_xy(node, t.caret, &x, &y);
        const int32_t lh = surf_font_line_height(t.font);
        if (y < t.scroll_y)
            t.scroll_y = y;
        else if (int64_t(t.scroll_y) + node->h < int64_t(y) + lh)
            t.scroll_y = y + lh - node->h;
        t.scroll_y = std::max(t.scroll_y, int32_t(0));
        t.scroll_x = 0;
        return;
    }
    const int32_t x = surf_textedit_x_of(node, t.caret), room = node->w - 4;
    if (x - t.scroll_x > room) t.scroll_x = x - room;
    if (x - t.scroll_x < 0) t.scroll_x = x;
    t.scroll_x = std::max(t.scroll_x, int32_t(0));
}
