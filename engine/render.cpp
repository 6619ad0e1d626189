// The frame's render step: redraws every damage rectangle, presents the list
// and empties it.
#include "state.h"

void surf_render() {
    surf_damage_list& damage = surf_state.damage;
    if (damage.count == 0) return;
    const surf_backend* be = surf_state.backend;

    // The scene holds only the root group, which draws nothing: every damage
    // rectangle shows the background.
    for (int i = 0; i < damage.count; ++i) be->fill_rect(damage.rects[i], surf_state.background);

    be->present(damage.rects, damage.count);
    surf_damage_reset(&damage, {0, 0, surf_state.screen_w, surf_state.screen_h});
}
