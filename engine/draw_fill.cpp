// The scan converter: four sub-scanlines per pixel row, exact horizontal
// coverage of every span, the non-zero winding rule.
//
// Coverage is counted at 64 per whole pixel per sub-scanline, so a pixel
// covered on all four reaches 256 and is capped at 255. A span's two end
// pixels get their fractional parts in `cell`; the whole pixels between them
// are added as a run into the difference array `run`, so a span costs the
// same whatever its length. Cells and run steps sit only at a few columns of
// a row (its marks): between two marks the coverage is constant and is
// painted as one span. A row with too many marks is summed column by column.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "draw.h"

namespace {

// An edge ready for scanning: its y range [top, bottom), x at the top, the
// change of x per unit of y and its winding direction.
struct scan_edge {
    float top, bottom;
    float x_top, slope;
    int32_t dir;
};

constexpr int sub_scanlines = 4;
constexpr int full_cell = 64;
constexpr int max_marks = 64;

struct row_cover {
    uint16_t* cell;
    int16_t* run;
    int width;
    int left, right;  // touched columns, left > right when none
    int marks;        // marks added; above max_marks when they overflowed
    int32_t mark[max_marks];
    int sub_start[sub_scanlines];  // where each sub-scanline's marks begin
    int sub;                       // the sub-scanline being scanned
};

// Keeps the current sub-scanline's marks in order: its spans come left to
// right, and only the last mark of one span can lie past the next one's first.
inline void add_mark(row_cover& row, int x, int first) {
    if (row.marks < max_marks) {
        int j = row.marks;
        for (; j > first && row.mark[j - 1] > x; --j) row.mark[j] = row.mark[j - 1];
        row.mark[j] = x;
    }
    ++row.marks;
}

void add_span(row_cover& row, float xa, float xb) {
    const float w = float(row.width);
    const float x1 = std::clamp(xa, 0.0f, w), x2 = std::clamp(xb, 0.0f, w);
    // A span clipped to nothing (wholly left or right of the image, or of
    // zero width) touches no cell; its ends could lie one past the row.
    if (!(x2 > x1)) return;
    const int c = int(x1);
    const int e = std::min(int(x2), row.width - 1);
    // Coverage may change at c (its cell), c + 1 (the run), e (the run's end
    // and its cell) and e + 1.
    const int first = row.sub_start[row.sub];
    add_mark(row, c, first);
    add_mark(row, c + 1, first);
    if (c == e) {
        row.cell[c] = uint16_t(row.cell[c] + int((x2 - x1) * full_cell));
    } else {
        add_mark(row, e, first);
        add_mark(row, e + 1, first);
        row.cell[c] = uint16_t(row.cell[c] + int((1 - (x1 - float(c))) * full_cell));
        row.run[c + 1] = int16_t(row.run[c + 1] + full_cell);
        row.run[e] = int16_t(row.run[e] - full_cell);
        const float tail = x2 - float(e);
        if (tail > 0) row.cell[e] = uint16_t(row.cell[e] + int(tail * full_cell));
    }
    row.left = std::min(row.left, c);
    row.right = std::max(row.right, e);
}

// Paints a row from its marks: at each mark the run steps and its cell are
// added, and the columns up to the next mark share the running coverage.
void paint_marked(surf_image* img, int y, row_cover& row, const surf_paint_state& ps) {
    // Spans come left to right, so each sub-scanline's marks are already in
    // order: two rounds of merging sort them all.
    static_assert(sub_scanlines == 4);
    const int n = row.marks;
    const int* st = row.sub_start;
    int32_t half[max_marks], m[max_marks];
    const int32_t* src = row.mark;
    int32_t* mid = std::merge(src + st[0], src + st[1], src + st[1], src + st[2], half);
    std::merge(src + st[2], src + st[3], src + st[3], src + n, mid);
    std::merge(half, mid, mid, half + n, m);
    int running = 0;
    for (int i = 0; i < n; ++i) {
        const int a = m[i];
        if (i + 1 < n && m[i + 1] == a) continue;  // the last of equal marks does the work
        if (a >= row.width) break;
        running += row.run[a];
        row.run[a] = 0;
        surf_paint_span(img, y, a, a + 1, int(row.cell[a]) + running, ps);
        row.cell[a] = 0;
        const int b = i + 1 < n ? std::min(m[i + 1], row.width) : a + 1;
        if (b > a + 1) surf_paint_span(img, y, a + 1, b, running, ps);
    }
}

// Paints a row by summing its runs column by column.
void paint_summed(surf_image* img, int y, row_cover& row, const surf_paint_state& ps) {
    int running = 0;
    for (int x = row.left; x <= row.right; ++x) {
        running += row.run[x];
        row.cell[x] = uint16_t(std::min(int(row.cell[x]) + running, 255));
    }
    surf_paint_row(img, y, row.left, row.right + 1, row.cell, ps);
    const size_t n = size_t(row.right - row.left + 1);
    std::memset(row.cell + row.left, 0, n * sizeof(uint16_t));
    std::memset(row.run + row.left, 0, n * sizeof(int16_t));
}

inline bool finite(float v) { return std::isfinite(v); }

}  // namespace

