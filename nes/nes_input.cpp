/*
 * Merges the buttons of the registered devices by type and hands them out one bit per read, with a
 * separate counter for each pad port. Devices are held by pointer, so they must outlive their
 * place in the list, and a changed state shows at the next read. nes_input_strobe rewinds both
 * counters to the first button.
 */
#include "nes_input.h"

constexpr int max_devices = 32;

static nes_input_device* devices[max_devices];
static int device_count;
static int read_counter[2];

void nes_input_add(nes_input_device* device) {
    if (!device || device_count == max_devices) return;
    for (int i = 0; i < device_count; ++i)
        if (devices[i] == device) return;
    devices[device_count++] = device;
}

void nes_input_clear() {
    device_count = 0;
    read_counter[0] = read_counter[1] = 0;
}

uint32_t nes_input_state(int32_t type) {
    uint32_t state = 0;
    for (int i = 0; i < device_count; ++i)
        if (devices[i]->type == type) state |= devices[i]->state;
    return state;
}

// One serial bit of a standard pad; opposite directions held together cancel.
static uint8_t pad_bit(int32_t type, int& counter) {
    uint32_t b = nes_input_state(type) & 0xFF;
    if ((b & (NES_PAD_UP | NES_PAD_DOWN)) == (NES_PAD_UP | NES_PAD_DOWN)) b &= ~(NES_PAD_UP | NES_PAD_DOWN);
    if ((b & (NES_PAD_LEFT | NES_PAD_RIGHT)) == (NES_PAD_LEFT | NES_PAD_RIGHT)) b &= ~(NES_PAD_LEFT | NES_PAD_RIGHT);
    // With A and Start held (state 9) the reads give 1, 0, 0, 1, 0, 0, 0, 0, then 0 until the next
    // strobe.
    uint8_t bit = counter < 8 ? uint8_t((b >> counter) & 1) : 0;
    if (counter < 8) ++counter;
    return bit | 0x40;
}

uint8_t nes_input_read(int port_mask) {
    uint8_t result = 0;
    if (port_mask & 1) result |= pad_bit(NES_INPUT_PAD1, read_counter[0]);
    if (port_mask & 2) result |= pad_bit(NES_INPUT_PAD2, read_counter[1]);
    if (port_mask & 4) result |= uint8_t(nes_input_state(NES_INPUT_EXTRA));
    return result;
}

void nes_input_strobe() { read_counter[0] = read_counter[1] = 0; }
