// The dropdown: a panel showing the chosen item that opens a list of rows
// above everything else (under the screen's root group), scrolled when it
// does not fit, with a catcher that closes it on a press elsewhere.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "filmstrip.h"
#include "scroll.h"
#include "text.h"
#include "widget.h"

namespace {

// The largest travel, in pixels on each axis by itself, for which a press and release still count
// as a tap.
constexpr int tap_slop = 6;

// A null text is copied as an empty string. The caller owns the result, which is null when memory
// runs out; item_text turns such a null back into an empty string.
char* copy_text(const char* text) {
    const size_t n = std::strlen(text ? text : "") + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c) std::memcpy(c, text ? text : "", n);
    return c;
}

const char* item_text(const surf_dropdown* d, int i) { return d->items[i] ? d->items[i] : ""; }

void catcher_touch(surf_node*, surf_touch_event* ev, void* user) {
    if (ev->type == TOUCH_DOWN) surf_dropdown_close(static_cast<surf_dropdown*>(user));
}

void item_touch(surf_node* row, surf_touch_event* ev, void* user) {
    auto* d = static_cast<surf_dropdown*>(user);
    // The dropdown went away while its list was open: only the list is left.
    if (!surf_widget_alive(&d->owned)) {
        surf_dropdown_close(d);
        return;
    }
    // Closing the list clears this pointer, so an event that reaches a row afterwards is ignored.
    if (!d->content) return;
    // The row's y is relative to the scrolled content, so scrolling does not change the index:
    // with 20-pixel rows, y = 60 is item 3.
    const int index = row->y / d->row_h;
    if (ev->type == TOUCH_DOWN) {
        d->press_x = ev->x;
        d->press_y = ev->y;
        surf_node_set_pos(d->highlight, 6, d->row_h * index);
        return;
    }
    // Moves end here too. Travel beyond the slop makes the gesture a drag, so scrolling the list
    // with a finger does not choose an item.
    if (ev->type != TOUCH_UP || std::abs(ev->x - d->press_x) > tap_slop || std::abs(ev->y - d->press_y) > tap_slop)
        return;
    // Worked out before the selection is overwritten. Tapping the item already chosen just closes
    // the list, without a callback.
    const bool changed = index >= 0 && index < d->count && index != d->selected;
    if (index >= 0 && index < d->count) {
        d->selected = index;
        surf_label_set_text(d->label, item_text(d, index));
    }
    // The list closes before the callback, which therefore sees the new selection and a closed
    // dropdown. The record is not used after the callback.
    surf_dropdown_close(d);
    if (changed && d->cb) d->cb(index, d->user);
}

