// Types shared across the graphics engine, its display backends and the
// surfer module: rectangles, raw touch and key events, the image record and the
// 19-slot display backend table.
#pragma once

#include <cstdint>

struct surf_rect {
    int16_t x, y, w, h;
};

inline bool surf_rect_empty(surf_rect r) { return r.w <= 0 || r.h <= 0; }

// Raw touch event types.
enum : uint8_t { TOUCH_DOWN = 0, TOUCH_MOVE = 1, TOUCH_UP = 2 };

struct surf_touch_event {
    int16_t x, y;  // framebuffer coordinates
    uint8_t type;  // TOUCH_DOWN, TOUCH_MOVE, TOUCH_UP
    uint8_t id;
};

struct surf_touch_point {
    int16_t x, y;
    uint8_t id;
};

// Key codes of key events; KEY_TEXT carries its input in the text field.
enum : uint8_t {
    KEY_TEXT = 0,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_PGUP,
    KEY_PGDN,
    KEY_HOME,
    KEY_END,
    KEY_BACKSPACE,
    KEY_DELETE,
    KEY_ENTER,
    KEY_ESC
};

// One key or text event, 11 packed bytes.
struct surf_key_event {
    uint8_t code;
    uint8_t shift;
    uint8_t ctrl;
    char text[8];  // NUL-terminated UTF-8, at most 7 bytes of text
};
static_assert(sizeof(surf_key_event) == 11);

enum surf_image_format : uint8_t {
    SURF_FMT_RGB565 = 0,
    SURF_FMT_ARGB8888 = 1,
    SURF_FMT_A8 = 2,
    SURF_FMT_1BIT = 3,
};

// The engine's one image record.
struct surf_image {
    void* pixels;  // first row; rows are `stride` bytes apart
    int16_t w, h;
    int32_t stride;  // bytes per row, a multiple of 64 for engine-made images
    uint8_t format;  // surf_image_format
    uint8_t opaque;  // 1 = no pixel has alpha below 255
    uint16_t tint;   // RGB565 colour in which A8 pixels are drawn
};

// The display operations the engine reaches pixels, clock, touches and pacing
// through. A slot may be null where the engine allows it (see each comment).
struct surf_backend {
    void (*fill_rect)(surf_rect r, uint16_t colour);                          // 0 required
    void (*blit)(const surf_image* img, surf_rect src, surf_rect dst_point);  // 1 required
    void (*blit_alpha)(const surf_image* img, surf_rect src, surf_rect dst_point,
                       uint8_t opacity);  // 2 required
    void (*blit_transform)(const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, uint8_t turns,
                           uint8_t mirror, uint8_t opacity);  // 3 required
    void (*present)(const surf_rect* rects, int count);       // 4 required
    void (*reserved)();                                       // 5 never called
    uint64_t (*clock_us)();                                   // 6
    bool (*touch_pop)(surf_touch_event* out);                 // 7 required
    int (*touches)(surf_touch_point* out, int max);           // 8
    void* (*alloc)(uint32_t bytes);                           // 9 required
    void* (*alloc_fast)(uint32_t bytes);                      // 10
    void (*free)(void* p);                                    // 11 required
    bool (*scale)(surf_image* dst, const surf_image* src);    // 12
    void (*cache_flush)(void* p, uint32_t bytes);             // 13
    uint16_t* (*framebuffer)(uint32_t* stride_bytes);         // 14
    void (*scroll_v)(surf_rect r, int dy);                    // 15
    void (*move_rect)(surf_rect r, int dx, int dy);           // 16
    void (*wait_frames)(int n);                               // 17
    float (*refresh_rate)();                                  // 18
};
