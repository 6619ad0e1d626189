// The SDL2 window, renderer and texture, the framebuffer, and the backend's
// slot operations.
#include "sdl_backend.h"
#include "sdl_events.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Draws the engine's frames into an RGB565 framebuffer in memory and shows them through an SDL
// texture scaled into a window. Init hands out a table of operations; drawing changes only the
// framebuffer, and present copies changed rectangles to the texture and draws it into the view
// rectangle. The functions share one global state, so init must succeed before the table is used,
// and shutdown zeroes that state. After a size change surf_sdl_update_view must run, because
// presenting, point mapping and rendered screenshots use the view it computes.
surf_sdl_state_t surf_sdl_state;

namespace {

// Kept across shutdown: the schedule of wait_frames.
uint64_t frame_deadline;

surf_sdl_state_t& st = surf_sdl_state;

// Table slots take no framebuffer argument, so these adapters bind the shared one. Rectangles pass
// through unclipped.
void blit(const surf_image* img, surf_rect src, surf_rect dst) { surf_fb_blit(&st.fb, img, src, dst); }

void blit_alpha(const surf_image* img, surf_rect src, surf_rect dst, uint8_t opacity) {
    surf_fb_blit_alpha(&st.fb, img, src, dst, opacity);
}

// The clip is cut to dst but not to the framebuffer, so the overlap of the two must already lie
// inside the framebuffer.
void blit_transform(const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, uint8_t turns, uint8_t mirror,
                    uint8_t opacity) {
    surf_fb_blit_transform(&st.fb, img, src, dst, clip, turns, mirror, opacity);
}

void scroll_v(surf_rect r, int dy) { surf_fb_scroll_v(&st.fb, r, dy); }

void move_rect(surf_rect r, int dx, int dy) { surf_fb_move_rect(&st.fb, r, dx, dy); }

void reserved() {}

// The initialisers are positional: their order must match the members of surf_backend, and each
// nullptr holds the place of a slot left unset.
const surf_backend sdl_table = {
    surf_sdl_fill_rect,
    blit,
    blit_alpha,
    blit_transform,
    surf_sdl_present,
    reserved,
    surf_sdl_clock_us,
    surf_sdl_touch_pop,
    surf_sdl_touches,
    surf_sdl_alloc,
    nullptr,
    surf_sdl_free,
    nullptr,
    nullptr,
    surf_sdl_framebuffer,
    scroll_v,
    move_rect,
    surf_sdl_wait_frames,
    surf_sdl_refresh_rate,
};

// Framebuffer sides the engine's 16-bit rectangles can address.
bool valid_size(int w, int h) { return w > 0 && h > 0 && w <= INT16_MAX && h <= INT16_MAX; }

SDL_Texture* make_texture(int w, int h) {
    return SDL_CreateTexture(st.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, w, h);
}

uint16_t* make_framebuffer(int w, int h) {
    // At the largest valid size, 32767 x 32767, this is 2147352578, which still fits 32 bits.
    const uint32_t bytes = 2u * static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    auto* fb = static_cast<uint16_t*>(surf_sdl_aligned_alloc(bytes));
    // Clears up to the next multiple of 64, so the allocation must reserve that much: 100 x 101
    // pixels take 20200 bytes and 20224 are cleared.
    if (fb) std::memset(fb, 0, (bytes + 63) & ~63u);
    return fb;
}

// Copies a framebuffer rectangle (clipped to the framebuffer) to the texture.
void upload(surf_rect r) {
    const int x0 = std::max<int>(r.x, 0), y0 = std::max<int>(r.y, 0);
    const int x1 = std::min<int>(r.x + r.w, st.fb.width), y1 = std::min<int>(r.y + r.h, st.fb.height);
    if (x0 >= x1 || y0 >= y1) return;
    const SDL_Rect area{x0, y0, x1 - x0, y1 - y0};
    // The source pointer is the first pixel of the clipped area, while the pitch stays a whole
    // framebuffer row in bytes.
    SDL_UpdateTexture(st.texture, &area, st.fb.pixels + static_cast<size_t>(y0) * st.fb.width + x0, st.fb.width * 2);
}

void draw_view() {
    const SDL_Rect view{st.view.x, st.view.y, st.view.w, st.view.h};
    // The back buffer's contents are undefined after a present, so the bars around the view are
    // cleared again for each draw.
    SDL_RenderClear(st.renderer);
    SDL_RenderCopy(st.renderer, st.texture, nullptr, &view);
}

// Takes the probe marker out of the queue in place, keeping every other event
// where it is.
int take_probe(void*, SDL_Event* ev) {
    // Returning 1 keeps an event in the queue, 0 drops it.
    if (ev->type != SDL_MOUSEMOTION || ev->motion.state != surf_sdl_probe_marker) return 1;
    if (ev->motion.x > 0 && ev->motion.y > 0) {
        st.probe_x = ev->motion.x;
        st.probe_y = ev->motion.y;
    }
    return 0;
}

// Asks SDL where a mouse at 1000, 1000 is reported, so that mouse points can
// be mapped back to window points.
void probe_mouse_scale() {
    // These defaults mean "unscaled" and stay in place if the push fails or the reported position
    // is not positive.
    st.probe_x = 1000;
    st.probe_y = 1000;
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = SDL_GetWindowID(st.window);
    ev.motion.which = 0;
    ev.motion.state = surf_sdl_probe_marker;
    ev.motion.x = 1000;
    ev.motion.y = 1000;
    if (SDL_PushEvent(&ev) != 1) return;
    // Runs over the queue at once, so the marker is gone and the result stored before this
    // returns.
    SDL_FilterEvents(take_probe, nullptr);
}

}  // namespace

