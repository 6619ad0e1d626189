// The dragged value widgets with face strips or a thumb: slider, knob and selector.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filmstrip.h"
#include "widget.h"

namespace {

// Turns touches into slider, knob and selector values and shows them by moving a thumb or choosing
// a strip frame. Slider and knob values are 16.16 fractions from 0 to 0x10000; a selector holds a
// position index. Each create function allocates a zeroed record, hangs its artwork and touch
// handler on a root group, and attaches that root last, handing over std::free for the record. The
// handlers store the new value, redraw, and only then call the user's callback. The set_value
// functions redraw without calling it.
constexpr int32_t one = 0x10000;
// A press that strays at most 6 units still counts as a tap. The knob measures the sum of both
// axes, the selector only the vertical distance.
constexpr int tap_slop = 6;

// Returns null when the group cannot be made; the record is then still the caller's to give up.
// The record comes back to the handler as its user pointer.
surf_node* make_root(int x, int y, surf_touch_fn touch, void* rec) {
    surf_node* root = surf_group_create(x, y);
    if (!root) return nullptr;
    surf_node_set_on_touch(root, touch, rec);
    root->flags |= SURF_NODE_KEEP_TOUCH;
    return root;
}

// Slider.

void slider_place_thumb(surf_slider* s) {
    int x, y;
    if (s->horizontal) {
        // With w 200, thumb_w 20 and value 0x8000 the thumb goes to 180 * 0x8000 >> 16 = 90. Only
        // the part not covered by the thumb counts as travel.
        x = static_cast<int>((int64_t{s->w - s->thumb_w} * s->value) >> 16);
        y = (s->h - s->thumb_h) / 2;
    } else {
        const int travel = s->h - s->thumb_h;
        x = (s->w - s->thumb_w) / 2;
        // Screen y grows downward, so the offset is taken from the travel: value 0 rests at the
        // bottom and a full value at y 0.
        y = travel - static_cast<int>((int64_t{travel} * s->value) >> 16);
    }
    surf_node_set_pos(s->thumb, x, y);
}

// The pointer position sets the value directly, so a press jumps the thumb there. The ownership
// call comes first in the test and therefore sees the release too, which changes no value.
void slider_touch(surf_node* root, surf_touch_event* ev, void* user) {
    auto* s = static_cast<surf_slider*>(user);
    if (!surf_widget_own_touch(&s->owner, root, ev) || ev->type == TOUCH_UP) return;
    int left, top;
    surf_node_abs_pos(root, &left, &top);
    int32_t v;
    if (s->horizontal) {
        const int travel = s->w - s->thumb_w;
        // Travel is the divisor below, so a thumb that fills the slider has to leave here.
        if (travel <= 0) return;
        // Subtracting half the thumb centres it under the pointer. With w 200 and thumb_w 20, a
        // touch 100 from the left gives p 90 and a value of 90 * 65536 / 180 = 32768.
        const int p = std::max(ev->x - left - s->thumb_w / 2, 0);
        v = static_cast<int32_t>(int64_t{std::min(travel, p)} * one / travel);
    } else {
        const int travel = s->h - s->thumb_h;
        if (travel <= 0) return;
        const int p = std::max(ev->y - top - s->thumb_h / 2, 0);
        // Inverted to match slider_place_thumb: p 0, at the top, gives the full value.
        v = static_cast<int32_t>(int64_t{travel - std::min(travel, p)} * one / travel);
    }
    // Moves that leave the value alone, such as dragging on past an end, cause no redraw and no
    // callback.
    if (v == s->value) return;
    s->value = v;
    slider_place_thumb(s);
    if (s->cb) s->cb(v, s->user);
}

// Knob.

void knob_show(surf_knob* k) {
    // Adding 0x8000 rounds to the nearest frame. With 32 frames, value 0x8000 gives 15.5 and so
    // frame 16, and a full value gives exactly 31, the last frame.
    surf_node_set_frame(k->strip, static_cast<int>((int64_t{k->value} * (k->frames - 1) + 0x8000) >> 16));
}

// Mode 1 follows the pointer's angle around the face. The other mode turns by vertical drag from
// the press and can report a tap on release.
void knob_touch(surf_node* root, surf_touch_event* ev, void* user) {
    auto* k = static_cast<surf_knob*>(user);
    if (!surf_widget_own_touch(&k->owner, root, ev)) return;
    if (k->mode == 1) {
        if (ev->type == TOUCH_UP) return;
        int left, top;
        surf_node_abs_pos(root, &left, &top);
        // Swapping the arguments and negating y makes the angle 0 straight up and positive
        // clockwise.
        const double a = std::atan2(double(ev->x - left - k->frame_w / 2), -double(ev->y - top - k->frame_h / 2));
        int32_t v;
        // The sweep covers 135 degrees either side of straight up. In the gap at the bottom, the
        // left part gives 0 and the right part the full value. Straight up gives 2.3561945 /
        // 4.712389, which is half, or 32768.
        if (a < -2.3561945)
            v = 0;
        else if (a > 2.3561945)
            v = one;
        else
            v = static_cast<int32_t>((a + 2.3561945) / 4.712389 * one);
        surf_knob_apply(k, v);
        return;
    }
    switch (ev->type) {
        case TOUCH_DOWN:
            // Moves are measured from this snapshot rather than added up, so rounding does not
            // accumulate over a drag.
            k->drag_value = k->value;
            k->drag_y = ev->y;
            k->press_x = ev->x;
            k->press_y = ev->y;
            k->moved = 0;
            break;
        case TOUCH_MOVE:
            // Keeps the farthest distance reached, so a drag that returns to its start is not
            // taken for a tap.
            k->moved = std::max(k->moved, int32_t(std::abs(ev->x - k->press_x) + std::abs(ev->y - k->press_y)));
            // A drag of 200 units spans the full range: 50 up from 0x8000 adds 16384 and gives
            // 49152. The wide clamp only makes the result fit 32 bits; surf_knob_apply limits it
            // to the real range.
            surf_knob_apply(k, static_cast<int32_t>(std::clamp<int64_t>(
                                   k->drag_value + int64_t{k->drag_y - ev->y} * one / 200, -one, 2 * one)));
            break;
        case TOUCH_UP: {
            if (k->moved > tap_slop || !k->tap_cb) break;
            int left, top;
            surf_node_abs_pos(k->strip, &left, &top);
            const int h = k->strip->h;
            // The tap callback receives the height of the release within the strip, 0 at the top:
            // 20 below the top of an 80 high strip gives 16384. A strip without height gives 0
            // instead of dividing by zero.
            const int32_t v = h < 1 ? 0 : std::clamp<int32_t>(int32_t(int64_t{ev->y - top} * one / h), 0, one);
            k->tap_cb(v, k->tap_user);
            break;
        }
        default: break;
    }
}

// Selector.

int selector_frame(const surf_selector* s, int32_t position) {
    if (s->positions < 2) return (s->frames - 1) / 2;
    return static_cast<int>(int64_t{position} * (s->frames - 1) / (s->positions - 1));
}

void selector_touch(surf_node* root, surf_touch_event* ev, void* user) {
    auto* s = static_cast<surf_selector*>(user);
    if (!surf_widget_own_touch(&s->owner, root, ev)) return;
    switch (ev->type) {
        case TOUCH_DOWN:
            s->drag_position = s->position;
            s->drag_y = ev->y;
            s->moved = 0;
            break;
        case TOUCH_MOVE: {
            const int d = s->drag_y - ev->y;
            // The distance is capped before the cast because moved has only 16 bits.
            s->moved = static_cast<int16_t>(std::max<int>(s->moved, std::min(std::abs(d), 32767)));
            // Nothing turns inside the slop, so a slightly unsteady tap still advances by exactly
            // one on release.
            if (s->moved <= tap_slop) break;
            const int64_t g = int64_t{d} * (s->positions - 1);
            // Divides by 160 and rounds to the nearest step, halves away from zero. With 5
            // positions, 30 units up give g 120 and (1 + 1) / 2 = 1 step; 160 units give 4, the
            // whole range.
            const int64_t step = (g / 80 + (g >= 80 ? 1 : -1)) / 2;
            // The lower bound of -1 is enough, since surf_selector_apply raises it to 0.
            surf_selector_apply(s, static_cast<int32_t>(std::clamp<int64_t>(s->drag_position + step, -1, INT32_MAX)),
                                true);
            break;
        }
        case TOUCH_UP:
            // A tap on the last position wraps to 0. With a single position the result is
            // unchanged, so no callback follows.
            if (s->moved <= tap_slop) surf_selector_apply(s, (s->position + 1) % s->positions, true);
            break;
        default: break;
    }
}

}  // namespace

