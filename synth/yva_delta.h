// One queued parameter change of the time-sorted change queue.
#pragma once

#include <cstdint>

struct delta {
    union {
        float f;
        int32_t i;
    } value;
    uint32_t parameter;  // YVA_DELTA_FREE marks a free entry
    uint32_t time;       // engine ms when due; compared by signed difference
    uint16_t osc;        // target oscillator, or the bus for bus-level parameters
    delta* next;
};

inline constexpr uint32_t YVA_DELTA_FREE = 234;
inline constexpr int YVA_DELTA_BLOCK_ENTRIES = 2048;
inline constexpr int YVA_DELTA_MAX_BLOCKS = 16;
