// Scroll-view operations over nodes of other kinds: nothing scrolls.
#include "scroll.h"

bool surf_scroll_can_x(const surf_node*) { return false; }
bool surf_scroll_can_y(const surf_node*) { return false; }
void surf_scroll_grab(surf_node*, const surf_touch_event*) {}
void surf_scroll_drag(surf_node*, const surf_touch_event*) {}
void surf_node_scroll_to(surf_node*, int, int) {}
