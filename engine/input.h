// Keyboard, text and wheel input rings and the four virtual game pads. They
// live beside the engine state; surf_init resets them.
#pragma once

#include <cstdint>

#include "surf_types.h"

enum { SURF_KEY_RING = 64, SURF_KEYS_HELD_MAX = 8, SURF_WHEEL_RING = 32, SURF_PADS = 4 };

// Pad d-pad and button bits.
enum : uint8_t { DPAD_UP = 1, DPAD_DOWN = 2, DPAD_LEFT = 4, DPAD_RIGHT = 8 };
enum : uint16_t {
    BTN_A = 1,
    BTN_B = 2,
    BTN_X = 4,
    BTN_Y = 8,
    BTN_L = 16,
    BTN_R = 32,
    BTN_START = 64,
    BTN_SELECT = 128,
};

struct surf_wheel_event {
    int16_t x, y;    // framebuffer position of the pointer
    int16_t dx, dy;  // pixels to scroll
};

// Source 0: the Pad setters and the game controller; source 1: the keyboard.
// Reads OR both sources.
struct surf_pad {
    uint8_t dpad[2];
    uint16_t buttons[2];
    int32_t sticks[2][2];  // [stick][axis], 16.16 within -1.0 .. 1.0
};

// Key ring (63 events can wait) and the keys held now.
void surf_key_push(const surf_key_event* ev);
bool surf_key_pop(surf_key_event* out);
void surf_keys_held_set(const surf_key_event* events, int n);
int surf_keys_held(surf_key_event* out, int n);
void surf_keys_reset();

// A wheel step at a framebuffer point: a scroll view under it that can scroll
// takes it, else it waits in the wheel ring (31 can wait).
void surf_wheel_inject(int x, int y, int dx, int dy);
bool surf_wheel_pop(surf_wheel_event* out);
void surf_wheel_reset();

uint8_t surf_pad_dpad(int pad);
uint16_t surf_pad_buttons(int pad);
int32_t surf_pad_stick(int pad, int stick, int axis);
void surf_pad_set_dpad_src(int pad, int source, int bits);
void surf_pad_set_buttons_src(int pad, int source, int bits);
void surf_pad_set_dpad(int pad, int bits);
void surf_pad_set_buttons(int pad, int bits);
void surf_pad_set_stick(int pad, int stick, int axis, int32_t value);
void surf_pad_reset(int pad);
void surf_pads_reset();
// The keyboard pad: d-pad and button bits of held keys (arrows or WASD for the
// d-pad; space or Z, X, C, V, Q, E for A, B, X, Y, L, R).
void surf_pad_keys_mask(const surf_key_event* held, int n, uint8_t* dpad, uint16_t* buttons);

// Everything above back to empty (engine start).
void surf_input_reset();
