// The SDL event pump: the close request, keys and text, the mouse as touch 0,
// direct-touch fingers, the wheel, window size changes with the aspect snap,
// and the touch ring.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>

#include "input.h"
#include "sdl_backend.h"
#include "sdl_events.h"

namespace {

// Drains SDL's event queue and routes each event to a handler that updates the shared backend
// state or forwards it. Mouse and finger positions are converted to framebuffer coordinates before
// they enter the touch ring, so its readers never deal with window points. Window size changes
// only start a timer; a later poll corrects the aspect once the size has been quiet long enough.
// Held fingers and the held mouse are also kept outside the ring, so current touches can be listed
// without consuming events.
surf_sdl_state_t& st = surf_sdl_state;

// How long a window must keep its size before it is snapped to the aspect.
constexpr uint64_t snap_delay_us = 180000;
// SDL reports scrolling up as positive y, so one notch up gives -48.
constexpr int wheel_step = -48;

// Saturates instead of wrapping: 40000 becomes 32767.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

// Stores an already mapped point.
void push_mapped(int16_t x, int16_t y, uint8_t type, uint8_t id) {
    // A full ring drops the new event and keeps the 31 already waiting.
    const int32_t next = (st.touch_write + 1) % SURF_SDL_RING;
    if (next == st.touch_read) return;
    st.touch_ring[st.touch_write] = {x, y, type, id};
    st.touch_write = next;
}

void snap_aspect() {
    if (!st.snap_deadline || surf_sdl_clock_us() < st.snap_deadline) return;
    // A held button may mean the border is still being dragged, so the snap is put off by another
    // delay.
    if (SDL_GetGlobalMouseState(nullptr, nullptr) & (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK)) {
        st.snap_deadline = surf_sdl_clock_us() + snap_delay_us;
        return;
    }
    st.snap_deadline = 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(st.window, &w, &h);
    if (w <= 0 || h <= 0) return;
    const int64_t fw = st.fb.width, fh = st.fb.height;
    if (fw <= 0 || fh <= 0) return;
    int64_t nw = w, nh = h;
    // The side that moved more leads, and the other is computed from it, rounded to nearest. With
    // a 320x240 framebuffer, going from 640x480 to 800x500 moves the width by 160 and the height
    // by 20, so the height becomes 192160 / 320 = 600.
    if (std::abs(w - st.pre_resize_w) >= std::abs(h - st.pre_resize_h))
        nh = (nw * fh + fw / 2) / fw;
    else
        nw = (nh * fw + fh / 2) / fh;
    // The limits apply after the aspect is computed, so a very small or very large window can miss
    // the exact ratio.
    if (nw < 64) nw = 64;
    if (nh < 48) nh = 48;
    nw = clamp16(nw);
    nh = clamp16(nh);
    // Stored before the window is resized, so the size event this causes starts from the snapped
    // size.
    st.settled_w = static_cast<int16_t>(nw);
    st.settled_h = static_cast<int16_t>(nh);
    if (nw != w || nh != h) SDL_SetWindowSize(st.window, static_cast<int>(nw), static_cast<int>(nh));
}

void on_window_event(const SDL_WindowEvent& ev) {
    switch (ev.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL already reports the new size: a resize starts from the last
            // settled one.
            if (!st.snap_deadline) {
                st.pre_resize_w = st.settled_w;
                st.pre_resize_h = st.settled_h;
            }
            surf_sdl_update_view();
            // Show the last frame at once in the new size.
            surf_sdl_represent();
            // Each further size event pushes the deadline back. With free_aspect set no timer
            // starts here.
            if (!st.free_aspect) st.snap_deadline = surf_sdl_clock_us() + snap_delay_us;
            break;
        case SDL_WINDOWEVENT_EXPOSED: surf_sdl_represent(); break;
        default: break;
    }
}

// A mouse event point with SDL's own scaling undone, mapped to the framebuffer.
void mouse_point(int x, int y, int16_t* px, int16_t* py) {
    int64_t mx = x, my = y;
    // The probe value is what 1000 turned into under SDL's scaling: with 500, a reported 200
    // becomes 400. Zero or less leaves the coordinate as it is.
    if (st.probe_x > 0) mx = mx * 1000 / st.probe_x;
    if (st.probe_y > 0) my = my * 1000 / st.probe_y;
    *px = clamp16(mx);
    *py = clamp16(my);
    surf_sdl_map_point(px, py);
}

void on_mouse_button(const SDL_MouseButtonEvent& ev, bool down) {
    // Mouse events that SDL synthesises from touches are ignored, since direct fingers are
    // reported by their own handler.
    if (ev.which == SDL_TOUCH_MOUSEID || ev.button != SDL_BUTTON_LEFT) return;
    int16_t x, y;
    mouse_point(ev.x, ev.y, &x, &y);
    st.mouse_held = down;
    push_mapped(x, y, down ? TOUCH_DOWN : TOUCH_UP, 0);
    if (down) {
        st.mouse_x = x;
        st.mouse_y = y;
    }
}

void on_mouse_motion(const SDL_MouseMotionEvent& ev) {
    // A probe marker the probe did not take is no mouse move.
    if (ev.which == SDL_TOUCH_MOUSEID || !st.mouse_held || ev.state == surf_sdl_probe_marker) return;
    int16_t x, y;
    mouse_point(ev.x, ev.y, &x, &y);
    push_mapped(x, y, TOUCH_MOVE, 0);
    st.mouse_x = x;
    st.mouse_y = y;
}

void on_wheel(const SDL_MouseWheelEvent& ev) {
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    int16_t x = clamp16(mx), y = clamp16(my);
    surf_sdl_map_point(&x, &y);
    surf_wheel_inject(x, y, static_cast<int16_t>(int64_t{wheel_step} * ev.x),
                      static_cast<int16_t>(int64_t{wheel_step} * ev.y));
}

// The slot index serves as the touch id and stays the same from press to release. A finger pressed
// while all five slots are taken gets none, so its later events are dropped too.
void on_finger(const SDL_TouchFingerEvent& ev) {
    if (SDL_GetTouchDeviceType(ev.touchId) != SDL_TOUCH_DEVICE_DIRECT) return;
    int slot = -1;
    // Only pressed slots are compared, because a released slot keeps its old finger id.
    for (int i = 0; i < SURF_SDL_FINGERS; ++i)
        if (st.fingers[i].down && st.fingers[i].finger_id == ev.fingerId) slot = i;
    if (slot < 0) {
        if (ev.type != SDL_FINGERDOWN) return;
        for (int i = 0; i < SURF_SDL_FINGERS && slot < 0; ++i)
            if (!st.fingers[i].down) slot = i;
        if (slot < 0) return;
        st.fingers[slot].finger_id = ev.fingerId;
        st.fingers[slot].down = 1;
    }
    // Normalised coordinates; anything not finite lands on the window's edge.
    auto scaled = [](int side, float f) {
        // Limited before the cast, since converting an out-of-range double to an integer is
        // undefined.
        const double v = static_cast<double>(side) * static_cast<double>(f);
        return clamp16(std::isfinite(v) ? static_cast<int64_t>(std::fmax(std::fmin(v, 1e6), -1e6)) : 0);
    };
    int16_t x = scaled(st.window_w, ev.x), y = scaled(st.window_h, ev.y);
    surf_sdl_map_point(&x, &y);
    surf_finger_slot& f = st.fingers[slot];
    f.x = x;
    f.y = y;
    const uint8_t type = ev.type == SDL_FINGERDOWN ? TOUCH_DOWN : ev.type == SDL_FINGERUP ? TOUCH_UP : TOUCH_MOVE;
    if (type == TOUCH_UP) f.down = 0;
    push_mapped(x, y, type, static_cast<uint8_t>(slot));
}

}  // namespace