bool surf_crossing_compare(const surf_crossing& a, const surf_crossing& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.dir < b.dir;
}

void surf_poly_fill(surf_image* img, const surf_edge_list* list, const surf_paint& paint) {
    if (!img || !img->pixels || img->w <= 0 || img->h <= 0 || !list || list->count <= 0 || !list->edges) return;
    if (img->format != SURF_FMT_RGB565 && img->format != SURF_FMT_ARGB8888 && img->format != SURF_FMT_A8) return;
    if (!finite(list->y_min) || !finite(list->y_max)) return;
    const int width = img->w, height = img->h;
    // Rows floor(y_min) .. ceil(y_max) - 1, inside the image; clamping both
    // ends in float keeps the conversion to int defined for any coordinate.
    const int row0 = int(std::clamp(std::floor(list->y_min), 0.0f, float(height)));
    const int row_end = int(std::clamp(std::ceil(list->y_max), 0.0f, float(height)));
    if (row0 >= row_end) return;

    // One block of working memory: the scan edges, a crossing and an active
    // slot per edge, then the coverage cells and the run differences.
    const size_t n = size_t(list->count);
    const size_t edges_bytes = n * sizeof(scan_edge);
    const size_t cross_bytes = n * sizeof(surf_crossing);
    const size_t active_bytes = n * sizeof(int32_t);
    const size_t cell_bytes = size_t(width) * sizeof(uint16_t);
    const size_t run_bytes = size_t(width + 1) * sizeof(int16_t);
    auto* block =
        static_cast<uint8_t*>(std::calloc(1, edges_bytes + cross_bytes + active_bytes + cell_bytes + run_bytes));
    if (!block) return;
    auto* edges = reinterpret_cast<scan_edge*>(block);
    auto* crossings = reinterpret_cast<surf_crossing*>(block + edges_bytes);
    auto* active = reinterpret_cast<int32_t*>(block + edges_bytes + cross_bytes);
    row_cover row;
    row.cell = reinterpret_cast<uint16_t*>(block + edges_bytes + cross_bytes + active_bytes);
    row.run = reinterpret_cast<int16_t*>(block + edges_bytes + cross_bytes + active_bytes + cell_bytes);
    row.width = width;
    row.left = width;
    row.right = -1;
    row.marks = 0;

    // Horizontal edges never cross a sub-scanline, and edges wholly above or
    // below the drawn rows never take part, so neither is kept.
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const surf_edge& s = list->edges[i];
        if (!finite(s.x0) || !finite(s.y0) || !finite(s.x1) || !finite(s.y1) || s.y0 == s.y1) continue;
        const bool down = s.y0 < s.y1;
        scan_edge e;
        e.top = down ? s.y0 : s.y1;
        e.bottom = down ? s.y1 : s.y0;
        if (e.bottom <= float(row0) || e.top >= float(row_end)) continue;
        const float xt = down ? s.x0 : s.x1, xb = down ? s.x1 : s.x0;
        e.x_top = xt;
        e.slope = (xb - xt) / (e.bottom - e.top);
        // Ends near the float limits can make the slope infinite, and then a
        // crossing NaN, which no ordering of crossings can take.
        if (!finite(e.slope)) continue;
        e.dir = down ? 1 : -1;
        edges[count++] = e;
    }
    // Stable, so edges with equal tops keep their list order.
    std::stable_sort(edges, edges + count, [](const scan_edge& a, const scan_edge& b) { return a.top < b.top; });

    surf_paint_state ps;
    surf_paint_prepare(&ps, paint);

    size_t next = 0;
    int active_count = 0;
    for (int y = row0; y < row_end; ++y) {
        while (next < count && edges[next].top < float(y + 1)) active[active_count++] = int32_t(next++);
        int kept = 0;
        for (int i = 0; i < active_count; ++i)
            if (edges[active[i]].bottom > float(y)) active[kept++] = active[i];
        active_count = kept;
        if (active_count == 0) continue;

        for (int k = 0; k < sub_scanlines; ++k) {
            row.sub_start[k] = std::min(row.marks, max_marks);
            row.sub = k;
            const float s = float(y) + (float(k) + 0.5f) / sub_scanlines;
            int nc = 0;
            for (int i = 0; i < active_count; ++i) {
                const scan_edge& e = edges[active[i]];
                if (e.top <= s && s < e.bottom) crossings[nc++] = surf_crossing{e.x_top + (s - e.top) * e.slope, e.dir};
            }
            if (nc < 2) continue;
            std::sort(crossings, crossings + nc,
                      [](const surf_crossing& a, const surf_crossing& b) { return surf_crossing_compare(a, b); });
            int winding = 0;
            float open = 0;
            for (int i = 0; i < nc; ++i) {
                if (winding == 0) open = crossings[i].x;
                winding += crossings[i].dir;
                if (winding == 0) add_span(row, open, crossings[i].x);
            }
        }
        if (row.left > row.right) continue;

        if (row.marks <= max_marks)
            paint_marked(img, y, row, ps);
        else
            paint_summed(img, y, row, ps);
        row.left = width;
        row.right = -1;
        row.marks = 0;
    }
    std::free(block);
}
