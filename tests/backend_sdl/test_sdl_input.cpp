// The event pump with real SDL events on the dummy video driver: the key
// table, text records, the mouse as touch 0, the wheel, the aspect snap, the
// mouse probe, a virtual game controller as pad 0, and random events of every
// type through the pump and the engine frame.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input.h"
#include "sdl_backend.h"
#include "sdl_events.h"
#include "state.h"
#include "touch.h"

namespace {

// Tests push SDL events into the real queue, let surf_sdl_poll turn them into key, touch and wheel
// records, and pop those records to compare them. The fixture starts the backend before the engine
// and empties the rings, so each test begins with no leftover input. Tests that involve nodes also
// run surf_tick, which hands touches to the callbacks. This counter is the one result that arrives
// through a hook instead of a ring; it is shared by the whole process and reset in SetUp.
int interrupts;
void count_interrupt() { ++interrupts; }

class SurfSdlInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment has to be settled before surf_sdl_init, since SDL picks its video driver
        // when video starts. The two variables below are removed so that the settings of the shell
        // running the tests cannot leak in.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("SURF_SCALE");
        unsetenv("SURF_FREE_ASPECT");
        interrupts = 0;
        be = surf_sdl_init(fb_w, fb_h, "Velko 2");
        ASSERT_NE(be, nullptr);
        const surf_config cfg{256, 0};
        ASSERT_TRUE(surf_init(be, fb_w, fb_h, &cfg));
        surf_sdl_set_interrupt_hook(count_interrupt);
        // Creating the window can queue events of its own; they are consumed here so that tests
        // count just what they pushed.
        drain();
    }
    // Takes things down in the reverse order of SetUp: the engine was given the backend, so it
    // goes first.
    void TearDown() override {
        surf_deinit();
        surf_sdl_shutdown();
    }
    static void drain() {
        // A poll returns 0 when it meets a quit request and 1 otherwise, so this repeats until no
        // quit is left in the queue. The key and touch rings are emptied afterwards because the
        // polls may have filled them.
        while (surf_sdl_poll() == 0) {}
        surf_key_event k;
        while (surf_sdl_key_pop(&k)) {}
        surf_touch_event t;
        while (surf_sdl_touch_pop(&t)) {}
    }
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on error. A failed ASSERT here leaves this helper but not the test that called it.
    static void push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1); }
    static void push_key(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = sym;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.mod = mod;
        push(ev);
    }
    static void push_text(const char* text) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        // Pads the rest of the field with zeros. The text has to be shorter than the field, or no
        // terminator would remain.
        std::strncpy(ev.text.text, text, sizeof ev.text.text);
        push(ev);
    }
    // which is 0 for an ordinary mouse; SDL_TOUCH_MOUSEID marks mouse events that SDL makes up
    // from a finger.
    static void push_button(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.button = button;
        ev.button.which = which;
        ev.button.x = x;
        ev.button.y = y;
        push(ev);
    }
    static void push_motion(int x, int y, Uint32 state = SDL_BUTTON_LMASK, Uint32 which = 0) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.which = which;
        ev.motion.state = state;
        ev.motion.x = x;
        ev.motion.y = y;
        push(ev);
    }
    // Expects one poll to work through everything pushed so far, then empties the ring. Since it
    // both polls and pops, a second call returns just what was pushed in between.
    static std::vector<surf_key_event> keys() {
        EXPECT_EQ(surf_sdl_poll(), 1);
        std::vector<surf_key_event> out;
        surf_key_event k;
        while (surf_sdl_key_pop(&k)) out.push_back(k);
        return out;
    }
    static std::vector<surf_touch_event> touches() {
        EXPECT_EQ(surf_sdl_poll(), 1);
        std::vector<surf_touch_event> out;
        surf_touch_event t;
        while (surf_sdl_touch_pop(&t)) out.push_back(t);
        return out;
    }
    const surf_backend* be = nullptr;
    // Members instead of constants, so that a derived fixture can choose another size before this
    // SetUp creates the window.
    int fb_w = 1024, fb_h = 600;
};

// A small window: the random run redraws and re-presents it often.
class SurfSdlFuzz : public SurfSdlInput {
protected:
    void SetUp() override {
        // The size has to be set before the base SetUp runs, because that call creates the window
        // and the engine from it.
        fb_w = 160;
        fb_h = 100;
        SurfSdlInput::SetUp();
    }
};

