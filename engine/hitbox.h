// Hitboxes of sprites and filmstrips, and collision tests between nodes that
// use them, or else the nodes' rectangles refined by their images' hit masks.
#pragma once

#include <cstdint>

#include "node.h"

enum { SURF_HITBOX_MAX = 32 };

// In unscaled source pixels relative to the top-left of the sprite's source
// rectangle or the filmstrip's frame, before turning and mirroring.
struct surf_hitbox {
    int16_t x, y, w, h;
};

// Index of the new hitbox, or -1 (other kinds, w or h <= 0, 32 already, no memory).
int surf_node_hitbox_add(surf_node* node, int x, int y, int w, int h);
bool surf_node_hitbox_set(surf_node* node, int i, int x, int y, int w, int h);
bool surf_node_hitbox_get(const surf_node* node, int i, surf_hitbox* out);
int surf_node_hitbox_count(const surf_node* node);
// Later hitboxes move down by one; the array goes with the last one.
bool surf_node_hitbox_remove(surf_node* node, int i);
// Hitbox i as a screen rectangle, scaled, mirrored and turned with the node.
bool surf_node_hitbox_rect(const surf_node* node, int i, surf_rect* out);

// A temporary view of one node's hit mask.
struct surf_mask_view {
    const uint32_t* bits;
    int32_t words_per_row;
    int16_t cell_x, cell_y, cell_w, cell_h;  // the drawn part of the image
    const surf_transform* transform;
    int16_t image_w, image_h;
};

// False without a mask (RGB565, opaque or fully solid images) or an empty cell.
bool surf_node_mask_view(const surf_node* node, surf_mask_view* out);
// Whether pixel (x, y), relative to the node's absolute position, is solid.
bool surf_mask_hit(const surf_mask_view* view, const surf_node* node, int x, int y);

bool surf_node_hits(const surf_node* a, const surf_node* b);
// Bit i set when a's hitbox i touches b.
uint32_t surf_node_hits_mask(const surf_node* a, const surf_node* b);
