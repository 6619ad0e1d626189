// A recording display backend for engine tests: an in-memory RGB565
// framebuffer that the drawing slots really draw into, a log of the drawing,
// present and pacing calls, a settable clock and a queue of touch events.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "fb_ops.h"
#include "surf_types.h"

enum class fake_op { fill_rect, blit, blit_alpha, blit_transform, present, scroll_v, move_rect, wait_frames };

struct fake_call {
    fake_op op;
    surf_rect rect;                // fill, blit destination, scroll or move rect
    uint16_t colour;               // fill_rect
    int n;                         // wait_frames count, present count, scroll dy or move dx
    std::vector<surf_rect> rects;  // present's rectangles
};

struct fake_backend_state {
    surf_fb fb;
    std::vector<uint16_t> pixels;
    std::vector<fake_call> log;
    uint64_t now_us;                           // what clock_us returns
    std::deque<surf_touch_event> touch_queue;  // what touch_pop hands out
    std::vector<surf_touch_point> touches_down;
    int touch_pops;     // calls of touch_pop
    int touches_calls;  // calls of touches
    float refresh;      // what refresh_rate returns
    int live_allocs;    // alloc minus free
};

extern fake_backend_state fake;

// Resets the fake to a w x h framebuffer of zero pixels and returns its
// table with every slot but 5, 10, 12 and 13 filled.
const surf_backend* fake_backend_open(int w, int h);
// A copy of the table, for tests that take slots away.
surf_backend fake_backend_table();

int fake_count(fake_op op);
uint16_t fake_pixel(int x, int y);
// True when every pixel of r has the colour.
bool fake_region_is(surf_rect r, uint16_t colour);

// Rectangle comparison and printing for expectations.
#include <ostream>
inline bool operator==(surf_rect a, surf_rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
inline void PrintTo(surf_rect r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
