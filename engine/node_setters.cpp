// Setters of scene nodes and their damage rules: each damages the node's
// screen rectangle before and after a change that affects pixels.
#include <algorithm>

#include "fast_move.h"
#include "irect.h"
#include "state.h"
#include "tween.h"

namespace {

// Dropping empty rectangles here lets the setters pass on whatever screen_rect returns, including
// the empty result for a hidden or detached node.
void damage(surf_rect r) {
    if (surf_state.backend && !surf_rect_empty(r)) surf_damage_add(&surf_state.damage, r);
}

surf_rect screen_rect(const surf_node* n) { return surf_node_screen_rect(n); }

// Source size of a sprite or filmstrip.
void source_size(const surf_node* n, int* w, int* h) {
    // The else branch reads the filmstrip payload unchecked, so callers must pass one of the two
    // kinds. surf_node_fit_size ensures this by first asking for a transform.
    if (n->kind == SURF_NODE_SPRITE) {
        *w = n->u.sprite.src.w;
        *h = n->u.sprite.src.h;
    } else {
        *w = n->u.filmstrip.frame_w;
        *h = n->u.filmstrip.frame_h;
    }
}

// A scaled side: at least 1, and at most what 16 bits hold.
int16_t scaled(int side, int32_t scale) {
    // The product needs 64 bits, since a large side at scale 16 exceeds 32. A side of 50 at scale
    // 98304 (1.5) gives 75; a side of 1 at scale 4096 gives 0, which is raised to 1.
    const int64_t v = (int64_t{side} * scale) >> 16;
    return static_cast<int16_t>(std::clamp<int64_t>(v, 1, 32767));
}

}  // namespace

// Recomputes the node size from source size, scale and turns. It queues no damage, so callers
// damage the rectangle before the change and again after this call.
void surf_node_fit_size(surf_node* node) {
    const surf_transform* t = surf_node_transform_of(node);
    if (!t) return;
    int sw, sh;
    source_size(node, &sw, &sh);
    const int16_t w = scaled(sw, t->scale), h = scaled(sh, t->scale);
    // An odd number of quarter turns swaps the sides: a 40x20 result with one turn occupies 20x40.
    node->w = (t->turns & 1) ? h : w;
    node->h = (t->turns & 1) ? w : h;
}

// An explicit position ends the tweens on both axes, which could otherwise overwrite it.
// surf_node_move is the same step without ending them.
void surf_node_set_pos(surf_node* node, int x, int y) {
    if (!node) return;
    surf_tween_remove(node, SURF_PROP_X);
    surf_tween_remove(node, SURF_PROP_Y);
    surf_node_move(node, x, y);
}

void surf_node_move(surf_node* node, int x, int y) {
    if (!node) return;
    // The narrowed values are compared, as those are what the node stores.
    const int16_t nx = static_cast<int16_t>(x), ny = static_cast<int16_t>(y);
    if (nx == node->x && ny == node->y) return;
    // The old rectangle has to be taken before the position changes, as it is computed from the
    // node's current state.
    const surf_rect old = screen_rect(node);
    node->x = nx;
    node->y = ny;
    const surf_rect now = screen_rect(node);
    const surf_irect u = surf_irect_union(surf_irect_of(old), surf_irect_of(now));
    const int64_t a = surf_irect_area(surf_irect_of(old)) + surf_irect_area(surf_irect_of(now));
    // One rectangle is queued when both areas plus a quarter reach the area of their union. A
    // 100x100 node moved by 20 has 25000 against 12000 and is merged; moved by 200 it has 25000
    // against 30000, so two separate rectangles avoid redrawing the gap.
    if (a + a / 4 >= surf_irect_area(u)) {
        damage(surf_irect_narrow(u));
    } else {
        damage(old);
        damage(now);
    }
}

void surf_node_set_hidden(surf_node* node, bool on) {
    if (!node || ((node->flags & SURF_NODE_HIDDEN) != 0) == on) return;
    // The screen rectangle of a hidden node is empty, so of the two damage calls only the one made
    // in the visible state can have an effect.
    damage(screen_rect(node));
    node->flags = static_cast<uint8_t>(on ? node->flags | SURF_NODE_HIDDEN : node->flags & ~SURF_NODE_HIDDEN);
    damage(screen_rect(node));
}

