// Image records, their allocation and the CPU-side drawing between images.
#include "image.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "blend.h"
#include "pixel_fill.h"
#include "state.h"

namespace {

// The stride counts bytes whatever the format, so the row is found on a byte pointer and callers
// cast it afterwards.
inline uint8_t* row_bytes(const surf_image* img, int y) {
    return static_cast<uint8_t*>(img->pixels) + ptrdiff_t(y) * img->stride;
}

bool has_pixels(const surf_image* img) { return img && img->pixels && img->w > 0 && img->h > 0; }

}  // namespace

// Bytes per row, rounded up to a multiple of 64: 33 RGB565 pixels need 66 bytes and get 128.
// Formats other than the three listed, 1-bit included, give 0.
int32_t surf_image_stride(int w, int format) {
    int bpp = format == SURF_FMT_RGB565 ? 2 : format == SURF_FMT_ARGB8888 ? 4 : format == SURF_FMT_A8 ? 1 : 0;
    return int32_t((int64_t(w) * bpp + 63) & ~int64_t(63));
}

// Pixels come from the backend and the record from calloc, so each must go back to its own
// allocator. Any failure returns null with nothing left allocated.
surf_image* surf_image_alloc(int w, int h, int format, bool fast) {
    const surf_backend* be = surf_state.backend;
    if (!be || w <= 0 || h <= 0 || w > SURF_IMAGE_MAX_SIDE || h > SURF_IMAGE_MAX_SIDE) return nullptr;
    if (format != SURF_FMT_RGB565 && format != SURF_FMT_ARGB8888 && format != SURF_FMT_A8) return nullptr;
    const int32_t stride = surf_image_stride(w, format);
    const size_t size = size_t(h) * size_t(stride);  // at most 32767 x 131072, fits 32 bits
    void* pixels = nullptr;
    // Fast memory is only a preference; without it or when it is full the ordinary allocator is
    // tried.
    if (fast && be->alloc_fast) pixels = be->alloc_fast(uint32_t(size));
    if (!pixels) pixels = be->alloc(uint32_t(size));
    if (!pixels) return nullptr;
    auto* img = static_cast<surf_image*>(std::calloc(1, sizeof(surf_image)));
    if (!img) {
        be->free(pixels);
        return nullptr;
    }
    // Clears the row padding as well. The image starts out black in RGB565 and fully transparent
    // in ARGB8888 and A8.
    std::memset(pixels, 0, size);
    img->pixels = pixels;
    img->w = int16_t(w);
    img->h = int16_t(h);
    img->stride = stride;
    img->format = uint8_t(format);
    // RGB565 has no alpha and is opaque by nature. An ARGB8888 image gets the flag only when
    // surf_image_flush has looked at its pixels.
    img->opaque = format == SURF_FMT_RGB565 ? 1 : 0;
    // White, so an A8 image draws white until a tint is set.
    img->tint = 0xFFFF;
    return img;
}

surf_image* surf_image_create(int w, int h, int format) { return surf_image_alloc(w, h, format, false); }
surf_image* surf_image_create_fast(int w, int h, int format) { return surf_image_alloc(w, h, format, true); }

// Null is accepted. The mask is dropped first, while the record that leads to it still exists.
void surf_image_free(surf_image* img) {
    if (!img) return;
    surf_image_mask_drop(img);
    // While the engine is stopped there is no backend to take the pixels back;
    // handing them to another allocator could corrupt its heap, so they stay.
    if (img->pixels && surf_state.backend) surf_state.backend->free(img->pixels);
    std::free(img);
}

// Coordinates are not checked, so the caller must keep them inside the image. The colour comes
// back as 0xRRGGBB, not multiplied by alpha, and alpha may be null when it is not wanted.
uint32_t surf_image_get_pixel(const surf_image* img, int x, int y, uint8_t* alpha) {
    const uint8_t* row = row_bytes(img, y);
    uint32_t rgb;
    uint8_t a;
    switch (img->format) {
        case SURF_FMT_ARGB8888: {
            uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
            rgb = p & 0xFFFFFF;
            a = uint8_t(p >> 24);
            break;
        }
        case SURF_FMT_A8:
            rgb = surf_565_to_rgb(img->tint);
            a = row[x];
            break;
        case SURF_FMT_1BIT:
            // Read as the A8 pixel it unpacks to, never past its one bit.
            rgb = surf_565_to_rgb(img->tint);
            // The highest bit of a byte is its leftmost pixel: x = 10 reads bit 5 of byte 1.
            a = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            break;
        default:
            rgb = surf_565_to_rgb(reinterpret_cast<const uint16_t*>(row)[x]);
            a = 255;
            break;
    }
    if (alpha) *alpha = a;
    return rgb;
}

