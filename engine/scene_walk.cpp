// Tree walks outside the compositor: the hit test and the damage of nodes
// drawn above pixels that were moved in place.
#include <algorithm>

#include "irect.h"
#include "state.h"

namespace {

bool is_container(const surf_node* n) { return n->kind == SURF_NODE_GROUP || n->kind == SURF_NODE_SCROLLVIEW; }

// The position children of a container are drawn relative to.
void child_origin(const surf_node* n, int ax, int ay, int* cx, int* cy) {
    *cx = ax;
    *cy = ay;
    // The scroll offset shifts the children but not the scroll view's own rectangle.
    if (n->kind == SURF_NODE_SCROLLVIEW) {
        int sx, sy;
        surf_node_scroll_offset(n, &sx, &sy);
        *cx -= sx;
        *cy -= sy;
    }
}

}  // namespace

surf_node* surf_hit_test(int x, int y) {
    if (!surf_state.backend || !surf_state.root) return nullptr;
    return surf_hit_test_node(surf_state.root, 0, 0, x, y);
}

// Searches the children from last to first, the reverse of the drawing order, so the top-most node
// under the point wins.
surf_node* surf_hit_test_node(surf_node* node, int px, int py, int x, int y) {
    if (node->flags & SURF_NODE_HIDDEN) return nullptr;
    const int ax = px + node->x, ay = py + node->y;
    const surf_irect r{ax, ay, node->w, node->h};
    // The far edges are excluded: a node at x 10 and 5 wide takes x from 10 to 14, so neighbours
    // that touch do not share a point.
    const bool inside = ax <= x && x < r.x + r.w && ay <= y && y < r.y + r.h;
    if (!is_container(node)) return inside ? node : nullptr;
    const bool clips = node->kind == SURF_NODE_SCROLLVIEW || (node->flags & SURF_NODE_CLIP);
    // A clipping container rejects outside points for its whole subtree. A group without clipping
    // goes on, as its children may lie beyond its rectangle.
    if (clips && !inside) return nullptr;
    int cx, cy;
    child_origin(node, ax, ay, &cx, &cy);
    for (surf_node* c = node->last_child; c; c = c->prev_sibling)
        if (surf_node* hit = surf_hit_test_node(c, cx, cy, x, y)) return hit;
    // The container is considered after its children have declined. A scroll view takes the point
    // even without a handler, while a group needs one.
    if (inside && (node->kind == SURF_NODE_SCROLLVIEW || node->on_touch)) return node;
    return nullptr;
}

void surf_damage_over(const surf_node* node, surf_rect r, int gx, int gy) {
    const surf_node* root = surf_state.root;
    if (!root || !surf_state.backend || !node || node == root || (root->flags & SURF_NODE_HIDDEN)) return;
    // One flag is shared by the whole walk through its pointer. Children are visited in drawing
    // order, so nodes met after it turns true are drawn above the moved one.
    bool past = false;
    int cx, cy;
    child_origin(root, root->x, root->y, &cx, &cy);
    for (const surf_node* c = root->first_child; c; c = c->next_sibling)
        surf_tree_damage_overlapping(c, cx, cy, node, &past, r, gx, gy);
}

void surf_damage_carry(surf_irect r, int sx, int sy) {
    surf_damage_list& d = surf_state.damage;
    surf_rect queued[SURF_DAMAGE_MAX];
    const int count = d.count;
    // The queued rectangles are copied first because surf_damage_add works on the same list while
    // the loop runs.
    std::copy(d.rects, d.rects + count, queued);
    for (int i = 0; i < count; ++i) {
        const surf_irect stale = surf_irect_intersect(surf_irect_of(queued[i]), r);
        if (surf_irect_empty(stale)) continue;
        // Pixels that were still waiting for a redraw travelled along with the move, so their new
        // place needs one too. With r {0, 0, 100, 100}, damage {10, 10, 20, 20} and a shift of 0,
        // -15, the rectangle {10, 0, 20, 15} is added; the original entry stays queued.
        const surf_irect moved = surf_irect_intersect({stale.x + sx, stale.y + sy, stale.w, stale.h}, r);
        if (!surf_irect_empty(moved)) surf_damage_add(&d, surf_irect_narrow(moved));
    }
}

void surf_tree_damage_overlapping(const surf_node* node, int px, int py, const surf_node* moved, bool* past,
                                  surf_rect r, int gx, int gy) {
    // Returning here leaves out the moved node's own subtree; nodes reached later are checked.
    if (node == moved) {
        *past = true;
        return;
    }
    if (node->flags & SURF_NODE_HIDDEN) return;
    const int ax = px + node->x, ay = py + node->y;
    if (*past && node->w > 0 && node->h > 0) {
        // The margin applies on both sides, hence the factor 2: with gx 3, a node at x 10 and 20
        // wide is tested as x 7 and 26 wide.
        const surf_irect grown{ax - gx, ay - gy, node->w + 2 * gx, node->h + 2 * gy};
        const surf_irect hit = surf_irect_intersect(surf_irect_of(r), grown);
        if (!surf_irect_empty(hit)) surf_damage_add(&surf_state.damage, surf_irect_narrow(hit));
    }
    int cx, cy;
    child_origin(node, ax, ay, &cx, &cy);
    // Children are visited even when this node does not meet r, as they can lie outside its
    // rectangle.
    for (const surf_node* c = node->first_child; c; c = c->next_sibling)
        surf_tree_damage_overlapping(c, cx, cy, moved, past, r, gx, gy);
}
