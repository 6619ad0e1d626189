// Delay lines of the bus effects: a power-of-two ring of Q23 samples with a fixed delay.
#pragma once

#include <cstdint>

struct yva_delay_line {
    int32_t* samples;  // right after this header, in the same allocation
    int32_t length;    // a power of two
    int32_t log2_length;
    int32_t delay;  // fixed delay in samples
    int32_t write;  // write index
};

// A zeroed line, or nullptr (with a message) when the length is not a power of two or
// the memory cannot be had.
yva_delay_line* yva_delay_line_new(int32_t length, int32_t delay, uint32_t kind);
void yva_delay_line_free(yva_delay_line* line);
