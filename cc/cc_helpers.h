// The five built-in helpers every compiled program may call, reached at
// CC_HELPER_BASE + 4 * index.
#pragma once

#include <cstdint>

constexpr int CC_HELPER_COUNT = 5;
extern const char* const cc_helper_names[CC_HELPER_COUNT];  // isin, icos, fxmul, irand, isqrt

// Index of the helper of that name, or -1.
int cc_helper_find(const char* name);

// Fills the 1,024-entry sine table (once per process; later calls do nothing).
void cc_sine_init();

int32_t cc_isin(int32_t angle);
int32_t cc_icos(int32_t angle);
int32_t cc_fxmul(int32_t a, int32_t b, int32_t shift);
int32_t cc_irand();
int32_t cc_isqrt(int32_t x);

// Runs helper `index` with the first four argument registers; returns the new a0.
uint32_t cc_helper_call(int index, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
