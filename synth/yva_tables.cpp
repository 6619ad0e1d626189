// Fixed-point exp2, log2, sine and cosine over the 257-entry tables (Q23 values).
#include "yva_tables.h"

// The bits of x above the low 15 pick the entry and those 15 interpolate towards the next one:
// 0x4000 lies halfway between entries 0 and 1.
int32_t yva_interp(int32_t x, const int16_t* table) {
    if (x <= 0) return table[0] * 256;
    int32_t i = x >> 15;
    if (i >= YVA_FN_TABLE_LEN - 1) return table[YVA_FN_TABLE_LEN - 1] * 256;
    int32_t f = x & 0x7FFF;
    return table[i] * 256 + (((table[i + 1] - table[i]) * f * 2) >> 8);
}

int32_t yva_log2(int32_t x) {
    if (x < 8) x = 8;
    int32_t e = 0;
    while (x < YVA_TABLE_ONE) {
        x <<= 1;
        e--;
    }
    while (x >= 2 * YVA_TABLE_ONE) {
        x >>= 1;
        e++;
    }
    // The table holds negated values, so subtracting adds the mantissa's logarithm.
    return e * YVA_TABLE_ONE - yva_interp(x - YVA_TABLE_ONE, yva_log2_table);
}

int32_t yva_exp2(int32_t y) {
    int32_t m = YVA_TABLE_ONE - yva_interp(y & 0x7FFFFF, yva_exp2_table);
    int32_t k = y >> 23;  // floor(y / 2^23)
    // For y = -0.5, k is -1 and the fraction is 0.5, so 1.414 is halved to 0.707.
    if (k < 0) return -k >= 31 ? 0 : m >> -k;
    int64_t r = (int64_t)m << (k > 31 ? 31 : k);
    return r > INT32_MAX ? INT32_MAX : (int32_t)r;
}

int32_t yva_sin(int32_t phase) {
    int32_t a = (phase & 0x1FFFFF) << 2;
    // The second and fourth quarters read the table backwards.
    if (phase & 0x200000) a = YVA_TABLE_ONE - a;
    int32_t v = yva_interp(a, yva_sine_table);
    return (phase & 0x400000) ? v : -v;
}

int32_t yva_cos(int32_t phase) { return yva_sin((int32_t)((uint32_t)phase + 0x200000u)); }
