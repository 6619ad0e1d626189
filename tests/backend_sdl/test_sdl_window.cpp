// The SDL backend on SDL's dummy video driver: the table, the framebuffer,
// present, resize, screenshots and the events the pump handles.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "sdl_backend.h"

namespace {

// The hook is a plain function with no context argument, so its calls are counted in a global,
// which SetUp zeroes for each test.
int interrupts;
void count_interrupt() { ++interrupts; }

// Init reads the environment, so the fixture doesn't open the backend itself. Each test sets its
// variables first, then calls open().
class SurfSdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL picks its video driver when video starts, so this must come before open(). The 1
        // replaces a value inherited from the shell.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("SURF_SCALE");
        unsetenv("SURF_VIEW_DEBUG");
        interrupts = 0;
    }
    void TearDown() override {
        // A refused open leaves no window, and then there is nothing to shut down.
        if (surf_sdl_window()) surf_sdl_shutdown();
    }
    // The result is also kept in be, which is null after a refused size, so tests assert on it
    // before using the table.
    const surf_backend* open(int w = 64, int h = 40) {
        be = surf_sdl_init(w, h, "Velko 2");
        return be;
    }
    // SDL_PushEvent copies the event, so a local is enough. Only the key press is queued, with no
    // text event after it.
    static void push_key(SDL_Keycode sym, Uint16 mod) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        SDL_PushEvent(&ev);
    }
    static void push_window_event(Uint8 what) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = what;
        // The ID comes from the live window, so open() must have succeeded first.
        ev.window.windowID = SDL_GetWindowID(surf_sdl_window());
        SDL_PushEvent(&ev);
    }
    const surf_backend* be = nullptr;
};

// Binary mode keeps the pixel bytes as they are. A file that can't be opened reads as an empty
// string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST_F(SurfSdlWindow, OpensWithTheTableAndAZeroFramebuffer) {
    ASSERT_NE(open(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(surf_sdl_window()), "Velko 2");
    EXPECT_TRUE(SDL_GetWindowFlags(surf_sdl_window()) & SDL_WINDOW_RESIZABLE);
    // Without this hint SDL installs its own SIGINT and SIGTERM handlers and turns those signals
    // into quit events.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
    EXPECT_EQ(be->alloc_fast, nullptr);
    EXPECT_EQ(be->scale, nullptr);
    EXPECT_EQ(be->cache_flush, nullptr);
    // The casts let slots of different signatures share one list.
    for (auto slot : {(void*)be->fill_rect, (void*)be->blit, (void*)be->blit_alpha, (void*)be->blit_transform,
                      (void*)be->present, (void*)be->reserved, (void*)be->clock_us, (void*)be->touch_pop,
                      (void*)be->touches, (void*)be->alloc, (void*)be->free, (void*)be->framebuffer,
                      (void*)be->scroll_v, (void*)be->move_rect, (void*)be->wait_frames, (void*)be->refresh_rate})
        EXPECT_NE(slot, nullptr);

    uint32_t stride = 0;
    uint16_t* fb = be->framebuffer(&stride);
    // The stride is in bytes: 64 pixels of 2 bytes each.
    EXPECT_EQ(stride, 128u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fb) % 64, 0u);
    for (int i = 0; i < 64 * 40; ++i) ASSERT_EQ(fb[i], 0);
    EXPECT_FLOAT_EQ(be->refresh_rate(), 60.0f);

    void* p = be->alloc(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    be->free(p);

    const uint64_t t0 = be->clock_us();
    SDL_Delay(5);
    // The bound is a millisecond below the sleep to allow for rounding. There is no upper bound,
    // since a busy machine may sleep longer.
    EXPECT_GE(be->clock_us() - t0, 4000u);

    surf_touch_event ev;
    EXPECT_FALSE(be->touch_pop(&ev));
    surf_touch_point pts[5];
    EXPECT_EQ(be->touches(pts, 5), 0);
}