const surf_backend* surf_sdl_init(int w, int h, const char* title) {
    if (!valid_size(w, h)) return nullptr;
    // Default priority lets a value set earlier or in the environment win.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_DEFAULT);
    // The interpreter keeps Ctrl+C in the terminal and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return nullptr;

    st.fb.width = w;
    st.fb.height = h;
    st.free_aspect = std::getenv("SURF_FREE_ASPECT") != nullptr;
    st.scale = surf_sdl_parse_scale(std::getenv("SURF_SCALE"));
    // Selects nearest-pixel sampling. SDL reads the hint when a texture is created, so it must be
    // set before make_texture.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");

    int ww = w * st.scale, wh = h * st.scale;
    SDL_Rect usable;
    // Each side is capped on its own: 2400 x 1440 on a usable 1920 x 1040 becomes 1920 x 1040, so
    // the window may lose the framebuffer's proportions.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        ww = std::min(ww, usable.w);
        wh = std::min(wh, usable.h);
    }
    st.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (st.window) {
        SDL_GetWindowSize(st.window, &ww, &wh);
        st.window_w = static_cast<int16_t>(ww);
        st.window_h = static_cast<int16_t>(wh);
        st.renderer = SDL_CreateRenderer(st.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        // Falls back to whatever renderer SDL can offer, possibly without vsync.
        if (!st.renderer) st.renderer = SDL_CreateRenderer(st.window, -1, 0);
    }
    if (!st.window || !st.renderer) {
        surf_sdl_shutdown();
        return nullptr;
    }

    if (std::getenv("SURF_NATIVE")) {
        int dw = 0, dh = 0;
        if (SDL_GetRendererOutputSize(st.renderer, &dw, &dh) != 0) dw = dh = 0;
        SDL_GetWindowSize(st.window, &ww, &wh);
        if (ww > 0 && wh > 0 && ww < dw && wh < dh) {
            // Shrinks the window so that one framebuffer pixel covers one display pixel: a
            // framebuffer 800 wide in an 800-point window with 1600 output pixels gives 400
            // points.
            const int nw = static_cast<int>(int64_t{w} * ww / dw);
            const int nh = static_cast<int>(int64_t{h} * wh / dh);
            SDL_SetWindowSize(st.window, nw, nh);
            std::fprintf(stderr, "surfer: SURF_NATIVE: %dx%d fb in a %dx%d pt window (display is %dx backing)\n", w, h,
                         nw, nh, dw / ww);
        } else {
            std::fprintf(stderr, "surfer: SURF_NATIVE: display is already 1x, nothing to shrink\n");
        }
    }

    st.texture = make_texture(w, h);
    st.fb.pixels = make_framebuffer(w, h);
    if (!st.texture || !st.fb.pixels) {
        surf_sdl_shutdown();
        return nullptr;
    }
    SDL_SetRenderDrawColor(st.renderer, 0, 0, 0, 255);
    surf_sdl_update_view();
    // Must follow surf_sdl_update_view, which has just reread the window size.
    st.settled_w = st.window_w;
    st.settled_h = st.window_h;
    SDL_StartTextInput();
    return &sdl_table;
}

