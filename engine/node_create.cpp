// Constructors of groups, rectangles, sprites, filmstrips, nine-patches and
// layers, and the nine-patch slice analysis.
#include "state.h"

namespace {

// Columns (or rows) of slice index k (0, 1, 2) of a span cut by two insets.
void cut(int span, int lo, int hi, int k, int* start, int* len) {
    // With span 10, lo 3 and hi 2 the edges are 0, 3, 8 and 10, so the three slices start at 0, 3
    // and 8 with lengths 3, 5 and 2. The middle length reaches 0 when the insets use up the span.
    const int edges[4] = {0, lo, span - hi, span};
    *start = edges[k];
    *len = edges[k + 1] - edges[k];
}

// True when every pixel of r has one colour that counts as opaque; its RGB565
// value in *colour.
bool slice_uniform(const surf_image* img, surf_rect r, uint16_t* colour) {
    // The empty test has to come before the first pixel read below, which takes the corner r.x,
    // r.y as given.
    if (!img->pixels || surf_rect_empty(r)) return false;
    const auto* base = static_cast<const uint8_t*>(img->pixels);
    if (img->format == SURF_FMT_RGB565) {
        // The stride counts bytes, so the row offset is applied to the byte pointer before the
        // cast to pixels.
        const uint16_t first = reinterpret_cast<const uint16_t*>(base + r.y * img->stride)[r.x];
        for (int y = r.y; y < r.y + r.h; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(base + y * img->stride);
            for (int x = r.x; x < r.x + r.w; ++x)
                if (row[x] != first) return false;
        }
        *colour = first;
        return true;
    }
    // The comparison is made on full 32-bit pixels, and just the result is reduced to RGB565:
    // 0xFFFF8040 becomes 0xFC08. Two shades that would reduce to the same RGB565 value therefore
    // still count as different.
    if (img->format == SURF_FMT_ARGB8888) {
        const uint32_t first = reinterpret_cast<const uint32_t*>(base + r.y * img->stride)[r.x];
        // Testing the alpha of the first pixel is enough, because the loop demands that the others
        // equal it in all 32 bits.
        if ((first >> 24) != 255) return false;
        for (int y = r.y; y < r.y + r.h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(base + y * img->stride);
            for (int x = r.x; x < r.x + r.w; ++x)
                if (row[x] != first) return false;
        }
        *colour = static_cast<uint16_t>(((first >> 8) & 0xF800) | ((first >> 5) & 0x07E0) | ((first >> 3) & 0x001F));
        return true;
    }
    return false;  // A8 and 1-bit images have no colour of their own
}

// Shared first step of the constructors. It yields null without a backend or when the allocation
// fails, so a caller must test the result before it writes a size or payload.
surf_node* make(uint8_t kind, int x, int y) {
    if (!surf_state.backend) return nullptr;
    surf_node* n = surf_node_alloc(kind);
    if (!n) return nullptr;
    n->x = static_cast<int16_t>(x);
    n->y = static_cast<int16_t>(y);
    return n;
}

}  // namespace