TEST_F(SurfSdlWindow, ScaleSetsTheWindowSize) {
    setenv("SURF_SCALE", "3", 1);
    ASSERT_NE(open(), nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(surf_sdl_window(), &w, &h);
    // 64 * 3 by 40 * 3.
    EXPECT_EQ(w, 192);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(surf_sdl_state.scale, 3);
    unsetenv("SURF_SCALE");
}

TEST_F(SurfSdlWindow, PresentShowsTheFramebuffer) {
    ASSERT_NE(open(), nullptr);
    be->fill_rect({0, 0, 64, 40}, 0x10A3);
    be->fill_rect({4, 6, 10, 3}, 0xF800);
    be->fill_rect({1, 1, 0, 5}, 0xFFFF);  // empty: nothing
    const surf_rect all{0, 0, 64, 40};
    be->present(&all, 1);

    // The process ID keeps test runs at the same time from sharing files.
    const std::string fb_path = ::testing::TempDir() + "fb" + std::to_string(getpid());
    const std::string shown_path = ::testing::TempDir() + "shown" + std::to_string(getpid());
    ASSERT_TRUE(surf_sdl_screenshot(fb_path.c_str()));
    ASSERT_TRUE(surf_sdl_screenshot_rendered(shown_path.c_str()));
    const std::string fb = read_file(fb_path), shown = read_file(shown_path);
    // The header takes 13 bytes: 3 for "P6", 6 for the size and 4 for the maximum, newlines
    // included. Three bytes per pixel follow.
    ASSERT_EQ(fb.size(), 13 + 64 * 40 * 3u);
    EXPECT_EQ(fb.substr(0, 13), "P6\n64 40\n255\n");
    // 0x10A3 holds red 2, green 5 and blue 3. Repeating the top bits gives 2 << 3 | 2 >> 2 = 0x10,
    // 5 << 2 | 5 >> 4 = 0x14 and 3 << 3 | 3 >> 2 = 0x18.
    EXPECT_EQ(fb.substr(13, 3), "\x10\x14\x18");
    // Pixel (4, 6) is the red rectangle's top left corner. The explicit length keeps the zero
    // bytes, which would otherwise end the string.
    EXPECT_EQ(fb.substr(13 + (6 * 64 + 4) * 3, 3), std::string("\xFF\x00\x00", 3));
    EXPECT_EQ(shown, fb);

    // Pixels drawn but not presented do not reach the screen; a pending
    // upload rect does, even with no damage.
    be->fill_rect({0, 0, 2, 2}, 0xFFFF);
    ASSERT_TRUE(surf_sdl_screenshot_rendered(shown_path.c_str()));
    EXPECT_EQ(read_file(shown_path).substr(13, 3), "\x10\x14\x18");
    surf_sdl_state.fb.upload = {0, 0, 2, 2};
    surf_sdl_state.fb.upload_set = 1;
    be->present(nullptr, 0);
    // Present consumes the pending rectangle.
    EXPECT_EQ(surf_sdl_state.fb.upload_set, 0);
    ASSERT_TRUE(surf_sdl_screenshot_rendered(shown_path.c_str()));
    EXPECT_EQ(read_file(shown_path).substr(13, 3), "\xFF\xFF\xFF");
    std::remove(fb_path.c_str());
    std::remove(shown_path.c_str());
}

TEST_F(SurfSdlWindow, Resize) {
    ASSERT_NE(open(), nullptr);
    uint32_t stride = 0;
    uint16_t* before = be->framebuffer(&stride);
    EXPECT_TRUE(surf_sdl_resize(64, 40));
    // An unchanged size succeeds and keeps the same buffer, so pointers to it stay valid.
    EXPECT_EQ(be->framebuffer(&stride), before);
    EXPECT_FALSE(surf_sdl_resize(0, 40));
    EXPECT_FALSE(surf_sdl_resize(32, -1));
    // Sides beyond what 16-bit rectangles address are refused.
    EXPECT_FALSE(surf_sdl_resize(32768, 20));
    EXPECT_FALSE(surf_sdl_resize(20, 40000));
    // The refused sizes left the old one in place.
    EXPECT_EQ(surf_sdl_state.fb.width, 64);

    // Nonzero pixels make the check below prove that a resize clears the framebuffer.
    be->fill_rect({0, 0, 64, 40}, 0x1234);
    ASSERT_TRUE(surf_sdl_resize(32, 20));
    // The pointer and the stride must be fetched again after a change of size.
    uint16_t* fb = be->framebuffer(&stride);
    EXPECT_EQ(stride, 64u);
    EXPECT_EQ(surf_sdl_state.fb.height, 20);
    for (int i = 0; i < 32 * 20; ++i) ASSERT_EQ(fb[i], 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(surf_sdl_window(), &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 20);
}

TEST_F(SurfSdlWindow, SizesOutsideSixteenBitsOpenNothing) {
    // Each pair has one bad side. 32768 is one above the signed 16-bit maximum, and 65536 would
    // become 0 if cut to 16 bits.
    for (auto [w, h] : {std::pair{0, 40}, std::pair{64, -1}, std::pair{32768, 1}, std::pair{1, 65536}}) {
        EXPECT_EQ(open(w, h), nullptr) << w << "x" << h;
        EXPECT_EQ(surf_sdl_window(), nullptr);
    }
}

TEST_F(SurfSdlWindow, ViewDebugLine) {
    setenv("SURF_VIEW_DEBUG", "", 1);
    ::testing::internal::CaptureStderr();
    // The line is written during init, so stderr is captured before this call.
    ASSERT_NE(open(), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("SURF_VIEW_DEBUG");
    EXPECT_NE(err.find("VIEW drawable 64x40 fb 64x40 -> view 64x40 at 0,0\n"), std::string::npos) << err;
}

TEST_F(SurfSdlWindow, NativeOnAOneToOneDisplay) {
    setenv("SURF_NATIVE", "1", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_NE(open(), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("SURF_NATIVE");
    // The whole output is compared, so this is the only message, and the window still opens.
    EXPECT_EQ(err, "surfer: SURF_NATIVE: display is already 1x, nothing to shrink\n");
}

TEST_F(SurfSdlWindow, QuitStopsThePollAndLeavesLaterEvents) {
    ASSERT_NE(open(), nullptr);
    surf_sdl_set_interrupt_hook(count_interrupt);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    push_key(SDLK_c, KMOD_LCTRL);
    // 0 reports the quit. The poll returns at once, so the Ctrl+C waits for the next call.
    EXPECT_EQ(surf_sdl_poll(), 0);
    EXPECT_EQ(interrupts, 0);  // still queued behind the quit
    EXPECT_EQ(surf_sdl_poll(), 1);
    EXPECT_EQ(interrupts, 1);
}

TEST_F(SurfSdlWindow, CtrlCCallsTheInterruptHook) {
    ASSERT_NE(open(), nullptr);
    push_key(SDLK_c, KMOD_LCTRL);  // no hook: nothing
    EXPECT_EQ(surf_sdl_poll(), 1);
    surf_sdl_set_interrupt_hook(count_interrupt);
    push_key(SDLK_c, KMOD_RCTRL);
    push_key(SDLK_c, KMOD_NONE);  // plain c arrives as text, not here
    push_key(SDLK_x, KMOD_LCTRL);
    EXPECT_EQ(surf_sdl_poll(), 1);
    // Only the right Ctrl+C counts. A hook left from an earlier test would have made it 2.
    EXPECT_EQ(interrupts, 1);
    // Ctrl+C pushes no key; Ctrl+X is its control character.
    surf_key_event k;
    ASSERT_TRUE(surf_sdl_key_pop(&k));
    // Control characters keep the low five bits of the letter: 'x' is 0x78, which gives 0x18.
    EXPECT_STREQ(k.text, "\x18");
    EXPECT_FALSE(surf_sdl_key_pop(&k));
}

TEST_F(SurfSdlWindow, SizeChangeRecomputesTheView) {
    ASSERT_NE(open(), nullptr);
    SDL_SetWindowSize(surf_sdl_window(), 200, 100);
    // Drains what opening and resizing queued, so that the next poll handles just the pushed
    // event.
    while (surf_sdl_poll() == 0) {}
    push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_EQ(surf_sdl_poll(), 1);
    EXPECT_EQ(surf_sdl_state.drawable_w, 200);
    EXPECT_EQ(surf_sdl_state.drawable_h, 100);
    // The scale is the smaller of 200 / 64 = 3.125 and 100 / 40 = 2.5. The view is 160 wide, which
    // leaves (200 - 160) / 2 = 20 on each side.
    EXPECT_EQ(surf_sdl_state.view.x, 20);
    EXPECT_EQ(surf_sdl_state.view.w, 160);
    EXPECT_EQ(surf_sdl_state.view.h, 100);
    EXPECT_EQ(surf_sdl_state.window_w, 200);
}

TEST_F(SurfSdlWindow, ExposeAndTargetResetShowTheFramebuffer) {
    ASSERT_NE(open(), nullptr);
    const std::string path = ::testing::TempDir() + "reset" + std::to_string(getpid());
    // The framebuffer is now green while the texture is still black, so the colour on screen tells
    // which one was shown.
    be->fill_rect({0, 0, 64, 40}, 0x07E0);  // drawn, never presented
    push_window_event(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_EQ(surf_sdl_poll(), 1);
    ASSERT_TRUE(surf_sdl_screenshot_rendered(path.c_str()));
    EXPECT_EQ(read_file(path).substr(13, 3), std::string("\x00\x00\x00", 3));  // expose re-shows the texture

    for (Uint32 type : {SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET}) {
        // Each round has its own colour, so the second can't pass on pixels uploaded by the first.
        be->fill_rect({0, 0, 64, 40}, type == SDL_RENDER_TARGETS_RESET ? 0x07E0 : 0x001F);
        SDL_Event ev{};
        ev.type = type;
        SDL_PushEvent(&ev);
        EXPECT_EQ(surf_sdl_poll(), 1);
        ASSERT_TRUE(surf_sdl_screenshot_rendered(path.c_str()));
        // Read before the next screenshot overwrites the same path.
        const std::string shown = read_file(path);
        ASSERT_TRUE(surf_sdl_screenshot(path.c_str()));
        EXPECT_EQ(shown, read_file(path));
    }
    std::remove(path.c_str());
}

}  // namespace
