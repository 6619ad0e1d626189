// Framebuffer blits and pixel moves of the SDL backend, on plain memory.
#include "fb_ops.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "blend.h"

namespace {

inline uint16_t* fb_row(surf_fb* fb, int y) { return fb->pixels + size_t(y) * size_t(fb->width); }

template <typename T>
inline const T* img_row(const surf_image* img, int y) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(img->pixels) + ptrdiff_t(y) * img->stride);
}

// Grows the upload rect to hold r (r is non-empty).
void mark_upload(surf_fb* fb, surf_rect r) {
    if (!fb->upload_set) {
        fb->upload = r;
        fb->upload_set = 1;
        return;
    }
    surf_rect& u = fb->upload;
    int x0 = std::min<int>(u.x, r.x), y0 = std::min<int>(u.y, r.y);
    int x1 = std::max<int>(u.x + u.w, r.x + r.w), y1 = std::max<int>(u.y + u.h, r.y + r.h);
    u = surf_rect{int16_t(x0), int16_t(y0), int16_t(x1 - x0), int16_t(y1 - y0)};
}

// The per-pixel rules. Each is branch-free: an alpha that works out below 1
// blends with a = 0, which gives the framebuffer pixel back unchanged, and
// a = 255 gives the source exactly.
//   ARGB8888: a = alpha x opacity / 255 (alpha itself at opacity 255).
//   A8: a = coverage x opacity / 255, in the tint widened by shifts.
//   RGB565: a = opacity.
template <bool Full>
inline uint16_t scaled_alpha(uint32_t a, uint32_t opacity) {
    if constexpr (Full)
        return uint16_t(a);
    else
        return uint16_t(uint16_t(a * opacity) / 255);
}

template <bool Full>
inline void put_argb(uint16_t* d, uint32_t p, uint32_t opacity) {
    *d = surf_blend565_rgb(*d, p, scaled_alpha<Full>(p >> 24, opacity));
}

struct tint_rgb {
    uint16_t r, g, b;
    explicit tint_rgb(uint16_t t)
        : r(uint16_t((t >> 8) & 0xF8)), g(uint16_t((t >> 3) & 0xFC)), b(uint16_t((t << 3) & 0xF8)) {}
};

template <bool Full>
inline void put_a8(uint16_t* d, uint32_t cov, uint32_t opacity, tint_rgb t) {
    *d = surf_blend565(*d, t.r, t.g, t.b, scaled_alpha<Full>(cov, opacity));
}

inline void put_565(uint16_t* d, uint16_t s, uint32_t opacity) {
    *d = surf_blend565(*d, uint16_t((s >> 8) & 0xF8), uint16_t((s >> 3) & 0xFC), uint16_t((s << 3) & 0xF8),
                       uint16_t(opacity));
}

// Rows in blocks of eight pixels, which the compiler turns into vector code:
// a block is read whole before it is written, so no aliasing can stop it.
template <typename Px, typename Put>
inline void blend_row(uint16_t* d, const Px* s, int n, Put put) {
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        Px sv[8];
        uint16_t dv[8];
        for (int j = 0; j < 8; ++j) sv[j] = s[c + j], dv[j] = d[c + j];
        for (int j = 0; j < 8; ++j) put(dv + j, sv[j]);
        std::memcpy(d + c, dv, sizeof dv);
    }
    for (; c < n; ++c) put(d + c, s[c]);
}

template <bool Full>
void rows_argb(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, uint32_t op) {
    for (int r = 0; r < src.h; ++r)
        blend_row(fb_row(fb, dst.y + r) + dst.x, img_row<uint32_t>(img, src.y + r) + src.x, src.w,
                  [op](uint16_t* d, uint32_t p) { put_argb<Full>(d, p, op); });
}

template <bool Full>
void rows_a8(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, uint32_t op) {
    const tint_rgb t(img->tint);
    for (int r = 0; r < src.h; ++r)
        blend_row(fb_row(fb, dst.y + r) + dst.x, img_row<uint8_t>(img, src.y + r) + src.x, src.w,
                  [op, t](uint16_t* d, uint8_t v) { put_a8<Full>(d, v, op, t); });
}

