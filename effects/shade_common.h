// Building blocks of the procedural images: a table sine in turns, ordered
// dithering to RGB565 and the two lattice hashes.
#pragma once

#include "fx_lanes.h"
#include "fx_math.h"

#include <cstdint>

// The 257-entry sine table, sin(i x 2 pi / 256); built by shade_sin_init.
extern float shade_sin_table[257];
// The table as pairs: entry k and the step T[k + 1] - T[k].
struct shade_sin_step {
    float lo, step;
};
extern shade_sin_step shade_sin_steps[256];
void shade_sin_init();

// Sine of x turns, linearly interpolated from the table.
inline float shade_sin(float x) {
    float f = x - fx_floor(x);
    float p = 256.0f * f;
    // f just below 1 can round p up to 256: keep the index inside the table.
    int k = fx_trunc(p, 0, 255);
    float lo = shade_sin_table[k];
    return lo + (shade_sin_table[k + 1] - lo) * (p - static_cast<float>(k));
}

// True when every lane of a comparison held.
inline bool fx_all(fx_i4 m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

// The interpolation between table entries k and k + 1 at position p (256 x
// the fraction of a turn).
inline fx_f4 shade_sin_lookup(fx_f4 p, fx_i4 k) {
    const shade_sin_step e0 = shade_sin_steps[k[0]], e1 = shade_sin_steps[k[1]];
    const shade_sin_step e2 = shade_sin_steps[k[2]], e3 = shade_sin_steps[k[3]];
    const fx_f4 lo = {e0.lo, e1.lo, e2.lo, e3.lo};
    const fx_f4 step = {e0.step, e1.step, e2.step, e3.step};
    return lo + step * (p - __builtin_convertvector(k, fx_f4));
}

// shade_sin of four lanes that all lie strictly within +-2^23.
inline fx_f4 shade_sin_near(fx_f4 x) {
    const fx_f4 t = __builtin_convertvector(__builtin_convertvector(x, fx_i4), fx_f4);
    const fx_f4 p = 256.0f * (x - (t + __builtin_convertvector(t > x, fx_f4)));
    return shade_sin_lookup(p, __builtin_convertvector(p < 255.0f ? p : fx_splat<fx_f4>(255.0f), fx_i4));
}

// shade_sin of four lanes, with the same results lane by lane.
inline fx_f4 shade_sin(fx_f4 x) {
    const fx_i4 near = (x < 8388608.0f) & (x > -8388608.0f);
    if (fx_all(near)) [[likely]]
        return shade_sin_near(x);
    // Whole lanes (|x| >= 2^23), infinities and NaN.
    const fx_f4 xs = near ? x : fx_splat<fx_f4>(0.0f);
    const fx_f4 t = __builtin_convertvector(__builtin_convertvector(xs, fx_i4), fx_f4);
    const fx_f4 whole = near ? t + __builtin_convertvector(t > xs, fx_f4) : x;
    const fx_f4 p = 256.0f * (x - whole);
    fx_f4 pc = p > 0.0f ? p : fx_splat<fx_f4>(0.0f);
    pc = pc < 255.0f ? pc : fx_splat<fx_f4>(255.0f);
    return shade_sin_lookup(p, __builtin_convertvector(pc, fx_i4));
}

// Ordered-dither offsets (bayer - 7.5) / 16 of the 4 x 4 matrix, by [row & 3][column & 3].
extern const float shade_bayer_offset[4][4];

// r, g, b in 0..1 to an RGB565 pixel with dither offset e.
inline uint16_t shade_dither(float e, float r, float g, float b) {
    int R = fx_trunc(31.0f * r + e + 0.5f, 0, 31);
    int G = fx_trunc(63.0f * g + 2.0f * e + 0.5f, 0, 63);
    int B = fx_trunc(31.0f * b + e + 0.5f, 0, 31);
    return static_cast<uint16_t>(R << 11 | G << 5 | B);
}

// One channel of four lanes: truncate(v) clamped to [0, top], NaN as 0.
inline fx_i4 shade_level(fx_f4 v, float top) {
    v = v > 0.0f ? v : fx_splat<fx_f4>(0.0f);
    v = v < top ? v : fx_splat<fx_f4>(top);
    return __builtin_convertvector(v, fx_i4);
}

// shade_dither of four lanes.
inline fx_i4 shade_dither(fx_f4 e, fx_f4 r, fx_f4 g, fx_f4 b) {
    const fx_i4 R = shade_level(31.0f * r + e + 0.5f, 31.0f);
    const fx_i4 G = shade_level(63.0f * g + 2.0f * e + 0.5f, 63.0f);
    const fx_i4 B = shade_level(31.0f * b + e + 0.5f, 31.0f);
    return R << 11 | G << 5 | B;
}

// Value of lattice point (i, j) in [0, 1).
inline float shade_value_hash(uint32_t i, uint32_t j) {
    return static_cast<float>(fx_hash(i, j) >> 8) * (1.0f / 16777216.0f);
}
