// Small numeric helpers shared by the pixel effects: conversions that never
// overflow, floors that stay exact for any float, the integer hash behind the
// noise lattices and unaligned RGB565 pixel access.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Truncates toward zero and clamps to [lo, hi]; NaN gives 0 (clamped too).
inline int fx_trunc(float v, int lo, int hi) {
    if (v >= static_cast<float>(hi)) return hi;
    if (v > static_cast<float>(lo)) return static_cast<int>(v);
    if (v <= static_cast<float>(lo)) return lo;
    return 0 < lo ? lo : (0 > hi ? hi : 0);
}

// v limited to [0, 1]; NaN gives 0.
inline float fx_clamp01(float v) {
    if (v >= 1.0f) return 1.0f;
    return v > 0.0f ? v : 0.0f;
}

// A double argument as a float: values beyond the float range become infinite
// rather than relying on an out-of-range conversion.
inline float fx_f32(double v) {
    constexpr double top = 3.4028234663852886e38;
    if (v > top) return INFINITY;
    if (v < -top) return -INFINITY;
    return static_cast<float>(v);
}

// floor(v) as a float. Floats of magnitude 2^23 and more are already whole;
// infinities and NaN come back unchanged.
inline float fx_floor(float v) {
    if (std::fabs(v) < 8388608.0f) {
        float t = static_cast<float>(static_cast<int32_t>(v));
        return t - static_cast<float>(t > v);
    }
    return v;
}

// A whole float as a lattice coordinate: its value modulo 2^32, so coordinates
// far from the origin wrap instead of overflowing; non-finite values give 0.
uint32_t fx_lattice_far(float whole);

inline uint32_t fx_lattice(float whole) {
    if (std::fabs(whole) < 2147483648.0f) [[likely]]
        return static_cast<uint32_t>(static_cast<int32_t>(whole));
    return fx_lattice_far(whole);
}

// The lattice cell of v: floor(v) as a float and as a lattice coordinate.
struct fx_cell {
    float whole;
    uint32_t index;
};

inline fx_cell fx_cell_of(float v) {
    if (std::fabs(v) < 8388608.0f) [[likely]] {
        int32_t i = static_cast<int32_t>(v);
        i -= static_cast<float>(i) > v;
        return {static_cast<float>(i), static_cast<uint32_t>(i)};
    }
    return {v, fx_lattice_far(v)};
}

// The lattice hash shared by the fire and the noise generators.
template <class U = uint32_t>
inline U fx_hash(U i, U j) {
    U h = i * 374761393u + j * 668265263u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return h;
}

// RGB565 pixels in the caller's byte buffer; rows may start at odd addresses.
inline uint16_t fx_load(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void fx_store(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
