// Tweens and fades: animations of one node property from its current value
// to a target over a time, on one of four easing curves, stepped once per
// frame on the backend's clock.
#pragma once

#include <cstdint>

struct surf_node;

enum surf_tween_prop : uint8_t {
    SURF_PROP_OPACITY = 0,  // opacity << 16
    SURF_PROP_X = 1,        // pixels << 16
    SURF_PROP_Y = 2,        // pixels << 16
    SURF_PROP_SCALE = 3,    // the transform scale, 16.16
};

enum surf_ease : uint8_t {
    SURF_EASE_LINEAR = 0,
    SURF_EASE_IN = 1,
    SURF_EASE_OUT = 2,
    SURF_EASE_IN_OUT = 3,
};

// The eased fraction of an elapsed fraction t (16.16, 0 .. 65535); easings
// outside the table are linear.
int32_t surf_ease_fraction(int easing, uint32_t t);

// The property as 16.16: opacity << 16, x << 16, y << 16 or the scale (65536
// for kinds without a transform); 0 for NULL.
int32_t surf_node_get_prop(const surf_node* node, int property);
// Stores a property through the damage rules of its setter; cancels nothing.
void surf_node_set_prop(surf_node* node, int property, int32_t value);

// Starts a tween of the property to target over ms; false (nothing changed)
// when the node lacks the property. With ms <= 0, a target equal to the
// current value, no clock or no free slot, the target is set at once (true).
bool surf_node_tween(surf_node* node, int property, int32_t target, int32_t ms, int easing);
// A negative property frees every slot of the node; otherwise the first slot
// with that node and property. Nothing when no tween runs.
void surf_tween_remove(const surf_node* node, int property);
void surf_node_tween_cancel(const surf_node* node, int property);
void surf_tween_remove_any(const surf_node* node, int property);
// A tween of the node runs on the property (any property when negative).
bool surf_node_tweening(const surf_node* node, int property);

// An opacity tween to opacity, linear.
bool surf_node_fade_to(surf_node* node, uint8_t opacity, int32_t ms);
void surf_node_fade_cancel(const surf_node* node);
bool surf_node_fading(const surf_node* node);

// The frame step: every running tween moves to its eased value, and a tween
// whose time is up ends exactly on its target and frees its slot.
void surf_tweens_step();
