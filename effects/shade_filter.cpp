/*
 * Runs one filter per call over the pixels of two equal-sized views, with loop bounds taken from
 * dst alone. Pixels are unpacked to integer channels, changed, limited to 5, 6 and 5 bits and
 * packed again. The destination can be an input too: feedback reads its previous content, while
 * blur and bloom use it as the buffer in which shade_blur_pass works in place.
 */
#include "shade_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

inline uint16_t px(const shade_view& v, int x, int y) { return fx_load(v.row(y) + 2 * static_cast<size_t>(x)); }
inline void put(const shade_view& v, int x, int y, uint16_t p) { fx_store(v.row(y) + 2 * static_cast<size_t>(x), p); }

inline int clamp_channel(int c, int top) { return std::clamp(c, 0, top); }

void blur_passes(const shade_view& dst, float p) {
    // Adding 1 after truncation gives 0 to 64 passes: p = 0 gives one, p = 1 gives four and p =
    // -0.5 gives none. NaN truncates to 0, hence one pass.
    const int passes = fx_trunc(3.0f * p, -1, shade_max_blur_passes - 1) + 1;
    for (int i = 0; i < passes; ++i) shade_blur_pass(dst);
}

void filter_blur(const shade_view& dst, const shade_view& src, float p1) {
    // Equal pixel pointers mean the image is already in place. Otherwise it is copied row by row,
    // because the two strides may differ.
    if (dst.pixels != src.pixels)
        for (int y = 0; y < dst.h; ++y) std::memmove(dst.row(y), src.row(y), 2 * static_cast<size_t>(dst.w));
    blur_passes(dst, p1);
}

void filter_bloom(const shade_view& dst, const shade_view& src, float p1, float p2, float p3) {
    // The test below compares the mean of the channels on a 0..31 scale, green halved. With p1 =
    // 0.5 the threshold is 15, so a mean of 16 passes; with p1 = 1 it is 31 and nothing does.
    const int threshold = fx_trunc(31.0f * p1, -1, 31);
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            const uint16_t s = px(src, x, y);
            const shade_rgb c = shade_rgb_unpack(s);
            put(dst, x, y, (c.r + (c.g >> 1) + c.b) / 3 > threshold ? s : 0);
        }
    blur_passes(dst, p2);
    const float gain = 2.0f * p3;
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            const shade_rgb s = shade_rgb_unpack(px(src, x, y));
            const shade_rgb d = shade_rgb_unpack(px(dst, x, y));
            auto add = [&](int sc, int dc, int top) {
                // The glow is limited to +-64, more than a full channel, so a huge gain cannot
                // overflow the sum. With sc = 20, dc = 10 and gain 1.5 the sum is 35, which
                // becomes 31.
                return clamp_channel(sc + fx_trunc(static_cast<float>(dc) * gain, -64, 64), top);
            };
            put(dst, x, y, shade_rgb_pack(add(s.r, d.r, 31), add(s.g, d.g, 63), add(s.b, d.b, 31)));
        }
}

void filter_feedback(const shade_view& dst, const shade_view& src, float p1) {
    // The decay is in 256ths and stops at 255, so a nonzero old channel always loses at least one
    // level: 31 becomes 31 * 255 >> 8 = 30. Over a black source the trail thus ends at black.
    const int k = fx_trunc(256.0f * p1, 0, 255);
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            const shade_rgb s = shade_rgb_unpack(px(src, x, y));
            const shade_rgb d = shade_rgb_unpack(px(dst, x, y));
            put(dst, x, y,
                shade_rgb_pack(std::min(s.r + ((d.r * k) >> 8), 31), std::min(s.g + ((d.g * k) >> 8), 63),
                               std::min(s.b + ((d.b * k) >> 8), 31)));
        }
}