// Also cleans up after a failed init, so each handle may still be null. The texture goes before
// its renderer and the renderer before its window. Zeroing the state clears the wait and interrupt
// hooks too, so they must be set again after a new init.
void surf_sdl_shutdown() {
    if (st.controller) SDL_GameControllerClose(st.controller);
    std::free(st.fb.pixels);
    if (st.texture) SDL_DestroyTexture(st.texture);
    if (st.renderer) SDL_DestroyRenderer(st.renderer);
    if (st.window) SDL_DestroyWindow(st.window);
    std::memset(static_cast<void*>(&st), 0, sizeof st);
    SDL_Quit();
}

bool surf_sdl_resize(int w, int h) {
    if (!st.window || !st.renderer || !valid_size(w, h)) return false;
    if (w == st.fb.width && h == st.fb.height) return true;
    // Both replacements are made before the old ones are released, so a failure leaves the current
    // picture intact.
    SDL_Texture* texture = make_texture(w, h);
    uint16_t* fb = make_framebuffer(w, h);
    if (!texture || !fb) {
        if (texture) SDL_DestroyTexture(texture);
        std::free(fb);
        return false;
    }
    SDL_DestroyTexture(st.texture);
    std::free(st.fb.pixels);
    st.texture = texture;
    st.fb.pixels = fb;
    st.fb.width = w;
    st.fb.height = h;
    // The pending rectangle belongs to the old framebuffer, whose pixels are gone.
    st.fb.upload_set = 0;
    SDL_SetWindowSize(st.window, w, h);
    surf_sdl_update_view();
    return true;
}

void surf_sdl_update_view() {
    if (!st.renderer || st.fb.width <= 0 || st.fb.height <= 0) return;
    int dw = 0, dh = 0;
    if (SDL_GetRendererOutputSize(st.renderer, &dw, &dh) != 0 || dw <= 0 || dh <= 0) return;
    st.drawable_w = dw;
    st.drawable_h = dh;
    st.view = surf_sdl_compute_view(dw, dh, st.fb.width, st.fb.height);
    if (std::getenv("SURF_VIEW_DEBUG"))
        std::fprintf(stderr, "VIEW drawable %dx%d fb %dx%d -> view %dx%d at %d,%d\n", dw, dh, st.fb.width, st.fb.height,
                     st.view.w, st.view.h, st.view.x, st.view.y);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(st.window, &ww, &wh);
    st.window_w = static_cast<int16_t>(ww);
    st.window_h = static_cast<int16_t>(wh);
    probe_mouse_scale();
}

void surf_sdl_map_point(int16_t* x, int16_t* y) {
    // Without a known window and view the point is left as it is, which also avoids dividing by
    // zero.
    if (st.window_w <= 0 || st.window_h <= 0 || st.view.w <= 0 || st.view.h <= 0) return;
    // Window points become output pixels, then view offsets, then framebuffer pixels. With a
    // window 1000 wide, output 2000, view.x 200, view.w 1600 and a framebuffer 800 wide, x = 500
    // gives 1000, 800, then 400. Points on the bars are not clamped and can fall outside the
    // framebuffer.
    const int64_t px = (int64_t{*x} * st.drawable_w / st.window_w - st.view.x) * st.fb.width / st.view.w;
    const int64_t py = (int64_t{*y} * st.drawable_h / st.window_h - st.view.y) * st.fb.height / st.view.h;
    *x = static_cast<int16_t>(px);
    *y = static_cast<int16_t>(py);
}

SDL_Window* surf_sdl_window() { return st.window; }

void surf_sdl_set_interrupt_hook(void (*fn)()) { st.interrupt_hook = fn; }

// Neither clips r nor marks it for upload: the caller keeps it inside the framebuffer and passes
// it to present.
void surf_sdl_fill_rect(surf_rect r, uint16_t colour) {
    if (surf_rect_empty(r)) return;
    for (int y = r.y; y < r.y + r.h; ++y)
        surf_fill_u16(st.fb.pixels + static_cast<size_t>(y) * st.fb.width + r.x, static_cast<size_t>(r.w), colour);
}

void surf_sdl_present(const surf_rect* rects, int count) {
    if (!st.renderer || !st.texture) return;
    // Scrolls and moves record their area here, so it reaches the texture even when the caller's
    // rectangles leave it out.
    if (st.fb.upload_set) {
        upload(st.fb.upload);
        st.fb.upload_set = 0;
    }
    for (int i = 0; i < count; ++i) upload(rects[i]);
    draw_view();
    SDL_RenderPresent(st.renderer);
}

