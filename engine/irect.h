// Rectangles in int for sums that may leave the 16-bit range (positions of
// nested nodes, offsets, grown rectangles); narrowed to surf_rect only after
// clipping to a range that fits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "surf_types.h"

struct surf_irect {
    int x, y, w, h;
};

inline bool surf_irect_empty(surf_irect r) { return r.w <= 0 || r.h <= 0; }
inline surf_irect surf_irect_of(surf_rect r) { return {r.x, r.y, r.w, r.h}; }

inline surf_irect surf_irect_intersect(surf_irect a, surf_irect b) {
    const int x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
    const int y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x0 >= x1 || y0 >= y1) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

inline surf_irect surf_irect_union(surf_irect a, surf_irect b) {
    if (surf_irect_empty(a)) return b;
    if (surf_irect_empty(b)) return a;
    const int x0 = std::min(a.x, b.x), x1 = std::max(a.x + a.w, b.x + b.w);
    const int y0 = std::min(a.y, b.y), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

inline int64_t surf_irect_area(surf_irect r) { return surf_irect_empty(r) ? 0 : int64_t(r.w) * r.h; }

// Clipped to x, y in -32768..32767 with the far edge at most 32767, so every
// field fits 16 bits; an empty result is all zero.
inline surf_rect surf_irect_narrow(surf_irect r) {
    const surf_irect c = surf_irect_intersect(r, {-32768, -32768, 65535, 65535});
    if (surf_irect_empty(c)) return {0, 0, 0, 0};
    return {int16_t(c.x), int16_t(c.y), int16_t(std::min(c.w, 32767)), int16_t(std::min(c.h, 32767))};
}
