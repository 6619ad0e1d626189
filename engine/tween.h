// Tween slots of surf_state: the properties a tween animates and the removal
// that setters and node release use.
#pragma once

#include <cstdint>

struct surf_node;

enum surf_tween_prop : uint8_t {
    SURF_PROP_OPACITY = 0,
    SURF_PROP_X = 1,
    SURF_PROP_Y = 2,
    SURF_PROP_SCALE = 3,
};

// A negative property frees every slot of the node; otherwise the first slot
// with that node and property. Nothing when no tween runs.
void surf_tween_remove(const surf_node* node, int property);
