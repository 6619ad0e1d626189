// Paints: solid colours and linear gradients, blended by coverage into
// RGB565, ARGB8888 and A8 rows.
#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "blend.h"
#include "draw.h"

namespace {

// Paint colours are widened with bit replication, so full-intensity RGB565
// becomes 255.
void widen(uint16_t c, uint8_t alpha, int32_t out[4]) {
    // The channels are kept as signed ints so that gradient_at can subtract a brighter start from
    // a darker end and get a negative step.
    out[0] = int32_t(surf_rep5(c >> 11));
    out[1] = int32_t(surf_rep6((c >> 5) & 63));
    out[2] = int32_t(surf_rep5(c & 31));
    out[3] = alpha;
}

// Straight-alpha source-over onto an ARGB8888 pixel; a is 1..255.
inline uint32_t over_argb(uint32_t d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // m is the weight the old pixel keeps. Since d is not premultiplied, each channel is a
    // weighted mean that must be divided by the resulting alpha oa. For example, a = 128 over an
    // old alpha of 128 gives m = 127 * 128 / 255 = 63 and oa = 191, so red 255 over red 0 becomes
    // 255 * 128 / 191 = 170.
    const uint32_t m = (255 - a) * (d >> 24) / 255;
    const uint32_t oa = a + m;
    const uint32_t div = oa ? oa : 1;
    const uint32_t nr = std::min<uint32_t>((r * a + ((d >> 16) & 255) * m) / div, 255);
    const uint32_t ng = std::min<uint32_t>((g * a + ((d >> 8) & 255) * m) / div, 255);
    const uint32_t nb = std::min<uint32_t>((b * a + (d & 255) * m) / div, 255);
    return oa << 24 | nr << 16 | ng << 8 | nb;
}

// Blends one pixel in format F. x counts pixels, so the row is cast to the pixel type before x is
// added. a must be 1..255, because the blends compute 255 - a in unsigned arithmetic and a larger
// value would wrap.
template <int F>
inline void put(uint8_t* row, int x, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if constexpr (F == SURF_FMT_RGB565) {
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + x;
        *p = surf_blend565(*p, uint16_t(r), uint16_t(g), uint16_t(b), uint16_t(a));
    } else if constexpr (F == SURF_FMT_ARGB8888) {
        uint32_t* p = reinterpret_cast<uint32_t*>(row) + x;
        *p = over_argb(*p, r, g, b, a);
    } else {
        // An A8 target has no colour, so r, g and b are ignored and only coverage accumulates: 100
        // blended with a = 128 becomes 128 + 127 * 100 / 255 = 177.
        row[x] = uint8_t(a + (255 - a) * row[x] / 255);
    }
}

// Overwrites n pixels without reading them, which is right only where the result does not depend
// on the old contents. pixel must already be packed for F, as opaque_pixel does.
template <int F>
inline void store(uint8_t* row, int x, int n, uint32_t pixel) {
    if constexpr (F == SURF_FMT_RGB565)
        std::fill_n(reinterpret_cast<uint16_t*>(row) + x, n, uint16_t(pixel));
    else if constexpr (F == SURF_FMT_ARGB8888)
        std::fill_n(reinterpret_cast<uint32_t*>(row) + x, n, pixel);
    else
        std::fill_n(row + x, n, uint8_t(pixel));
}

// What a fully covered pixel of an opaque paint becomes, whatever was there.
template <int F>
inline uint32_t opaque_pixel(uint32_t r, uint32_t g, uint32_t b) {
    // Dropping the low bits undoes the bit replication in widen, so an opaque solid colour lands
    // in an RGB565 image exactly as it was given.
    if constexpr (F == SURF_FMT_RGB565)
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    else if constexpr (F == SURF_FMT_ARGB8888)
        return 0xFF000000u | r << 16 | g << 8 | b;
    else
        return 255;
}

// The gradient's red, green, blue and alpha at column x of a row whose y term is fy.
inline void gradient_at(const surf_paint_state& ps, int x, float fy, uint32_t c[4]) {
    // Projects the pixel centre onto the line between the two points; k is 1 over the squared
    // length, so t is 0 at the first point and 1 at the second. From (10, 0) to (20, 0), dx is 10
    // and k is 0.01, so column 12 gives (12.5 - 10) * 10 * 0.01, about 0.25. The clamp extends the
    // end colours beyond both points.
    const float t = std::clamp(((float(x) + 0.5f - ps.px) * ps.dx + fy) * ps.k, 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i) c[i] = uint32_t(float(ps.c0[i]) + float(ps.c1[i] - ps.c0[i]) * t);
}

// Paints one row of a solid colour. cov is indexed by image column, not from x0, and its values
// must be 0..255 because surf_paint_row passes them on without clamping.
template <int F>
void solid_row(uint8_t* row, int x0, int x1, const uint16_t* cov, const surf_paint_state& ps) {
    const uint32_t r = uint32_t(ps.c0[0]), g = uint32_t(ps.c0[1]), b = uint32_t(ps.c0[2]);
    const uint32_t alpha = uint32_t(ps.c0[3]);
    if (alpha == 0) return;
    const uint32_t full = opaque_pixel<F>(r, g, b);
    for (int x = x0; x < x1;) {
        const uint32_t q = cov[x];
        if (q == 255 && alpha == 255) {  // a run of fully covered pixels: plain stores
            const int start = x;
            while (x < x1 && cov[x] == 255) ++x;
            // x already stands past the run here, so the loop continues without another increment.
            store<F>(row, start, x - start, full);
            continue;
        }
        // Paint alpha and coverage multiply: alpha 128 under coverage 64 gives 128 * 64 / 255 =
        // 32. The product may round down to 0, and such pixels are left untouched.
        const uint32_t a = alpha * q / 255;
        if (a) put<F>(row, x, r, g, b, a);
        ++x;
    }
}

template <int F>
void gradient_row(uint8_t* row, int y, int x0, int x1, const uint16_t* cov, const surf_paint_state& ps) {
    // The y part of the projection is the same for the whole row, so it is computed once and
    // gradient_at adds only the x part.
    const float fy = (float(y) + 0.5f - ps.py) * ps.dy;
    for (int x = x0; x < x1; ++x) {
        const uint32_t q = cov[x];
        // Uncovered pixels are skipped before the costlier colour computation.
        if (q == 0) continue;
        uint32_t c[4];
        gradient_at(ps, x, fy, c);
        // Alpha is interpolated like the colours, so it has to be combined with coverage at each
        // pixel and cannot be tested once for the row as solid_row does.
        const uint32_t a = c[3] * q / 255;
        if (a == 0) continue;
        put<F>(row, x, c[0], c[1], c[2], a);
    }
}

// Columns x0..x1-1 all covered by q (1..255).
template <int F>
void solid_span(uint8_t* row, int x0, int x1, uint32_t q, const surf_paint_state& ps) {
    const uint32_t r = uint32_t(ps.c0[0]), g = uint32_t(ps.c0[1]), b = uint32_t(ps.c0[2]);
    const uint32_t a = uint32_t(ps.c0[3]) * q / 255;
    if (a == 0) return;
    // a reaches 255 only when both the paint alpha and q are 255, since the division rounds down;
    // then the old pixels do not matter and the span is a plain fill.
    if (a == 255) {
        store<F>(row, x0, x1 - x0, opaque_pixel<F>(r, g, b));
        return;
    }
    for (int x = x0; x < x1; ++x) put<F>(row, x, r, g, b, a);
}

// The counterpart of gradient_row for constant coverage. Even at q = 255 each pixel goes through
// put, because the gradient's alpha and colour change along the span.
template <int F>
void gradient_span(uint8_t* row, int y, int x0, int x1, uint32_t q, const surf_paint_state& ps) {
    const float fy = (float(y) + 0.5f - ps.py) * ps.dy;
    for (int x = x0; x < x1; ++x) {
        uint32_t c[4];
        gradient_at(ps, x, fy, c);
        const uint32_t a = c[3] * q / 255;
        if (a) put<F>(row, x, c[0], c[1], c[2], a);
    }
}

// Calls paint with the image's format as a compile-time constant and row y's
// first byte; other formats are left alone.
template <class Paint>
void with_format(surf_image* img, int y, Paint paint) {
    // The stride counts bytes, so the offset is added before any cast to a pixel type. y is
    // widened first so that the product is not limited to int.
    uint8_t* row = static_cast<uint8_t*>(img->pixels) + std::ptrdiff_t(y) * img->stride;
    switch (img->format) {
        // The format travels in the type of the first argument; the callbacks read it back with
        // decltype(format)::value, so each format gets its own instantiated loop and no test per
        // pixel.
        case SURF_FMT_RGB565: paint(std::integral_constant<int, SURF_FMT_RGB565>{}, row); break;
        case SURF_FMT_ARGB8888: paint(std::integral_constant<int, SURF_FMT_ARGB8888>{}, row); break;
        case SURF_FMT_A8: paint(std::integral_constant<int, SURF_FMT_A8>{}, row); break;
        default: break;
    }
}

}  // namespace

