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
// Collects into the draw list the nodes of the subtree that touch damage
// rectangle d inside clip c, top-most first; true when an opaque node covers d.
bool surf_compose_collect(surf_node* node, int px, int py, surf_rect c, surf_rect d);
// Whether the node paints every pixel of its rectangle opaquely (at full opacity).
bool surf_node_paints_opaque(const surf_node* node);
// The blit slot for an opaque image at full opacity, else blit_alpha.
void surf_draw_image(const surf_image* img, surf_rect src, int x, int y, uint8_t opacity);

// After a node's pixels were moved in the framebuffer by up to gx columns and
// gy rows, damages the parts of r that visible nodes drawn above it cover,
// each widened by the shift.
void surf_damage_over(const surf_node* node, surf_rect r, int gx, int gy);
// Before the pixels of r move by (sx, sy) within r: damage already queued
// inside r stands for stale pixels, so it is queued again where they land.
struct surf_irect;
void surf_damage_carry(surf_irect r, int sx, int sy);
void surf_tree_damage_overlapping(const surf_node* node, int px, int py, const surf_node* moved, bool* past,
                                  surf_rect r, int gx, int gy);

// The top-most node at a screen point: a leaf whose rectangle holds it, or a
// scroll view or touch-handling group; NULL when none or while stopped.
surf_node* surf_hit_test(int x, int y);
surf_node* surf_hit_test_node(surf_node* node, int px, int py, int x, int y);