// Slider.

surf_slider* surf_slider_create(surf_node* parent, int x, int y, int w, int h, const surf_slider_skin* skin) {
    // The vertical images are required even for a horizontal slider, which falls back to them
    // where the skin has no horizontal ones. A square slider counts as vertical.
    if (!parent || !skin || !skin->track_v || !skin->thumb_v) return nullptr;
    const bool horizontal = h < w;
    surf_image* track = horizontal && skin->track_h ? skin->track_h : skin->track_v;
    surf_image* thumb = horizontal && skin->thumb_h ? skin->thumb_h : skin->thumb_v;
    // The thumb must be strictly shorter than the slider along its travel, but may fill it across.
    if (horizontal ? !(thumb->w < w && thumb->h <= h) : !(thumb->h < h && thumb->w <= w)) return nullptr;

    auto* s = static_cast<surf_slider*>(std::calloc(1, sizeof(surf_slider)));
    if (!s) return nullptr;
    s->w = static_cast<int16_t>(w);
    s->h = static_cast<int16_t>(h);
    s->horizontal = horizontal;
    s->thumb_w = thumb->w;
    s->thumb_h = thumb->h;
    // A private copy of the image record, so tinting this slider leaves the skin's image alone.
    // The thumb sprite is built on the copy, so the record must last as long as the sprite.
    s->thumb_img = *thumb;
    // A skin colour of 0 selects the default and so cannot be requested as a tint here.
    s->thumb_img.tint = skin->thumb_colour ? skin->thumb_colour : 0xB5B8;

    s->root = make_root(x, y, slider_touch, s);
    if (!s->root) return surf_widget_abandon(nullptr, s), nullptr;
    if (track->w == w && track->h == h) {
        s->track = surf_sprite_create(track, 0, 0);
    } else if (horizontal) {
        // Off-size tracks stretch only along the travel. Across it they keep at most their own
        // height and are centred: h 40 with a 16 high track puts it at y 12.
        const int th = std::min<int>(h, track->h);
        s->track = surf_ninepatch_create(track, 0, (h - th) / 2, w, th, skin->inset, 0, skin->inset, 0);
    } else {
        const int tw = std::min<int>(w, track->w);
        s->track = surf_ninepatch_create(track, (w - tw) / 2, 0, tw, h, 0, skin->inset, 0, skin->inset);
    }
    surf_node_add(s->root, s->track);
    s->thumb = surf_sprite_create(&s->thumb_img, 0, 0);
    surf_node_add(s->root, s->thumb);
    if (!s->track || !s->thumb) {
        surf_node_destroy(s->track);
        surf_node_destroy(s->thumb);
        return surf_widget_abandon(s->root, s), nullptr;
    }
    surf_node_set_clip(s->root, w, h);
    slider_place_thumb(s);
    if (!surf_widget_attach(parent, s->root, &s->owned, std::free)) return surf_widget_abandon(s->root, s), nullptr;
    return s;
}

