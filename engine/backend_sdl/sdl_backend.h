// The SDL2 display backend: one resizable window, an RGB565 framebuffer in
// ordinary memory, a streaming texture the renderer scales into the window,
// and the backend table's operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fb_ops.h"
#include "pixel_fill.h"
#include "surf_types.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

enum { SURF_SDL_RING = 32, SURF_SDL_FINGERS = 5 };

struct surf_finger_slot {
    int64_t finger_id;
    int16_t x, y;  // framebuffer coordinates
    uint8_t down;
};

struct surf_sdl_view {
    int32_t x, y, w, h;
};

struct surf_sdl_state_t {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    surf_fb fb;  // framebuffer pixels, size, and the upload rect of pixel moves
    surf_touch_event touch_ring[SURF_SDL_RING];
    int32_t touch_read, touch_write;
    surf_key_event key_ring[SURF_SDL_RING];
    int32_t key_read, key_write;
    uint8_t mouse_held;
    surf_finger_slot fingers[SURF_SDL_FINGERS];
    int16_t mouse_x, mouse_y;
    int32_t scale;  // SURF_SCALE as read at start
    int16_t window_w, window_h;
    int32_t drawable_w, drawable_h;
    int32_t probe_x, probe_y;
    surf_sdl_view view;
    void (*interrupt_hook)();
    bool (*wait_hook)();
    uint8_t free_aspect;
    uint64_t snap_deadline;
    int16_t pre_resize_w, pre_resize_h;
    // The window size when no resize was in progress: what a resize started from.
    int16_t settled_w, settled_h;
    struct _SDL_GameController* controller;  // feeds pad 0, or NULL
};

extern surf_sdl_state_t surf_sdl_state;

// Opens the window; NULL when any step fails.
const surf_backend* surf_sdl_init(int w, int h, const char* title);
// Releases everything surf_sdl_init made and quits SDL.
void surf_sdl_shutdown();
// New framebuffer size; keeps the old framebuffer and texture on failure.
bool surf_sdl_resize(int w, int h);
// The framebuffer as a binary PPM (P6) file.
bool surf_sdl_screenshot(const char* path);
// The same, read back from what the renderer shows.
bool surf_sdl_screenshot_rendered(const char* path);
int surf_sdl_screen_keyboard(int mode);
void surf_sdl_set_interrupt_hook(void (*fn)());
void surf_sdl_update_view();
void surf_sdl_map_point(int16_t* x, int16_t* y);
SDL_Window* surf_sdl_window();
// Drains the event queue; 0 when the window was asked to close, else 1.
int surf_sdl_poll();
// Event ring writers; points are window points, mapped to the framebuffer.
void surf_sdl_touch_push(int x, int y, uint8_t type, uint8_t id);
void surf_sdl_key_push(uint8_t code, uint8_t shift, uint8_t ctrl, const char* text);
bool surf_sdl_key_pop(surf_key_event* out);
// The keys held now: special keys, space, letters, digits.
int surf_sdl_keys_held(surf_key_event* out, int max);
// Moves the backend's key ring and held keys into the engine.
void surf_sdl_keys_transfer();
// Feeds the first game controller into pad 0: opened when one appears,
// closed (pad 0 cleared) when it goes.
void surf_sdl_controller_poll();

// Shows the texture again (expose); uploads the whole framebuffer again after
// the renderer lost its targets, making a new texture when the device was lost.
void surf_sdl_represent();
void surf_sdl_reupload(bool device_lost);

// Slot operations.
void surf_sdl_fill_rect(surf_rect r, uint16_t colour);
void surf_sdl_present(const surf_rect* rects, int count);
uint64_t surf_sdl_clock_us();
bool surf_sdl_touch_pop(surf_touch_event* out);
int surf_sdl_touches(surf_touch_point* out, int max);
void* surf_sdl_alloc(uint32_t bytes);
void surf_sdl_free(void* p);
uint16_t* surf_sdl_framebuffer(uint32_t* stride_bytes);
void surf_sdl_wait_frames(int n);
float surf_sdl_refresh_rate();

// Pure parts, kept apart from SDL so they can be checked on their own.

// SURF_SCALE's value: a decimal integer in 1..8; unset, unreadable or below 1
// gives 1, above 8 gives 8.
int32_t surf_sdl_parse_scale(const char* text);
// Letterboxed view of a fw x fh framebuffer in a dw x dh drawable, snapped to
// a whole scale when only slightly above one.
surf_sdl_view surf_sdl_compute_view(int32_t dw, int32_t dh, int32_t fw, int32_t fh);
// Counter ticks to microseconds without overflowing the product.
uint64_t surf_sdl_ticks_to_us(uint64_t counter, uint64_t frequency);
// One wait_frames: paces against *deadline (0 = not started) with the given
// clock and millisecond sleep. It sleeps at most SURF_SDL_WAIT_SLICE_MS at a
// time and asks stop (when given) before each sleep: true ends the wait at
// once and restarts the schedule.
enum { SURF_SDL_WAIT_SLICE_MS = 10 };
void surf_sdl_wait_schedule(uint64_t* deadline, int n, uint64_t (*clock)(), void (*delay_ms)(uint32_t), bool (*stop)());
// What frame waits ask between sleeps (NULL: nothing); the host installs a
// check for a pending Ctrl+C.
void surf_sdl_set_wait_hook(bool (*stop)());
// Writes w x h RGB565 pixels (row length w) as a P6 file; false on any failure.
// With no pixels nothing is opened.
bool surf_ppm_write(const char* path, const uint16_t* pixels, int w, int h);
// Pixel memory: 64-byte aligned, size rounded up to 64 bytes.
void* surf_sdl_aligned_alloc(uint32_t bytes);
