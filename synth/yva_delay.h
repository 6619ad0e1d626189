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

// Rounding inside the feedback loops of the delay effects, so that a tail decays to
// exactly 0 (flooring holds it at -1 for ever, audible once a bus amplifies it).
// The Q23 product a * b rounded toward zero: a gain below one shrinks every nonzero
// value by at least one unit.
inline int64_t yva_q23_mul_toward_zero(int64_t a, int64_t b) {
    const int64_t p = a * b;
    return (p + ((p >> 63) & 0x7FFFFF)) >> 23;
}
// a moved toward b by the Q23 fraction coef (0..1): at least one unit while they
// differ, never past b, so a one-pole low-pass settles on its input exactly.
inline int64_t yva_q23_toward(int64_t a, int64_t b, int64_t coef) {
    const int64_t p = (b - a) * coef;
    if (p == 0) return a;
    return a + (p > 0 ? (p + 0x7FFFFF) >> 23 : -((0x7FFFFF - p) >> 23));
}