// floor(num * i / den) for i stepping by +1 or -1 from a start, without a
// division per step. den > 0, num >= 0, i stays >= 0.
struct step_div {
    int q, r, sq, sr, den;
    void start(int num, int i, int d) {
        den = d;
        long long p = (long long)num * i;
        q = int(p / d);
        r = int(p % d);
        sq = num / d;
        sr = num % d;
    }
    void inc() {
        q += sq;
        r += sr;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
    void dec() {
        q -= sq;
        r -= sr;
        if (r < 0) {
            r += den;
            --q;
        }
    }
};

}  // namespace

void surf_fb_blit(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst) {
    if (src.h <= 0 || src.w <= 0 || !img || !img->pixels) return;
    switch (img->format) {
        case SURF_FMT_RGB565: {
            size_t bytes = size_t(src.w) * 2;
            for (int r = 0; r < src.h; ++r)
                std::memcpy(fb_row(fb, dst.y + r) + dst.x, img_row<uint16_t>(img, src.y + r) + src.x, bytes);
            break;
        }
        case SURF_FMT_ARGB8888:
            for (int r = 0; r < src.h; ++r) {
                const uint32_t* s = img_row<uint32_t>(img, src.y + r) + src.x;
                uint16_t* d = fb_row(fb, dst.y + r) + dst.x;
                for (int c = 0; c < src.w; ++c) d[c] = surf_rgb_to_565(s[c]);
            }
            break;
        case SURF_FMT_A8:
            // Coverage has no colour of its own: it is always drawn through its tint.
            surf_fb_blit_alpha(fb, img, src, dst, 255);
            break;
        default: break;  // 1-bit atlases are unpacked before any drawing
    }
}

void surf_fb_blit_alpha(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, uint8_t opacity) {
    if (src.h <= 0 || src.w <= 0 || !img || !img->pixels || opacity == 0) return;
    const uint32_t op = opacity;
    switch (img->format) {
        case SURF_FMT_RGB565:
            if (op == 255) {
                surf_fb_blit(fb, img, src, dst);
                return;
            }
            for (int r = 0; r < src.h; ++r)
                blend_row(fb_row(fb, dst.y + r) + dst.x, img_row<uint16_t>(img, src.y + r) + src.x, src.w,
                          [op](uint16_t* d, uint16_t p) { put_565(d, p, op); });
            break;
        case SURF_FMT_ARGB8888:
            if (op == 255)
                rows_argb<true>(fb, img, src, dst, op);
            else
                rows_argb<false>(fb, img, src, dst, op);
            break;
        case SURF_FMT_A8:
            if (op == 255)
                rows_a8<true>(fb, img, src, dst, op);
            else
                rows_a8<false>(fb, img, src, dst, op);
            break;
        default: break;
    }
}

namespace {

// The transformed blit for one source format; put(d, source row, sx) writes one pixel.
template <typename Put>
void transform_rows(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, int turns,
                    int mirror, Put put) {
    const bool odd = turns & 1;
    const int E = odd ? dst.h : dst.w;  // unturned width and height
    const int F = odd ? dst.w : dst.h;
    const uint8_t* base = static_cast<const uint8_t*>(img->pixels);
    for (int py = clip.y; py < clip.y + clip.h; ++py) {
        const int rx = clip.x - dst.x, ry = py - dst.y;
        int u, v, du = 0, dv = 0;
        switch (turns) {
            case 0:
                u = rx;
                v = ry;
                du = 1;
                break;
            case 1:
                u = dst.h - 1 - ry;
                v = rx;
                dv = 1;
                break;
            case 2:
                u = dst.w - 1 - rx;
                v = dst.h - 1 - ry;
                du = -1;
                break;
            default:
                u = ry;
                v = dst.w - 1 - rx;
                dv = -1;
                break;
        }
        if (mirror & 1) {
            u = E - 1 - u;
            du = -du;
        }
        if (mirror & 2) {
            v = F - 1 - v;
            dv = -dv;
        }
        step_div sx, sy;
        sx.start(src.w, u, E);
        sy.start(src.h, v, F);
        uint16_t* d = fb_row(fb, py) + clip.x;
        if (du) {
            // The source row is fixed for the whole framebuffer row.
            const uint8_t* row = base + ptrdiff_t(src.y + sy.q) * img->stride;
            for (int c = 0; c < clip.w; ++c) {
                put(d + c, row, src.x + sx.q);
                if (du > 0)
                    sx.inc();
                else
                    sx.dec();
            }
        } else {
            // The source column is fixed; rows step.
            const int col = src.x + sx.q;
            for (int c = 0; c < clip.w; ++c) {
                put(d + c, base + ptrdiff_t(src.y + sy.q) * img->stride, col);
                if (dv > 0)
                    sy.inc();
                else
                    sy.dec();
            }
        }
    }
}

}  // namespace

