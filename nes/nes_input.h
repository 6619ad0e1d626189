// Controller ports: registered input devices and the serial protocol read at
// $4016 and $4017.
#pragma once

#include <cstdint>

enum : int32_t {
    NES_INPUT_PAD1 = 1,   // standard pad on port 1
    NES_INPUT_PAD2 = 2,   // standard pad on port 2
    NES_INPUT_EXTRA = 4,  // low state byte ORed into every $4017 read
};

// Button bits, in serial order.
enum : uint32_t {
    NES_PAD_A = 1,
    NES_PAD_B = 2,
    NES_PAD_SELECT = 4,
    NES_PAD_START = 8,
    NES_PAD_UP = 16,
    NES_PAD_DOWN = 32,
    NES_PAD_LEFT = 64,
    NES_PAD_RIGHT = 128,
};

struct nes_input_device {
    int32_t type;
    uint32_t state;
};

void nes_input_add(nes_input_device* device);
void nes_input_clear();  // empties the list and resets the counters
uint32_t nes_input_state(int32_t type);
uint8_t nes_input_read(int port_mask);
void nes_input_strobe();
