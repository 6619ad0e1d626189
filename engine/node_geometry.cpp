// Geometry queries of scene nodes: bounds, screen rectangles, absolute
// positions and the plain getters.
#include "irect.h"
#include "state.h"

namespace {

// Computes the rectangle in the coordinate space that dx and dy lead to, recursing through groups
// with the group's own corner as the new offset. It works in plain ints so that sums do not wrap
// at 16 bits.
surf_irect bounds(const surf_node* n, int dx, int dy) {
    // A hidden node yields an empty rectangle, so a hidden child contributes no area to its group.
    if (n->flags & SURF_NODE_HIDDEN) return {0, 0, 0, 0};
    const int x = n->x + dx, y = n->y + dy;
    // A scroll view is treated like a leaf: its own rectangle stands for its content, which is
    // clipped to it when drawn.
    if (n->kind != SURF_NODE_GROUP) return {x, y, n->w, n->h};
    surf_irect u{0, 0, 0, 0};
    // A group at 10,10 with children {0, 0, 20, 20} and {30, 5, 10, 10} gets {10, 10, 40, 20}. The
    // group's own w and h play no part unless it clips.
    for (const surf_node* c = n->first_child; c; c = c->next_sibling) u = surf_irect_union(u, bounds(c, x, y));
    if (n->flags & SURF_NODE_CLIP) u = surf_irect_intersect(u, {x, y, n->w, n->h});
    return u;
}

}  // namespace

// Climbs to the top of whatever tree the node is in and compares that with the scene root, so the
// root itself counts as attached and a detached subtree does not.
bool surf_node_attached(const surf_node* node) {
    if (!node || !surf_state.root) return false;
    while (node->parent) node = node->parent;
    return node == surf_state.root;
}

// A node counts as hidden when it or an ancestor carries the flag.
bool surf_node_hidden(const surf_node* node) {
    for (; node; node = node->parent)
        if (node->flags & SURF_NODE_HIDDEN) return true;
    return false;
}

surf_rect surf_node_bounds(const surf_node* node, int dx, int dy) {
    if (!node) return {0, 0, 0, 0};
    return surf_irect_narrow(bounds(node, dx, dy));
}

// Follows the node's bounds up through its ancestors to the screen. A detached or hidden node
// gives an empty rectangle, which lets the setters call this without testing for those cases.
surf_rect surf_node_screen_rect(const surf_node* node) {
    if (!node || !surf_state.backend || !surf_node_attached(node)) return {0, 0, 0, 0};
    // With offsets of 0 the bounds are in the parent's child space, the space in which the loop
    // starts.
    surf_irect r = bounds(node, 0, 0);
    for (const surf_node* a = node->parent; a; a = a->parent) {
        if (surf_irect_empty(r)) return {0, 0, 0, 0};
        // The order matters: scroll first, then clip in the container's own coordinates, and add
        // its position last. A node at y 120, 40 high, in a view 100 high at y 20 and scrolled by
        // 50, moves to 70, is cut to 30 rows and lands at 90.
        if (a->kind == SURF_NODE_SCROLLVIEW) {
            int sx, sy;
            surf_node_scroll_offset(a, &sx, &sy);
            r.x -= sx;
            r.y -= sy;
            r = surf_irect_intersect(r, {0, 0, a->w, a->h});
        } else if (a->kind == SURF_NODE_GROUP && (a->flags & SURF_NODE_CLIP)) {
            r = surf_irect_intersect(r, {0, 0, a->w, a->h});
        }
        r.x += a->x;
        r.y += a->y;
    }
    return surf_irect_narrow(surf_irect_intersect(r, {0, 0, surf_state.screen_w, surf_state.screen_h}));
}

// Starts at the parent, so a clip flag on the node itself does not count. The condition matches
// the two clipping cases in surf_node_screen_rect.
bool surf_node_clipped_by_ancestor(const surf_node* node) {
    for (const surf_node* a = node ? node->parent : nullptr; a; a = a->parent)
        if (a->kind == SURF_NODE_SCROLLVIEW || (a->kind == SURF_NODE_GROUP && (a->flags & SURF_NODE_CLIP))) return true;
    return false;
}

// Unlike the screen rectangle this applies no clipping and also works for hidden or detached
// nodes. A null node gives 0, 0.
void surf_node_abs_pos(const surf_node* node, int* x, int* y) {
    int ax = 0, ay = 0;
    if (node) {
        ax = node->x;
        ay = node->y;
        for (const surf_node* a = node->parent; a; a = a->parent) {
            if (a->kind == SURF_NODE_SCROLLVIEW) {
                int sx, sy;
                surf_node_scroll_offset(a, &sx, &sy);
                ax -= sx;
                ay -= sy;
            }
            ax += a->x;
            ay += a->y;
        }
    }
    *x = ax;
    *y = ay;
}

void surf_node_pos(const surf_node* node, int* x, int* y) {
    *x = node ? node->x : 0;
    *y = node ? node->y : 0;
}

void surf_node_size(const surf_node* node, int* w, int* h) {
    *w = node ? node->w : 0;
    *h = node ? node->h : 0;
}

surf_node* surf_node_parent(const surf_node* node) { return node ? node->parent : nullptr; }

uint8_t surf_node_opacity(const surf_node* node) { return node ? node->opacity : 255; }

bool surf_node_is_image(const surf_node* node) {
    return node && (node->kind == SURF_NODE_SPRITE || node->kind == SURF_NODE_FILMSTRIP);
}

// Decides which kinds can be transformed. The pointer leads into the node's own payload, so writes
// through it change the node; other kinds give null.
surf_transform* surf_node_transform_of(surf_node* node) {
    if (!node) return nullptr;
    if (node->kind == SURF_NODE_SPRITE) return &node->u.sprite.transform;
    if (node->kind == SURF_NODE_FILMSTRIP) return &node->u.filmstrip.transform;
    return nullptr;
}

int32_t surf_node_scale(const surf_node* node) {
    // The cast only lets the shared lookup accept a const node; nothing is written through the
    // pointer. Without a transform the answer is the neutral scale 1.0.
    const surf_transform* t = surf_node_transform_of(const_cast<surf_node*>(node));
    return t ? t->scale : 65536;
}

uint8_t surf_node_rot(const surf_node* node) {
    const surf_transform* t = surf_node_transform_of(const_cast<surf_node*>(node));
    return t ? t->turns : 0;
}

uint8_t surf_node_mirror(const surf_node* node) {
    const surf_transform* t = surf_node_transform_of(const_cast<surf_node*>(node));
    return t ? t->mirror : 0;
}

// surf_node_set_opacity relies on this answer and refuses the kinds that fall to the default, such
// as rectangles and groups.
bool surf_node_has_opacity(const surf_node* node) {
    if (!node) return false;
    switch (node->kind) {
        case SURF_NODE_SPRITE:
        case SURF_NODE_FILMSTRIP:
        case SURF_NODE_NINEPATCH:
        case SURF_NODE_LABEL:
        case SURF_NODE_LAYER: return true;
        default: return false;
    }
}

// The offset is in 16.16 fixed point, so the whole pixel is the value shifted right by 16.
int32_t surf_layer_offset(const surf_node* node) {
    return node && node->kind == SURF_NODE_LAYER ? node->u.layer.offset : 0;
}
