// Fast source moves of sprites and layers.
#include "fast_move.h"

#include <cstdlib>
#include <cstring>

#include "irect.h"
#include "state.h"

namespace {

void damage(surf_irect r) {
    if (!surf_irect_empty(r)) surf_damage_add(&surf_state.damage, surf_irect_narrow(r));
}

uint8_t* pending_flag(surf_node* n) {
    return n->kind == SURF_NODE_SPRITE ? &n->u.sprite.fast_move_pending : &n->u.layer.fast_move_pending;
}

// Fast scroll allowed, full opacity, and drawn at all.
bool can_move(const surf_node* n) {
    const uint8_t flag = n->kind == SURF_NODE_SPRITE ? n->u.sprite.fast_scroll : n->u.layer.fast_scroll;
    return flag && surf_state.backend->move_rect && n->opacity == 255 && surf_node_attached(n) && !surf_node_hidden(n);
}

surf_irect rect_of(const surf_node* n) {
    int x, y;
    surf_node_abs_pos(n, &x, &y);
    return {x, y, n->w, n->h};
}

bool on_screen(surf_irect r) {
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= surf_state.screen_w && r.y + r.h <= surf_state.screen_h;
}

// Moves the pixels of r by (sx, sy). Damage already queued inside r stands for
// stale pixels: it is queued again where those pixels land, so a redraw still
// reaches them.
void move_pixels(surf_irect r, int sx, int sy) {
    surf_damage_carry(r, sx, sy);
    surf_state.backend->move_rect(surf_irect_narrow(r), sx, sy);
}

// Content shifted by (-dx, -dy): the strips it uncovered, columns first (their
// edges even), then rows over the columns the column strip left.
void damage_uncovered(surf_irect r, int dx, int dy) {
    const int ax = std::abs(dx), ay = std::abs(dy);
    int left = r.x, right = r.x + r.w;
    if (dx > 0) {
        const int x0 = (r.x + r.w - ax) & ~1, x1 = (r.x + r.w + 1) & ~1;
        damage({x0, r.y, x1 - x0, r.h});
        right = x0;
    } else if (dx < 0) {
        const int x0 = r.x & ~1, x1 = (r.x + ax + 1) & ~1;
        damage({x0, r.y, x1 - x0, r.h});
        left = x1;
    }
    if (dy != 0 && right > left) damage({left, dy > 0 ? r.y + r.h - ay : r.y, right - left, ay});
}

// Moves with no shift and a set pending flag: repeat the (empty) move where
// pixels may move, else fall back to one ordinary redraw.
void unchanged(surf_node* n) {
    uint8_t* pending = pending_flag(n);
    if (!*pending) return;
    if (can_move(n)) {
        surf_state.backend->move_rect(surf_irect_narrow(rect_of(n)), 0, 0);
        return;
    }
    *pending = 0;
    surf_node_redraw(n);
}

}  // namespace

bool surf_sprite_fast_src(surf_node* node, surf_rect src) {
    surf_sprite_payload& s = node->u.sprite;
    const surf_rect old = s.src;
    if (src.w != old.w || src.h != old.h) return false;
    if (src.x == old.x && src.y == old.y) {
        unchanged(node);
        return true;
    }
    const int dx = src.x - old.x, dy = src.y - old.y;
    const surf_transform& t = s.transform;
    if (!can_move(node) || !s.image->opaque || t.scale != 65536 || t.turns || t.mirror) return false;
    if (std::abs(dx) >= src.w || std::abs(dy) >= src.h || surf_node_clipped_by_ancestor(node)) return false;
    const surf_irect r = rect_of(node);
    if (!on_screen(r)) return false;
    s.src = src;
    move_pixels(r, -dx, -dy);
    s.fast_move_pending = 1;
    damage_uncovered(r, dx, dy);
    surf_damage_over(node, surf_irect_narrow(r), std::abs(dx), std::abs(dy));
    return true;
}

bool surf_layer_fast_offset(surf_node* node, int p0, int p1) {
    if (p1 == p0) {
        unchanged(node);
        return true;
    }
    const int w = node->u.layer.image->w;
    int d = p1 - p0;
    if (d > w / 2) d -= w;
    if (d < -(w / 2)) d += w;
    if (!can_move(node) || !node->u.layer.image->opaque || std::abs(d) >= node->w ||
        surf_node_clipped_by_ancestor(node))
        return false;
    const surf_irect r = rect_of(node);
    if (!on_screen(r)) return false;
    move_pixels(r, -d, 0);
    node->u.layer.fast_move_pending = 1;
    damage(d > 0 ? surf_irect{r.x + r.w - d, r.y, d, r.h} : surf_irect{r.x, r.y, -d, r.h});
    surf_damage_over(node, surf_irect_narrow(r), std::abs(d), 0);
    return true;
}