// Turns a paint description into the state that surf_paint_row and surf_paint_span read, so it
// must run before either of them. Points go from 16.16 to pixels (98304 becomes 1.5), and the
// division by the squared length happens here once instead of at every pixel.
void surf_paint_prepare(surf_paint_state* out, const surf_paint& paint) {
    *out = surf_paint_state{};
    widen(paint.colour0, paint.alpha0, out->c0);
    widen(paint.colour1, paint.alpha1, out->c1);
    if (paint.kind != SURF_PAINT_LINEAR) return;
    constexpr float fixed = 1.0f / 65536;
    out->px = float(paint.x0) * fixed;
    out->py = float(paint.y0) * fixed;
    out->dx = float(paint.x1) * fixed - out->px;
    out->dy = float(paint.y1) * fixed - out->py;
    const float len2 = out->dx * out->dx + out->dy * out->dy;
    // Two coinciding points give no direction: the paint is colour 0 alone.
    if (len2 > 1e-9f) {
        out->gradient = true;
        out->k = 1 / len2;
    }
}

// Blends one row using a coverage value per column. Nothing is clipped here: y and x0..x1-1 must
// lie inside the image, and coverage must be readable at those same columns.
void surf_paint_row(surf_image* img, int y, int x0, int x1, const uint16_t* coverage, const surf_paint_state& paint) {
    with_format(img, y, [&](auto format, uint8_t* row) {
        constexpr int F = decltype(format)::value;
        if (paint.gradient)
            gradient_row<F>(row, y, x0, x1, coverage, paint);
        else
            solid_row<F>(row, x0, x1, coverage, paint);
    });
}

void surf_paint_span(surf_image* img, int y, int x0, int x1, int coverage, const surf_paint_state& paint) {
    // An empty range has to stop here because solid_span hands x1 - x0 to a fill as its count.
    if (coverage <= 0 || x1 <= x0) return;
    // Larger coverage, such as 256, counts as full; this keeps the combined alpha within the
    // 1..255 that put needs.
    const uint32_t q = uint32_t(std::min(coverage, 255));
    with_format(img, y, [&](auto format, uint8_t* row) {
        constexpr int F = decltype(format)::value;
        if (paint.gradient)
            gradient_span<F>(row, y, x0, x1, q, paint);
        else
            solid_span<F>(row, x0, x1, q, paint);
    });
}
