// Touch dispatch: up to five touches, each delivered from its down to its up
// to the node that took it, and handed over to a scroll view above that node
// once it moves far enough along an axis the view can scroll.
#pragma once

#include "state.h"

// Routes one raw touch event (screen coordinates).
void surf_touch_dispatch(const surf_touch_event* ev);
// Dispatches an injected event when the engine runs.
void surf_touch_inject(const surf_touch_event* ev);
// The active slot tracking that touch id, or NULL.
surf_touch_slot* surf_touch_slot_find(int id);
// A scroll view with content beyond its size on either axis.
bool surf_node_scrollable(const surf_node* node);