// Destroying the root also ends the record, so the pointer must not be used afterwards.
void surf_slider_destroy(surf_slider* s) {
    if (s) surf_node_destroy(s->root);
}
surf_node* surf_slider_node(const surf_slider* s) { return s ? s->root : nullptr; }
void surf_slider_set_callback(surf_slider* s, surf_widget_callback cb, void* user) {
    if (s) s->cb = cb, s->user = user;
}
int32_t surf_slider_value(const surf_slider* s) { return s ? s->value : 0; }
void surf_slider_set_value(surf_slider* s, int32_t v) {
    if (!s) return;
    s->value = std::clamp(v, 0, one);
    slider_place_thumb(s);
}
uint16_t surf_slider_color(const surf_slider* s) { return s ? s->thumb_img.tint : 0; }
void surf_slider_set_color(surf_slider* s, uint16_t colour) {
    if (s) surf_widget_set_tint(&s->thumb_img, s->thumb, colour);
}

// Knob.

surf_knob* surf_knob_create(surf_node* parent, int x, int y, const surf_face_strip* strip) {
    // A single frame could not show a change of value, so at least two are required.
    if (!parent || !strip || !strip->image || strip->frames <= 1) return nullptr;
    auto* k = static_cast<surf_knob*>(std::calloc(1, sizeof(surf_knob)));
    if (!k) return nullptr;
    k->face = *strip->image;
    k->face.tint = strip->colour ? strip->colour : 0x94D5;
    k->frame_w = strip->frame_w;
    k->frame_h = strip->frame_h;
    k->frames = strip->frames;
    k->root = make_root(x, y, knob_touch, k);
    if (!k->root) return surf_widget_abandon(nullptr, k), nullptr;
    k->strip = surf_filmstrip_create(&k->face, strip->frame_w, strip->frame_h, 0, 0);
    surf_node_add(k->root, k->strip);
    // Attaching is tried only once the strip exists; either failure gives up the root and the
    // record together.
    if (!k->strip || !surf_widget_attach(parent, k->root, &k->owned, std::free))
        return surf_widget_abandon(k->root, k), nullptr;
    return k;
}

