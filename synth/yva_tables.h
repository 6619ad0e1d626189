// Constant tables of the engine and the fixed-point exp2, log2, sine and cosine.
#pragma once

#include <cstdint>

inline constexpr int YVA_FN_TABLE_LEN = 257;
inline constexpr int YVA_SOFT_CLIP_LEN = 4914;
inline constexpr int32_t YVA_TABLE_ONE = 0x800000;  // 1.0 in Q23

// Entry i for x = i / 256, stored negated: exp2: -(2^x - 1), log2: -log2(1 + x),
// quarter sine: -sin(pi x / 2), all times 32768.
extern const int16_t yva_exp2_table[YVA_FN_TABLE_LEN];
extern const int16_t yva_log2_table[YVA_FN_TABLE_LEN];
extern const int16_t yva_sine_table[YVA_FN_TABLE_LEN];
// Soft-clip curve for |sum| >> 8 in 29491..34404.
extern const uint16_t yva_soft_clip_table[YVA_SOFT_CLIP_LEN];

// One band-limited single-cycle table; a set ends with a record of length 0.
struct yva_wave_table {
    const int16_t* table;  // length + 1 entries, the last one 0
    int32_t length;        // power of two
    int32_t log2_length;
    int32_t harmonics;  // highest harmonic
    float peak;         // raw peak of the harmonic sum it was normalised by
};

extern const yva_wave_table yva_saw_tables[];
extern const yva_wave_table yva_sine_tables[];
extern const yva_wave_table yva_triangle_tables[];

int32_t yva_interp(int32_t x, const int16_t* table);
int32_t yva_log2(int32_t x);
int32_t yva_exp2(int32_t y);
int32_t yva_sin(int32_t phase);
int32_t yva_cos(int32_t phase);
