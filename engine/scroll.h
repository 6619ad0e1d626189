// Scroll views: containers whose children are shown shifted by a scroll
// offset and clipped to the view; dragged with a rubber band past either end,
// flung with a decaying velocity, eased back after an overshoot, wheeled and
// scrolled from code. Vertical changes of an opaque, fully visible view may
// move framebuffer pixels instead of redrawing.
#pragma once

#include "node.h"

// A detached scroll view at offset 0; NULL when the pool is exhausted.
surf_node* surf_scrollview_create(int x, int y, int w, int h);
// Whole-pixel offsets, clamped per axis to 0..range (unscrollable axes 0).
void surf_node_scroll_to(surf_node* view, int x, int y);
// Right and bottom edges of the union of the children's bounds; 0, 0 without.
void surf_scroll_extent(const surf_node* view, int* right, int* bottom);
// Whether the content is wider (x) or taller (y) than the view.
bool surf_scroll_can_x(const surf_node* view);
bool surf_scroll_can_y(const surf_node* view);
void surf_scrollview_set_fast_scroll(surf_node* view, bool on);

// Starts a drag at the event's point.
void surf_scroll_grab(surf_node* view, const surf_touch_event* ev);
// A move drags; an up ends the drag and may start a fling.
void surf_scroll_drag(surf_node* view, const surf_touch_event* ev);
// Advances every flinging or settling view by one frame.
void surf_flings_step();
void surf_fling_remove(const surf_node* view);
// Shows an offset change from the given old offsets (16.16).
void surf_scroll_apply(surf_node* view, int32_t old_x, int32_t old_y);
// One fling or ease step of one axis with range M (16.16); true while moving.
bool surf_scroll_settle_axis(int32_t* offset, int32_t* velocity, int32_t range);