uint64_t surf_sdl_clock_us() {
    return surf_sdl_ticks_to_us(SDL_GetPerformanceCounter(), SDL_GetPerformanceFrequency());
}

void* surf_sdl_alloc(uint32_t bytes) { return surf_sdl_aligned_alloc(bytes); }

void surf_sdl_free(void* p) { std::free(p); }

// The pointer holds only until the next successful resize or shutdown, which free this memory.
uint16_t* surf_sdl_framebuffer(uint32_t* stride_bytes) {
    if (stride_bytes) *stride_bytes = 2u * static_cast<uint32_t>(st.fb.width);
    return st.fb.pixels;
}

void surf_sdl_wait_frames(int n) {
    // The deadline is passed by address, so the schedule can carry over from one call to the next.
    surf_sdl_wait_schedule(
        &frame_deadline, n, surf_sdl_clock_us, [](uint32_t ms) { SDL_Delay(ms); }, st.wait_hook);
}

void surf_sdl_set_wait_hook(bool (*stop)()) { st.wait_hook = stop; }

float surf_sdl_refresh_rate() { return 60.0f; }

// Reads framebuffer memory, so it includes drawing not yet presented.
bool surf_sdl_screenshot(const char* path) { return surf_ppm_write(path, st.fb.pixels, st.fb.width, st.fb.height); }

bool surf_sdl_screenshot_rendered(const char* path) {
    const int w = st.fb.width, h = st.fb.height;
    if (!st.renderer || !st.texture || !path) return false;
    int dw = 0, dh = 0;
    if (SDL_GetRendererOutputSize(st.renderer, &dw, &dh) != 0 || dw < w || dh < h) return false;
    // A view smaller than the framebuffer would have no output pixel of its own for some
    // framebuffer pixels.
    if (st.view.w < w || st.view.h < h) return false;
    std::vector<uint16_t> out(static_cast<size_t>(dw) * dh);
    // Draws again without presenting, since the back buffer cannot be relied on after a present.
    // The texture still holds what was last uploaded.
    draw_view();
    if (SDL_RenderReadPixels(st.renderer, nullptr, SDL_PIXELFORMAT_RGB565, out.data(), dw * 2) != 0) return false;
    std::vector<uint16_t> sampled(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Takes the first output row of each framebuffer row: with view.y 60, view.h 960 and h
        // 480, row 10 is read at 80.
        const int64_t oy = st.view.y + int64_t{y} * st.view.h / h;
        for (int x = 0; x < w; ++x) {
            const int64_t ox = st.view.x + int64_t{x} * st.view.w / w;
            sampled[static_cast<size_t>(y) * w + x] = out[static_cast<size_t>(oy) * dw + ox];
        }
    }
    return surf_ppm_write(path, sampled.data(), w, h);
}

int surf_sdl_screen_keyboard(int mode) {
    if (!st.window || !SDL_HasScreenKeyboardSupport()) return -1;
    if (mode == 1) {
        // Text input is on since init, so it is stopped first to make the start a fresh request
        // for the keyboard.
        SDL_StopTextInput();
        SDL_StartTextInput();
    } else if (mode == 0) {
        SDL_StopTextInput();
    }
    return SDL_IsScreenKeyboardShown(st.window) ? 1 : 0;
}

// Redraws the texture into the view and shows it, as after an expose.
void surf_sdl_represent() {
    if (!st.renderer || !st.texture) return;
    draw_view();
    SDL_RenderPresent(st.renderer);
}

// After the renderer lost its targets (or its device), uploads the whole
// framebuffer again so the window never shows stale texture memory.
void surf_sdl_reupload(bool device_lost) {
    if (!st.renderer) return;
    if (device_lost) {
        // Textures of a reset device are gone: make the texture again.
        SDL_Texture* texture = make_texture(st.fb.width, st.fb.height);
        // On failure the old texture pointer stays and nothing is drawn.
        if (!texture) return;
        if (st.texture) SDL_DestroyTexture(st.texture);
        st.texture = texture;
    }
    if (!st.texture) return;
    upload({0, 0, static_cast<int16_t>(st.fb.width), static_cast<int16_t>(st.fb.height)});
    // The full upload has already covered any pending rectangle.
    st.fb.upload_set = 0;
    surf_sdl_represent();
}