void filter_crt(const shade_view& dst, const shade_view& src, float p1, float p2, float p3) {
    const int w = dst.w;
    // Rounded to whole pixels for positive p3. A shift of the full width already pins every fringe
    // column to an edge, so larger ones change nothing.
    const int64_t shift = fx_trunc(4.0f * p3 + 0.5f, -w, w);
    const float hw = static_cast<float>(w) * 0.5f, hh = static_cast<float>(dst.h) * 0.5f;
    // Squared distance from the centre to pixel (0, 0), which makes the vignette ratio 0 at the
    // centre and 1 in that corner. With p2 = 0.5 the corner goes black.
    const float reach = hw * hw + hh * hh;
    const float strength = 2.0f * p2;
    const float scan = 1.0f - p1;
    for (int y = 0; y < dst.h; ++y) {
        const float ry = static_cast<float>(y) - hh;
        const float ry2 = ry * ry;
        for (int x = 0; x < w; ++x) {
            // The fringe columns stay inside the row whatever the shift's sign.
            const int xr = static_cast<int>(std::clamp<int64_t>(x - shift, 0, w - 1));
            const int xb = static_cast<int>(std::clamp<int64_t>(x + shift, 0, w - 1));
            const int R = px(src, xr, y) >> 11;
            const int G = (px(src, x, y) >> 5) & 63;
            const int B = px(src, xb, y) & 31;
            const float rx = static_cast<float>(x) - hw;
            float factor = std::max(0.0f, 1.0f - strength * (rx * rx + ry2) / reach);
            if (y & 1) factor *= scan;
            put(dst, x, y,
                shade_rgb_pack(fx_trunc(static_cast<float>(R) * factor, 0, 31),
                               fx_trunc(static_cast<float>(G) * factor, 0, 63),
                               fx_trunc(static_cast<float>(B) * factor, 0, 31)));
        }
    }
}

void filter_grade(const shade_view& dst, const shade_view& src, float p1, float p2) {
    const float gain = 1.5f * p2 + 0.5f;
    // The number of levels: p1 = 0.2 gives 3, and c = 20 becomes 3 * 20 / 32 = 1, then 1 * 32 / 3
    // = 10. A single level turns everything black. The 2^20 bound keeps L * c inside an int, and L
    // = 0 is caught before the division.
    const int L = fx_trunc(14.0f * p1, -(1 << 20), 1 << 20) + 1;
    auto level = [&](int c, int top, int M) {
        c = fx_trunc(static_cast<float>(c) * gain, 0, top);
        return L == 0 ? 0 : ((L * c) / M) * M / L;
    };
    // A graded channel depends on its own value only, so 96 table entries replace the arithmetic
    // for each pixel.
    uint8_t five[32], six[64];
    for (int c = 0; c < 32; ++c) five[c] = static_cast<uint8_t>(level(c, 31, 32));
    for (int c = 0; c < 64; ++c) six[c] = static_cast<uint8_t>(level(c, 63, 64));
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            const shade_rgb s = shade_rgb_unpack(px(src, x, y));
            put(dst, x, y, shade_rgb_pack(five[s.r], six[s.g], five[s.b]));
        }
}

// Unscaled brightness, 0 to 93: green is halved to weigh the same as the five-bit channels.
inline int grey(const shade_view& v, int x, int y) {
    const shade_rgb c = shade_rgb_unpack(px(v, x, y));
    return c.r + (c.g >> 1) + c.b;
}

void filter_sobel(const shade_view& dst, const shade_view& src, float p1) {
    const float scale = 0.5f * p1 + 0.05f;
    const int w = dst.w, h = dst.h;
    for (int y = 0; y < h; ++y) {
        const int yt = std::max(y - 1, 0), yb = std::min(y + 1, h - 1);
        for (int x = 0; x < w; ++x) {
            const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
            const int tl = grey(src, xl, yt), t = grey(src, x, yt), tr = grey(src, xr, yt);
            const int l = grey(src, xl, y), r = grey(src, xr, y);
            const int bl = grey(src, xl, yb), b = grey(src, x, yb), br = grey(src, xr, yb);
            const int gx = (tr + 2 * r + br) - (tl + 2 * l + bl);
            const int gy = (bl + 2 * b + br) - (tl + 2 * t + tr);
            // A vertical step from black to white gives |gx| = 4 * 93 = 372; at p1 = 0 the scale
            // 0.05 makes that 18.
            const int e = fx_trunc(static_cast<float>(std::abs(gx) + std::abs(gy)) * scale, 0, 31);
            // Green has six bits, so e goes into its upper five to keep the edge grey.
            put(dst, x, y, static_cast<uint16_t>(e << 11 | e << 6 | e));
        }
    }
}

}  // namespace

bool shade_filter(const shade_view& dst, const shade_view& src, int kind, float p1, float p2, float p3) {
    switch (kind) {
        case SHADE_BLUR: filter_blur(dst, src, p1); return true;
        case SHADE_BLOOM: filter_bloom(dst, src, p1, p2, p3); return true;
        case SHADE_FEEDBACK: filter_feedback(dst, src, p1); return true;
        case SHADE_CRT: filter_crt(dst, src, p1, p2, p3); return true;
        case SHADE_GRADE: filter_grade(dst, src, p1, p2); return true;
        case SHADE_SOBEL: filter_sobel(dst, src, p1); return true;
        default: return false;
    }
}
