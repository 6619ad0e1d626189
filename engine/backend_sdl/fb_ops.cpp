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
// load(c) gives source pixel c of the run.
template <typename Load, typename Put>
inline void blend_run(uint16_t* d, int n, Load load, Put put) {
    using Px = decltype(load(0));
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        Px sv[8];
        uint16_t dv[8];
        for (int j = 0; j < 8; ++j) sv[j] = load(c + j), dv[j] = d[c + j];
        for (int j = 0; j < 8; ++j) put(dv + j, sv[j]);
        std::memcpy(d + c, dv, sizeof dv);
    }
    for (; c < n; ++c) put(d + c, load(c));
}

template <typename Px, typename Put>
inline void blend_row(uint16_t* d, const Px* s, int n, Put put) {
    blend_run(
        d, n, [s](int c) { return s[c]; }, put);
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

// Where one destination row starts in the unturned, unmirrored frame (u, v)
// and how u and v step per destination column.
struct row_walk {
    int u, v, du, dv;
};

row_walk walk_of(surf_rect dst, int E, int F, int turns, int mirror, int rx, int ry) {
    row_walk w{};
    switch (turns) {
        case 0: w = {rx, ry, 1, 0}; break;
        case 1: w = {dst.h - 1 - ry, rx, 0, 1}; break;
        case 2: w = {dst.w - 1 - rx, dst.h - 1 - ry, -1, 0}; break;
        default: w = {ry, dst.w - 1 - rx, 0, -1}; break;
    }
    if (mirror & 1) {
        w.u = E - 1 - w.u;
        w.du = -w.du;
    }
    if (mirror & 2) {
        w.v = F - 1 - w.v;
        w.dv = -w.dv;
    }
    return w;
}

// The direction source rows go along a destination row of an odd turn.
int w_sign(int turns, int mirror) {
    const int dv = turns == 1 ? 1 : -1;
    return mirror & 2 ? -dv : dv;
}

// The scaled blit: each destination pixel takes the nearest source pixel.
template <typename Px, typename Put>
void transform_scaled(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, int turns,
                      int mirror, Put put) {
    const int E = (turns & 1) ? dst.h : dst.w;  // unturned width and height
    const int F = (turns & 1) ? dst.w : dst.h;
    for (int py = clip.y; py < clip.y + clip.h; ++py) {
        const row_walk w = walk_of(dst, E, F, turns, mirror, clip.x - dst.x, py - dst.y);
        step_div sx, sy;
        sx.start(src.w, w.u, E);
        sy.start(src.h, w.v, F);
        uint16_t* d = fb_row(fb, py) + clip.x;
        if (w.du) {
            // The source row is fixed for the whole framebuffer row.
            const Px* row = img_row<Px>(img, src.y + sy.q) + src.x;
            for (int c = 0; c < clip.w; ++c) {
                put(d + c, row[sx.q]);
                if (w.du > 0)
                    sx.inc();
                else
                    sx.dec();
            }
        } else {
            // The source column is fixed; rows step.
            const int col = src.x + sx.q;
            for (int c = 0; c < clip.w; ++c) {
                put(d + c, img_row<Px>(img, src.y + sy.q)[col]);
                if (w.dv > 0)
                    sy.inc();
                else
                    sy.dec();
            }
        }
    }
}

// tmp[k][c] = source pixel k x Step of line c (lines vstep bytes apart): a
// tile of a quarter turn, read along source rows.
template <int Step, typename Px, int Rows, int Chunk>
void gather_tile(Px (&tmp)[Rows][Chunk], const uint8_t* line, ptrdiff_t vstep, int rows, int n) {
    // Source lines are asked for a few lines ahead: a walk down a column is
    // not one the hardware prefetchers follow.
    const ptrdiff_t ahead = 16 * vstep;
    for (int c = 0; c < n; ++c, line += vstep) {
        __builtin_prefetch(line + ahead);
        const Px* s = reinterpret_cast<const Px*>(line);
        if (rows == Rows) {
            for (int k = 0; k < Rows; ++k) tmp[k][c] = s[k * Step];
        } else {
            for (int k = 0; k < rows; ++k) tmp[k][c] = s[k * Step];
        }
    }
}

// The unscaled blit (one source pixel per destination pixel), blended as a
// plain blit row that reads its source backwards (mirrors) or down a column
// (quarter turns). A quarter turn first gathers a tile of destination rows
// from runs along the source rows into a small buffer, then blends its rows.
template <typename Px, typename Put>
void transform_exact(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, int turns,
                     int mirror, Put put) {
    // A tile's source run is one 64-byte cache line of each source row.
    constexpr int tile_rows = int(64 / sizeof(Px)), band_tiles = 2, chunk = 512;
    const int E = (turns & 1) ? dst.h : dst.w;
    const int F = (turns & 1) ? dst.w : dst.h;
    const int rx = clip.x - dst.x;
    if (!(turns & 1)) {
        for (int py = clip.y; py < clip.y + clip.h; ++py) {
            const row_walk w = walk_of(dst, E, F, turns, mirror, rx, py - dst.y);
            const Px* row = img_row<Px>(img, src.y + w.v) + src.x + w.u;
            uint16_t* d = fb_row(fb, py) + clip.x;
            if (w.du > 0)
                blend_row(d, row, clip.w, put);
            else
                blend_run(
                    d, clip.w, [row](int c) { return row[-c]; }, put);
        }
        return;
    }
    const ptrdiff_t vstep = w_sign(turns, mirror) * ptrdiff_t(img->stride);
    // u steps by one source column per destination row; v walks the source
    // rows along a destination row, the same for every row.
    const int ustep = walk_of(dst, E, F, turns, mirror, rx, 1).u - walk_of(dst, E, F, turns, mirror, rx, 0).u;
    const int y_end = clip.y + clip.h;
    Px tmp[tile_rows][chunk];
    for (int b0 = clip.y; b0 < y_end;) {
        // A band of tiles, each ending where its source run crosses a cache
        // line; the band is then drawn a run of columns at a time, so a block
        // of source lines and destination rows stays in the cache.
        int start[band_tiles], rows[band_tiles], tiles = 0, y = b0;
        const uint8_t* line[band_tiles];
        for (; tiles < band_tiles && y < y_end; ++tiles) {
            const row_walk w = walk_of(dst, E, F, turns, mirror, rx, y - dst.y);
            line[tiles] = reinterpret_cast<const uint8_t*>(img_row<Px>(img, src.y + w.v) + src.x + w.u);
            const int in_line = int(reinterpret_cast<uintptr_t>(line[tiles]) % 64 / sizeof(Px));
            start[tiles] = y;
            rows[tiles] = std::min(ustep > 0 ? tile_rows - in_line : in_line + 1, y_end - y);
            y += rows[tiles];
        }
        b0 = y;
        for (int c0 = 0; c0 < clip.w; c0 += chunk) {
            const int n = std::min(chunk, clip.w - c0);
            for (int t = 0; t < tiles; ++t) {
                if (ustep > 0)
                    gather_tile<1>(tmp, line[t], vstep, rows[t], n);
                else
                    gather_tile<-1>(tmp, line[t], vstep, rows[t], n);
                line[t] += n * vstep;
                for (int k = 0; k < rows[t]; ++k) blend_row(fb_row(fb, start[t] + k) + clip.x + c0, tmp[k], n, put);
            }
        }
    }
}

template <typename Px, typename Put>
void transform(surf_fb* fb, const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, int turns, int mirror,
               Put put) {
    const int E = (turns & 1) ? dst.h : dst.w;
    const int F = (turns & 1) ? dst.w : dst.h;
    if (src.w == E && src.h == F)
        transform_exact<Px>(fb, img, src, dst, clip, turns, mirror, put);
    else
        transform_scaled<Px>(fb, img, src, dst, clip, turns, mirror, put);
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
                transform<uint16_t>(fb, img, src, dst, clip, turns, mirror, [](uint16_t* d, uint16_t p) { *d = p; });
            else
                transform<uint16_t>(fb, img, src, dst, clip, turns, mirror,
                                    [op](uint16_t* d, uint16_t p) { put_565(d, p, op); });
            break;
        case SURF_FMT_ARGB8888:
            if (op == 255)
                transform<uint32_t>(fb, img, src, dst, clip, turns, mirror,
                                    [op](uint16_t* d, uint32_t p) { put_argb<true>(d, p, op); });
            else
                transform<uint32_t>(fb, img, src, dst, clip, turns, mirror,
                                    [op](uint16_t* d, uint32_t p) { put_argb<false>(d, p, op); });
            break;
        case SURF_FMT_A8: {
            const tint_rgb t(img->tint);
            transform<uint8_t>(fb, img, src, dst, clip, turns, mirror,
                               [op, t](uint16_t* d, uint8_t v) { put_a8<false>(d, v, op, t); });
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
