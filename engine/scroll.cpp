// Scroll views: extent and ranges, scroll_to, drag with rubber band, release
// into the fling list, fling and ease steps, and showing an offset change.
#include "scroll.h"

#include <cstdlib>

#include "damage.h"
#include "irect.h"
#include "state.h"

namespace {

// Keeps 16.16 fixed-point offsets for scroll views and turns touches and frame steps into changes
// of them. A grab records where a drag starts, each move recomputes the offset from that start and
// updates a velocity, and the up event either leaves the view at rest or puts it in
// surf_state.flings. surf_flings_step then moves the listed views once per frame until both axes
// rest. Code that changes an offset saves the old pair, writes the new one and hands the old one
// to surf_scroll_apply, which moves pixels or asks for a redraw.
constexpr int32_t rest_velocity = 13107;   // 0.2 pixel per tick
// At this distance or less an ease back jumps onto the range end, since quarter steps alone would
// creep towards it.
constexpr int32_t snap_distance = 0x3FFF;  // just under a quarter pixel

surf_scroll_payload* scroll_of(surf_node* n) { return n && n->kind == SURF_NODE_SCROLLVIEW ? &n->u.scroll : nullptr; }

// Clamps where a plain cast could wrap and flip an offset to the opposite end.
int32_t saturate(int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// How far content of that extent reaches beyond the view, in whole pixels;
// 0 when it does not, or by more than 16 bits can hold (that axis cannot scroll).
int axis_range(int extent, int size) {
    // An extent of 500 in a view of 240 gives 260. The 16-bit limit keeps range * 65536 within
    // int32_t, as 32767 * 65536 is 2147418112.
    const int d = extent - size;
    return d > 0 && d <= INT16_MAX ? d : 0;
}

void ranges(const surf_node* view, int* rx, int* ry) {
    int right, bottom;
    surf_scroll_extent(view, &right, &bottom);
    *rx = axis_range(right, view->w);
    *ry = axis_range(bottom, view->h);
}

// One axis of a drag: rubber band past either end of range R.
int32_t drag_offset(int32_t start, int touch0, int touch, int range) {
    if (range <= 0) return 0;
    const int64_t max = int64_t{range} * 65536;
    // Measured from the grab point, not from the last event, so the halving does not compound from
    // move to move. With range 100, start 0 and a finger going from 50 to 70, the raw offset of
    // -20 pixels becomes -10; a raw 140 becomes 120.
    int64_t o = start + int64_t{touch0 - touch} * 65536;
    if (o < 0)
        o /= 2;
    else if (o > max)
        o = max + ((o - max) >> 1);
    return saturate(o);
}

int32_t filtered(int32_t v, int last, int touch) {
    // The newest move weighs 5/8 and the old velocity 3/8, which smooths uneven touch samples. A
    // finger going from 100 to 92 with v at 0 gives 5 pixels, or 327680; the sign matches the
    // offset's direction.
    return saturate((int64_t{last - touch} * 5 * 65536 + 3 * int64_t{v}) / 8);
}

bool in_range(int32_t offset, int range) { return offset >= 0 && offset <= int64_t{range} * 65536; }

int32_t clamp_offset(int32_t offset, int range) {
    if (offset < 0) return 0;
    return offset > int64_t{range} * 65536 ? range * 65536 : offset;
}

// Ends the drag and picks what follows: rest, a place in the fling list, or an immediate clamp
// when that list is full.
void release(surf_node* view) {
    surf_scroll_payload& s = view->u.scroll;
    s.dragging = 0;
    int rx, ry;
    ranges(view, &rx, &ry);
    const bool x_in = in_range(s.offset_x, rx), y_in = in_range(s.offset_y, ry);
    // An overshot axis eases back instead of flinging, so its velocity is dropped; the other axis
    // keeps its own.
    if (!x_in) s.velocity_x = 0;
    if (!y_in) s.velocity_y = 0;
    if (x_in && y_in && std::abs(s.velocity_x) <= rest_velocity && std::abs(s.velocity_y) <= rest_velocity) {
        s.velocity_x = s.velocity_y = 0;
        return;
    }
    surf_fling_list& f = surf_state.flings;
    // A view listed twice would be stepped twice per frame.
    for (int i = 0; i < f.count; ++i)
        if (f.views[i] == view) return;
    if (f.count < SURF_FLING_MAX) {
        f.views[f.count++] = view;
        return;
    }
    // No room to fling or ease back: an overshot view is put back in range now.
    const int32_t ox = s.offset_x, oy = s.offset_y;
    s.offset_x = clamp_offset(s.offset_x, rx);
    s.offset_y = clamp_offset(s.offset_y, ry);
    s.velocity_x = s.velocity_y = 0;
    surf_scroll_apply(view, ox, oy);
}

// True when the view's own content, at its current offset, covers the whole
// view with opaque pixels: one opaque drawn node at full opacity over all of it.
bool opaque_cover(const surf_node* n, int px, int py, surf_irect view) {
    if (n->flags & SURF_NODE_HIDDEN) return false;
    const int ax = px + n->x, ay = py + n->y;
    if (n->kind == SURF_NODE_GROUP) {
        // The group's clip may cut a child, so the child's rectangle would no longer prove what is
        // covered.
        if (n->flags & SURF_NODE_CLIP) return false;
        for (const surf_node* c = n->last_child; c; c = c->prev_sibling)
            if (opaque_cover(c, ax, ay, view)) return true;
        return false;
    }
    if (n->opacity < 255) return false;
    // One node has to span the view alone. Two opaque halves side by side do not count, which
    // costs a redraw but never a wrong picture.
    const bool over = ax <= view.x && ay <= view.y && ax + n->w >= view.x + view.w && ay + n->h >= view.y + view.h;
    return over && surf_node_paints_opaque(n);
}

bool content_covers(const surf_node* view, int ax, int ay, int offset_x, int offset_y) {
    const surf_irect r{ax, ay, view->w, view->h};
    for (const surf_node* c = view->last_child; c; c = c->prev_sibling)
        if (opaque_cover(c, ax - offset_x, ay - offset_y, r)) return true;
    return false;
}

// Moves the view's pixels up by g rows (down when negative) and damages what
// the move leaves stale; false when the move cannot stand in for a redraw.
bool move_pixels(surf_node* view, int old_x, int old_y, int g) {
    // With a shift of the full height or more no old row stays visible. All refusals come before
    // the first change, so the caller can still redraw.
    if (surf_node_clipped_by_ancestor(view) || std::abs(g) >= view->h) return false;
    int ax, ay;
    surf_node_abs_pos(view, &ax, &ay);
    const surf_irect ri{ax, ay, view->w, view->h};
    if (ri.x < 0 || ri.y < 0 || ri.x + ri.w > surf_state.screen_w || ri.y + ri.h > surf_state.screen_h) return false;
    const surf_scroll_payload& s = view->u.scroll;
    // Both offsets must pass, because translucent content would carry along the background blended
    // into its pixels. The payload already holds the new offset, so the old one comes in as
    // arguments.
    if (!content_covers(view, ax, ay, old_x, old_y) ||
        !content_covers(view, ax, ay, s.offset_x >> 16, s.offset_y >> 16))
        return false;
    const surf_rect r = surf_irect_narrow(ri);

    // Stale pixels already queued for redrawing move with the rest.
    surf_damage_carry(ri, 0, -g);
    surf_state.backend->scroll_v(r, g);
    surf_damage_over(view, r, 0, std::abs(g));
    const int16_t rows = static_cast<int16_t>(std::abs(g));
    // The rows the move uncovers: with r.y 40, r.h 100 and g 8 they are 132 to 139, with g -8 they
    // are 40 to 47.
    const int16_t top = g > 0 ? static_cast<int16_t>(r.y + r.h - rows) : r.y;
    surf_damage_add(&surf_state.damage, {r.x, top, r.w, rows});
    return true;
}

}  // namespace

surf_node* surf_scrollview_create(int x, int y, int w, int h) {
    if (!surf_state.backend) return nullptr;
    surf_node* n = surf_node_alloc(SURF_NODE_SCROLLVIEW);
    if (!n) return nullptr;
    n->x = static_cast<int16_t>(x);
    n->y = static_cast<int16_t>(y);
    n->w = static_cast<int16_t>(w);
    n->h = static_cast<int16_t>(h);
    return n;
}

// The shift rounds down, so an overshoot of half a pixel reads as -1.
void surf_node_scroll_offset(const surf_node* node, int* x, int* y) {
    const bool view = node && node->kind == SURF_NODE_SCROLLVIEW;
    *x = view ? node->u.scroll.offset_x >> 16 : 0;
    *y = view ? node->u.scroll.offset_y >> 16 : 0;
}

void surf_scroll_extent(const surf_node* view, int* right, int* bottom) {
    *right = *bottom = 0;
    if (!view || view->kind != SURF_NODE_SCROLLVIEW || !view->first_child) return;
    surf_irect u{0, 0, 0, 0};
    // Bounds are taken from the content origin, so the result does not depend on the current
    // offset.
    for (const surf_node* c = view->first_child; c; c = c->next_sibling)
        u = surf_irect_union(u, surf_irect_of(surf_node_bounds(c, 0, 0)));
    if (surf_irect_empty(u)) return;
    *right = u.x + u.w;
    *bottom = u.y + u.h;
}

// Also false when the overhang exceeds 32767 pixels, because axis_range then gives 0.
bool surf_scroll_can_x(const surf_node* view) {
    if (!view || view->kind != SURF_NODE_SCROLLVIEW) return false;
    int right, bottom;
    surf_scroll_extent(view, &right, &bottom);
    return axis_range(right, view->w) > 0;
}

bool surf_scroll_can_y(const surf_node* view) {
    if (!view || view->kind != SURF_NODE_SCROLLVIEW) return false;
    int right, bottom;
    surf_scroll_extent(view, &right, &bottom);
    return axis_range(bottom, view->h) > 0;
}

void surf_scrollview_set_fast_scroll(surf_node* view, bool on) {
    if (surf_scroll_payload* s = scroll_of(view)) s->fast_scroll = on ? 1 : 0;
}

void surf_node_scroll_to(surf_node* view, int x, int y) {
    surf_scroll_payload* s = scroll_of(view);
    if (!s) return;
    int rx, ry;
    ranges(view, &rx, &ry);
    // Clamped before the multiplication so that the product fits. Velocity and the fling list stay
    // as they are, so a running fling goes on from the new offset.
    const int cx = x < 0 ? 0 : x > rx ? rx : x, cy = y < 0 ? 0 : y > ry ? ry : y;
    const int32_t ox = s->offset_x, oy = s->offset_y;
    s->offset_x = cx * 65536;
    s->offset_y = cy * 65536;
    if (s->offset_x != ox || s->offset_y != oy) surf_scroll_apply(view, ox, oy);
}

void surf_scroll_grab(surf_node* view, const surf_touch_event* ev) {
    surf_scroll_payload* s = scroll_of(view);
    if (!s || !ev) return;
    s->velocity_x = s->velocity_y = 0;
    s->start_offset_x = s->offset_x;
    s->start_offset_y = s->offset_y;
    s->touch_x = s->last_x = ev->x;
    s->touch_y = s->last_y = ev->y;
    s->dragging = 1;
    // A caught view must leave the list, or surf_flings_step would move it under the finger.
    surf_fling_remove(view);
}

void surf_scroll_drag(surf_node* view, const surf_touch_event* ev) {
    surf_scroll_payload* s = scroll_of(view);
    if (!s || !ev) return;
    if (ev->type == TOUCH_UP) {
        release(view);
        return;
    }
    // Moves count only between a grab and its release.
    if (ev->type != TOUCH_MOVE || !s->dragging) return;
    int rx, ry;
    ranges(view, &rx, &ry);
    const int32_t ox = s->offset_x, oy = s->offset_y;
    s->offset_x = drag_offset(s->start_offset_x, s->touch_x, ev->x, rx);
    s->offset_y = drag_offset(s->start_offset_y, s->touch_y, ev->y, ry);
    s->velocity_x = filtered(s->velocity_x, s->last_x, ev->x);
    s->velocity_y = filtered(s->velocity_y, s->last_y, ev->y);
    s->last_x = ev->x;
    s->last_y = ev->y;
    if (s->offset_x != ox || s->offset_y != oy) surf_scroll_apply(view, ox, oy);
}

// Handles three cases: outside the range it eases back, at zero velocity it rests, otherwise it
// flings. The range must be a whole number of pixels in 16.16.
bool surf_scroll_settle_axis(int32_t* offset, int32_t* velocity, int32_t range) {
    int32_t p = *offset, v = *velocity;
    bool moving;
    if (p < 0 || p > range) {
        const int32_t target = p < 0 ? 0 : range;
        v = 0;
        // Covers a quarter of the remaining distance per step: -8 pixels goes to -6, then -4.5.
        p = saturate(int64_t{p} + ((int64_t{target} - p) >> 2));
        moving = std::abs(int64_t{p} - target) > snap_distance;
        if (!moving) p = target;
    } else if (v == 0) {
        moving = false;
    } else {
        p = saturate(int64_t{p} + v);
        if (p < 0 || p > range) {
            // The overshoot stays visible for this frame; reporting movement keeps the view listed
            // so that the next step eases it back.
            v = 0;
            moving = true;
        } else {
            // Velocity loses a sixteenth per step, so 65536 becomes 61440. Below rest_velocity the
            // fling stops.
            const int32_t next = 15 * v / 16;
            if (std::abs(next) > rest_velocity - 1) {
                v = next;
                moving = true;
            } else {
                v = 0;
                // Rounds to the nearest whole pixel, 10.6 to 11, so a finished fling leaves no
                // fraction behind.
                p = saturate((int64_t{p} + 0x8000) & ~int64_t{0xFFFF});
                moving = false;
            }
        }
    }
    *offset = p;
    *velocity = v;
    return moving;
}

void surf_flings_step() {
    surf_fling_list& f = surf_state.flings;
    for (int i = 0; i < f.count;) {
        surf_node* view = f.views[i];
        surf_scroll_payload& s = view->u.scroll;
        const int32_t ox = s.offset_x, oy = s.offset_y;
        int rx, ry;
        // Read anew each frame, since the content or the view may have changed size during the
        // fling.
        ranges(view, &rx, &ry);
        bool moving = false;
        if (rx > 0) {
            moving |= surf_scroll_settle_axis(&s.offset_x, &s.velocity_x, rx * 65536);
        } else {
            // An axis that can no longer scroll goes straight back to 0.
            s.offset_x = s.velocity_x = 0;
        }
        if (ry > 0) {
            moving |= surf_scroll_settle_axis(&s.offset_y, &s.velocity_y, ry * 65536);
        } else {
            s.offset_y = s.velocity_y = 0;
        }
        surf_scroll_apply(view, ox, oy);
        if (moving) {
            ++i;
        } else {
            // The last entry fills the gap and i stays put, so the moved view still gets its step
            // in this frame.
            f.views[i] = f.views[--f.count];
            f.views[f.count] = nullptr;
        }
    }
}

// Closes the gaps in order and clears the tail; a view that is not listed changes nothing.
void surf_fling_remove(const surf_node* view) {
    surf_fling_list& f = surf_state.flings;
    int j = 0;
    for (int i = 0; i < f.count; ++i)
        if (f.views[i] != view) f.views[j++] = f.views[i];
    for (int i = j; i < f.count; ++i) f.views[i] = nullptr;
    f.count = j;
}

void surf_scroll_apply(surf_node* view, int32_t old_x, int32_t old_y) {
    surf_scroll_payload* s = scroll_of(view);
    if (!s || !surf_state.backend) return;
    const int ox = old_x >> 16, oy = old_y >> 16, nx = s->offset_x >> 16, ny = s->offset_y >> 16;
    // Sub-pixel changes show nothing.
    if (ox == nx && oy == ny) return;
    // Only a purely vertical change of a shown view qualifies, and the backend slot may be null.
    const bool fast = s->fast_scroll && surf_state.backend->scroll_v && ox == nx && surf_node_attached(view) &&
                      !surf_node_hidden(view);
    if (fast && move_pixels(view, ox, oy, ny - oy)) return;
    surf_node_redraw(view);
}