TEST_F(SurfSdlInput, KeyDownTable) {
    struct key_case {
        SDL_Keycode sym;
        SDL_Scancode scancode;
        Uint16 mod;
        int code;  // -1: nothing pushed
        // Ctrl is reported as a flag on the arrow row, but where it selects another meaning it is
        // used up: Ctrl+A with Shift becomes KEY_HOME with shift 1 and ctrl 0. Ctrl with a letter
        // can also become the control character of its place in the alphabet, as Z, the 26th,
        // gives 0x1a.
        int shift, ctrl;
        const char* text;
    };
    const key_case cases[] = {
        {SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL, KEY_LEFT, 0, 1, ""},
        {SDLK_a, SDL_SCANCODE_A, KMOD_RCTRL | KMOD_LSHIFT, KEY_HOME, 1, 0, ""},
        {SDLK_e, SDL_SCANCODE_E, KMOD_LCTRL, KEY_END, 0, 0, ""},
        {SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL, KEY_TEXT, 0, 0, "\x1a"},
        {SDLK_b, SDL_SCANCODE_B, KMOD_LCTRL, KEY_TEXT, 0, 0, "\x02"},
        {SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LALT, KEY_TEXT, 0, 0, "\x1e"},
        {SDLK_TAB, SDL_SCANCODE_TAB, KMOD_RCTRL, KEY_TEXT, 0, 0, "\x1e"},
        {SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT, KEY_TEXT, 1, 0, "\t"},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, KEY_ENTER, 0, 0, ""},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RSHIFT, KEY_ENTER, 1, 0, ""},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, KEY_ESC, 0, 0, ""},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, KEY_BACKSPACE, 0, 0, ""},
        {SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE, KEY_HOME, 0, 0, ""},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, KEY_PGUP, 0, 0, ""},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, KEY_DELETE, 0, 0, ""},
        {SDLK_END, SDL_SCANCODE_END, KMOD_NONE, KEY_END, 0, 0, ""},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, KEY_PGDN, 0, 0, ""},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, KEY_RIGHT, 0, 0, ""},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, KEY_DOWN, 0, 0, ""},
        {SDLK_UP, SDL_SCANCODE_UP, KMOD_LSHIFT, KEY_UP, 1, 0, ""},
        // The Ctrl rows follow the layout's letter, the others the position.
        {SDLK_q, SDL_SCANCODE_A, KMOD_LCTRL, KEY_TEXT, 0, 0, "\x11"},
        {SDLK_c, SDL_SCANCODE_C, KMOD_NONE, -1, 0, 0, ""},  // printable: arrives as text
        {SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, -1, 0, 0, ""},
        {SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, -1, 0, 0, ""},  // the interrupt
    };
    for (const key_case& c : cases) {
        push_key(c.sym, c.scancode, c.mod);
        // Polls after each row, so that a record can be matched to the key that caused it and rows
        // with code -1 can be seen to produce none.
        const std::vector<surf_key_event> got = keys();
        if (c.code < 0) {
            EXPECT_TRUE(got.empty()) << SDL_GetKeyName(c.sym);
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(got[0].code, c.code) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(got[0].shift, c.shift) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(got[0].ctrl, c.ctrl) << SDL_GetKeyName(c.sym);
        EXPECT_STREQ(got[0].text, c.text) << SDL_GetKeyName(c.sym);
    }
    // The modifiers come from the event: a Ctrl released before the poll counts.
    EXPECT_EQ(interrupts, 1);
}

TEST_F(SurfSdlInput, TextIsSplitAtCodePointsAndControlBytesDropped) {
    push_text("abcdefghij");
    push_text("\x01zz");
    push_text("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80!");  // a, e acute, euro, grinning face, !
    std::vector<surf_key_event> got = keys();
    // An event carries at most seven bytes of text, so ten letters split into 7 and 3. The text
    // that starts with a control byte yields no event. In the last one, a, e acute and euro take 1
    // + 2 + 3 = 6 bytes; the four-byte face would make 10, so it opens the next event instead of
    // being cut.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_STREQ(got[0].text, "abcdefg");
    EXPECT_STREQ(got[1].text, "hij");
    EXPECT_STREQ(got[2].text, "a\xc3\xa9\xe2\x82\xac");
    EXPECT_STREQ(got[3].text, "\xf0\x9f\x98\x80!");
    for (const surf_key_event& k : got) EXPECT_EQ(k.code, KEY_TEXT);
}

