// Collision tests: hitboxes when a node has them, else node rectangles
// refined pixel by pixel with the images' hit masks.
#include "damage.h"
#include "hitbox.h"
#include "image.h"

namespace {

surf_rect abs_rect(const surf_node* n) {
    int x, y;
    surf_node_abs_pos(n, &x, &y);
    return {static_cast<int16_t>(x), static_cast<int16_t>(y), n->w, n->h};
}

bool own_hidden(const surf_node* n) { return (n->flags & SURF_NODE_HIDDEN) != 0; }

bool mask_bit(const surf_mask_view& v, int px, int py) {
    return (v.bits[py * v.words_per_row + (px >> 5)] >> (px & 31)) & 1u;
}

// Whether any pixel of r (screen) is solid in node n with mask view v.
bool any_solid(const surf_mask_view& v, const surf_node* n, surf_rect r) {
    int ax, ay;
    surf_node_abs_pos(n, &ax, &ay);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (surf_mask_hit(&v, n, x - ax, y - ay)) return true;
    return false;
}

}  // namespace

bool surf_node_mask_view(const surf_node* node, surf_mask_view* out) {
    if (!node || !out) return false;
    const surf_image* img;
    surf_mask_view v{};
    if (node->kind == SURF_NODE_SPRITE && node->u.sprite.image) {
        img = node->u.sprite.image;
        const surf_rect s = node->u.sprite.src;
        v.cell_x = s.x, v.cell_y = s.y, v.cell_w = s.w, v.cell_h = s.h;
        v.transform = &node->u.sprite.transform;
    } else if (node->kind == SURF_NODE_FILMSTRIP && node->u.filmstrip.image && node->u.filmstrip.columns > 0) {
        const surf_filmstrip_payload& f = node->u.filmstrip;
        img = f.image;
        v.cell_x = static_cast<int16_t>(f.frame_w * (f.frame % f.columns));
        v.cell_y = static_cast<int16_t>(f.frame_h * (f.frame / f.columns));
        v.cell_w = f.frame_w, v.cell_h = f.frame_h;
        v.transform = &f.transform;
    } else {
        return false;
    }
    v.bits = surf_image_mask(img, &v.words_per_row);
    if (!v.bits || v.cell_w <= 0 || v.cell_h <= 0) return false;
    v.image_w = img->w;
    v.image_h = img->h;
    *out = v;
    return true;
}

bool surf_mask_hit(const surf_mask_view* view, const surf_node* node, int x, int y) {
    if (!view || !node || node->w <= 0 || node->h <= 0) return false;
    const surf_transform& t = *view->transform;
    const bool odd = t.turns & 1;
    const int64_t W = odd ? node->h : node->w, H = odd ? node->w : node->h;
    int64_t u, v;
    switch (t.turns & 3) {
        case 0: u = x, v = y; break;
        case 1: u = node->h - 1 - y, v = x; break;
        case 2: u = node->w - 1 - x, v = node->h - 1 - y; break;
        default: u = y, v = node->w - 1 - x; break;
    }
    if (t.mirror & 1) u = W - 1 - u;
    if (t.mirror & 2) v = H - 1 - v;
    if (u < 0 || v < 0 || u >= W || v >= H) return false;
    const int64_t px = view->cell_x + view->cell_w * u / W, py = view->cell_y + view->cell_h * v / H;
    if (px < 0 || py < 0 || px >= view->image_w || py >= view->image_h) return false;
    return mask_bit(*view, static_cast<int>(px), static_cast<int>(py));
}

bool surf_node_hits(const surf_node* a, const surf_node* b) {
    if (!a || !b || own_hidden(a) || own_hidden(b)) return false;
    if (!surf_node_attached(a) || !surf_node_attached(b)) return false;
    if (surf_node_hitbox_count(a) > 0) return surf_node_hits_mask(a, b) != 0;
    if (surf_node_hitbox_count(b) > 0) return surf_node_hits_mask(b, a) != 0;
    const surf_rect ra = abs_rect(a), rb = abs_rect(b);
    if (!surf_rect_overlaps(ra, rb)) return false;
    surf_mask_view ma, mb;
    const bool has_a = surf_node_mask_view(a, &ma), has_b = surf_node_mask_view(b, &mb);
    if (!has_a && !has_b) return true;
    const surf_rect r = surf_rect_intersect(ra, rb);
    int bx, by;
    surf_node_abs_pos(b, &bx, &by);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (has_a && !surf_mask_hit(&ma, a, x - ra.x, y - ra.y)) continue;
            if (!has_b || surf_mask_hit(&mb, b, x - bx, y - by)) return true;
        }
    return false;
}

uint32_t surf_node_hits_mask(const surf_node* a, const surf_node* b) {
    if (!a || !b || !surf_node_is_image(a) || surf_node_hitbox_count(a) == 0) return 0;
    if (own_hidden(a) || own_hidden(b) || !surf_node_attached(a) || !surf_node_attached(b)) return 0;
    const int na = surf_node_hitbox_count(a), nb = surf_node_hitbox_count(b);
    const surf_rect rb = abs_rect(b);
    surf_mask_view mb;
    const bool has_b = nb == 0 && surf_node_mask_view(b, &mb);
    uint32_t bits = 0;
    for (int i = 0; i < na; ++i) {
        surf_rect hi;
        if (!surf_node_hitbox_rect(a, i, &hi)) continue;
        bool hit = false;
        if (nb > 0) {
            for (int j = 0; j < nb && !hit; ++j) {
                surf_rect hj;
                hit = surf_node_hitbox_rect(b, j, &hj) && surf_rect_overlaps(hi, hj);
            }
        } else if (surf_rect_overlaps(hi, rb)) {
            hit = !has_b || any_solid(mb, b, surf_rect_intersect(hi, rb));
        }
        if (hit) bits |= 1u << i;
    }
    return bits;
}
