// Hitbox arrays of sprites and filmstrips and their screen rectangles.
#include "hitbox.h"

#include <cstdlib>
#include <cstring>

namespace {

// Both pointers lead into the node itself, so writing through them changes the node. They are
// either both set or both null.
struct hitbox_list {
    surf_hitbox** array;
    uint8_t* count;
};

// A null node or one of another kind gives null pointers, which the callers test instead of
// checking the kind themselves.
hitbox_list list_of(surf_node* node) {
    if (node && node->kind == SURF_NODE_SPRITE) return {&node->u.sprite.hitboxes, &node->u.sprite.hitbox_count};
    if (node && node->kind == SURF_NODE_FILMSTRIP)
        return {&node->u.filmstrip.hitboxes, &node->u.filmstrip.hitbox_count};
    return {nullptr, nullptr};
}

// The unscaled source size: the sprite's source rectangle or the film frame.
bool source_size(const surf_node* node, int* sw, int* sh) {
    if (node->kind == SURF_NODE_SPRITE) {
        *sw = node->u.sprite.src.w;
        *sh = node->u.sprite.src.h;
    } else if (node->kind == SURF_NODE_FILMSTRIP) {
        *sw = node->u.filmstrip.frame_w;
        *sh = node->u.filmstrip.frame_h;
    } else {
        return false;
    }
    // surf_node_hitbox_rect divides by both sizes, so an empty source has to be refused here.
    return *sw > 0 && *sh > 0;
}

// Only the n == 0 case updates the count; otherwise the caller sets it. If realloc fails, the old
// array and count remain valid.
bool resize(hitbox_list l, int n) {
    if (n == 0) {
        std::free(*l.array);
        *l.array = nullptr;
        *l.count = 0;
        return true;
    }
    auto* grown = static_cast<surf_hitbox*>(std::realloc(*l.array, sizeof(surf_hitbox) * static_cast<size_t>(n)));
    if (!grown) return false;
    *l.array = grown;
    return true;
}

}  // namespace

int surf_node_hitbox_add(surf_node* node, int x, int y, int w, int h) {
    const hitbox_list l = list_of(node);
    // The limit of 32 matches the one bit per hitbox in the result of surf_node_hits_mask.
    if (!l.array || w <= 0 || h <= 0 || *l.count >= SURF_HITBOX_MAX) return -1;
    const int n = *l.count;
    if (!resize(l, n + 1)) return -1;
    (*l.array)[n] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                     static_cast<int16_t>(h)};
    *l.count = static_cast<uint8_t>(n + 1);
    return n;
}

bool surf_node_hitbox_set(surf_node* node, int i, int x, int y, int w, int h) {
    const hitbox_list l = list_of(node);
    if (!l.array || i < 0 || i >= *l.count || w <= 0 || h <= 0) return false;
    (*l.array)[i] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                     static_cast<int16_t>(h)};
    return true;
}

bool surf_node_hitbox_get(const surf_node* node, int i, surf_hitbox* out) {
    const hitbox_list l = list_of(const_cast<surf_node*>(node));
    if (!l.array || !out || i < 0 || i >= *l.count) return false;
    *out = (*l.array)[i];
    return true;
}

int surf_node_hitbox_count(const surf_node* node) {
    const hitbox_list l = list_of(const_cast<surf_node*>(node));
    return l.count ? *l.count : 0;
}

bool surf_node_hitbox_remove(surf_node* node, int i) {
    const hitbox_list l = list_of(node);
    if (!l.array || i < 0 || i >= *l.count) return false;
    const int n = *l.count;
    // The tail must move down before the array shrinks, or the last entry would be cut off.
    // Removing index 1 of 4 moves 2 entries.
    std::memmove(*l.array + i, *l.array + i + 1, sizeof(surf_hitbox) * static_cast<size_t>(n - 1 - i));
    // Shrinking cannot fail in a way that matters: the old array stays valid.
    resize(l, n - 1);
    *l.count = static_cast<uint8_t>(n - 1);
    return true;
}

bool surf_node_hitbox_rect(const surf_node* node, int i, surf_rect* out) {
    surf_hitbox hb;
    if (!out || !surf_node_hitbox_get(node, i, &hb)) return false;
    int sw, sh;
    if (!source_size(node, &sw, &sh)) return false;
    const surf_transform* t = surf_node_transform_of(const_cast<surf_node*>(node));
    const bool odd = t->turns & 1;
    // The node's width and height are those after turning, so an odd quarter turn swaps them back
    // to the drawn size before it.
    const int64_t W = odd ? node->h : node->w, H = odd ? node->w : node->h;
    if (W <= 0 || H <= 0) return false;
    // Edges are scaled rather than widths, so touching hitboxes still touch. Scaling 10 to 15, a
    // box at 3 of width 3 spans 4..9, and its neighbour at 6 starts at 9.
    const int64_t left = W * hb.x / sw, right = W * (hb.x + hb.w) / sw;
    const int64_t top = H * hb.y / sh, bottom = H * (hb.y + hb.h) / sh;
    const int64_t bw = right - left, bh = bottom - top;
    // Mirroring measures from the opposite edge: with W = 100, a span 10..30 starts at 70.
    const int64_t x1 = (t->mirror & 1) ? W - right : left;
    const int64_t y1 = (t->mirror & 2) ? H - bottom : top;
    const int64_t xo = W - x1 - bw, yo = H - y1 - bh;
    int64_t rx, ry, rw = bw, rh = bh;
    // Turns run counter-clockwise. In a 100 x 50 area, a 20 x 8 box at (10, 5) becomes an 8 x 20
    // box at (5, 70) after one turn, and at (37, 10) after three.
    switch (t->turns & 3) {
        case 0: rx = x1, ry = y1; break;
        case 1: rx = y1, ry = xo, rw = bh, rh = bw; break;
        case 2: rx = xo, ry = yo; break;
        default: rx = yo, ry = x1, rw = bh, rh = bw; break;
    }
    int ax, ay;
    surf_node_abs_pos(node, &ax, &ay);
    *out = {static_cast<int16_t>(rx + ax), static_cast<int16_t>(ry + ay), static_cast<int16_t>(rw),
            static_cast<int16_t>(rh)};
    return true;
}