void surf_image_fill(surf_image* img, surf_rect r, uint16_t colour) {
    if (!has_pixels(img)) return;
    // The clipped rectangle is half-open, x0..x1 and y0..y1, so equal bounds mean that nothing is
    // left.
    int x0 = std::max<int>(r.x, 0), y0 = std::max<int>(r.y, 0);
    int x1 = std::min<int>(r.x + r.w, img->w), y1 = std::min<int>(r.y + r.h, img->h);
    if (x1 <= x0 || y1 <= y0) return;
    // The hit mask is derived from the pixels and would be stale after the fill. Fills clipped
    // away entirely return earlier and keep it.
    surf_image_mask_drop(img);
    const size_t n = size_t(x1 - x0);
    if (img->format == SURF_FMT_RGB565) {
        for (int y = y0; y < y1; ++y) surf_fill_u16(reinterpret_cast<uint16_t*>(row_bytes(img, y)) + x0, n, colour);
    } else if (img->format == SURF_FMT_ARGB8888) {
        // The fill colour has no alpha of its own, so ARGB8888 pixels are written fully opaque.
        const uint32_t p = 0xFF000000u | surf_565_to_rgb(colour);
        for (int y = y0; y < y1; ++y) surf_fill_u32(reinterpret_cast<uint32_t*>(row_bytes(img, y)) + x0, n, p);
    }
}

