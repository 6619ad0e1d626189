// Keyboard and text input: the key-down table, text split into key records,
// the backend's key ring and the keys held now.
#include <SDL2/SDL.h>

#include <cstring>

#include "input.h"
#include "sdl_backend.h"
#include "sdl_events.h"

namespace {

// Turns SDL key-down and text events into records in a fixed ring in the shared backend state, and
// samples the keyboard for the keys held now. The key-down path queues control combinations, Tab
// and the table's keys, while printable characters come only from the text path, so an ordinary
// letter is not queued twice. The transfer step drains the ring, oldest first, into the engine and
// then hands over a fresh sample of held keys. Equal read and write indices mean an empty ring.
surf_sdl_state_t& st = surf_sdl_state;

struct scancode_key {
    SDL_Scancode scancode;
    uint8_t code;
};

// Keys that become key codes, by physical position.
constexpr scancode_key down_keys[] = {
    {SDL_SCANCODE_RETURN, KEY_ENTER},  {SDL_SCANCODE_KP_ENTER, KEY_ENTER},
    {SDL_SCANCODE_ESCAPE, KEY_ESC},    {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
    {SDL_SCANCODE_HOME, KEY_HOME},     {SDL_SCANCODE_PAGEUP, KEY_PGUP},
    {SDL_SCANCODE_DELETE, KEY_DELETE}, {SDL_SCANCODE_END, KEY_END},
    {SDL_SCANCODE_PAGEDOWN, KEY_PGDN}, {SDL_SCANCODE_RIGHT, KEY_RIGHT},
    {SDL_SCANCODE_LEFT, KEY_LEFT},     {SDL_SCANCODE_DOWN, KEY_DOWN},
    {SDL_SCANCODE_UP, KEY_UP},
};

// The held special keys, in the order they are listed.
constexpr scancode_key held_keys[] = {
    {SDL_SCANCODE_LEFT, KEY_LEFT},           {SDL_SCANCODE_RIGHT, KEY_RIGHT},   {SDL_SCANCODE_UP, KEY_UP},
    {SDL_SCANCODE_DOWN, KEY_DOWN},           {SDL_SCANCODE_PAGEUP, KEY_PGUP},   {SDL_SCANCODE_PAGEDOWN, KEY_PGDN},
    {SDL_SCANCODE_HOME, KEY_HOME},           {SDL_SCANCODE_END, KEY_END},       {SDL_SCANCODE_RETURN, KEY_ENTER},
    {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE}, {SDL_SCANCODE_DELETE, KEY_DELETE},
};

// Bytes of the UTF-8 sequence its lead byte announces (1 for anything else).
int sequence_length(unsigned char lead) {
    // The range 0xF8..0xFF fails this test and the next one's inner check, so it counts as one
    // byte, as do ASCII and stray continuation bytes. 0xE2 gives 3.
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// One slot stays free to tell full from empty, so the ring holds 31 events. When it is full the
// new event is dropped and the older ones stay.
void surf_sdl_key_push(uint8_t code, uint8_t shift, uint8_t ctrl, const char* text) {
    const int32_t next = (st.key_write + 1) % SURF_SDL_RING;
    if (next == st.key_read) return;
    surf_key_event& k = st.key_ring[st.key_write];
    // Clearing the whole record first guarantees the terminator, since the copy below never writes
    // the last byte of text.
    k = surf_key_event{code, shift, ctrl, {}};
    if (text) std::strncpy(k.text, text, sizeof k.text - 1);
    st.key_write = next;
}

// A null out discards the oldest event.
bool surf_sdl_key_pop(surf_key_event* out) {
    if (st.key_read == st.key_write) return false;
    if (out) *out = st.key_ring[st.key_read];
    st.key_read = (st.key_read + 1) % SURF_SDL_RING;
    return true;
}

// The order of the tests matters: Tab combinations, then Ctrl letters, then plain Tab, then the
// table. A Ctrl key that matches no letter falls through, so Ctrl+Left still arrives as KEY_LEFT
// with ctrl set.
void surf_sdl_on_key_down(const SDL_KeyboardEvent& ev) {
    // The modifiers of the event itself: a quick press is seen as it was.
    const Uint16 m = ev.keysym.mod;
    const uint8_t ctrl = (m & KMOD_CTRL) ? 1 : 0;
    const uint8_t shift = (m & KMOD_SHIFT) ? 1 : 0;
    const SDL_Keycode sym = ev.keysym.sym;
    // Must precede the Tab scancode test, which would queue this as an ordinary tab.
    if ((ctrl || (m & KMOD_ALT)) && sym == SDLK_TAB) {
        surf_sdl_key_push(KEY_TEXT, 0, 0, "\x1e");
        return;
    }
    if (ctrl) {
        // Calls the hook directly instead of queueing, so it works even when the ring is full.
        if (sym == SDLK_c) {
            if (st.interrupt_hook) st.interrupt_hook();
            return;
        }
        // Ctrl+E has to be taken before the range below, which would turn it into control byte 5.
        if (sym == SDLK_a) return surf_sdl_key_push(KEY_HOME, shift, 0, nullptr);
        if (sym == SDLK_e) return surf_sdl_key_push(KEY_END, shift, 0, nullptr);
        // Letters become control bytes: 'b' (0x62) gives 2 and 'z' (0x7A) gives 26.
        if (sym >= SDLK_b && sym <= SDLK_z) {
            const char text[2] = {static_cast<char>(sym - 0x60), 0};
            return surf_sdl_key_push(KEY_TEXT, 0, 0, text);
        }
    }
    // Read as a plain integer: a pushed event may carry any value.
    int32_t scancode;
    std::memcpy(&scancode, &ev.keysym.scancode, sizeof scancode);
    if (scancode == SDL_SCANCODE_TAB) return surf_sdl_key_push(KEY_TEXT, shift, ctrl, "\t");
    for (const scancode_key& k : down_keys)
        if (scancode == k.scancode) return surf_sdl_key_push(k.code, shift, ctrl, nullptr);
}

void surf_sdl_on_text(const SDL_TextInputEvent& ev) {
    const size_t n = strnlen(ev.text, sizeof ev.text);
    // Text that begins with a control character is dropped whole.
    if (n == 0 || static_cast<unsigned char>(ev.text[0]) <= 0x1F) return;
    // Split into records of at most 7 bytes, never inside a UTF-8 sequence.
    char chunk[8];
    size_t used = 0;
    for (size_t i = 0; i < n;) {
        size_t len = static_cast<size_t>(sequence_length(static_cast<unsigned char>(ev.text[i])));
        // A sequence cut off at the end of the text is shortened, so the copy never reads past n.
        if (len > n - i) len = n - i;
        // With six bytes used, a two-byte character would make eight, so the six are sent first
        // and the character opens the next record.
        if (used + len > 7) {
            chunk[used] = 0;
            surf_sdl_key_push(KEY_TEXT, 0, 0, chunk);
            used = 0;
        }
        std::memcpy(chunk + used, ev.text + i, len);
        used += len;
        i += len;
    }
    chunk[used] = 0;
    surf_sdl_key_push(KEY_TEXT, 0, 0, chunk);
}

// When more than max keys are held, those latest in the listing order are left out.
int surf_sdl_keys_held(surf_key_event* out, int max) {
    if (!out || max <= 0) return 0;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const SDL_Keymod m = SDL_GetModState();
    const uint8_t shift = (m & KMOD_SHIFT) ? 1 : 0, ctrl = (m & KMOD_CTRL) ? 1 : 0;
    int n = 0;
    // The bound keeps a scancode beyond SDL's state array from being read.
    auto held = [&](SDL_Scancode sc) { return sc < count && state[sc]; };
    auto add = [&](uint8_t code, char c) {
        if (n >= max) return;
        out[n] = surf_key_event{code, shift, ctrl, {c, 0}};
        ++n;
    };
    for (const scancode_key& k : held_keys)
        if (held(k.scancode)) add(k.code, 0);
    if (held(SDL_SCANCODE_SPACE)) add(KEY_TEXT, ' ');
    // Letters go by physical position, not layout. Shift changes their case, but digits below stay
    // digits.
    for (int i = 0; i < 26; ++i)
        if (held(static_cast<SDL_Scancode>(SDL_SCANCODE_A + i)))
            add(KEY_TEXT, static_cast<char>((shift ? 'A' : 'a') + i));
    // SDL's digit scancodes run 1..9 then 0.
    for (int i = 0; i < 10; ++i)
        if (held(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i)))
            add(KEY_TEXT, static_cast<char>(i == 9 ? '0' : '1' + i));
    return n;
}

void surf_sdl_keys_transfer() {
    surf_key_event ev;
    while (surf_sdl_key_pop(&ev)) surf_key_push(&ev);
    surf_key_event held[SURF_KEYS_HELD_MAX];
    surf_keys_held_set(held, surf_sdl_keys_held(held, SURF_KEYS_HELD_MAX));
}
