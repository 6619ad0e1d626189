// Tween slots, the easing curves and the per-frame tween step.
#include "tween.h"

#include <algorithm>

#include "state.h"

namespace {

// Callers must have checked has_clock first, as neither the backend nor its clock slot is tested
// here.
uint64_t clock_now() { return surf_state.backend->clock_us(); }

bool has_clock() { return surf_state.backend && surf_state.backend->clock_us; }

bool kind_has_prop(const surf_node* n, int p) {
    switch (p) {
        case SURF_PROP_OPACITY: return surf_node_has_opacity(n);
        case SURF_PROP_X:
        case SURF_PROP_Y: return true;
        case SURF_PROP_SCALE: return surf_node_is_image(n);
        default: return false;
    }
}

// A null node marks a free slot; null is returned when all are busy.
surf_tween* free_slot() {
    for (surf_tween& t : surf_state.tweens)
        if (!t.node) return &t;
    return nullptr;
}

// The count must match the number of slots with a node, because other functions return early when
// it is 0.
void release(surf_tween& t) {
    t.node = nullptr;
    --surf_state.tween_count;
}

}  // namespace

int32_t surf_ease_fraction(int easing, uint32_t t) {
    // Squares of 16.16 fractions need 33 bits: they are formed in 64.
    const int64_t x = t, r = 65536 - x;
    // At half time (32768) ease-in gives 16384, ease-out 49152 and ease-in-out 32768, where its
    // two halves meet.
    switch (easing) {
        case SURF_EASE_IN: return static_cast<int32_t>(x * x >> 16);
        case SURF_EASE_OUT: return static_cast<int32_t>(65536 - (r * r >> 16));
        case SURF_EASE_IN_OUT: return static_cast<int32_t>(x <= 32767 ? x * x >> 15 : 65536 - (r * r >> 15));
        default: return static_cast<int32_t>(x);
    }
}

int32_t surf_node_get_prop(const surf_node* node, int property) {
    if (!node) return 0;
    switch (property) {
        case SURF_PROP_OPACITY: return int32_t{node->opacity} << 16;
        // Multiplied rather than shifted, because a position may be negative.
        case SURF_PROP_X: return int32_t{node->x} * 65536;
        case SURF_PROP_Y: return int32_t{node->y} * 65536;
        case SURF_PROP_SCALE: return surf_node_scale(node);
        default: return 0;
    }
}

void surf_node_set_prop(surf_node* node, int property, int32_t value) {
    if (!node) return;
    switch (property) {
        case SURF_PROP_OPACITY: {
            // The clamp comes before the cast to 8 bits, which would otherwise wrap 256 to 0.
            const auto v = static_cast<uint8_t>(std::clamp(value >> 16, 0, 255));
            // In a slow fade many steps land on the same whole opacity, and these cost no redraw.
            if (v == node->opacity) return;
            node->opacity = v;
            surf_node_redraw(node);
            return;
        }
        // The shift rounds down, also below zero: -0.5 pixels (-32768) becomes -1.
        case SURF_PROP_X: surf_node_move(node, value >> 16, node->y); return;
        case SURF_PROP_Y: surf_node_move(node, node->x, value >> 16); return;
        case SURF_PROP_SCALE:
            // Rotation and mirroring are passed through, so only the scale changes.
            if (surf_node_is_image(node))
                surf_node_apply_transform(node, value, surf_node_rot(node), surf_node_mirror(node));
            return;
        default: return;
    }
}

bool surf_node_tween(surf_node* node, int property, int32_t target, int32_t ms, int easing) {
    // Invalid requests leave here, before a running tween is removed.
    if (!node || !surf_state.backend || property < 0 || property > 3 || !kind_has_prop(node, property)) return false;
    // Removing the old tween keeps at most one per node and property. The new one starts from
    // wherever the old one had brought the value.
    surf_tween_remove(node, property);
    const int32_t from = surf_node_get_prop(node, property);
    surf_tween* slot = ms > 0 && target != from && has_clock() ? free_slot() : nullptr;
    if (!slot) {
        surf_node_set_prop(node, property, target);
        return true;
    }
    slot->node = node;
    slot->start = clock_now();
    // Microseconds in 64 bits: 3,000,000 ms is already 3,000,000,000, too large for a signed
    // 32-bit value.
    slot->duration = static_cast<uint64_t>(ms) * 1000;
    slot->from = from;
    slot->to = target;
    slot->property = static_cast<uint8_t>(property);
    slot->easing = static_cast<uint8_t>(easing >= 0 && easing <= SURF_EASE_IN_OUT ? easing : SURF_EASE_LINEAR);
    ++surf_state.tween_count;
    return true;
}

void surf_tween_remove(const surf_node* node, int property) {
    if (surf_state.tween_count == 0 || !node) return;
    for (surf_tween& t : surf_state.tweens) {
        if (t.node != node || (property >= 0 && t.property != property)) continue;
        release(t);
        // One match is enough, since a node has at most one tween per property.
        if (property >= 0) return;
    }
}

void surf_node_tween_cancel(const surf_node* node, int property) { surf_tween_remove(node, property); }

void surf_tween_remove_any(const surf_node* node, int property) { surf_tween_remove(node, property); }

bool surf_node_tweening(const surf_node* node, int property) {
    if (surf_state.tween_count == 0 || !node) return false;
    for (const surf_tween& t : surf_state.tweens)
        if (t.node == node && (property < 0 || t.property == property)) return true;
    return false;
}

bool surf_node_fade_to(surf_node* node, uint8_t opacity, int32_t ms) {
    // Opacity 128 becomes 8388608, the 16.16 form that tweens work in.
    return surf_node_tween(node, SURF_PROP_OPACITY, int32_t{opacity} << 16, ms, SURF_EASE_LINEAR);
}

void surf_node_fade_cancel(const surf_node* node) { surf_tween_remove(node, SURF_PROP_OPACITY); }

bool surf_node_fading(const surf_node* node) { return surf_node_tweening(node, SURF_PROP_OPACITY); }

void surf_tweens_step() {
    if (surf_state.tween_count == 0 || !has_clock()) return;
    // One reading serves all slots, so tweens started together stay in step.
    const uint64_t now = clock_now();
    for (surf_tween& t : surf_state.tweens) {
        if (!t.node) continue;
        const uint64_t elapsed = now - t.start;
        if (elapsed < t.duration) {
            // Elapsed is below the duration here, so the divisor is not 0 and the fraction stays
            // under 65536. For 250 of 1000 ms it is 16384; ease-in makes that 4096, and a move
            // from x 0 to 100 stands at 6.25, shown as 6.
            const auto frac = static_cast<uint32_t>((elapsed << 16) / t.duration);
            const int64_t f = surf_ease_fraction(t.easing, frac);
            // Formed in 64 bits, as the difference of two 32-bit values may not fit in 32.
            const int64_t span = int64_t{t.to} - t.from;
            surf_node_set_prop(t.node, t.property, static_cast<int32_t>(t.from + (span * f >> 16)));
        } else {
            // Kept aside because release clears the slot's node; the property and target stay
            // readable afterwards. The slot is thus already free when the final value is set, and
            // that value is exact, without rounding from the curve.
            surf_node* n = t.node;
            release(t);
            surf_node_set_prop(n, t.property, t.to);
        }
    }
}