namespace {

// Source pixel reads by format: colour 0xRRGGBB, alpha through a.
template <int SF>
inline uint32_t read_px(const uint8_t* row, int x, uint32_t tint_rgb, uint32_t& a) {
    // The format is a template argument, so the branch is settled at compile time and the inner
    // blit loop does no format test per pixel.
    if constexpr (SF == SURF_FMT_RGB565) {
        a = 255;
        return surf_565_to_rgb(reinterpret_cast<const uint16_t*>(row)[x]);
    } else if constexpr (SF == SURF_FMT_ARGB8888) {
        uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
        a = p >> 24;
        return p & 0xFFFFFF;
    } else if constexpr (SF == SURF_FMT_A8) {
        a = row[x];
        return tint_rgb;
    } else {
        a = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        return tint_rgb;
    }
}

// One pixel blended onto the destination by its format; a is 1..255.
template <int DF>
inline void put_px(uint8_t* row, int x, uint32_t rgb, uint32_t a) {
    if constexpr (DF == SURF_FMT_RGB565) {
        uint16_t* d = reinterpret_cast<uint16_t*>(row) + x;
        *d = a == 255 ? surf_rgb_to_565(rgb) : surf_blend565_rgb(*d, rgb, a);
    } else if constexpr (DF == SURF_FMT_A8) {
        // Coverage accumulates and cannot pass 255: 128 onto 128 gives 128 + 63 = 191. The source
        // colour is not used, because A8 stores alpha only.
        row[x] = uint8_t(a + row[x] * (255 - a) / 255);
    } else {
        uint32_t* d = reinterpret_cast<uint32_t*>(row) + x;
        uint32_t dp = *d;
        // The share of the old pixel that still shows. Half alpha of 128 over an opaque pixel
        // leaves 127, and the sum oa is 255 again.
        uint32_t h = (dp >> 24) * (255 - a) / 255;
        uint32_t oa = a + h;
        uint32_t div = oa ? oa : 1;
        uint32_t out = oa << 24;
        for (int sh = 0; sh <= 16; sh += 8) {
            // Colours are stored without alpha multiplied in, so the weighted sum is divided by
            // the resulting alpha.
            uint32_t c = (a * ((rgb >> sh) & 255) + h * ((dp >> sh) & 255)) / div;
            out |= std::min<uint32_t>(c, 255) << sh;
        }
        *d = out;
    }
}

// Where the clipped source rectangle lands and which source pixel each
// destination pixel of that area takes.
struct blit_plan {
    int sx, sy, W, H;  // clipped source rectangle (absolute) and its size
    int ox, oy;        // destination of the area's top-left corner
    int aw, ah;        // area size (H x W for odd turns)
    // Counter-clockwise quarter turns, 0..3.
    int turns;
};

template <int SF, int DF>
void run_blit(surf_image* dst, const surf_image* src, const blit_plan& p) {
    // Limits the area to the destination, in area coordinates. With ox = -3, aw = 10 and a
    // destination 5 wide, k runs from 3 up to but not including 8.
    const int k0 = std::max(0, -p.ox), k1 = std::min(p.aw, dst->w - p.ox);
    const int r0 = std::max(0, -p.oy), r1 = std::min(p.ah, dst->h - p.oy);
    if (k1 <= k0 || r1 <= r0) return;
    const uint32_t tint = surf_565_to_rgb(src->tint);
    if constexpr (SF == SURF_FMT_RGB565 && DF == SURF_FMT_RGB565) {
        if (p.turns == 0) {  // opaque onto RGB565 at a = 255 is an exact copy
            // memcpy needs ranges that do not overlap, which holds because surf_image_blit swaps
            // in a copy when source and destination are the same image.
            for (int r = r0; r < r1; ++r)
                std::memcpy(reinterpret_cast<uint16_t*>(row_bytes(dst, p.oy + r)) + p.ox + k0,
                            reinterpret_cast<const uint16_t*>(row_bytes(src, p.sy + r)) + p.sx + k0,
                            size_t(k1 - k0) * 2);
            return;
        }
    }
    for (int r = r0; r < r1; ++r) {
        uint8_t* drow = row_bytes(dst, p.oy + r);
        for (int k = k0; k < k1; ++k) {
            // Walks the destination and looks the source pixel up backwards, so a turned image has
            // no gaps. For a 3 x 2 source turned once, the area is 2 x 3 and its top-left pixel
            // comes from source (2, 0), the top-right one.
            int u, v;  // source pixel relative to the clipped rectangle
            switch (p.turns) {
                case 0:
                    u = k;
                    v = r;
                    break;
                case 1:
                    u = p.W - 1 - r;
                    v = k;
                    break;
                case 2:
                    u = p.W - 1 - k;
                    v = p.H - 1 - r;
                    break;
                default:
                    u = r;
                    v = p.H - 1 - k;
                    break;
            }
            uint32_t a;
            uint32_t rgb = read_px<SF>(row_bytes(src, p.sy + v), p.sx + u, tint, a);
            // Fully transparent pixels change nothing, and skipping them keeps the alpha range
            // that put_px expects.
            if (a) put_px<DF>(drow, p.ox + k, rgb, a);
        }
    }
}

template <int SF>
void run_blit_dst(surf_image* dst, const surf_image* src, const blit_plan& p) {
    // Together with the switch in surf_image_blit this picks one run_blit instance per pair of
    // formats.
    switch (dst->format) {
        case SURF_FMT_RGB565: run_blit<SF, SURF_FMT_RGB565>(dst, src, p); break;
        case SURF_FMT_ARGB8888: run_blit<SF, SURF_FMT_ARGB8888>(dst, src, p); break;
        case SURF_FMT_A8: run_blit<SF, SURF_FMT_A8>(dst, src, p); break;
        default: break;  // 1-bit images are never drawn into
    }
}

}  // namespace