void surf_fb_blit_transform(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip,
                            uint8_t turns, uint8_t mirror, uint8_t opacity) {
    if (opacity == 0 || !img || !img->pixels || src.w <= 0 || src.h <= 0) return;
    turns &= 3;
    const int E = (turns & 1) ? dst.h : dst.w;
    const int F = (turns & 1) ? dst.w : dst.h;
    if (E <= 0 || F <= 0) return;
    // The clip must lie inside dst; cutting it there keeps every source index valid.
    int cx0 = std::max<int>(clip.x, dst.x), cy0 = std::max<int>(clip.y, dst.y);
    int cx1 = std::min<int>(clip.x + clip.w, dst.x + dst.w);
    int cy1 = std::min<int>(clip.y + clip.h, dst.y + dst.h);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    clip = surf_rect{int16_t(cx0), int16_t(cy0), int16_t(cx1 - cx0), int16_t(cy1 - cy0)};
    const uint32_t op = opacity;
    switch (img->format) {
        case SURF_FMT_RGB565:
            if (op == 255)
                transform_rows(fb, img, src, dst, clip, turns, mirror, [](uint16_t* d, const uint8_t* row, int x) {
                    *d = reinterpret_cast<const uint16_t*>(row)[x];
                });
            else
                transform_rows(fb, img, src, dst, clip, turns, mirror, [op](uint16_t* d, const uint8_t* row, int x) {
                    put_565(d, reinterpret_cast<const uint16_t*>(row)[x], op);
                });
            break;
        case SURF_FMT_ARGB8888:
            if (op == 255)
                transform_rows(fb, img, src, dst, clip, turns, mirror, [op](uint16_t* d, const uint8_t* row, int x) {
                    put_argb<true>(d, reinterpret_cast<const uint32_t*>(row)[x], op);
                });
            else
                transform_rows(fb, img, src, dst, clip, turns, mirror, [op](uint16_t* d, const uint8_t* row, int x) {
                    put_argb<false>(d, reinterpret_cast<const uint32_t*>(row)[x], op);
                });
            break;
        case SURF_FMT_A8: {
            const tint_rgb t(img->tint);
            transform_rows(fb, img, src, dst, clip, turns, mirror,
                           [op, t](uint16_t* d, const uint8_t* row, int x) { put_a8<false>(d, row[x], op, t); });
            break;
        }
        default: break;
    }
}

void surf_fb_scroll_v(surf_fb* fb, surf_rect r, int dy) {
    if (dy == 0 || surf_rect_empty(r)) return;
    const int n = dy < 0 ? -dy : dy;
    if (n >= r.h) return;
    mark_upload(fb, r);
    const size_t bytes = size_t(r.w) * 2;
    if (dy > 0) {
        for (int k = 0; k < r.h - n; ++k) std::memcpy(fb_row(fb, r.y + k) + r.x, fb_row(fb, r.y + k + n) + r.x, bytes);
    } else {
        for (int k = r.h - 1; k >= n; --k) std::memcpy(fb_row(fb, r.y + k) + r.x, fb_row(fb, r.y + k - n) + r.x, bytes);
    }
}

void surf_fb_move_rect(surf_fb* fb, surf_rect r, int dx, int dy) {
    if ((dx == 0 && dy == 0) || surf_rect_empty(r)) return;
    const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ax >= r.w || ay >= r.h) return;
    const size_t bytes = size_t(r.w - ax) * 2;
    const int to_x = r.x + (dx > 0 ? dx : 0), from_x = r.x + (dx < 0 ? ax : 0);
    auto move_row = [&](int k) { std::memmove(fb_row(fb, r.y + k) + to_x, fb_row(fb, r.y + k - dy) + from_x, bytes); };
    if (dy > 0) {
        for (int k = r.h - 1; k >= dy; --k) move_row(k);
    } else {
        for (int k = 0; k < r.h - ay; ++k) move_row(k);
    }
    mark_upload(fb, r);
}
