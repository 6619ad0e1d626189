// Three-band bus EQ: low (800 Hz low-pass), mid (2500 Hz band-pass), high (7000 Hz
// high-pass). Each band adds its filtered signal times (gain - 1) to the input, so
// unity gains pass the signal unchanged and small gain changes make small changes.
#pragma once

#include <cstdint>

#include "yva_filter.h"

struct yva_eq_state {
    yva_biquad low, mid, high;
    // Per channel: input history x1, x2, then y1, y2 of the low, mid and high bands.
    int32_t hist[2][8];
};

// Creates (first call) or clears the EQ of a bus; false when it cannot be allocated.
bool yva_eq_init(int bus);
void yva_eq_run(int bus, int32_t* block);
void yva_eq_clear(int bus);
void yva_eq_free(int bus);
