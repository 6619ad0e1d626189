// The graphics engine's state: one module-level record and the engine's
// start, stop and frame functions.
#pragma once

#include <cstdint>

#include "damage.h"
#include "node.h"
#include "surf_types.h"

// Given to surf_init and read once.
struct surf_config {
    int32_t node_capacity;  // 0 or negative means 256
    uint16_t background;    // RGB565 colour where nothing opaque covers
};

// One running animation of a node property; free when node is NULL.
struct surf_tween {
    surf_node* node;
    uint64_t start;     // clock microseconds
    uint64_t duration;  // microseconds (ms x 1000 never wraps)
    int32_t from, to;   // 16.16
    uint8_t property;
    uint8_t easing;
};

// One touch being tracked.
struct surf_touch_slot {
    uint8_t active;
    uint8_t id;
    surf_node* target;     // node receiving the touch, NULL = none
    surf_node* candidate;  // scroll view that may take the touch over
    int16_t start_x, start_y;
};

enum { SURF_FLING_MAX = 8, SURF_TWEEN_MAX = 64, SURF_TOUCH_SLOTS = 5 };

// Scroll views flinging or settling.
struct surf_fling_list {
    surf_node* views[SURF_FLING_MAX];
    int32_t count;
};

struct surf_engine_state {
    const surf_backend* backend;  // NULL while the engine is stopped
    int16_t screen_w, screen_h;
    uint16_t background;
    surf_node* pool;
    int32_t pool_capacity;
    int32_t playing_filmstrips;
    surf_tween tweens[SURF_TWEEN_MAX];
    int32_t tween_count;
    surf_node* free_list;
    surf_node* root;
    surf_touch_slot touch_slots[SURF_TOUCH_SLOTS];
    surf_fling_list flings;
    surf_damage_list damage;
    int32_t frame_divisor;  // 0 = no pacing
    surf_draw_entry* draw_list;
    // The render step's list of the visible drawable nodes, top-most first,
    // each with its rectangle clipped by its containers and the screen.
    surf_draw_entry* visible_list;
};

extern surf_engine_state surf_state;

// Header embedded at the start of an object that lives as long as a node.
struct surf_owned {
    surf_owned* next;
    surf_node* node;
    void* user;
    void (*free)(void* user);
};

using surf_node_free_fn = void (*)(surf_node* node, int32_t index);

// Kept beside surf_state; surf_init and surf_deinit leave them alone.
extern surf_owned* surf_owned_list;
extern surf_owned* surf_pending_list;
extern surf_node_free_fn surf_node_free_hook;

// Starts the engine; false (nothing changed) for a NULL backend, a size that
// is not positive, or a failed allocation. config may be NULL.
bool surf_init(const surf_backend* backend, int width, int height, const surf_config* config);
// Stops the engine and releases what it allocated; safe when stopped.
void surf_deinit();
// Runs one frame; nothing while stopped.
void surf_tick();
// Called by code that runs outside callbacks during a frame when one of them
// failed: the frame's remaining steps are skipped (the next frame runs
// normally). Cleared at the start of every frame.
void surf_abort_frame();
bool surf_frame_aborted();
surf_node* surf_screen();
int32_t surf_set_frame_divisor(int32_t n);
float surf_refresh_rate();
int surf_touches(surf_touch_point* out, int max);
void surf_set_node_free_hook(surf_node_free_fn fn);
void surf_node_own(surf_node* node, surf_owned* record, void* user, void (*free)(void* user));