TEST_F(SurfSdlInput, TheKeyRingHoldsThirtyOne) {
    for (int i = 0; i < 40; ++i) push_text("k");
    // Of 40 texts, nine find the ring full and are dropped without making the poll fail.
    EXPECT_EQ(keys().size(), 31u);
}

TEST_F(SurfSdlInput, TheLeftMouseButtonIsTouchZero) {
    // The state field of this motion does claim a held left button; it is ignored because no press
    // came first. The press event starts the touch, not the button mask.
    push_motion(5, 5);  // not held: nothing
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50);
    push_motion(110, 60);
    push_motion(120, 70, surf_sdl_probe_marker);  // a stray probe marker is no move
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1);
    // This press and the motion after it are SDL's mouse copies of a finger. They have to be
    // ignored, or a finger would be reported both as itself and as the mouse.
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 2, SDL_TOUCH_MOUSEID);
    push_motion(3, 3, SDL_BUTTON_LMASK, SDL_TOUCH_MOUSEID);
    std::vector<surf_touch_event> got = touches();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, TOUCH_DOWN);
    EXPECT_EQ(got[0].x, 100);
    EXPECT_EQ(got[0].y, 50);
    EXPECT_EQ(got[1].type, TOUCH_MOVE);
    EXPECT_EQ(got[1].x, 110);
    surf_touch_point pts[4];
    // Besides the queued events, the backend reports the current state: one touch at the last
    // accepted position. It drops to none once the release has been polled.
    ASSERT_EQ(be->touches(pts, 4), 1);
    EXPECT_EQ(pts[0].x, 110);
    EXPECT_EQ(pts[0].y, 60);
    EXPECT_EQ(pts[0].id, 0);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 111, 61);
    got = touches();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, TOUCH_UP);
    EXPECT_EQ(got[0].x, 111);
    EXPECT_EQ(be->touches(pts, 4), 0);
}

TEST_F(SurfSdlInput, TheTouchRingDropsBeyondThirtyOne) {
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0);
    for (int i = 0; i < 40; ++i) push_motion(i, i);
    // The press and 40 moves make 41 events, of which ten do not fit.
    EXPECT_EQ(touches().size(), 31u);
}

TEST_F(SurfSdlInput, FingersOfIndirectDevicesAreIgnored) {
    SDL_Event ev{};
    ev.type = SDL_FINGERDOWN;
    ev.tfinger.touchId = 12345;  // no such device
    // SDL gives finger positions as fractions of the window, so this is its centre; the position
    // is no reason to drop the event.
    ev.tfinger.x = 0.5f;
    ev.tfinger.y = 0.5f;
    push(ev);
    EXPECT_TRUE(touches().empty());
}

TEST_F(SurfSdlInput, WheelNotchesReachTheEngine) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = 1;
    push(ev);
    // The same event can be changed and pushed again because push takes it by value and SDL queues
    // a copy.
    ev.wheel.x = -2;
    ev.wheel.y = 0;
    push(ev);
    EXPECT_EQ(surf_sdl_poll(), 1);
    surf_wheel_event w;
    ASSERT_TRUE(surf_wheel_pop(&w));
    EXPECT_EQ(w.dx, 0);
    // A notch counts 48 and both axes change sign: one notch up gives dy = -48, and x = -2 gives
    // dx = 96.
    EXPECT_EQ(w.dy, -48);
    ASSERT_TRUE(surf_wheel_pop(&w));
    EXPECT_EQ(w.dx, 96);
    EXPECT_EQ(w.dy, 0);
    EXPECT_FALSE(surf_wheel_pop(&w));
}

TEST_F(SurfSdlInput, TheMouseGoesThroughTheFrameToNodeCallbacks) {
    // Static because the callback is a plain function pointer: its lambda can capture nothing and
    // reaches just static storage. It outlives the test, hence the clear.
    static std::vector<surf_touch_event> seen;
    seen.clear();
    surf_node* r = surf_rect_create(90, 40, 40, 40, 1);
    surf_node_add(surf_screen(), r);
    surf_node_set_on_touch(
        r, [](surf_node*, surf_touch_event* ev, void*) { seen.push_back(*ev); }, nullptr);
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50);
    push_motion(300, 300);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 300, 300);
    EXPECT_EQ(surf_sdl_poll(), 1);
    surf_tick();
    // The node covers x 90 to 129 and y 40 to 79, so the move and the release at (300, 300) are
    // far outside it. It still receives both, because the node that took the press keeps the touch
    // until the release.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].type, TOUCH_UP);
    EXPECT_EQ(seen[2].x, 300);
}