// Builds the whole list in local variables and stores them in the record only at the end, so a
// failure on the way leaves the dropdown closed and a later tap can try again.
void open_list(surf_dropdown* d) {
    surf_node* screen = surf_screen();
    if (!screen) return;
    const int H = d->row_h, n = d->count;
    int x, y;
    surf_node_abs_pos(d->root, &x, &y);
    int t = y + H + 2;
    int64_t full = int64_t{H} * n;
    // The panel is 12 taller than its rows, 6 above and 6 below, so this limit keeps the panel
    // height within 16 signed bits.
    int c = static_cast<int>(std::min<int64_t>(full, 32767 - 12));
    if (screen->h >= 1) {
        // Room below stops 2 pixels short of the screen edge, and room above allows for 2 at the
        // top and 2 before the dropdown. On a 240-pixel screen with y = 180 and six 20-pixel rows,
        // s is 36, needed 132 and above 176, so the list opens upward at t = 46 with c = 120.
        const int S = screen->h, s = (S - 2) - t, needed = c + 12, above = y - 4;
        if (s < needed) {
            // Upward only when more room is above and a row fits there.
            if (s < above && above >= H + 12) {
                const int p = std::min(needed, above);
                t = y - p - 2;
                c = p - 12;
            } else if (H + 12 < s) {
                c = s - 12;
            }
        }
    }
    surf_node* catcher = surf_group_create(0, 0);
    surf_node* list = surf_group_create(x, t);
    surf_node* panel = list ? surf_ninepatch_create(d->skin.panel, 0, 0, d->w, c + 12, d->skin.inset, d->skin.inset,
                                                    d->skin.inset, d->skin.inset)
                            : nullptr;
    surf_node* content = surf_group_create(0, 0);
    surf_node* highlight = surf_rect_create(6, H * d->selected, d->w - 12, H, d->skin.highlight_colour);
    // Nothing has been joined together yet, so each node made so far is destroyed on its own.
    if (!catcher || !list || !panel || !content || !highlight) {
        for (surf_node* k : {catcher, list, panel, content, highlight}) surf_node_destroy(k);
        return;
    }
    // The largest 16-bit extent lets the catcher take presses anywhere on the screen.
    surf_node_set_clip(catcher, 32767, 32767);
    surf_node_set_on_touch(catcher, catcher_touch, d);
    surf_node_add(list, panel);
    // A scroll view is made only when the rows do not all fit. If that fails, the content is put
    // straight into the list, unscrolled.
    surf_node* view = c < full ? surf_scrollview_create(0, 6, d->w, c) : nullptr;
    if (view) {
        surf_node_add(list, view);
        surf_node_add(view, content);
    } else {
        surf_node_set_pos(content, 0, 6);
        surf_node_add(list, content);
    }
    surf_node_add(content, highlight);
    for (int i = 0; i < n; ++i) {
        surf_node* row = surf_group_create(0, H * i);
        surf_node* label = surf_widget_label(d->skin.font, item_text(d, i), 8, 3, d->skin.text_colour, d->w - 16,
                                             SURF_ALIGN_LEFT, true);
        if (!row || !label) {
            surf_node_destroy(row);
            surf_node_destroy(label);
            break;  // the pool ran out: the list shows the rows made so far
        }
        surf_node_set_clip(row, d->w, H);
        surf_node_set_on_touch(row, item_touch, d);
        surf_node_add(row, label);
        surf_node_add(content, row);
    }
    if (view) {
        // Centres the selected row in the view, held within the scroll range. With H = 20, c =
        // 100, twelve rows and item 7 selected, want is 140 - 40 = 100 of at most 140; item 0
        // gives -40, which becomes 0.
        const int64_t want = int64_t{H} * d->selected - (c - H) / 2;
        surf_node_scroll_to(view, 0, static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(full - c, want))));
    }
    // The catcher goes in before the list so that the list lies over it and its rows still get
    // their presses.
    surf_node_add(screen, catcher);
    surf_node_add(screen, list);
    d->catcher = catcher;
    d->list = list;
    d->content = content;
    d->highlight = highlight;
    surf_node_set_frame(d->arrow, 1);
}

void dropdown_touch(surf_node*, surf_touch_event* ev, void* user) {
    auto* d = static_cast<surf_dropdown*>(user);
    if (ev->type != TOUCH_UP) return;
    if (d->list)
        surf_dropdown_close(d);
    else
        open_list(d);
}

}  // namespace

