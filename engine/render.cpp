// The frame's render step: for every damage rectangle, collect the nodes that
// touch it from the top-most down to the first opaque one that covers it,
// fill the background when none does, draw the collected nodes back to front
// and present the list.
#include <algorithm>

#include "irect.h"
#include "state.h"
#include "text.h"
#include "textedit.h"
#include "textgrid.h"

namespace {

// surf_render sets this to 0 for each damage rectangle. surf_compose_collect appends at the same
// counter and does not reset it.
int draw_count;  // entries in surf_state.draw_list for the current rectangle

bool image_opaque(const surf_image* img) { return img && img->opaque; }

// A nine-patch covers its rectangle only when no destination slice with area
// is left without source pixels to fill it.
bool ninepatch_fills(const surf_node* n) {
    const surf_ninepatch_payload& p = n->u.ninepatch;
    // The middle column takes what the insets leave: a node 10 wide with insets of 8 and 8 gets
    // -6, which is skipped below as having no area.
    const int dcol[3] = {p.left, n->w - p.left - p.right, p.right};
    const int drow[3] = {p.top, n->h - p.top - p.bottom, p.bottom};
    for (int i = 0; i < 9; ++i) {
        if (dcol[i % 3] <= 0 || drow[i / 3] <= 0) continue;
        // If insets of 8 and 8 use up an image 16 wide, the middle column has no source pixels. In
        // a wider node that column stays unpainted, and what lies below must be drawn.
        if (surf_rect_empty(surf_ninepatch_src_slice(n, i))) return false;
    }
    return true;
}

// Here g is the visible part of the node and d the damage rectangle. True ends the collection, so
// nothing below is drawn; a wrong true would leave old pixels on screen, while a wrong false just
// costs extra drawing.
bool covers(const surf_node* n, surf_rect g, surf_rect d) {
    if (!surf_rect_contains(g, d)) return false;
    switch (n->kind) {
        case SURF_NODE_RECT:
        case SURF_NODE_TEXTGRID: return true;
        case SURF_NODE_SPRITE: return image_opaque(n->u.sprite.image);
        case SURF_NODE_FILMSTRIP: return image_opaque(n->u.filmstrip.image);
        case SURF_NODE_NINEPATCH: return image_opaque(n->u.ninepatch.image) && ninepatch_fills(n);
        case SURF_NODE_LAYER: return image_opaque(n->u.layer.image);
        default: return false;
    }
}

void draw_transformed(const surf_node* n, const surf_image* img, surf_rect src, const surf_transform& t,
                      const surf_draw_entry& e) {
    // Without a transform, screen and source pixels match one to one, so the clip can be mapped
    // straight into the source. With e.x 10, clip.x 25 and src.x 4, reading starts at column 19.
    if (t.scale == 65536 && t.turns == 0 && t.mirror == 0) {
        surf_draw_image(img,
                        {static_cast<int16_t>(src.x + e.clip.x - e.x), static_cast<int16_t>(src.y + e.clip.y - e.y),
                         e.clip.w, e.clip.h},
                        e.clip.x, e.clip.y, n->opacity);
        return;
    }
    // The backend gets the full destination as well as the clip, because the mapping to source
    // pixels depends on the whole rectangle and not just its visible part.
    surf_state.backend->blit_transform(img, src, {e.x, e.y, n->w, n->h}, e.clip, t.turns, t.mirror, n->opacity);
}

void draw_layer(const surf_node* n, const surf_draw_entry& e) {
    const surf_rect E = e.clip;
    if (E.w < 1) return;
    const surf_image* img = n->u.layer.image;
    const int iw = img->w;
    // This is the image column at the left edge of the clip. With an image 100 wide, offset 90 and
    // a clip starting 20 pixels into the node, it is 110 % 100 = 10.
    int u = ((n->u.layer.offset >> 16) + E.x - e.x) % iw;
    if (u < 0) u += iw;
    int left = E.w, cx = E.x;
    for (;;) {
        // Each pass runs to the end of the clip or of the image, whichever comes first. A clip 150
        // wide starting at column 10 of 100 is drawn as 90 columns and then 60 from column 0.
        const int m = std::min(left, iw - u);
        surf_draw_image(img, {static_cast<int16_t>(u), static_cast<int16_t>(E.y - e.y), static_cast<int16_t>(m), E.h},
                        cx, E.y, n->opacity);
        left -= m;
        if (left < 1) break;
        u = 0;
        cx += m;
    }
}

void draw_ninepatch(const surf_node* n, const surf_draw_entry& e) {
    const surf_ninepatch_payload& p = n->u.ninepatch;
    const surf_image* img = p.image;
    const surf_backend* be = surf_state.backend;
    const int X = e.x, Y = e.y;
    // The outer slices keep their source size and the middle ones take the rest. In a node smaller
    // than its insets the middle length is negative, and the intersection or empty tests below
    // drop it.
    const int dx[4] = {X, X + p.left, X + n->w - p.right, X + n->w};
    const int dy[4] = {Y, Y + p.top, Y + n->h - p.bottom, Y + n->h};
    const surf_irect E = surf_irect_of(e.clip);
    for (int i = 0; i < 9; ++i) {
        const int c = i % 3, r = i / 3;
        const surf_irect dst{dx[c], dy[r], dx[c + 1] - dx[c], dy[r + 1] - dy[r]};
        // A slice of one colour needs one fill instead of many tiles. This holds at full opacity
        // only, because fill_rect takes no opacity.
        if (p.uniform[i] && n->opacity == 255) {
            const surf_rect f = surf_irect_narrow(surf_irect_intersect(dst, E));
            if (!surf_rect_empty(f)) be->fill_rect(f, p.colour[i]);
            continue;
        }
        const surf_rect src = surf_ninepatch_src_slice(n, i);
        // An empty source must be skipped before the tile arithmetic, which divides by src.w and
        // src.h.
        if (surf_rect_empty(src) || surf_irect_empty(dst)) continue;
        const surf_irect S = surf_irect_intersect(dst, E);
        if (surf_irect_empty(S)) continue;
        // Tiles repeat from the slice's top-left corner; only those that meet S are visited.
        const int ty0 = dst.y + (S.y - dst.y) / src.h * src.h;
        // With dst.x 10, tiles 8 wide and S.x 29, the first tile starts at 10 + 19 / 8 * 8 = 26.
        const int tx0 = dst.x + (S.x - dst.x) / src.w * src.w;
        for (int ty = ty0; ty < S.y + S.h; ty += src.h) {
            for (int tx = tx0; tx < S.x + S.w; tx += src.w) {
                // Tiles at the border are cut to S, and the source start moves by the same amount:
                // the tile at 26 cut to begin at 29 reads from column 3 of the slice.
                const surf_irect part = surf_irect_intersect({tx, ty, src.w, src.h}, S);
                if (surf_irect_empty(part)) continue;
                surf_draw_image(img,
                                {static_cast<int16_t>(src.x + part.x - tx), static_cast<int16_t>(src.y + part.y - ty),
                                 static_cast<int16_t>(part.w), static_cast<int16_t>(part.h)},
                                part.x, part.y, n->opacity);
            }
        }
    }
}

// Draws one node inside e.clip, which is already limited to the damage rectangle, while e.x and
// e.y remain the node's unclipped corner.
void draw_entry(const surf_draw_entry& e) {
    const surf_node* n = e.node;
    switch (n->kind) {
        case SURF_NODE_RECT: surf_state.backend->fill_rect(e.clip, n->u.rect.colour); break;
        case SURF_NODE_SPRITE: draw_transformed(n, n->u.sprite.image, n->u.sprite.src, n->u.sprite.transform, e); break;
        case SURF_NODE_FILMSTRIP: {
            const surf_filmstrip_payload& f = n->u.filmstrip;
            // Frames run left to right and then down: frame 7 in a strip of 3 columns is row 2,
            // column 1.
            const int row = f.frame / f.columns, col = f.frame - row * f.columns;
            const surf_rect src{static_cast<int16_t>(col * f.frame_w), static_cast<int16_t>(row * f.frame_h), f.frame_w,
                                f.frame_h};
            draw_transformed(n, f.image, src, f.transform, e);
            break;
        }
        case SURF_NODE_NINEPATCH: draw_ninepatch(n, e); break;
        case SURF_NODE_LAYER: draw_layer(n, e); break;
        case SURF_NODE_LABEL: surf_label_draw(&e); break;
        case SURF_NODE_TEXTGRID: surf_textgrid_draw(&e); break;
        case SURF_NODE_TEXTEDIT: surf_textedit_draw(&e); break;
        default: break;
    }
}

}  // namespace