void surf_knob_destroy(surf_knob* k) {
    if (k) surf_node_destroy(k->root);
}
surf_node* surf_knob_node(const surf_knob* k) { return k ? k->root : nullptr; }
void surf_knob_set_callback(surf_knob* k, surf_widget_callback cb, void* user) {
    if (k) k->cb = cb, k->user = user;
}
void surf_knob_set_tap_callback(surf_knob* k, surf_widget_callback cb, void* user) {
    if (k) k->tap_cb = cb, k->tap_user = user;
}
void surf_knob_set_mode(surf_knob* k, int mode) {
    if (k) k->mode = mode == 1 ? 1 : 0;
}
int32_t surf_knob_value(const surf_knob* k) { return k ? k->value : 0; }
void surf_knob_set_value(surf_knob* k, int32_t v) {
    if (!k) return;
    k->value = std::clamp(v, 0, one);
    knob_show(k);
}
// Clamping comes before the comparison, so dragging on beyond an end yields the stored value again
// and stays silent.
void surf_knob_apply(surf_knob* k, int32_t v) {
    if (!k) return;
    v = std::clamp(v, 0, one);
    if (v == k->value) return;
    k->value = v;
    knob_show(k);
    if (k->cb) k->cb(v, k->user);
}
uint16_t surf_knob_color(const surf_knob* k) { return k ? k->face.tint : 0; }
void surf_knob_set_color(surf_knob* k, uint16_t colour) {
    if (k) surf_widget_set_tint(&k->face, k->strip, colour);
}

// Selector.

surf_selector* surf_selector_create(surf_node* parent, int x, int y, const surf_face_strip* strip, int positions) {
    if (!parent || !strip || !strip->image || strip->frames <= 1 || positions <= 0) return nullptr;
    auto* s = static_cast<surf_selector*>(std::calloc(1, sizeof(surf_selector)));
    if (!s) return nullptr;
    s->face = *strip->image;
    s->face.tint = strip->colour ? strip->colour : 0xC639;
    s->frame_w = strip->frame_w;
    s->frame_h = strip->frame_h;
    s->frames = strip->frames;
    s->positions = positions;
    s->root = make_root(x, y, selector_touch, s);
    if (!s->root) return surf_widget_abandon(nullptr, s), nullptr;
    s->strip = surf_filmstrip_create(&s->face, strip->frame_w, strip->frame_h, 0, 0);
    surf_node_add(s->root, s->strip);
    if (!s->strip) return surf_widget_abandon(s->root, s), nullptr;
    // Needed even at position 0, because a selector with one position starts on the middle frame.
    surf_node_set_frame(s->strip, selector_frame(s, 0));
    if (!surf_widget_attach(parent, s->root, &s->owned, std::free)) return surf_widget_abandon(s->root, s), nullptr;
    return s;
}

void surf_selector_destroy(surf_selector* s) {
    if (s) surf_node_destroy(s->root);
}
surf_node* surf_selector_node(const surf_selector* s) { return s ? s->root : nullptr; }
void surf_selector_set_callback(surf_selector* s, surf_widget_callback cb, void* user) {
    if (s) s->cb = cb, s->user = user;
}
int32_t surf_selector_value(const surf_selector* s) { return s ? s->position : 0; }
void surf_selector_set_value(surf_selector* s, int32_t position) { surf_selector_apply(s, position, false); }
int32_t surf_selector_count(const surf_selector* s) { return s ? s->positions : 0; }
void surf_selector_set_color(surf_selector* s, uint16_t colour) {
    if (s) surf_widget_set_tint(&s->face, s->strip, colour);
}
// Shared by touches, which notify, and surf_selector_set_value, which does not. The clamp relies
// on at least one position, which surf_selector_create enforces.
void surf_selector_apply(surf_selector* s, int32_t position, bool notify) {
    if (!s) return;
    position = std::clamp(position, 0, s->positions - 1);
    if (position == s->position) return;
    s->position = position;
    surf_node_set_frame(s->strip, selector_frame(s, position));
    if (notify && s->cb) s->cb(position, s->user);
}
