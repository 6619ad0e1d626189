// What touch dispatch and the wheel need of scroll views.
#pragma once

#include "node.h"

// Whether the content is wider (x) or taller (y) than the view.
bool surf_scroll_can_x(const surf_node* view);
bool surf_scroll_can_y(const surf_node* view);
// Starts a drag at the event's point.
void surf_scroll_grab(surf_node* view, const surf_touch_event* ev);
// A move drags; an up ends the drag and may start a fling.
void surf_scroll_drag(surf_node* view, const surf_touch_event* ev);
// Whole-pixel offsets, clamped to the content per axis.
void surf_node_scroll_to(surf_node* view, int x, int y);