void surf_draw_image(const surf_image* img, surf_rect src, int x, int y, uint8_t opacity) {
    const surf_rect at{static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0};
    // The plain blit is used when no pixel can need blending; otherwise blit_alpha also receives
    // the opacity. The size is taken from src, so the destination carries a position only.
    if (img->opaque && opacity == 255)
        surf_state.backend->blit(img, src, at);
    else
        surf_state.backend->blit_alpha(img, src, at, opacity);
}

// Appends nodes from the top-most down, clipped to c, and returns true once one covers d. That
// result passes up through the callers, so lower siblings at each level are skipped.
bool surf_compose_collect(surf_node* node, int px, int py, surf_rect c, surf_rect d) {
    if (node->flags & SURF_NODE_HIDDEN) return false;
    const int ax = px + node->x, ay = py + node->y;
    if (node->kind == SURF_NODE_GROUP || node->kind == SURF_NODE_SCROLLVIEW) {
        int cx = ax, cy = ay;
        if (node->kind == SURF_NODE_SCROLLVIEW || (node->flags & SURF_NODE_CLIP)) {
            // The clip is a by-value parameter, so narrowing it here affects this container's
            // children but not its siblings.
            c = surf_irect_narrow(surf_irect_intersect(surf_irect_of(c), {ax, ay, node->w, node->h}));
            if (surf_rect_empty(c)) return false;
        }
        if (node->kind == SURF_NODE_SCROLLVIEW) {
            int sx, sy;
            surf_node_scroll_offset(node, &sx, &sy);
            // Scrolling moves the children's origin only; the clip above stays at the container's
            // fixed place on screen.
            cx -= sx;
            cy -= sy;
        }
        for (surf_node* ch = node->last_child; ch; ch = ch->prev_sibling)
            if (surf_compose_collect(ch, cx, cy, c, d)) return true;
        return false;
    }
    const surf_irect g = surf_irect_intersect({ax, ay, node->w, node->h}, surf_irect_of(c));
    if (surf_irect_empty(g) || node->opacity == 0) return false;
    // g lies inside the screen, so the node's corner is within 16 bits of it.
    const surf_rect gr = surf_irect_narrow(g);
    // The entry is added before the cover test, because a node that covers the rectangle must
    // itself be drawn.
    surf_state.draw_list[draw_count++] = {node, static_cast<int16_t>(ax), static_cast<int16_t>(ay), gr};
    // A translucent node lets what is below show through, so it cannot end the walk.
    if (node->opacity < 255) return false;
    return covers(node, gr, d);
}

