/*
 * Implements the backend slots on one global state object: a drawing slot first appends a log
 * entry, then changes the pixels, so a test can check both the calls made and the picture they
 * leave. fake_backend_open must run before any drawing, because until then the framebuffer has no
 * pixels. The log keeps growing until a test clears it or the backend is opened again.
 */
#include "fake_backend.h"

#include <algorithm>
#include <cstdlib>

fake_backend_state fake;

namespace {

void fill_rect(surf_rect r, uint16_t colour) {
    fake.log.push_back({fake_op::fill_rect, r, colour, 0, {}});
    // Nothing is clipped here: r must lie inside the framebuffer, since its coordinates index the
    // pixel vector directly.
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) fake.pixels[static_cast<size_t>(y) * fake.fb.width + x] = colour;
}

void blit(const surf_image* img, surf_rect src, surf_rect dst) {
    // The logged rectangle joins the destination's position to the source's size; the
    // destination's own size is not recorded.
    fake.log.push_back({fake_op::blit, {dst.x, dst.y, src.w, src.h}, 0, 0, {}});
    surf_fb_blit(&fake.fb, img, src, dst);
}

void blit_alpha(const surf_image* img, surf_rect src, surf_rect dst, uint8_t opacity) {
    fake.log.push_back({fake_op::blit_alpha, {dst.x, dst.y, src.w, src.h}, 0, opacity, {}});
    surf_fb_blit_alpha(&fake.fb, img, src, dst, opacity);
}

void blit_transform(const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, uint8_t turns, uint8_t mirror,
                    uint8_t opacity) {
    fake.log.push_back({fake_op::blit_transform, dst, 0, opacity, {}});
    surf_fb_blit_transform(&fake.fb, img, src, dst, clip, turns, mirror, opacity);
}

void present(const surf_rect* rects, int count) {
    // Copies the rectangles, so the log entry stays valid after the caller reuses its array.
    fake.log.push_back({fake_op::present, {}, 0, count, std::vector<surf_rect>(rects, rects + count)});
    fake.fb.upload_set = 0;
}

uint64_t clock_us() { return fake.now_us; }

bool touch_pop(surf_touch_event* out) {
    // Counted before the queue is checked, so polls that find nothing count too.
    ++fake.touch_pops;
    if (fake.touch_queue.empty()) return false;
    *out = fake.touch_queue.front();
    fake.touch_queue.pop_front();
    return true;
}

int touches(surf_touch_point* out, int max) {
    ++fake.touches_calls;
    const int n = std::min<int>(max, static_cast<int>(fake.touches_down.size()));
    std::copy_n(fake.touches_down.begin(), n, out);
    return n;
}

void* alloc(uint32_t bytes) {
    void* p = nullptr;
    // Rounds the size up to a multiple of 64, so 100 bytes become 128, on a 64-byte boundary.
    if (posix_memalign(&p, 64, (bytes + 63) & ~63u) != 0) return nullptr;
    ++fake.live_allocs;
    return p;
}

void release(void* p) {
    // A null pointer is not counted, just as a failed alloc is not, which keeps the balance exact.
    if (p) --fake.live_allocs;
    std::free(p);
}

uint16_t* framebuffer(uint32_t* stride) {
    *stride = 2u * static_cast<uint32_t>(fake.fb.width);
    return fake.fb.pixels;
}

void scroll_v(surf_rect r, int dy) {
    fake.log.push_back({fake_op::scroll_v, r, 0, dy, {}});
    surf_fb_scroll_v(&fake.fb, r, dy);
}

void move_rect(surf_rect r, int dx, int dy) {
    // The entry has a single number, which takes dx; both offsets are kept as x and y of the one
    // rectangle in rects.
    fake.log.push_back({fake_op::move_rect, r, 0, dx, {{static_cast<int16_t>(dx), static_cast<int16_t>(dy), 0, 0}}});
    surf_fb_move_rect(&fake.fb, r, dx, dy);
}

void wait_frames(int n) { fake.log.push_back({fake_op::wait_frames, {}, 0, n, {}}); }

float refresh_rate() { return fake.refresh; }

// Filled by position, so the order must follow the members of surf_backend and the null entries
// must hold their places.
const surf_backend table = {
    fill_rect, blit,    blit_alpha, blit_transform, present,     nullptr,  clock_us,  touch_pop,   touches,      alloc,
    nullptr,   release, nullptr,    nullptr,        framebuffer, scroll_v, move_rect, wait_frames, refresh_rate,
};

}  // namespace

const surf_backend* fake_backend_open(int w, int h) {
    // Must come before fb takes the data pointer, since assign may move the storage; framebuffer
    // pointers from an earlier open may then dangle.
    fake.pixels.assign(static_cast<size_t>(w) * h, 0);
    fake.fb = {fake.pixels.data(), w, h, {0, 0, 0, 0}, 0};
    fake.log.clear();
    fake.now_us = 0;
    fake.touch_queue.clear();
    fake.touches_down.clear();
    fake.touch_pops = 0;
    fake.touches_calls = 0;
    fake.refresh = 60.0f;
    // Blocks still held from an earlier open are forgotten here, and releasing them later would
    // take the count below zero.
    fake.live_allocs = 0;
    return &table;
}

surf_backend fake_backend_table() { return table; }

int fake_count(fake_op op) {
    return static_cast<int>(
        std::count_if(fake.log.begin(), fake.log.end(), [op](const fake_call& c) { return c.op == op; }));
}

uint16_t fake_pixel(int x, int y) { return fake.pixels[static_cast<size_t>(y) * fake.fb.width + x]; }

// An empty rectangle gives true, as there is no pixel to differ.
bool fake_region_is(surf_rect r, uint16_t colour) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (fake_pixel(x, y) != colour) return false;
    return true;
}
