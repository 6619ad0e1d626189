// The four virtual game pads and the keyboard's pad mapping.
#include "input.h"

namespace {

// Keeps the state of each pad, with d-pad and button bits stored per source so that one source can
// release a key without clearing what the other holds. Setters overwrite their own source's bits
// and readers merge both; sticks have a single shared value. An invalid pad, source or axis is
// ignored on write, and an invalid pad or axis reads as 0. The key mapping touches no pad: it
// returns bits for the caller to store.
surf_pad pads[SURF_PADS];

bool valid_pad(int pad) { return pad >= 0 && pad < SURF_PADS; }
bool valid_source(int source) { return source == 0 || source == 1; }

}  // namespace

uint8_t surf_pad_dpad(int pad) { return valid_pad(pad) ? pads[pad].dpad[0] | pads[pad].dpad[1] : 0; }

uint16_t surf_pad_buttons(int pad) { return valid_pad(pad) ? pads[pad].buttons[0] | pads[pad].buttons[1] : 0; }

int32_t surf_pad_stick(int pad, int stick, int axis) {
    if (!valid_pad(pad) || stick < 0 || stick > 1 || axis < 0 || axis > 1) return 0;
    return pads[pad].sticks[stick][axis];
}

void surf_pad_set_dpad_src(int pad, int source, int bits) {
    // Only the four direction bits are kept: 0x13 is stored as 3, up and down.
    if (valid_pad(pad) && valid_source(source)) pads[pad].dpad[source] = static_cast<uint8_t>(bits & 15);
}

void surf_pad_set_buttons_src(int pad, int source, int bits) {
    if (valid_pad(pad) && valid_source(source)) pads[pad].buttons[source] = static_cast<uint16_t>(bits);
}

void surf_pad_set_dpad(int pad, int bits) { surf_pad_set_dpad_src(pad, 0, bits); }

void surf_pad_set_buttons(int pad, int bits) { surf_pad_set_buttons_src(pad, 0, bits); }

void surf_pad_set_stick(int pad, int stick, int axis, int32_t value) {
    if (!valid_pad(pad) || stick < 0 || stick > 1 || axis < 0 || axis > 1) return;
    // 65536 is 1.0, so 98304 (1.5) is stored as 65536.
    pads[pad].sticks[stick][axis] = value < -65536 ? -65536 : value > 65536 ? 65536 : value;
}

void surf_pad_reset(int pad) {
    if (valid_pad(pad)) pads[pad] = surf_pad{};
}

void surf_pads_reset() {
    for (int i = 0; i < SURF_PADS; ++i) pads[i] = surf_pad{};
}

// Bits from all held keys add up, so opposite directions can both be set. With n at 0 both outputs
// become 0; neither output pointer may be null.
void surf_pad_keys_mask(const surf_key_event* held, int n, uint8_t* dpad, uint16_t* buttons) {
    uint8_t d = 0;
    uint16_t b = 0;
    for (int i = 0; i < n; ++i) {
        const surf_key_event& k = held[i];
        switch (k.code) {
            case KEY_LEFT: d |= DPAD_LEFT; continue;
            case KEY_RIGHT: d |= DPAD_RIGHT; continue;
            case KEY_UP: d |= DPAD_UP; continue;
            case KEY_DOWN: d |= DPAD_DOWN; continue;
            // Only text keys go on to the letter mapping; the other codes are finished in this
            // switch.
            case KEY_TEXT: break;
            default: continue;
        }
        char c = k.text[0];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        switch (c) {
            case 'a': d |= DPAD_LEFT; break;
            case 'd': d |= DPAD_RIGHT; break;
            case 'w': d |= DPAD_UP; break;
            case 's': d |= DPAD_DOWN; break;
            case ' ':
            case 'z': b |= BTN_A; break;
            case 'x': b |= BTN_B; break;
            case 'c': b |= BTN_X; break;
            case 'v': b |= BTN_Y; break;
            case 'q': b |= BTN_L; break;
            case 'e': b |= BTN_R; break;
            default: break;
        }
    }
    *dpad = d;
    *buttons = b;
}
