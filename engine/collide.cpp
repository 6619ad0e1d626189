// Collision tests: hitboxes when a node has them, else node rectangles
// refined pixel by pixel with the images' hit masks.
#include <vector>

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

// The image column or row that a node-local coordinate along one screen axis
// reaches, or -1 outside the node or the image. With an even number of turns
// screen x gives the column and screen y the row; odd turns swap them, so
// every pixel's image position separates into one value per screen axis.
int32_t image_coord(const surf_mask_view& v, const surf_node* n, bool screen_x, int local) {
    const surf_transform& t = *v.transform;
    const bool odd = t.turns & 1;
    const int64_t W = odd ? n->h : n->w, H = odd ? n->w : n->h;
    int64_t c;  // the unturned coordinate this axis feeds
    switch (t.turns & 3) {
        case 0: c = local; break;
        case 1: c = screen_x ? local : n->h - 1 - local; break;
        case 2: c = screen_x ? n->w - 1 - local : n->h - 1 - local; break;
        default: c = screen_x ? n->w - 1 - local : local; break;
    }
    if (screen_x != odd) {  // the unturned x
        if (t.mirror & 1) c = W - 1 - c;
        if (c < 0 || c >= W) return -1;
        const int64_t p = v.cell_x + v.cell_w * c / W;
        return p < 0 || p >= v.image_w ? -1 : static_cast<int32_t>(p);
    }
    if (t.mirror & 2) c = H - 1 - c;
    if (c < 0 || c >= H) return -1;
    const int64_t p = v.cell_y + v.cell_h * c / H;
    return p < 0 || p >= v.image_h ? -1 : static_cast<int32_t>(p);
}

// A node's mask over screen rectangle r, as one image coordinate per screen
// column and per screen row, so the pixel loops only look bits up.
struct mask_map {
    const surf_mask_view* view;  // NULL: every pixel is solid
    bool odd;
    int32_t* cols;
    int32_t* rows;

    bool solid(int i, int j) const {
        if (!view) return true;
        const int32_t a = cols[i], b = rows[j];
        if (a < 0 || b < 0) return false;
        return odd ? mask_bit(*view, b, a) : mask_bit(*view, a, b);
    }
};

// Scratch for two maps, grown as needed and kept.
std::vector<int32_t> scratch;

void map_nodes(const surf_mask_view* va, const surf_node* a, const surf_mask_view* vb, const surf_node* b, surf_rect r,
               mask_map* ma, mask_map* mb) {
    scratch.resize(2 * (static_cast<size_t>(r.w) + static_cast<size_t>(r.h)));
    const surf_mask_view* views[2] = {va, vb};
    const surf_node* nodes[2] = {a, b};
    mask_map* maps[2] = {ma, mb};
    int32_t* next = scratch.data();
    for (int k = 0; k < 2; ++k) {
        mask_map& m = *maps[k];
        m.view = views[k];
        m.cols = next;
        m.rows = next + r.w;
        next += r.w + r.h;
        if (!m.view) continue;
        m.odd = m.view->transform->turns & 1;
        int ax, ay;
        surf_node_abs_pos(nodes[k], &ax, &ay);
        for (int i = 0; i < r.w; ++i) m.cols[i] = image_coord(*m.view, nodes[k], true, r.x + i - ax);
        for (int j = 0; j < r.h; ++j) m.rows[j] = image_coord(*m.view, nodes[k], false, r.y + j - ay);
    }
}

// Whether some pixel of r is solid in both maps.
bool any_solid_pair(const mask_map& ma, const mask_map& mb, surf_rect r) {
    for (int j = 0; j < r.h; ++j)
        for (int i = 0; i < r.w; ++i)
            if (ma.solid(i, j) && mb.solid(i, j)) return true;
    return false;
}

// Whether any pixel of r (screen) is solid in node n with mask view v.
bool any_solid(const surf_mask_view& v, const surf_node* n, surf_rect r) {
    mask_map m, all;
    map_nodes(&v, n, nullptr, nullptr, r, &m, &all);
    return any_solid_pair(m, all, r);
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
    const int32_t a = image_coord(*view, node, true, x), b = image_coord(*view, node, false, y);
    if (a < 0 || b < 0) return false;
    return (view->transform->turns & 1) ? mask_bit(*view, b, a) : mask_bit(*view, a, b);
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
    mask_map pa, pb;
    map_nodes(has_a ? &ma : nullptr, a, has_b ? &mb : nullptr, b, r, &pa, &pb);
    return any_solid_pair(pa, pb, r);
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