// Slices are numbered row by row, so i = 5 is column 2 of row 1, the right-hand middle slice. The
// result is in image pixels, and a null node, a wrong kind or a bad index gives an empty
// rectangle.
surf_rect surf_ninepatch_src_slice(const surf_node* node, int i) {
    if (!node || node->kind != SURF_NODE_NINEPATCH || i < 0 || i > 8) return {0, 0, 0, 0};
    const surf_ninepatch_payload& p = node->u.ninepatch;
    int x, w, y, h;
    cut(p.image->w, p.left, p.right, i % 3, &x, &w);
    cut(p.image->h, p.top, p.bottom, i / 3, &y, &h);
    // An inset of 0 makes its whole column or row of slices empty, which is a normal case for
    // callers.
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

// No size is set here; surf_node_set_clip is what gives a group its width and height.
surf_node* surf_group_create(int x, int y) { return make(SURF_NODE_GROUP, x, y); }

surf_node* surf_rect_create(int x, int y, int w, int h, uint16_t colour) {
    surf_node* n = make(SURF_NODE_RECT, x, y);
    if (!n) return nullptr;
    n->w = static_cast<int16_t>(w);
    n->h = static_cast<int16_t>(h);
    n->u.rect.colour = colour;
    return n;
}

surf_node* surf_sprite_create(surf_image* image, int x, int y) {
    if (!image) return nullptr;
    surf_node* n = make(SURF_NODE_SPRITE, x, y);
    if (!n) return nullptr;
    surf_sprite_payload& s = n->u.sprite;
    s.image = image;
    s.src = {0, 0, image->w, image->h};
    // 65536 is a scale of 1.0 in 16.16 fixed point. The node size below thus equals what
    // surf_node_fit_size would compute for the full image.
    s.transform.scale = 65536;
    n->w = image->w;
    n->h = image->h;
    return n;
}

surf_node* surf_filmstrip_create(surf_image* image, int fw, int fh, int x, int y) {
    // Besides keeping the divisions below from dividing by zero, these tests ensure that at least
    // one whole frame fits.
    if (!image || fw <= 0 || fh <= 0 || image->w < fw || image->h < fh) return nullptr;
    // Partial frames at the right and bottom are ignored: a 100x50 image with 30x20 frames has 3
    // columns and 2 rows, so 6 frames.
    const int columns = image->w / fw;
    // Frame counts are 16-bit; strips with more frames are refused.
    const int64_t count = int64_t{columns} * (image->h / fh);
    if (count > 32767) return nullptr;
    surf_node* n = make(SURF_NODE_FILMSTRIP, x, y);
    if (!n) return nullptr;
    surf_filmstrip_payload& f = n->u.filmstrip;
    f.image = image;
    f.transform.scale = 65536;
    f.frame_w = static_cast<int16_t>(fw);
    f.frame_h = static_cast<int16_t>(fh);
    f.columns = static_cast<int16_t>(columns);
    f.frame_count = static_cast<int16_t>(count);
    n->w = static_cast<int16_t>(fw);
    n->h = static_cast<int16_t>(fh);
    return n;
}

surf_node* surf_ninepatch_create(surf_image* image, int x, int y, int w, int h, int left, int top, int right,
                                 int bottom) {
    if (!image || left < 0 || top < 0 || right < 0 || bottom < 0) return nullptr;
    // The sums are taken in 64 bits so large insets cannot overflow. Insets that add up to the
    // full side are accepted and leave an empty centre, while larger ones would give the middle
    // slice a negative length.
    if (int64_t{left} + right > image->w || int64_t{top} + bottom > image->h) return nullptr;
    surf_node* n = make(SURF_NODE_NINEPATCH, x, y);
    if (!n) return nullptr;
    n->w = static_cast<int16_t>(w);
    n->h = static_cast<int16_t>(h);
    surf_ninepatch_payload& p = n->u.ninepatch;
    p.image = image;
    p.left = static_cast<int16_t>(left);
    p.top = static_cast<int16_t>(top);
    p.right = static_cast<int16_t>(right);
    p.bottom = static_cast<int16_t>(bottom);
    // This must run after the image and insets are stored, since surf_ninepatch_src_slice reads
    // them from the node. The flags describe the pixels as they are now, and draw_ninepatch uses
    // them to paint a slice with one fill.
    for (int i = 0; i < 9; ++i) {
        uint16_t colour = 0;
        p.uniform[i] = slice_uniform(image, surf_ninepatch_src_slice(n, i), &colour) ? 1 : 0;
        p.colour[i] = p.uniform[i] ? colour : 0;
    }
    return n;
}

surf_node* surf_layer_create(surf_image* image, int x, int y, int w) {
    // The test is on the narrowed width because that is the value stored: 65536 would narrow to 0
    // and is refused.
    if (!image || static_cast<int16_t>(w) <= 0) return nullptr;
    surf_node* n = make(SURF_NODE_LAYER, x, y);
    if (!n) return nullptr;
    n->w = static_cast<int16_t>(w);
    // The height is that of the image, but the width is free, because draw_layer repeats the image
    // sideways.
    n->h = image->h;
    n->u.layer.image = image;
    return n;
}