void surf_image_blit(surf_image* dst, const surf_image* src, surf_rect r, int x, int y, int turns) {
    if (!dst || !src || !dst->pixels || !src->pixels) return;
    // Drawing changes the destination's pixels, so its hit mask can no longer be used.
    surf_image_mask_drop(dst);
    // Keeps the low two bits, so -1 counts as 3 and 4 as 0.
    turns &= 3;
    // Clip the rectangle to the source. A part cut off on any side keeps the
    // rest where it would have landed, so (r.x, r.y) always maps to (x, y).
    const int W0 = r.w, H0 = r.h;
    // cx0..cx1 and cy0..cy1 are the surviving part, relative to the requested rectangle. Thus cx0
    // columns are lost on the left and W0 - cx1 on the right.
    const int cx0 = std::max(0, -int(r.x)), cy0 = std::max(0, -int(r.y));
    const int cx1 = std::min(W0, src->w - r.x), cy1 = std::min(H0, src->h - r.y);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    blit_plan p;
    p.sx = r.x + cx0;
    p.sy = r.y + cy0;
    p.W = cx1 - cx0;
    p.H = cy1 - cy0;
    p.turns = turns;
    int offx, offy;
    // The offset is whatever was cut from the sides that end up left and top. After one
    // counter-clockwise turn the source's top is on the left and its right side on top, hence cy0
    // and W0 - cx1. With 2 columns cut on the left, turns 0 shifts by 2 in x, while turns 1 shifts
    // nothing.
    switch (turns) {
        case 0:
            offx = cx0;
            offy = cy0;
            break;
        case 1:
            offx = cy0;
            offy = W0 - cx1;
            break;
        case 2:
            offx = W0 - cx1;
            offy = H0 - cy1;
            break;
        default:
            offx = H0 - cy1;
            offy = cx0;
            break;
    }
    p.ox = x + offx;
    p.oy = y + offy;
    p.aw = (turns & 1) ? p.H : p.W;
    p.ah = (turns & 1) ? p.W : p.H;
    // An image drawn onto itself reads a copy of the rectangle, so that no
    // pixel is read after it was written.
    surf_image copy;
    // A 1-bit image needs no copy, as it is never drawn into.
    if (src == dst && src->format != SURF_FMT_1BIT) {
        const int bpp = src->format == SURF_FMT_ARGB8888 ? 4 : src->format == SURF_FMT_RGB565 ? 2 : 1;
        // Copying the record keeps format and tint. Stride, pixels and size are then replaced so
        // that it describes only the clipped rectangle, packed without row padding.
        copy = *src;
        copy.stride = p.W * bpp;
        copy.pixels = std::malloc(size_t(copy.stride) * size_t(p.H));
        // Without memory for the copy nothing is drawn.
        if (!copy.pixels) return;
        for (int r = 0; r < p.H; ++r)
            std::memcpy(row_bytes(&copy, r), row_bytes(src, p.sy + r) + ptrdiff_t(p.sx) * bpp, size_t(copy.stride));
        copy.w = int16_t(p.W);
        copy.h = int16_t(p.H);
        // The copy starts at the rectangle's corner, so the plan's source origin moves to 0; the
        // destination side stays as computed.
        p.sx = p.sy = 0;
        src = &copy;
    }
    switch (src->format) {
        case SURF_FMT_RGB565: run_blit_dst<SURF_FMT_RGB565>(dst, src, p); break;
        case SURF_FMT_ARGB8888: run_blit_dst<SURF_FMT_ARGB8888>(dst, src, p); break;
        case SURF_FMT_A8: run_blit_dst<SURF_FMT_A8>(dst, src, p); break;
        default: run_blit_dst<SURF_FMT_1BIT>(dst, src, p); break;
    }
    // Only the temporary pixels are freed; the mask and other fields copied from the source still
    // belong to it.
    if (src == &copy) std::free(copy.pixels);
}

void surf_image_blend(surf_image* dst, const surf_image* src, surf_rect r, int x, int y) {
    surf_image_blit(dst, src, r, x, y, 0);
}

namespace {

// Sample position of destination index i along one axis: the two source
// indices and the weight 0..256 of the second.
struct bilin_tap {
    int i0, i1, w;
};

inline bilin_tap bilin(int i, int src_n, int dst_n) {
    // Maps pixel centres onto pixel centres. Scaling 2 pixels to 4 gives positions -0.25, 0.25,
    // 0.75 and 1.25, so index 1 reads pixels 0 and 1 with a weight of 64 for the second.
    float f = (float(i) + 0.5f) * float(src_n) / float(dst_n) - 0.5f;
    bilin_tap t{0, 0, 0};
    // A position before the first centre keeps index 0 with weight 0, which repeats the edge
    // pixel.
    if (f >= 0) {
        t.i0 = int(f);
        t.w = std::clamp(int((f - float(t.i0)) * 256.0f), 0, 256);
    }
    // Both indices stay inside the source. At the far edge they coincide, so the weight no longer
    // matters.
    t.i0 = std::min(t.i0, src_n - 1);
    t.i1 = std::min(t.i0 + 1, src_n - 1);
    return t;
}

}  // namespace

