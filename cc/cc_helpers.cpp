// Built-in helpers: table sine and cosine, fixed-point multiply, a xorshift
// generator and an integer square root.
#include "cc_helpers.h"

#include <atomic>
#include <cmath>
#include <cstring>

// Implements five integer routines that are found by name and run by index. The order of the names
// must match the cases of cc_helper_call. Sine and cosine read a shared table that cc_sine_init
// has to fill first, and the random generator keeps one state for the whole process.
const char* const cc_helper_names[CC_HELPER_COUNT] = {"isin", "icos", "fxmul", "irand", "isqrt"};

namespace {
int16_t sine_table[1024];
std::atomic<bool> sine_ready{false};
// The state must not be zero, because the xorshift steps would then yield zero forever.
std::atomic<uint32_t> rand_state{0x2545F491u};
}  // namespace

int cc_helper_find(const char* name) {
    for (int i = 0; i < CC_HELPER_COUNT; i++)
        if (std::strcmp(name, cc_helper_names[i]) == 0) return i;
    return -1;
}

void cc_sine_init() {
    if (sine_ready.load(std::memory_order_acquire)) return;
    for (int i = 0; i < 1024; i++)
        sine_table[i] = static_cast<int16_t>(lrintf(sinf(static_cast<float>(i) * 0.0061359233f) * 32767.0f));
    sine_ready.store(true, std::memory_order_release);
}

// A turn is 65536 units, 64 per entry. The unsigned cast and mask wrap any angle: -16384 selects
// entry 768, which is -32767.
int32_t cc_isin(int32_t angle) { return sine_table[(static_cast<uint32_t>(angle) >> 6) & 1023]; }

// Adding a quarter turn, 16384, turns the sine into the cosine.
int32_t cc_icos(int32_t angle) { return sine_table[((static_cast<uint32_t>(angle) + 16384u) >> 6) & 1023]; }

int32_t cc_fxmul(int32_t a, int32_t b, int32_t shift) {
    // The product is formed in 64 bits so that it cannot overflow before the shift. With shift 16,
    // 98304 * 131072 (1.5 * 2) gives 196608, which is 3.
    int64_t product = static_cast<int64_t>(a) * b;
    return static_cast<int32_t>(static_cast<uint64_t>(product >> (shift & 63)));
}

int32_t cc_irand() {
    uint32_t x = rand_state.load(std::memory_order_relaxed);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rand_state.store(x, std::memory_order_relaxed);
    // Clearing the top bit keeps the result non-negative.
    return static_cast<int32_t>(x & 0x7FFFFFFFu);
}

int32_t cc_isqrt(int32_t x) {
    if (x <= 0) return 0;
    uint32_t n = static_cast<uint32_t>(x), root = 0, bit = 0x40000000u;
    while (bit > n) bit >>= 2;
    // Finds the root bit by bit, rounding down. For 10, bit starts at 4; root becomes 4, then 3,
    // with a remainder of 1.
    while (bit) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int32_t>(root);
}

uint32_t cc_helper_call(int index, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t) {
    switch (index) {
        case 0: return static_cast<uint32_t>(cc_isin(static_cast<int32_t>(a0)));
        case 1: return static_cast<uint32_t>(cc_icos(static_cast<int32_t>(a0)));
        case 2:
            return static_cast<uint32_t>(
                cc_fxmul(static_cast<int32_t>(a0), static_cast<int32_t>(a1), static_cast<int32_t>(a2)));
        case 3: return static_cast<uint32_t>(cc_irand());
        case 4: return static_cast<uint32_t>(cc_isqrt(static_cast<int32_t>(a0)));
        // An unknown index returns a0 unchanged.
        default: return a0;
    }
}
