// Wheel steps: taken by the scroll view under the pointer, else queued.
#include "damage.h"
#include "input.h"
#include "scroll.h"
#include "touch.h"

namespace {

// A wheel step climbs from the hit node to its nearest scrollable ancestor and moves that; with
// none, it waits in a fixed ring until surf_wheel_pop takes the oldest. Equal read and write
// indexes mean an empty ring.
struct wheel_state {
    surf_wheel_event ring[SURF_WHEEL_RING];
    int32_t read, write;
};

wheel_state wheel;

}  // namespace

void surf_wheel_inject(int x, int y, int dx, int dy) {
    surf_node* view = surf_hit_test(x, y);
    while (view && !surf_node_scrollable(view)) view = view->parent;
    if (view) {
        int ox, oy;
        surf_node_scroll_offset(view, &ox, &oy);
        const bool can_x = surf_scroll_can_x(view), can_y = surf_scroll_can_y(view);
        // An axis that cannot scroll is given its current offset back, so its delta is dropped.
        surf_node_scroll_to(view, can_x ? ox + dx : ox, can_y ? oy + dy : oy);
        return;
    }
    const int32_t next = (wheel.write + 1) % SURF_WHEEL_RING;
    // One slot stays unused to tell full from empty; when full, the new step is dropped.
    if (next == wheel.read) return;
    wheel.ring[wheel.write] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(dx),
                               static_cast<int16_t>(dy)};
    wheel.write = next;
}

bool surf_wheel_pop(surf_wheel_event* out) {
    if (wheel.read == wheel.write) return false;
    if (out) *out = wheel.ring[wheel.read];
    wheel.read = (wheel.read + 1) % SURF_WHEEL_RING;
    return true;
}

void surf_wheel_reset() { wheel = wheel_state{}; }

void surf_input_reset() {
    surf_pads_reset();
    surf_keys_reset();
    surf_wheel_reset();
}
