// Touch dispatch to node callbacks and scroll views.
#include "touch.h"

#include <cstdlib>

#include "damage.h"
#include "scroll.h"

namespace {

// The move a touch must exceed along an axis before a scroll view takes it.
constexpr int handover_distance = 8;

// The target gets its own copy, so a callback that changes the event does not affect the caller. A
// callback takes precedence over a scroll view's built-in drag.
void deliver(surf_node* target, const surf_touch_event* ev) {
    if (!target) return;
    surf_touch_event copy = *ev;
    if (target->on_touch)
        target->on_touch(target, &copy, target->touch_user);
    else if (target->kind == SURF_NODE_SCROLLVIEW)
        surf_scroll_drag(target, &copy);
}

// The search includes the node it is given, so callers pass the parent to look strictly above a
// node.
surf_node* scrollable_above(surf_node* node) {
    for (; node; node = node->parent)
        if (surf_node_scrollable(node)) return node;
    return nullptr;
}

void touch_down(const surf_touch_event* ev) {
    surf_touch_slot* slot = surf_touch_slot_find(ev->id);
    if (slot) {
        // A down for a touch still in progress: its old target sees it end.
        surf_node* old = slot->target;
        // Cleared before the callback runs, so a nested dispatch for this touch finds no target
        // and the old one is not told of the end twice.
        slot->target = slot->candidate = nullptr;
        surf_touch_event up = *ev;
        up.type = TOUCH_UP;
        deliver(old, &up);
        // The callback may have ended the touch itself.
        if (!slot->active) slot = nullptr;
    }
    if (!slot) {
        for (surf_touch_slot& s : surf_state.touch_slots)
            if (!s.active) {
                slot = &s;
                break;
            }
        // With all slots taken the touch is ignored, and its later moves and up find no slot
        // either.
        if (!slot) return;
    }
    *slot = surf_touch_slot{1, ev->id, nullptr, nullptr, ev->x, ev->y};

    surf_node* target = nullptr;
    // Walks from the hit node towards the root and stops at the first node that has a callback or
    // can scroll. The callback is tested first on each node.
    for (surf_node* n = surf_hit_test(ev->x, ev->y); n; n = n->parent) {
        if (n->on_touch) {
            target = n;
            break;
        }
        if (surf_node_scrollable(n)) {
            // A scroll view taking the touch directly gets no candidate, so the touch is not
            // handed on later.
            slot->target = n;
            surf_touch_event copy = *ev;
            surf_scroll_grab(n, &copy);
            return;
        }
    }
    if (!target) return;
    slot->target = target;
    deliver(target, ev);
    // The callback may have ended or redirected the touch. The slot is compared first, so the
    // node's flags are read only while it is still the target.
    if (slot->target != target || (target->flags & SURF_NODE_KEEP_TOUCH)) return;
    slot->candidate = scrollable_above(target->parent);
}

void touch_move(const surf_touch_event* ev) {
    surf_touch_slot* slot = surf_touch_slot_find(ev->id);
    if (!slot || !slot->target) return;
    if (surf_node* cand = slot->candidate) {
        // Distances count from the down position, not from the last move, so a slow drag also
        // reaches the threshold.
        const int dx = std::abs(ev->x - slot->start_x), dy = std::abs(ev->y - slot->start_y);
        bool take = false;
        // The longer axis decides and a tie counts as vertical. A move of 9 across and 5 down asks
        // whether the view can scroll in x; 8 across is not yet enough.
        if (dy < dx && dx > handover_distance)
            take = surf_scroll_can_x(cand);
        else if (dy >= dx && dy > handover_distance)
            take = surf_scroll_can_y(cand);
        if (take) {
            surf_node* old = slot->target;
            surf_touch_event up = *ev;
            up.type = TOUCH_UP;
            deliver(old, &up);
            // The up callback may have changed the slot. The view takes over only if nothing
            // changed; otherwise the touch loses its target and further moves are dropped until
            // its up.
            if (slot->target == old && slot->candidate == cand) {
                slot->target = cand;
                slot->candidate = nullptr;
                surf_touch_event copy = *ev;
                surf_scroll_grab(cand, &copy);
            } else {
                slot->target = slot->candidate = nullptr;
            }
            // The move that triggers the handover is used up by it and is not delivered as a move
            // as well.
            return;
        }
    }
    deliver(slot->target, ev);
}

void touch_up(const surf_touch_event* ev) {
    surf_touch_slot* slot = surf_touch_slot_find(ev->id);
    if (!slot) return;
    // Saved because the slot is reset before delivery, which leaves it free for a new touch
    // started inside the callback.
    surf_node* target = slot->target;
    *slot = surf_touch_slot{};
    deliver(target, ev);
}

}  // namespace

bool surf_node_scrollable(const surf_node* node) {
    return node && node->kind == SURF_NODE_SCROLLVIEW && (surf_scroll_can_x(node) || surf_scroll_can_y(node));
}

surf_touch_slot* surf_touch_slot_find(int id) {
    for (surf_touch_slot& s : surf_state.touch_slots)
        if (s.active && s.id == id) return &s;
    return nullptr;
}

void surf_touch_dispatch(const surf_touch_event* ev) {
    if (!ev) return;
    switch (ev->type) {
        case TOUCH_DOWN: touch_down(ev); break;
        case TOUCH_MOVE: touch_move(ev); break;
        case TOUCH_UP: touch_up(ev); break;
        default: break;
    }
}

void surf_touch_inject(const surf_touch_event* ev) {
    if (ev && surf_state.root) surf_touch_dispatch(ev);
}
