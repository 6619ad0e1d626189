// Rectangle operations and the damage list.
#include "damage.h"

#include <algorithm>

#include "irect.h"

// Does half-open rectangle arithmetic, summing 16-bit fields in int, and uses it to keep a short
// list of disjoint areas to redraw. surf_damage_reset has to set the screen before surf_damage_add
// runs, since each new rectangle is clipped to it and then merged with the entries it overlaps. A
// union is a bounding box, so a merged entry may also cover pixels that were not damaged.
surf_rect surf_rect_intersect(surf_rect a, surf_rect b) {
    const int x0 = std::max<int>(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
    const int y0 = std::max<int>(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x0 >= x1 || y0 >= y1) return {0, 0, 0, 0};
    return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1 - x0),
            static_cast<int16_t>(y1 - y0)};
}

surf_rect surf_rect_union(surf_rect a, surf_rect b) {
    // An empty rectangle must not take part in the bounds: {0, 0, 0, 0} would stretch the result
    // to the origin.
    if (surf_rect_empty(a)) return b;
    if (surf_rect_empty(b)) return a;
    const int x0 = std::min(a.x, b.x), x1 = std::max(a.x + a.w, b.x + b.w);
    const int y0 = std::min(a.y, b.y), y1 = std::max(a.y + a.h, b.y + b.h);
    return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1 - x0),
            static_cast<int16_t>(y1 - y0)};
}

bool surf_rect_overlaps(surf_rect a, surf_rect b) {
    return !surf_rect_empty(a) && !surf_rect_empty(b) && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
           b.y < a.y + a.h;
}

bool surf_rect_contains(surf_rect a, surf_rect b) {
    return b.x >= a.x && b.y >= a.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h;
}

bool surf_rect_has_point(surf_rect r, int x, int y) { return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

void surf_damage_reset(surf_damage_list* list, surf_rect screen) {
    list->count = 0;
    list->screen = screen;
}

void surf_damage_add(surf_damage_list* list, surf_rect r) {
    // Outward to even coordinates, summed in int and clipped to the screen
    // before the result is narrowed back to 16 bits.
    const int left = r.x & ~1, right = (r.x + r.w + 1) & ~1;
    // For y = 3 and h = 4, rows 3..6 grow to top 2 and bottom 8, which is rows 2..7.
    const int top = r.y & ~1, bottom = (r.y + r.h + 1) & ~1;
    const surf_irect a = surf_irect_intersect({left, top, right - left, bottom - top}, surf_irect_of(list->screen));
    if (surf_irect_empty(a)) return;
    r = {static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), static_cast<int16_t>(a.w), static_cast<int16_t>(a.h)};

    int j = 0;
    while (j < list->count) {
        if (surf_rect_overlaps(list->rects[j], r)) {
            r = surf_rect_union(list->rects[j], r);
            // The last entry fills the gap, so order is not kept. The scan restarts because the
            // grown r may now overlap entries already passed; it ends because each merge shortens
            // the list.
            list->rects[j] = list->rects[--list->count];
            j = 0;
        } else {
            ++j;
        }
    }
    // With no free slot, everything collapses into one bounding box: a larger redraw, but no
    // damage is lost.
    if (list->count == SURF_DAMAGE_MAX) {
        for (int i = 0; i < list->count; ++i) r = surf_rect_union(r, list->rects[i]);
        list->rects[0] = r;
        list->count = 1;
        return;
    }
    list->rects[list->count++] = r;
}
