// Edge lists: single edges, polygons in one orientation, circle polygons and
// strokes made of quads and circles.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "draw.h"

// Turns polygons, circles and stroke segments into one flat list of directed edges. The shape
// builders all go through surf_edges_add_polygon, which fixes the orientation, and from there
// through surf_edges_add, which grows the array and tracks the y range. When an append fails
// partway, the edges already added stay in the list, and surf_edges_free still has to release
// them.
bool surf_edges_add(surf_edge_list* list, float x0, float y0, float x1, float y1) {
    if (!list) return false;
    if (list->count == list->capacity) {
        // Doubling a larger capacity would overflow int32_t.
        if (list->capacity > INT32_MAX / 2) return false;
        const int32_t cap = list->capacity ? list->capacity * 2 : 64;
        void* grown = std::realloc(list->edges, size_t(cap) * sizeof(surf_edge));
        // A failed realloc leaves the old block alone, so the list stays valid and still owns it.
        if (!grown) return false;
        list->edges = static_cast<surf_edge*>(grown);
        list->capacity = cap;
    }
    const float lo = std::min(y0, y1), hi = std::max(y0, y1);
    // The first edge sets the range outright; a minimum with the zeroed y_min would wrongly keep 0
    // for an edge from y = 10 to 20.
    if (list->count == 0) {
        list->y_min = lo;
        list->y_max = hi;
    } else {
        list->y_min = std::min(list->y_min, lo);
        list->y_max = std::max(list->y_max, hi);
    }
    list->edges[list->count++] = surf_edge{x0, y0, x1, y1};
    return true;
}

bool surf_edges_add_polygon(surf_edge_list* list, const float* points, int count) {
    if (!list || !points || count < 2) return true;
    // The sign of the doubled area tells the orientation; it is summed in
    // double so that a polygon and its reverse always get opposite signs.
    double area = 0;
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        // The square (0,0), (2,0), (2,2), (0,2) sums to 0 + 4 + 4 + 0 = 8 and keeps its direction;
        // listed backwards it gives -8 and each edge is swapped below.
        area += double(points[2 * i]) * points[2 * j + 1] - double(points[2 * j]) * points[2 * i + 1];
    }
    const bool forward = area >= 0;
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        const float xi = points[2 * i], yi = points[2 * i + 1];
        const float xj = points[2 * j], yj = points[2 * j + 1];
        if (yi == yj) continue;
        const bool ok = forward ? surf_edges_add(list, xi, yi, xj, yj) : surf_edges_add(list, xj, yj, xi, yi);
        if (!ok) return false;
    }
    return true;
}

bool surf_edges_add_circle(surf_edge_list* list, float cx, float cy, float r) {
    if (!(r > 0)) return true;
    constexpr int max_segments = 64;
    constexpr float pi = 3.1415927f;
    // The cap is applied in float, before the conversion, so a huge radius cannot overflow int.
    // Radius 5 gives 4, raised to 8; radius 21 gives 18; radius 100 gives 64.
    const int n = std::clamp(int(std::min(0.9f * r, float(max_segments))), 8, max_segments);
    float pts[2 * max_segments];
    for (int i = 0; i < n; ++i) {
        const float a = 2 * pi * float(i) / float(n);
        pts[2 * i] = cx + r * std::cos(a);
        pts[2 * i + 1] = cy + r * std::sin(a);
    }
    return surf_edges_add_polygon(list, pts, n);
}

bool surf_edges_add_segment(surf_edge_list* list, float ax, float ay, float bx, float by, float half_width) {
    const float dx = bx - ax, dy = by - ay;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Coincident ends have no direction and would divide by zero. In a stroke, the circles still
    // draw such a point if the width allows them.
    if (len < 1e-6f) return true;
    // The segment's normal scaled to half_width: from (0,0) to (10,0) with half width 2 it is
    // (0,2), so the quad spans y = -2..2.
    const float vx = -dy / len * half_width, vy = dx / len * half_width;
    const float quad[8] = {ax + vx, ay + vy, bx + vx, by + vy, bx - vx, by - vy, ax - vx, ay - vy};
    return surf_edges_add_polygon(list, quad, 4);
}

bool surf_edges_add_stroke(surf_edge_list* list, const float* points, int count, float half_width) {
    if (!list || !points || count < 1 || !(half_width > 0)) return true;
    // A single point adds no quad here and relies on the circles below.
    for (int i = 0; i + 1 < count; ++i)
        if (!surf_edges_add_segment(list, points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3],
                                    half_width))
            return false;
    // Thin strokes get no round joins: their circles would be smaller than
    // the anti-aliasing can show.
    if (half_width > 0.75f)
        for (int i = 0; i < count; ++i)
            if (!surf_edges_add_circle(list, points[2 * i], points[2 * i + 1], half_width)) return false;
    return true;
}

void surf_edges_free(surf_edge_list* list) {
    if (!list) return;
    // Zeroing the list after the release makes it ready for reuse and a second call harmless.
    std::free(list->edges);
    *list = surf_edge_list{};
}
