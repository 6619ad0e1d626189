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
struct surf_font;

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
    int32_t fps;  // 16.16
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

// Scroll view: offsets and velocities in 16.16 pixels.
struct surf_scroll_payload {
    int32_t offset_x, offset_y;
    int32_t velocity_x, velocity_y;  // per frame tick
    int32_t start_offset_x, start_offset_y;
    int16_t touch_x, touch_y;  // where the drag began
    int16_t last_x, last_y;    // the previous drag event
    uint8_t dragging;
    uint8_t fast_scroll;
};

// A label: its font, an owned copy of its text and a copy of the font's atlas
// record whose tint is the text colour.
struct surf_label_payload {
    surf_font* font;
    char* text;  // NULL: no text
    int16_t wrap;
    uint8_t align;
    uint8_t flags;
    surf_image atlas;
};

// One text-grid cell: a code point (32 = blank) and its RGB565 colours.
struct surf_cell {
    uint32_t codepoint;
    uint16_t fg, bg;
};

// A text grid: columns x rows cells of a monospace font, drawn from a ring of
// ring_rows rows; screen row r shows ring row (ring_top + r - view) mod ring_rows.
struct surf_textgrid_payload {
    surf_font* font;
    surf_cell* cells;  // ring_rows x columns, row-major
    int16_t columns, rows;
    int16_t cell_w, cell_h;
    uint16_t fg, bg;  // default colours
    uint8_t fast_scroll;
    int16_t ring_rows, ring_top;
    int16_t history;  // rows of scrollback held
    int16_t view;     // rows scrolled back, 0 = live
    int16_t drag_view, drag_y;
};

// A text edit: an owned UTF-8 buffer with caret and selection anchor (byte
// indexes), single-line (rows 0) or a wrapping area of rows lines.
struct surf_textedit_payload {
    surf_font* font;
    char* text;  // NUL-terminated, NULL until the first edit
    int32_t length, capacity;
    int32_t caret, anchor;
    int32_t scroll_x, scroll_y;  // pixels the text is shifted left / up
    int16_t rows;
    uint8_t mask;     // 0 none, else the character shown for every code point
    uint16_t colour;  // RGB565 text and caret colour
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
        surf_scroll_payload scroll;
        surf_label_payload label;
        surf_textgrid_payload textgrid;
        surf_textedit_payload textedit;
        uint8_t bytes[64];
    } u;
};
static_assert(sizeof(surf_node) == 136);

// Allocation and the tree.

// Takes the free-list head, zeroes it and sets kind and opacity 255; NULL when
// the pool is exhausted or the engine is stopped.
surf_node* surf_node_alloc(uint8_t kind);
// Pool index of a node; -1 for NULL, while stopped, or outside the pool.
int32_t surf_node_index(const surf_node* node);
// Releases one unlinked node back to the pool: tells the node-free hook,
// forgets it in touch slots and the fling list, frees its hitbox array
// (malloc'd) and tweens, moves its owned objects to the pending list and
// pushes it on the free list.
void surf_node_free(surf_node* node);
// Releases all descendants of a node, deepest first, and clears its child links.
void surf_node_free_children(surf_node* node);
// Frees the buffers a live node owns outright (hitbox arrays); engine stop
// uses it for nodes that are never released one by one.
void surf_node_release_buffers(surf_node* node);

// Appends child as the top-most child of a group or scroll view and damages
// it. Refused: a missing node, a child with a parent, the root, a free node,
// or a child that is the parent or one of its ancestors.
void surf_node_add(surf_node* parent, surf_node* child);
// Damages the node where it was and unlinks it from its parent.
void surf_node_detach(surf_node* node);
// Detaches the node and releases it with its whole subtree; the root is refused.
void surf_node_destroy(surf_node* node);

// Constructors: a detached node, or NULL when the pool is empty or an
// argument is refused.
surf_node* surf_group_create(int x, int y);
surf_node* surf_rect_create(int x, int y, int w, int h, uint16_t colour);
surf_node* surf_sprite_create(surf_image* image, int x, int y);
surf_node* surf_filmstrip_create(surf_image* image, int fw, int fh, int x, int y);
surf_node* surf_ninepatch_create(surf_image* image, int x, int y, int w, int h, int left, int top, int right,
                                 int bottom);
surf_node* surf_layer_create(surf_image* image, int x, int y, int w);

// Nine-patch slice i (row by row) in image columns and rows; empty when the
// insets leave it no pixels.
surf_rect surf_ninepatch_src_slice(const surf_node* node, int i);

// Geometry.
bool surf_node_attached(const surf_node* node);
bool surf_node_hidden(const surf_node* node);
surf_rect surf_node_bounds(const surf_node* node, int dx, int dy);
// The node's rectangle on the screen, clipped by clipping ancestors and the
// screen; empty unless the engine runs and the node is attached.
surf_rect surf_node_screen_rect(const surf_node* node);
// True when a scroll view or a clipping group lies above the node.
bool surf_node_clipped_by_ancestor(const surf_node* node);
void surf_node_abs_pos(const surf_node* node, int* x, int* y);
void surf_node_pos(const surf_node* node, int* x, int* y);
void surf_node_size(const surf_node* node, int* w, int* h);
surf_node* surf_node_parent(const surf_node* node);
uint8_t surf_node_opacity(const surf_node* node);
bool surf_node_is_image(const surf_node* node);
int32_t surf_node_scale(const surf_node* node);
uint8_t surf_node_rot(const surf_node* node);
uint8_t surf_node_mirror(const surf_node* node);
surf_transform* surf_node_transform_of(surf_node* node);
bool surf_node_has_opacity(const surf_node* node);
int32_t surf_layer_offset(const surf_node* node);
// Whole-pixel scroll offset of a scroll view; (0, 0) for every other kind.
void surf_node_scroll_offset(const surf_node* node, int* x, int* y);

// Setters: nothing for NULL or the wrong kind.
void surf_node_set_pos(surf_node* node, int x, int y);
void surf_node_move(surf_node* node, int x, int y);
void surf_node_set_hidden(surf_node* node, bool on);
void surf_node_set_color(surf_node* node, uint16_t colour);
void surf_rect_set_size(surf_node* node, int w, int h);
void surf_ninepatch_set_size(surf_node* node, int w, int h);
void surf_node_set_clip(surf_node* node, int w, int h);
bool surf_node_set_opacity(surf_node* node, int value);
void surf_node_set_transform(surf_node* node, int32_t scale, int turns, int mirror);
void surf_node_apply_transform(surf_node* node, int32_t scale, int turns, int mirror);
// Recomputes w, h of a sprite or filmstrip from its source size and transform.
void surf_node_fit_size(surf_node* node);
bool surf_node_set_image(surf_node* node, surf_image* image);
// False (nothing changed) for a rectangle that is empty or not inside the image.
bool surf_node_set_src(surf_node* node, surf_rect src);
void surf_node_set_offset(surf_node* node, int32_t offset);
void surf_sprite_set_fast_scroll(surf_node* node, bool on);
void surf_layer_set_fast_scroll(surf_node* node, bool on);
void surf_node_set_on_touch(surf_node* node, surf_touch_fn fn, void* user);
void surf_node_set_keep_touch(surf_node* node, bool on);
void surf_node_damage(surf_node* node);
void surf_node_redraw(surf_node* node);
