// Delay-line allocation.
#include "yva_delay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yva_state.h"

yva_delay_line* yva_delay_line_new(int32_t length, int32_t delay, uint32_t kind) {
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // not.
    if (length <= 0 || (length & (length - 1)) != 0) {
        std::fprintf(stderr, "delay line len must be power of 2, not %d\n", length);
        return nullptr;
    }
    // Header and samples share one block, so yva_delay_line_free releases both with a single call.
    const size_t bytes = sizeof(yva_delay_line) + (size_t)length * sizeof(int32_t);
    auto* line = (yva_delay_line*)yva_malloc(bytes, kind);
    if (!line) {
        std::fprintf(stderr, "unable to alloc delay line of %d samples\n", length);
        return nullptr;
    }
    std::memset((void*)line, 0, bytes);
    line->samples = (int32_t*)(line + 1);
    line->length = length;
    // Counts up to the exponent: a length of 1024 gives 10.
    int e = 0;
    while ((1 << e) < length) e++;
    line->log2_length = e;
    line->delay = delay;
    line->write = 0;
    return line;
}

void yva_delay_line_free(yva_delay_line* line) { std::free(line); }