namespace {

int visible_count;

// The collector's walk done once per frame for the whole screen: every node
// it could collect, top-most first, clipped by its containers. Collecting for
// one damage rectangle is then a scan of this list, intersecting with it.
void list_visible(surf_node* node, int px, int py, surf_irect c) {
    if (node->flags & SURF_NODE_HIDDEN) return;
    const int ax = px + node->x, ay = py + node->y;
    if (node->kind == SURF_NODE_GROUP || node->kind == SURF_NODE_SCROLLVIEW) {
        int cx = ax, cy = ay;
        if (node->kind == SURF_NODE_SCROLLVIEW || (node->flags & SURF_NODE_CLIP)) {
            c = surf_irect_intersect(c, {ax, ay, node->w, node->h});
            if (surf_irect_empty(c)) return;
        }
        if (node->kind == SURF_NODE_SCROLLVIEW) {
            int sx, sy;
            surf_node_scroll_offset(node, &sx, &sy);
            cx -= sx;
            cy -= sy;
        }
        for (surf_node* ch = node->last_child; ch; ch = ch->prev_sibling) list_visible(ch, cx, cy, c);
        return;
    }
    const surf_irect g = surf_irect_intersect({ax, ay, node->w, node->h}, c);
    if (surf_irect_empty(g) || node->opacity == 0) return;
    // The corner is stored unclipped, because drawing derives the source position from its
    // distance to the clip.
    surf_state.visible_list[visible_count++] = {node, static_cast<int16_t>(ax), static_cast<int16_t>(ay),
                                                surf_irect_narrow(g)};
}

// Fills the draw list for damage rectangle d; true when a node covers it.
bool collect_from_visible(surf_rect d) {
    const surf_irect di = surf_irect_of(d);
    for (int k = 0; k < visible_count; ++k) {
        const surf_draw_entry& v = surf_state.visible_list[k];
        const surf_irect g = surf_irect_intersect(surf_irect_of(v.clip), di);
        if (surf_irect_empty(g)) continue;
        const surf_rect gr = surf_irect_narrow(g);
        surf_state.draw_list[draw_count++] = {v.node, v.x, v.y, gr};
        // The list is top-most first, so the scan can stop at the first node that covers d; the
        // rest lie beneath it.
        if (v.node->opacity == 255 && covers(v.node, gr, d)) return true;
    }
    return false;
}

}  // namespace

void surf_render() {
    surf_damage_list& damage = surf_state.damage;
    // Without damage the frame ends here, and present is not called.
    if (damage.count == 0) return;
    const surf_backend* be = surf_state.backend;

    visible_count = 0;
    // The tree is walked once, before the loop, and its list serves all damage rectangles of the
    // frame.
    list_visible(surf_state.root, 0, 0, {0, 0, surf_state.screen_w, surf_state.screen_h});
    for (int i = 0; i < damage.count; ++i) {
        const surf_rect r = damage.rects[i];
        draw_count = 0;
        // The background goes down before the nodes, and only where no opaque node covers the
        // whole rectangle.
        if (!collect_from_visible(r)) be->fill_rect(r, surf_state.background);
        // The list was filled from the top down, so drawing it backwards puts the upper nodes over
        // the lower ones.
        for (int k = draw_count - 1; k >= 0; --k) draw_entry(surf_state.draw_list[k]);
    }

    // Presenting waits until all rectangles are drawn, and the list is reset afterwards because
    // present still reads it.
    be->present(damage.rects, damage.count);
    surf_damage_reset(&damage, {0, 0, surf_state.screen_w, surf_state.screen_h});
}

// The same 1x1 rectangle as visible part and damage makes the containment test pass, so the answer
// rests on kind, image and slices. The node's opacity is not considered.
bool surf_node_paints_opaque(const surf_node* node) {
    const surf_rect any{0, 0, 1, 1};
    return node && covers(node, any, any);
}
