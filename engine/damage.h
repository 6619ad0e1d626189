// Rectangle operations and the damage list: the screen rectangles to redraw in
// the next frame.
#pragma once

#include <cstdint>

#include "surf_types.h"

struct surf_node;

surf_rect surf_rect_intersect(surf_rect a, surf_rect b);
surf_rect surf_rect_union(surf_rect a, surf_rect b);
bool surf_rect_overlaps(surf_rect a, surf_rect b);
bool surf_rect_contains(surf_rect a, surf_rect b);
bool surf_rect_has_point(surf_rect r, int x, int y);

enum { SURF_DAMAGE_MAX = 32 };

// Entries never overlap, are clipped to the screen and aligned to even
// coordinates.
struct surf_damage_list {
    surf_rect rects[SURF_DAMAGE_MAX];
    int32_t count;
    surf_rect screen;
};

void surf_damage_reset(surf_damage_list* list, surf_rect screen);
void surf_damage_add(surf_damage_list* list, surf_rect r);

// One node to draw for a damage rectangle: its absolute position and the part
// of it inside the rectangle.
struct surf_draw_entry {
    surf_node* node;
    int16_t x, y;
    surf_rect clip;
};

// Composites every damage rectangle, presents the list and empties it.
void surf_render();