bool surf_image_scale(surf_image* dst, const surf_image* src) {
    // No format conversion takes place, so both images must share one.
    if (!dst || !src || dst->format != src->format) return false;
    if (dst->w <= 0 || dst->h <= 0 || src->w <= 0 || src->h <= 0 || !dst->pixels || !src->pixels) return false;
    surf_image_mask_drop(dst);
    const surf_backend* be = surf_state.backend;
    // The backend goes first and may decline by returning false. The processor fallback below
    // handles RGB565 only.
    if (be && be->scale && be->scale(dst, src)) return true;
    if (dst->format != SURF_FMT_RGB565) return false;
    for (int i = 0; i < dst->h; ++i) {
        // The vertical sample is the same for a whole row, so it is computed once outside the
        // inner loop.
        const bilin_tap ty = bilin(i, src->h, dst->h);
        const uint16_t* s0 = reinterpret_cast<const uint16_t*>(row_bytes(src, ty.i0));
        const uint16_t* s1 = reinterpret_cast<const uint16_t*>(row_bytes(src, ty.i1));
        uint16_t* d = reinterpret_cast<uint16_t*>(row_bytes(dst, i));
        const uint32_t wy = uint32_t(ty.w), ny = 256 - wy;
        for (int k = 0; k < dst->w; ++k) {
            const bilin_tap tx = bilin(k, src->w, dst->w);
            const uint32_t wx = uint32_t(tx.w), nx = 256 - wx;
            const uint32_t p00 = s0[tx.i0], p01 = s0[tx.i1], p10 = s1[tx.i0], p11 = s1[tx.i1];
            uint32_t out = 0;
            // Red, green and blue fields each weighted on their own.
            for (auto [sh, mask] : {std::pair{11u, 31u}, std::pair{5u, 63u}, std::pair{0u, 31u}}) {
                // Both weight pairs add up to 256, so the two passes scale a field by 65536 and
                // the shift by 16 undoes it. The largest value, 63 * 65536, fits 32 bits, and a
                // result never exceeds its field, so it cannot spill into the next colour.
                uint32_t top = ((p00 >> sh) & mask) * nx + ((p01 >> sh) & mask) * wx;
                uint32_t bot = ((p10 >> sh) & mask) * nx + ((p11 >> sh) & mask) * wx;
                out |= ((top * ny + bot * wy) >> 16) << sh;
            }
            d[k] = uint16_t(out);
        }
    }
    return true;
}

// Brings everything derived from the pixels back in step with them: the hit mask, the opaque flag
// of ARGB8888 images and the processor cache.
void surf_image_flush(surf_image* img) {
    if (!img || !img->pixels) return;
    surf_image_mask_drop(img);
    if (img->format == SURF_FMT_ARGB8888 && img->w > 0 && img->h > 0) {
        // ANDing all pixels leaves the top byte at 255 only if every alpha is 255; a single 0x7F
        // clears a bit for good.
        uint32_t all = 0xFFFFFFFFu;
        for (int y = 0; y < img->h; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(row_bytes(img, y));
            for (int x = 0; x < img->w; ++x) all &= row[x];
        }
        img->opaque = (all >> 24) == 255;
    }
    const surf_backend* be = surf_state.backend;
    // The flush covers the full stride of each row, padding included.
    if (be && be->cache_flush && img->h > 0 && img->stride > 0)
        be->cache_flush(img->pixels, uint32_t(size_t(img->h) * size_t(img->stride)));
}

// Null and other formats return true untouched, so it can be called on any image. The result is an
// A8 image that takes its colour from the tint.
bool surf_image_unpack_1bit(surf_image* img) {
    if (!img || img->format != SURF_FMT_1BIT) return true;
    const surf_backend* be = surf_state.backend;
    const int w = img->w, h = img->h;
    const int32_t old_stride = img->stride;
    const uint8_t* bits = static_cast<const uint8_t*>(img->pixels);
    uint8_t* out = nullptr;
    // The same 64-byte rounding as surf_image_stride, at one byte per pixel: a width of 65 gives
    // 128.
    const int32_t stride = (w + 63) & ~63;
    // Each packed row must hold all its bits, so a width of 10 needs a stride of at least 2 bytes.
    if (be && bits && w > 0 && h > 0 && old_stride >= (w + 7) / 8)
        out = static_cast<uint8_t*>(be->alloc(uint32_t(size_t(h) * size_t(stride))));
    surf_image_mask_drop(img);
    img->format = SURF_FMT_A8;
    // On failure the image becomes an empty A8 one. Its null pixels make surf_image_blit and
    // surf_image_fill return early instead of reading packed bits as bytes.
    if (!out) {
        img->pixels = nullptr;
        img->w = img->h = 0;
        img->stride = 0;
        return false;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = bits + ptrdiff_t(y) * old_stride;
        uint8_t* d = out + ptrdiff_t(y) * stride;
        for (int x = 0; x < w; ++x) d[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF : 0x00;
        // The padding is cleared by hand, since nothing here relies on the backend returning
        // zeroed memory.
        std::memset(d + w, 0, size_t(stride - w));
    }
    // The record switches over only after every row is unpacked. The packed bits are not freed
    // here.
    img->pixels = out;
    img->stride = stride;
    return true;
}
