// The first game controller as source 0 of pad 0.
#include <SDL2/SDL.h>

#include "input.h"
#include "sdl_backend.h"

namespace {

// Opens the first usable game controller and copies its d-pad, buttons and sticks into pad 0 on
// each poll. The open handle lives in the shared backend state, and two tables translate SDL
// buttons into pad bits.
surf_sdl_state_t& st = surf_sdl_state;

struct button_bit {
    SDL_GameControllerButton button;
    uint16_t bit;
};

constexpr button_bit dpad_bits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, DPAD_RIGHT},
};

constexpr button_bit button_bits[] = {
    {SDL_CONTROLLER_BUTTON_A, BTN_A},
    {SDL_CONTROLLER_BUTTON_B, BTN_B},
    {SDL_CONTROLLER_BUTTON_X, BTN_X},
    {SDL_CONTROLLER_BUTTON_Y, BTN_Y},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, BTN_L},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, BTN_R},
    {SDL_CONTROLLER_BUTTON_START, BTN_START},
    {SDL_CONTROLLER_BUTTON_BACK, BTN_SELECT},
};

constexpr SDL_GameControllerAxis axes[2][2] = {
    {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY},
    {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY},
};

// Pressed buttons are ORed together; n must not exceed the table's length.
int bits_of(SDL_GameController* c, const button_bit* table, int n) {
    int bits = 0;
    for (int i = 0; i < n; ++i)
        if (SDL_GameControllerGetButton(c, table[i].button)) bits |= table[i].bit;
    return bits;
}

}  // namespace

void surf_sdl_controller_poll() {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    // Checked before the search, so a replacement can be opened in the same call. The reset keeps
    // buttons held at unplugging from sticking.
    if (st.controller && !SDL_GameControllerGetAttached(st.controller)) {
        SDL_GameControllerClose(st.controller);
        st.controller = nullptr;
        surf_pad_reset(0);
    }
    if (!st.controller) {
        const int n = SDL_NumJoysticks();
        // A controller that fails to open leaves the handle null, and the search moves on.
        for (int i = 0; i < n && !st.controller; ++i)
            if (SDL_IsGameController(i)) st.controller = SDL_GameControllerOpen(i);
        if (!st.controller) return;
    }
    SDL_GameController* c = st.controller;
    surf_pad_set_dpad(0, bits_of(c, dpad_bits, 4));
    surf_pad_set_buttons(0, bits_of(c, button_bits, 8));
    // Doubling SDL's -32768..32767 gives -65536..65534, which needs the wider integer.
    for (int s = 0; s < 2; ++s)
        for (int a = 0; a < 2; ++a) surf_pad_set_stick(0, s, a, int32_t{SDL_GameControllerGetAxis(c, axes[s][a])} * 2);
}