// The snap check runs before the drain, so size changes read in this call are acted on by a later
// one. A close request returns at once and leaves later events queued.
int surf_sdl_poll() {
    snap_aspect();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT: return 0;
            case SDL_WINDOWEVENT: on_window_event(ev.window); break;
            case SDL_KEYDOWN: surf_sdl_on_key_down(ev.key); break;
            case SDL_TEXTINPUT: surf_sdl_on_text(ev.text); break;
            case SDL_MOUSEBUTTONDOWN: on_mouse_button(ev.button, true); break;
            case SDL_MOUSEBUTTONUP: on_mouse_button(ev.button, false); break;
            case SDL_MOUSEMOTION: on_mouse_motion(ev.motion); break;
            case SDL_MOUSEWHEEL: on_wheel(ev.wheel); break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: on_finger(ev.tfinger); break;
            case SDL_RENDER_TARGETS_RESET: surf_sdl_reupload(false); break;
            case SDL_RENDER_DEVICE_RESET: surf_sdl_reupload(true); break;
            default: break;
        }
    }
    return 1;
}

void surf_sdl_touch_push(int x, int y, uint8_t type, uint8_t id) {
    int16_t px = clamp16(x), py = clamp16(y);
    surf_sdl_map_point(&px, &py);
    push_mapped(px, py, type, id);
}

bool surf_sdl_touch_pop(surf_touch_event* out) {
    if (st.touch_read == st.touch_write) return false;
    *out = st.touch_ring[st.touch_read];
    st.touch_read = (st.touch_read + 1) % SURF_SDL_RING;
    return true;
}

int surf_sdl_touches(surf_touch_point* out, int max) {
    if (max <= 0) return 0;
    int n = 0;
    for (int i = 0; i < SURF_SDL_FINGERS && n < max; ++i) {
        if (!st.fingers[i].down) continue;
        out[n++] = {st.fingers[i].x, st.fingers[i].y, static_cast<uint8_t>(i)};
    }
    // The mouse counts as touch 0 only when no finger is down.
    if (n == 0 && st.mouse_held) out[n++] = {st.mouse_x, st.mouse_y, 0};
    return n;
}
