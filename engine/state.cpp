// Engine start, stop and the frame loop.
#include "state.h"

#include <cstdlib>
#include <cstring>

#include "filmstrip.h"
#include "image.h"
#include "input.h"
#include "mesh.h"
#include "scroll.h"
#include "touch.h"
#include "tween.h"

// Starts the engine on a backend, runs its frames and tears it down again. surf_init builds the
// node pool, the draw lists and the root; surf_tick then takes touches, advances animations,
// renders and paces, in that order; surf_deinit runs the owned records' free functions before the
// pool goes. Nearly all state sits in surf_state, which is zeroed at start and stop, while the
// owned records and the free hook are kept outside it.
surf_engine_state surf_state;
// Attached records, newest first, linked through their own next fields.
surf_owned* surf_owned_list;
surf_owned* surf_pending_list;
surf_node_free_fn surf_node_free_hook;

namespace {

bool frame_aborted;

constexpr int32_t default_capacity = 256;

void clear_state() { std::memset(static_cast<void*>(&surf_state), 0, sizeof surf_state); }

// Runs the free functions of pending owned records; a free function may free
// further nodes and so add records, which the same loop takes.
void run_pending_frees() {
    while (surf_pending_list) {
        // Unlinked before the call and not touched after it, so the free function may release the
        // memory that holds the record.
        surf_owned* rec = surf_pending_list;
        surf_pending_list = rec->next;
        rec->next = nullptr;
        if (rec->free) rec->free(rec->user);
    }
}

}  // namespace

bool surf_init(const surf_backend* backend, int width, int height, const surf_config* config) {
    // Narrowed before the test, so a width of 40000 turns negative and is refused.
    const int16_t w = static_cast<int16_t>(width);
    const int16_t h = static_cast<int16_t>(height);
    if (!backend || w <= 0 || h <= 0) return false;

    // Forgets old pointers without freeing them, so a running engine has to go through surf_deinit
    // first.
    clear_state();
    surf_state.backend = backend;
    surf_state.screen_w = w;
    surf_state.screen_h = h;
    int32_t capacity = default_capacity;
    if (config) {
        surf_state.background = config->background;
        capacity = config->node_capacity;
    }
    if (capacity <= 0) capacity = default_capacity;

    auto* pool = static_cast<surf_node*>(std::calloc(static_cast<size_t>(capacity), sizeof(surf_node)));
    auto* draw = static_cast<surf_draw_entry*>(std::calloc(static_cast<size_t>(capacity), sizeof(surf_draw_entry)));
    auto* visible = static_cast<surf_draw_entry*>(std::calloc(static_cast<size_t>(capacity), sizeof(surf_draw_entry)));
    // One failure undoes all three; free accepts the null ones.
    if (!pool || !draw || !visible) {
        std::free(pool);
        std::free(draw);
        std::free(visible);
        clear_state();
        return false;
    }
    surf_state.pool = pool;
    surf_state.pool_capacity = capacity;
    surf_state.draw_list = draw;
    surf_state.visible_list = visible;

    // Released last to first, so nodes are handed out in pool order.
    for (int32_t i = capacity - 1; i >= 0; --i) surf_node_free(&pool[i]);

    // Takes one node of the pool, so a capacity of 256 leaves 255. The capacity is at least 1
    // here, which is why the result is used unchecked.
    surf_node* root = surf_node_alloc(SURF_NODE_GROUP);
    root->w = w;
    root->h = h;
    surf_state.root = root;
    surf_input_reset();

    const surf_rect screen{0, 0, w, h};
    surf_damage_reset(&surf_state.damage, screen);
    // The whole screen starts out damaged, so the first frame draws all of it.
    surf_damage_add(&surf_state.damage, screen);
    return true;
}

void surf_deinit() {
    const surf_node_free_fn hook = surf_node_free_hook;
    // The hook is off while the free functions run and is put back afterwards, so it survives a
    // restart.
    surf_node_free_hook = nullptr;

    // Pushed one by one, so the oldest attached record ends up first.
    while (surf_owned_list) {
        surf_owned* rec = surf_owned_list;
        surf_owned_list = rec->next;
        rec->next = surf_pending_list;
        surf_pending_list = rec;
    }
    // Must come before the pool is freed, since these functions may still free nodes.
    run_pending_frees();
    surf_node_free_hook = hook;

    // Nodes are not released one by one, but what they own outright goes.
    for (int32_t i = 0; i < surf_state.pool_capacity; ++i)
        if (surf_state.pool[i].kind != SURF_NODE_FREE) surf_node_release_buffers(&surf_state.pool[i]);

    surf_image_masks_free();
    surf_mesh_scratch_free();
    std::free(surf_state.pool);
    std::free(surf_state.draw_list);
    std::free(surf_state.visible_list);
    // Leaves null pointers and a zero capacity, which makes a second call harmless.
    clear_state();
}

void surf_tick() {
    const surf_backend* be = surf_state.backend;
    if (!be) return;

    frame_aborted = false;
    run_pending_frees();
    if (frame_aborted) return;

    surf_touch_event ev;
    while (!frame_aborted && be->touch_pop(&ev)) surf_touch_dispatch(&ev);
    // The loop tests the flag before popping, so touches not yet taken stay with the backend.
    if (frame_aborted) return;

    // Runs after the touches, so a view released in this frame takes its first fling step now, and
    // before the render, which shows the result.
    surf_flings_step();
    surf_filmstrips_step();
    surf_tweens_step();

    surf_render();

    if (surf_state.frame_divisor >= 1 && be->wait_frames) be->wait_frames(surf_state.frame_divisor);
}

void surf_abort_frame() { frame_aborted = true; }

bool surf_frame_aborted() { return frame_aborted; }

surf_node* surf_screen() { return surf_state.root; }

int32_t surf_set_frame_divisor(int32_t n) {
    surf_state.frame_divisor = n < 0 ? 0 : n;
    return surf_state.frame_divisor;
}

float surf_refresh_rate() {
    const surf_backend* be = surf_state.backend;
    if (!be || !be->refresh_rate) return 60.0f;
    return be->refresh_rate();
}

int surf_touches(surf_touch_point* out, int max) {
    const surf_backend* be = surf_state.backend;
    if (!be || !be->touches || max <= 0) return 0;
    return be->touches(out, max);
}

void surf_set_node_free_hook(surf_node_free_fn fn) { surf_node_free_hook = fn; }

// The record is linked, not copied, so the caller must keep it in place until its free function is
// called.
void surf_node_own(surf_node* node, surf_owned* record, void* user, void (*free)(void* user)) {
    if (!node || !record) return;
    record->node = node;
    record->user = user;
    record->free = free;
    record->next = surf_owned_list;
    surf_owned_list = record;
    node->flags |= SURF_NODE_OWNS;
}
