// Scene-graph nodes: the 136-byte node record, its kinds and payloads, and the
// pool's allocation and release.
#pragma once

#include <cstdint>

#include "surf_types.h"

enum surf_node_kind : uint8_t {
    SURF_NODE_FREE = 0,
    SURF_NODE_GROUP = 1,
    SURF_NODE_RECT = 2,
    SURF_NODE_SPRITE = 3,
    SURF_NODE_FILMSTRIP = 4,
    SURF_NODE_NINEPATCH = 5,
    SURF_NODE_LABEL = 6,
    SURF_NODE_TEXTEDIT = 7,
    SURF_NODE_SCROLLVIEW = 8,
    SURF_NODE_TEXTGRID = 9,
    SURF_NODE_LAYER = 10,
};

// Node flag bits.
enum : uint8_t {
    SURF_NODE_HIDDEN = 1 << 0,
    SURF_NODE_CLIP = 1 << 1,
    SURF_NODE_FOCUS = 1 << 2,
    SURF_NODE_KEEP_TOUCH = 1 << 3,
    SURF_NODE_OWNS = 1 << 4,
};

struct surf_node;
struct surf_hitbox;

using surf_touch_fn = void (*)(surf_node* node, surf_touch_event* ev, void* user);

// Scale, quarter turns and mirror bits of sprites and filmstrips.
struct surf_transform {
    int32_t scale;   // 16.16, 4096 .. 1,048,576
    uint8_t turns;   // 0..3, counter-clockwise on screen
    uint8_t mirror;  // bit 0 mirror x, bit 1 mirror y (before the turn)
};

struct surf_rect_payload {
    uint16_t colour;
};

struct surf_sprite_payload {
    surf_image* image;
    surf_rect src;
    surf_transform transform;
    uint8_t fast_scroll;
    uint8_t fast_move_pending;
    surf_hitbox* hitboxes;
    uint8_t hitbox_count;
};

struct surf_filmstrip_payload {
    surf_image* image;
    surf_transform transform;
    int16_t frame_w, frame_h;
    int16_t frame;
    int16_t frame_count;
    int16_t columns;
    int32_t fps;             // 16.16
    uint8_t paused;
    uint64_t next_frame_us;  // 0 = not scheduled
    surf_hitbox* hitboxes;
    uint8_t hitbox_count;
};

struct surf_ninepatch_payload {
    surf_image* image;
    int16_t left, top, right, bottom;
    uint8_t uniform[9];
    uint16_t colour[9];
};

struct surf_layer_payload {
    surf_image* image;
    int32_t offset;  // 16.16, 0 .. image width
    uint8_t fast_scroll;
    uint8_t fast_move_pending;
};

struct surf_node {
    uint8_t kind;   // surf_node_kind
    uint8_t flags;  // SURF_NODE_* bits
    int16_t x, y;
    int16_t w, h;
    uint8_t opacity;
    surf_node* parent;
    surf_node* first_child;
    surf_node* last_child;
    surf_node* prev_sibling;
    surf_node* next_sibling;  // also links the free list
    surf_touch_fn on_touch;
    void* touch_user;
    union {
        surf_rect_payload rect;
        surf_sprite_payload sprite;
        surf_filmstrip_payload filmstrip;
        surf_ninepatch_payload ninepatch;
        surf_layer_payload layer;
        uint8_t bytes[64];
    } u;
};
static_assert(sizeof(surf_node) == 136);

// Takes the free-list head, zeroes it and sets kind and opacity 255; NULL when
// the pool is exhausted or the engine is stopped.
surf_node* surf_node_alloc(uint8_t kind);
// Pool index of a node; -1 for NULL, while stopped, or outside the pool.
int32_t surf_node_index(const surf_node* node);
// Releases one unlinked node back to the pool: tells the node-free hook, moves
// its owned objects to the pending list and pushes it on the free list.
void surf_node_free(surf_node* node);