TEST_F(SurfSdlInput, TheProbeLeavesTheQueueInOrder) {
    push_text("1");
    push_motion(7, 7, 0);
    push_text("2");
    surf_sdl_update_view();
    EXPECT_EQ(surf_sdl_state.probe_x, 1000);
    EXPECT_EQ(surf_sdl_state.probe_y, 1000);
    SDL_Event evs[8];
    SDL_PumpEvents();
    // Peeking copies the events without removing them. The pump before it brings in what the
    // driver still holds, so an event left over from the probe would be seen.
    const int n = SDL_PeepEvents(evs, 8, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::vector<Uint32> types;
    for (int i = 0; i < n; ++i)
        if (evs[i].type == SDL_TEXTINPUT || evs[i].type == SDL_MOUSEMOTION) types.push_back(evs[i].type);
    // The user's own motion has to survive between the two texts. If the probe removed motions
    // without looking at the marker, or put events back at the end, this order would change.
    EXPECT_EQ(types, (std::vector<Uint32>{SDL_TEXTINPUT, SDL_MOUSEMOTION, SDL_TEXTINPUT}));
    for (int i = 0; i < n; ++i) {
        if (evs[i].type == SDL_MOUSEMOTION) {
            EXPECT_NE(evs[i].motion.state, surf_sdl_probe_marker);
        }
    }
}

// Resizes the window as a user would and runs the snap once it is due.
void resize_and_settle(int w, int h) {
    SDL_SetWindowSize(surf_sdl_window(), w, h);
    EXPECT_EQ(surf_sdl_poll(), 1);
    // Zero means that no snap is pending, so the poll above must have seen the new size and set a
    // deadline. Writing 1 afterwards puts the deadline in the past and spares the test the real
    // delay.
    ASSERT_NE(surf_sdl_state.snap_deadline, 0u);
    surf_sdl_state.snap_deadline = 1;  // due now
    EXPECT_EQ(surf_sdl_poll(), 1);     // snaps and sees its own size change
    surf_sdl_state.snap_deadline = 1;
    EXPECT_EQ(surf_sdl_poll(), 1);  // the ratio is right: nothing changes
    EXPECT_EQ(surf_sdl_state.snap_deadline, 0u);
}

TEST_F(SurfSdlInput, TheWindowSnapsBackToTheAspectAlongTheDraggedEdge) {
    struct snap_case {
        int w, h, want_w, want_h;
    };
    // The rows run in order on one window, each starting from the size the last one left. With a
    // 1024 x 600 framebuffer, 1500 wide needs 1500 * 600 / 1024 = 878.9, so 879 high, and 900 high
    // needs 1536 wide. For the last row, 64 wide would need about 38 high, which the minimum
    // raises to 48.
    const snap_case cases[] = {
        {1500, 700, 1500, 879},  // width moved more: height follows
        {1500, 900, 1536, 900},  // from 1500 x 879 the height moved more: width follows
        {20, 600, 64, 48},       // at least 64 x 48
    };
    for (const snap_case& c : cases) {
        resize_and_settle(c.w, c.h);
        int w = 0, h = 0;
        SDL_GetWindowSize(surf_sdl_window(), &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << " x " << c.h;
    }
}

TEST_F(SurfSdlInput, FreeAspectOnlyRecomputesTheView) {
    // Set directly in the state because SetUp removed the environment variable before the backend
    // started.
    surf_sdl_state.free_aspect = 1;
    SDL_SetWindowSize(surf_sdl_window(), 800, 800);
    EXPECT_EQ(surf_sdl_poll(), 1);
    // A size change normally sets the snap deadline; here it stays zero and the window keeps its
    // square shape.
    EXPECT_EQ(surf_sdl_state.snap_deadline, 0u);
    EXPECT_EQ(surf_sdl_state.drawable_h, 800);
}

TEST_F(SurfSdlInput, AVirtualControllerDrivesPadZero) {
    // The dummy window never has focus: take controller input anyway.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0);
    surf_pad_set_buttons(0, BTN_Y);          // the controller overwrites source 0
    surf_pad_set_dpad_src(0, 1, DPAD_LEFT);  // the keyboard's bits stay
    // The first poll finds the attached device and opens it; the virtual buttons below need the
    // joystick handle that comes from this.
    surf_sdl_controller_poll();
    ASSERT_NE(surf_sdl_state.controller, nullptr);
    SDL_Joystick* js = SDL_GameControllerGetJoystick(surf_sdl_state.controller);
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_RIGHTY, 16384);
    // SDL passes virtual button and axis values on when it updates its joysticks. The event poll
    // therefore has to come between setting them and reading the controller.
    EXPECT_EQ(surf_sdl_poll(), 1);
    surf_sdl_controller_poll();
    // BTN_Y from above is gone, since the controller replaces the buttons of its source, while the
    // d-pad joins the bits of both sources: up from the controller, left from the keyboard.
    EXPECT_EQ(surf_pad_buttons(0), BTN_A | BTN_SELECT);
    EXPECT_EQ(surf_pad_dpad(0), DPAD_UP | DPAD_LEFT);
    // Stick values are twice SDL's: -32768 becomes -65536 and 16384 becomes 32768, so a full
    // deflection is 65536 in size.
    EXPECT_EQ(surf_pad_stick(0, 0, 0), -65536);
    EXPECT_EQ(surf_pad_stick(0, 1, 1), 32768);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    EXPECT_EQ(surf_sdl_poll(), 1);
    surf_sdl_controller_poll();
    EXPECT_EQ(surf_sdl_state.controller, nullptr);
    EXPECT_EQ(surf_pad_buttons(0), 0);
    // Losing the controller clears the whole pad, including the left bit that was set through
    // source 1.
    EXPECT_EQ(surf_pad_dpad(0), 0);
    EXPECT_EQ(surf_pad_stick(0, 0, 0), 0);
}

// Random contents for every event type SDL knows, pushed in batches through
// the pump and the frame of an engine whose nodes take touches.
TEST_F(SurfSdlFuzz, RandomEventsOfEveryTypeAreHarmless) {
    static int calls;
    calls = 0;
    // The squares overlap along the diagonal, from (0, 0) to (152, 95) in a window of 160 x 100,
    // so random points hit nodes, overlaps and empty ground.
    for (int i = 0; i < 20; ++i) {
        surf_node* r = surf_rect_create(i * 8, i * 5, 20, 20, static_cast<uint16_t>(i));
        surf_node_add(surf_screen(), r);
        surf_node_set_on_touch(
            r, [](surf_node*, surf_touch_event*, void*) { ++calls; }, nullptr);
    }
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    const Uint32 types[] = {
        SDL_QUIT,
        SDL_APP_TERMINATING,
        SDL_APP_LOWMEMORY,
        SDL_APP_WILLENTERBACKGROUND,
        SDL_LOCALECHANGED,
        SDL_DISPLAYEVENT,
        SDL_WINDOWEVENT,
        SDL_SYSWMEVENT,
        SDL_KEYDOWN,
        SDL_KEYUP,
        SDL_TEXTEDITING,
        SDL_TEXTINPUT,
        SDL_KEYMAPCHANGED,
        SDL_TEXTEDITING_EXT,
        SDL_MOUSEMOTION,
        SDL_MOUSEBUTTONDOWN,
        SDL_MOUSEBUTTONUP,
        SDL_MOUSEWHEEL,
        SDL_JOYAXISMOTION,
        SDL_JOYBALLMOTION,
        SDL_JOYHATMOTION,
        SDL_JOYBUTTONDOWN,
        SDL_JOYBUTTONUP,
        SDL_JOYDEVICEADDED,
        SDL_JOYDEVICEREMOVED,
        SDL_JOYBATTERYUPDATED,
        SDL_CONTROLLERAXISMOTION,
        SDL_CONTROLLERBUTTONDOWN,
        SDL_CONTROLLERDEVICEADDED,
        SDL_CONTROLLERDEVICEREMOVED,
        SDL_CONTROLLERTOUCHPADDOWN,
        SDL_CONTROLLERSENSORUPDATE,
        SDL_FINGERDOWN,
        SDL_FINGERUP,
        SDL_FINGERMOTION,
        SDL_DOLLARGESTURE,
        SDL_MULTIGESTURE,
        SDL_CLIPBOARDUPDATE,
        SDL_DROPFILE,
        SDL_DROPTEXT,
        SDL_DROPBEGIN,
        SDL_DROPCOMPLETE,
        SDL_AUDIODEVICEADDED,
        SDL_SENSORUPDATE,
        SDL_RENDER_TARGETS_RESET,
        SDL_RENDER_DEVICE_RESET,
        SDL_POLLSENTINEL,
        SDL_USEREVENT,
    };
    // The events carry a pointer to this message, so it has to be valid whenever SDL copies it;
    // declared outside the loops, it lives through all batches.
    SDL_SysWMmsg wm_msg{};
    std::mt19937 rng(18);
    int quits = 0;
    for (int batch = 0; batch < 100; ++batch) {
        for (int i = 0; i < 1000; ++i) {
            SDL_Event ev;
            auto* bytes = reinterpret_cast<uint8_t*>(&ev);
            // Fills the whole union with random bytes first and sets the type afterwards, so that
            // each field the handlers read can hold any value.
            for (size_t k = 0; k < sizeof ev; ++k) bytes[k] = static_cast<uint8_t>(rng());
            ev.type = types[rng() % std::size(types)];
            // Pointers SDL itself follows while queueing or freeing events.
            if (ev.type == SDL_SYSWMEVENT || ev.type == SDL_DROPFILE || ev.type == SDL_DROPTEXT ||
                ev.type == SDL_TEXTEDITING_EXT)
                std::memset(bytes + 8, 0, sizeof ev - 8);
            if (ev.type == SDL_SYSWMEVENT) ev.syswm.msg = &wm_msg;  // SDL copies the message
            // Often a plausible point and the probe's marker, so more paths run.
            if (ev.type == SDL_MOUSEMOTION || ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
                if (rng() % 2) {
                    // Also used for motion events, whose fields share this memory: which is in the
                    // same place, and the button byte is the low byte of the motion state, where a
                    // 1 means the left button on a little-endian host. The marker below replaces
                    // the whole state and so has to be written after this.
                    ev.button.which = 0;
                    ev.button.button = SDL_BUTTON_LEFT;
                    // The ranges go a little past the 160 x 100 window, so some points fall
                    // outside it.
                    ev.motion.x = static_cast<Sint32>(rng() % 200);
                    ev.motion.y = static_cast<Sint32>(rng() % 120);
                }
                if (ev.type == SDL_MOUSEMOTION && rng() % 8 == 0) ev.motion.state = surf_sdl_probe_marker;
            }
            // Half of the window events become size changes of the real window; a random window id
            // would rarely match it.
            if (ev.type == SDL_WINDOWEVENT && rng() % 2) {
                ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
                ev.window.windowID = SDL_GetWindowID(surf_sdl_window());
            }
            // The result is ignored on purpose: an event that SDL refuses is no failure of this
            // test.
            SDL_PushEvent(&ev);
        }
        // Each poll that returns 0 has met a quit request, and the loop goes on until one returns
        // 1. A batch pushes 1000 events, so the limit of 2000 is generous and merely stops an
        // endless run. The frame work follows each poll, including those that met a quit.
        for (int guard = 0; guard < 2000; ++guard) {
            const int r = surf_sdl_poll();
            surf_sdl_keys_transfer();
            surf_sdl_controller_poll();
            surf_tick();
            if (r) break;
            ++quits;
        }
        surf_key_event k;
        while (surf_key_pop(&k)) ASSERT_LE(strnlen(k.text, sizeof k.text), 7u);
        surf_wheel_event w;
        // Empties the engine's wheel events, as the loop above did for the keys, so that the next
        // batch does not start with full queues.
        while (surf_wheel_pop(&w)) {}
    }
    // Shows that the random events really reached the quit path and the touch callbacks; without
    // these two checks a pump that ignored everything would pass.
    EXPECT_GT(quits, 0);
    EXPECT_GT(calls, 0);
    for (const surf_touch_slot& s : surf_state.touch_slots) {
        if (s.target) {
            // The nodes added here are rectangles, so a touch slot that still has a target after
            // the run must point to one. A pointer to something else would show as another kind.
            EXPECT_EQ(s.target->kind, SURF_NODE_RECT);
        }
    }
}

}  // namespace