void surf_node_set_color(surf_node* node, uint16_t colour) {
    if (!node || node->kind != SURF_NODE_RECT || node->u.rect.colour == colour) return;
    node->u.rect.colour = colour;
    // A colour change leaves the rectangle where it was, so damaging it once is enough.
    damage(screen_rect(node));
}

namespace {

// Damage is queued around the change because shrinking uncovers pixels of the old rectangle and
// growing paints pixels of the new one.
void resize(surf_node* node, int w, int h) {
    const int16_t nw = static_cast<int16_t>(w), nh = static_cast<int16_t>(h);
    if (nw == node->w && nh == node->h) return;
    damage(screen_rect(node));
    node->w = nw;
    node->h = nh;
    damage(screen_rect(node));
}

}  // namespace

void surf_rect_set_size(surf_node* node, int w, int h) {
    if (node && node->kind == SURF_NODE_RECT) resize(node, w, h);
}

void surf_ninepatch_set_size(surf_node* node, int w, int h) {
    if (node && node->kind == SURF_NODE_NINEPATCH) resize(node, w, h);
}

// The size of a group serves as its clip rectangle here. A width or height that is not positive
// switches clipping off, though the size is still stored.
void surf_node_set_clip(surf_node* node, int w, int h) {
    if (!node || node->kind != SURF_NODE_GROUP) return;
    damage(screen_rect(node));
    node->w = static_cast<int16_t>(w);
    node->h = static_cast<int16_t>(h);
    if (node->w > 0 && node->h > 0)
        node->flags |= SURF_NODE_CLIP;
    else
        node->flags &= static_cast<uint8_t>(~SURF_NODE_CLIP);
    // With clipping off, the bounds become the union of the children again, so this second call
    // includes content that had been cut away.
    damage(screen_rect(node));
}

bool surf_node_set_opacity(surf_node* node, int value) {
    if (!surf_node_has_opacity(node)) return false;
    // The opacity tween is ended even when the value turns out to be unchanged, so the value set
    // here is the one that stays.
    surf_tween_remove(node, SURF_PROP_OPACITY);
    const auto v = static_cast<uint8_t>(std::clamp(value, 0, 255));
    if (v != node->opacity) {
        node->opacity = v;
        // The screen rectangle does not depend on opacity, so one call serves both the old and the
        // new look, even at 0.
        damage(screen_rect(node));
    }
    return true;
}

// Ends a running scale tween and then applies the values. surf_node_apply_transform does the work
// without touching tweens.
void surf_node_set_transform(surf_node* node, int32_t scale, int turns, int mirror) {
    if (!node) return;
    surf_tween_remove(node, SURF_PROP_SCALE);
    surf_node_apply_transform(node, scale, turns, mirror);
}

void surf_node_apply_transform(surf_node* node, int32_t scale, int turns, int mirror) {
    surf_transform* t = surf_node_transform_of(node);
    if (!t || scale <= 0) return;
    // The limits are 1/16 and 16 in 16.16 fixed point. Zero and negative scales have already been
    // ignored above rather than clamped.
    const int32_t s = std::clamp<int32_t>(scale, 4096, 1048576);
    // Keeping two bits wraps the turns in both directions: 5 becomes 1 and -1 becomes 3.
    const auto tu = static_cast<uint8_t>(turns & 3), mi = static_cast<uint8_t>(mirror & 3);
    if (s == t->scale && tu == t->turns && mi == t->mirror) return;
    damage(screen_rect(node));
    t->scale = s;
    t->turns = tu;
    t->mirror = mi;
    surf_node_fit_size(node);
    damage(screen_rect(node));
}

