// The scrollbar: a thumb nine-patch over an optional track, sized by the
// visible share of a total and dragged along the bar. Products are 64-bit.
#include <algorithm>
#include <cstdlib>

#include "widget.h"

namespace {

// The furthest scroll position, or 0 when everything fits.
int32_t max_position(const surf_scrollbar* s) { return std::max(s->total - s->visible, 0); }

// The position for a thumb start r along the bar.
int32_t position_at(const surf_scrollbar* s, int64_t r, int32_t thumb_len) {
    const int64_t room = s->length - thumb_len;
    if (room <= 0) return s->position;
    const int64_t p = int64_t{s->total - s->visible} * r / room;
    // This clamp only makes the narrowing to 32 bits well defined. A drag past either end still
    // gives a position out of range, which surf_scrollbar_apply corrects.
    return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

// A bar with nothing to scroll is hidden, and its thumb is not laid out again until it is next
// shown.
void show(surf_scrollbar* s) {
    if (s->visible >= s->total) {
        surf_node_set_hidden(s->root, true);
        return;
    }
    surf_node_set_hidden(s->root, false);
    surf_scrollbar_place_thumb(s);
}

void scrollbar_touch(surf_node* root, surf_touch_event* ev, void* user) {
    auto* s = static_cast<surf_scrollbar*>(user);
    if (!surf_widget_own_touch(&s->owner, root, ev)) return;
    if (ev->type == TOUCH_UP) {
        s->dragging = 0;
        return;
    }
    if (s->visible >= s->total) return;
    int left, top;
    surf_node_abs_pos(root, &left, &top);
    const int r = s->vertical ? ev->y - top : ev->x - left;
    int32_t len, off;
    surf_scrollbar_thumb(s, &len, &off);
    if (ev->type == TOUCH_DOWN) {
        s->dragging = 1;
        // A press off the thumb centres the thumb on the finger. A press on it records where it
        // was grabbed, so it does not jump: with the thumb at 40 and a press at 47 the offset is
        // 7, and moving to 57 puts its start at 50.
        if (r < off || r >= off + len) {
            s->drag_offset = static_cast<int16_t>(len / 2);
            surf_scrollbar_apply(s, position_at(s, r - len / 2, len));
        } else {
            s->drag_offset = static_cast<int16_t>(r - off);
        }
    } else if (s->dragging && len < s->length) {
        surf_scrollbar_apply(s, position_at(s, r - s->drag_offset, len));
    }
}

}  // namespace

surf_scrollbar* surf_scrollbar_create(surf_node* parent, int x, int y, int length, bool vertical,
                                      const surf_scrollbar_skin* skin) {
    // The length is kept in 16 bits, so it is tested after the same narrowing: 40000 would turn
    // negative and is refused.
    if (!parent || !skin || !skin->thumb_v || static_cast<int16_t>(length) <= 0) return nullptr;
    auto* s = static_cast<surf_scrollbar*>(std::calloc(1, sizeof(surf_scrollbar)));
    if (!s) return nullptr;
    s->length = static_cast<int16_t>(length);
    s->vertical = vertical;
    // Equal total and visible mean nothing to scroll, which matches the hidden flag set below. The
    // bar appears once surf_scrollbar_set_range gives it a larger total.
    s->total = s->visible = 1;
    const int in = skin->inset;
    // A horizontal bar without its own images falls back to the vertical ones.
    surf_image* thumb = vertical || !skin->thumb_h ? skin->thumb_v : skin->thumb_h;
    surf_image* track = vertical || !skin->track_h ? skin->track_v : skin->track_h;
    s->thickness = vertical ? thumb->w : thumb->h;
    const int t = s->thickness;

    s->root = surf_group_create(x, y);
    if (!s->root) return surf_widget_abandon(nullptr, s), nullptr;
    if (track) {
        s->track = vertical ? surf_ninepatch_create(track, 0, 0, t, length, 0, in, 0, in)
                            : surf_ninepatch_create(track, 0, 0, length, t, in, 0, in, 0);
        if (!s->track) return surf_widget_abandon(s->root, s), nullptr;
        surf_node_add(s->root, s->track);
    }
    s->thumb = vertical ? surf_ninepatch_create(thumb, 0, 0, t, 3 * t, 0, in, 0, in)
                        : surf_ninepatch_create(thumb, 0, 0, 3 * t, t, in, 0, in, 0);
    if (!s->thumb) return surf_widget_abandon(s->root, s), nullptr;
    surf_node_add(s->root, s->thumb);
    surf_node_set_on_touch(s->root, scrollbar_touch, s);
    s->root->flags |= SURF_NODE_KEEP_TOUCH | SURF_NODE_HIDDEN;
    // The record owns no other memory, since the images belong to the skin, so plain free is
    // enough to release it.
    if (!surf_widget_attach(parent, s->root, &s->owned, std::free)) return surf_widget_abandon(s->root, s), nullptr;
    return s;
}

void surf_scrollbar_destroy(surf_scrollbar* s) {
    if (s) surf_node_destroy(s->root);
}
surf_node* surf_scrollbar_node(const surf_scrollbar* s) { return s ? s->root : nullptr; }
void surf_scrollbar_set_callback(surf_scrollbar* s, surf_widget_callback cb, void* user) {
    if (s) s->cb = cb, s->user = user;
}

// The thumb takes the visible share of the bar, but at least three times its thickness and at most
// the whole bar. With total 1000, visible 50, bar 100 and thickness 8, the share of 5 is raised to
// 24, and position 475 lands at 475 * 76 / 950 = 38.
void surf_scrollbar_thumb(const surf_scrollbar* s, int32_t* length, int32_t* offset) {
    const int64_t bar = s->length;
    // The total may be 0 after surf_scrollbar_set_range, so the divisor is kept at 1 or more.
    int64_t len = int64_t{s->visible} * bar / std::max(s->total, 1);
    len = std::min(std::max<int64_t>(len, 3 * int64_t{s->thickness}), bar);
    int64_t off = 0;
    const int64_t span = int64_t{s->total} - s->visible;
    if (span > 0) off = std::clamp<int64_t>(int64_t{s->position} * (bar - len) / span, 0, bar - len);
    *length = static_cast<int32_t>(len);
    *offset = static_cast<int32_t>(off);
}

void surf_scrollbar_place_thumb(surf_scrollbar* s) {
    if (!s) return;
    int32_t len, off;
    surf_scrollbar_thumb(s, &len, &off);
    if (s->vertical) {
        surf_ninepatch_set_size(s->thumb, s->thickness, len);
        surf_node_set_pos(s->thumb, 0, off);
    } else {
        surf_ninepatch_set_size(s->thumb, len, s->thickness);
        surf_node_set_pos(s->thumb, off, 0);
    }
}

// The path for user drags: the position is clamped, and the callback runs only when it really
// changed, after the thumb has moved. The record is not used after the callback.
void surf_scrollbar_apply(surf_scrollbar* s, int32_t position) {
    if (!s) return;
    position = std::clamp(position, 0, max_position(s));
    if (position == s->position) return;
    s->position = position;
    show(s);
    if (s->cb) s->cb(position, s->user);
}

// A total below 0 becomes 0 and a visible size below 1 becomes 1. Both are stored before the
// position is clamped, because max_position reads them. The callback is not called.
void surf_scrollbar_set_range(surf_scrollbar* s, int32_t total, int32_t visible, int32_t position) {
    if (!s) return;
    s->total = std::max(total, 0);
    s->visible = visible <= 0 ? 1 : visible;
    s->position = std::clamp(position, 0, max_position(s));
    show(s);
}

int32_t surf_scrollbar_value(const surf_scrollbar* s) { return s ? s->position : 0; }

// Unlike surf_scrollbar_apply, this does not call the callback, so a program can follow its own
// scrolling without hearing it back.
void surf_scrollbar_set_value(surf_scrollbar* s, int32_t position) {
    if (!s) return;
    s->position = std::clamp(position, 0, max_position(s));
    show(s);
}
