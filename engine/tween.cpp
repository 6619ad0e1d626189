// Tween slot removal.
#include "tween.h"

#include "state.h"

void surf_tween_remove(const surf_node* node, int property) {
    if (surf_state.tween_count == 0 || !node) return;
    for (surf_tween& t : surf_state.tweens) {
        if (t.node != node || (property >= 0 && t.property != property)) continue;
        t.node = nullptr;
        --surf_state.tween_count;
        if (property >= 0) return;
    }
}