// Returns true when the node shows the image afterwards, also if it already did. On false the node
// is unchanged.
bool surf_node_set_image(surf_node* node, surf_image* image) {
    if (!node || !image) return false;
    if (node->kind == SURF_NODE_SPRITE) {
        surf_sprite_payload& s = node->u.sprite;
        if (s.image == image) return true;
        damage(screen_rect(node));
        s.image = image;
        // The pending flag is dropped whenever the whole node is redrawn instead;
        // surf_node_set_src and surf_node_set_offset do likewise once their fast path has
        // declined.
        s.fast_move_pending = 0;
        // The source rectangle goes back to the full image, because the old one might not fit
        // inside the new image. The node size must then be fitted again.
        s.src = {0, 0, image->w, image->h};
        surf_node_fit_size(node);
        damage(screen_rect(node));
        return true;
    }
    if (node->kind == SURF_NODE_FILMSTRIP) {
        surf_filmstrip_payload& f = node->u.filmstrip;
        // Requiring room for one frame keeps the frame count at 1 or more, which the clamp of the
        // current frame below depends on.
        if (image->w < f.frame_w || image->h < f.frame_h) return false;
        if (f.image == image) return true;
        const int columns = image->w / f.frame_w;
        const int64_t count = int64_t{columns} * (image->h / f.frame_h);
        if (count > 32767) return false;
        damage(screen_rect(node));
        f.image = image;
        f.columns = static_cast<int16_t>(columns);
        f.frame_count = static_cast<int16_t>(count);
        // The current frame is kept where possible: frame 9 of a strip that now has 6 frames
        // becomes 5.
        if (f.frame >= f.frame_count) f.frame = static_cast<int16_t>(f.frame_count - 1);
        surf_node_fit_size(node);
        damage(screen_rect(node));
        return true;
    }
    return false;
}

bool surf_node_set_src(surf_node* node, surf_rect src) {
    if (!node || node->kind != SURF_NODE_SPRITE) return false;
    surf_sprite_payload& s = node->u.sprite;
    // Drawing reads the image inside the source rectangle: keep it there.
    if (surf_rect_empty(src) || src.x < 0 || src.y < 0 || src.x + src.w > s.image->w || src.y + src.h > s.image->h)
        return false;
    // The fast path is tried while the node still holds the old source rectangle. When it accepts,
    // no damage is queued here and the assignment below is skipped.
    if (surf_sprite_fast_src(node, src)) return true;
    s.fast_move_pending = 0;
    damage(screen_rect(node));
    s.src = src;
    surf_node_fit_size(node);
    damage(screen_rect(node));
    return true;
}

void surf_node_set_offset(surf_node* node, int32_t offset) {
    if (!node || node->kind != SURF_NODE_LAYER) return;
    surf_layer_payload& l = node->u.layer;
    const int64_t span = int64_t{l.image->w} << 16;
    // The offset wraps into one image width, and since % keeps the sign of the dividend, a
    // negative remainder is lifted by one span. With an image 100 wide, -1.5 pixels becomes 98.5,
    // whole pixel 98. An image of width 0 gives 0.
    int64_t v = span > 0 ? offset % span : 0;
    if (v < 0) v += span;
    const int32_t before = l.offset >> 16;
    l.offset = static_cast<int32_t>(v);
    // The fast path gets the old and new whole pixels, so the old one is saved before the store.
    // If it declines, the whole layer is redrawn.
    if (surf_layer_fast_offset(node, before, l.offset >> 16)) return;
    l.fast_move_pending = 0;
    damage(screen_rect(node));
}

void surf_sprite_set_fast_scroll(surf_node* node, bool on) {
    if (node && node->kind == SURF_NODE_SPRITE) node->u.sprite.fast_scroll = on ? 1 : 0;
}

void surf_layer_set_fast_scroll(surf_node* node, bool on) {
    if (node && node->kind == SURF_NODE_LAYER) node->u.layer.fast_scroll = on ? 1 : 0;
}

void surf_node_set_on_touch(surf_node* node, surf_touch_fn fn, void* user) {
    if (!node) return;
    // Whether a handler is set also matters to the hit test, which returns a group only if it has
    // one. Nothing visible changes, so no damage is queued.
    node->on_touch = fn;
    node->touch_user = user;
}

void surf_node_set_keep_touch(surf_node* node, bool on) {
    if (!node) return;
    if (on)
        node->flags |= SURF_NODE_KEEP_TOUCH;
    else
        node->flags &= static_cast<uint8_t>(~SURF_NODE_KEEP_TOUCH);
}

void surf_node_damage(surf_node* node) {
    if (node) surf_node_redraw(node);
}

// Queues the visible rectangle without changing the node, for content that needs repainting. A
// null, hidden or detached node gives an empty rectangle, which damage drops.
void surf_node_redraw(surf_node* node) { damage(screen_rect(node)); }