surf_dropdown* surf_dropdown_create(surf_node* parent, int x, int y, int w, const surf_dropdown_skin* skin,
                                    const char* const* items, int count) {
    if (!parent || !skin || !skin->panel || !skin->font || !items || count <= 0) return nullptr;
    auto* d = static_cast<surf_dropdown*>(std::calloc(1, sizeof(surf_dropdown)));
    if (!d) return nullptr;
    // The skin is copied because open_list reads it again each time. Only pointers to the panel
    // image and font are copied, so those must outlive the dropdown.
    d->skin = *skin;
    d->w = static_cast<int16_t>(w);
    // The label sits at y = 3, so the extra 6 leaves 3 pixels above and below a line of text.
    d->row_h = static_cast<int16_t>(surf_font_line_height(skin->font) + 6);
    d->items = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
    if (!d->items) return surf_widget_abandon(nullptr, d), nullptr;
    d->count = count;
    for (int i = 0; i < count; ++i) d->items[i] = copy_text(items[i]);  // a failed copy stays empty

    const int H = d->row_h, in = skin->inset;
    d->root = surf_group_create(x, y);
    surf_node* panel = d->root ? surf_ninepatch_create(skin->panel, 0, 0, w, H, in, in, in, in) : nullptr;
    // The label starts at 8 and ends 2 pixels short of the arrow, which itself keeps 6 pixels from
    // the right edge.
    d->label = surf_widget_label(skin->font, item_text(d, 0), 8, 3, skin->text_colour, w - skin->arrow_w - 16,
                                 SURF_ALIGN_LEFT, true);
    if (skin->arrow)
        d->arrow = surf_filmstrip_create(skin->arrow, skin->arrow_w, skin->arrow_h, w - skin->arrow_w - 6,
                                         (H - skin->arrow_h) / 2);
    if (!d->root || !panel || !d->label || (skin->arrow && !d->arrow)) {
        // The parts have not been added to the root yet, so destroying the root would not take
        // them along.
        for (surf_node* n : {panel, d->label, d->arrow}) surf_node_destroy(n);
        surf_node_destroy(d->root);
        d->arrow = d->root = nullptr;
        surf_dropdown_free(d);
        return nullptr;
    }
    for (surf_node* n : {panel, d->label, d->arrow}) surf_node_add(d->root, n);
    surf_node_set_on_touch(d->root, dropdown_touch, d);
    if (!surf_widget_attach(parent, d->root, &d->owned, surf_dropdown_free)) {
        surf_node_destroy(d->root);
        d->arrow = d->root = nullptr;
        surf_dropdown_free(d);
        return nullptr;
    }
    return d;
}

// Does nothing when the list is already closed, so it can be called repeatedly. The list can
// outlive the dropdown's own nodes, hence the arrow is touched only while the widget is alive.
void surf_dropdown_close(surf_dropdown* d) {
    if (!d || !d->list) return;
    surf_node_destroy(d->list);
    surf_node_destroy(d->catcher);
    d->list = d->catcher = d->content = d->highlight = nullptr;
    if (surf_widget_alive(&d->owned)) surf_node_set_frame(d->arrow, 0);
}

void surf_dropdown_free(void* rec) {
    auto* d = static_cast<surf_dropdown*>(rec);
    if (!d) return;
    // The dropdown's own nodes are gone already; only the list may be left.
    d->arrow = nullptr;
    // The list's rows carry this record as their touch data, so they have to go before it is
    // freed.
    surf_dropdown_close(d);
    if (d->items)
        for (int i = 0; i < d->count; ++i) std::free(d->items[i]);
    std::free(d->items);
    std::free(d);
}

void surf_dropdown_destroy(surf_dropdown* d) {
    if (!d) return;
    // The list hangs under the screen, not under the root, so destroying the root alone would
    // leave it showing.
    surf_dropdown_close(d);
    surf_node_destroy(d->root);
}
surf_node* surf_dropdown_node(const surf_dropdown* d) { return d ? d->root : nullptr; }
void surf_dropdown_set_callback(surf_dropdown* d, surf_widget_callback cb, void* user) {
    if (d) d->cb = cb, d->user = user;
}
int32_t surf_dropdown_value(const surf_dropdown* d) { return d ? d->selected : 0; }
// An index out of range is ignored. The callback is not called, and the highlight of a list that
// is already open stays where it was.
void surf_dropdown_set_value(surf_dropdown* d, int32_t index) {
    if (!d || index < 0 || index >= d->count) return;
    d->selected = index;
    surf_label_set_text(d->label, item_text(d, index));
}
bool surf_dropdown_is_open(const surf_dropdown* d) { return d && d->list; }
