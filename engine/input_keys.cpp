// The key ring and the held-key list.
#include <cstring>

#include "input.h"

namespace {

// Holds two separate things: a ring that queues key events in order, and a snapshot of the held
// keys that each set replaces whole. Equal read and write indices mean an empty ring, so one slot
// stays unused to tell full from empty.
struct key_state {
    surf_key_event ring[SURF_KEY_RING];
    int32_t read, write;
    surf_key_event held[SURF_KEYS_HELD_MAX];
    int32_t held_count;
};

key_state keys;

}  // namespace

void surf_key_push(const surf_key_event* ev) {
    if (!ev) return;
    const int32_t next = (keys.write + 1) % SURF_KEY_RING;
    // When full, the new event is dropped and the waiting ones stay: with read 0 and write 63,
    // next wraps to 0.
    if (next == keys.read) return;
    keys.ring[keys.write] = *ev;
    keys.write = next;
}

bool surf_key_pop(surf_key_event* out) {
    if (keys.read == keys.write) return false;
    // A null out still consumes the oldest event.
    if (out) *out = keys.ring[keys.read];
    keys.read = (keys.read + 1) % SURF_KEY_RING;
    return true;
}

void surf_keys_held_set(const surf_key_event* events, int n) {
    if (n < 0 || !events) n = 0;
    if (n > SURF_KEYS_HELD_MAX) n = SURF_KEYS_HELD_MAX;
    std::memcpy(keys.held, events, sizeof(surf_key_event) * static_cast<size_t>(n));
    keys.held_count = n;
}

int surf_keys_held(surf_key_event* out, int n) {
    if (n <= 0 || !out) return 0;
    const int count = n < keys.held_count ? n : keys.held_count;
    std::memcpy(out, keys.held, sizeof(surf_key_event) * static_cast<size_t>(count));
    return count;
}

void surf_keys_reset() { keys = key_state{}; }
