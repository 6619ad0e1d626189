// Four-lane float and integer vectors (SSE2 or NEON through the compiler's
// vector extension) and the few operations that the effects write once for
// both a single float and four lanes, so that both give identical results.
#pragma once

#include <cstdint>

typedef float fx_f4 __attribute__((vector_size(16)));
typedef int32_t fx_i4 __attribute__((vector_size(16)));
typedef uint32_t fx_u4 __attribute__((vector_size(16)));

template <class F>
struct fx_lane;
template <>
struct fx_lane<float> {
    using U = uint32_t;
};
template <>
struct fx_lane<fx_f4> {
    using U = fx_u4;
};

template <class F>
inline F fx_splat(float v) {
    if constexpr (sizeof(F) == sizeof(float))
        return v;
    else
        return F{v, v, v, v};
}

// 1 where a comparison held, else 0.
inline uint32_t fx_ones(bool m) { return m ? 1u : 0u; }
inline fx_u4 fx_ones(fx_i4 m) { return reinterpret_cast<fx_u4&>(m) & 1u; }

inline float fx_to_float(uint32_t v) { return static_cast<float>(v); }
inline fx_f4 fx_to_float(fx_u4 v) { return __builtin_convertvector(reinterpret_cast<fx_i4&>(v), fx_f4); }

// floor of each lane, as float and as lattice coordinate; lanes must lie
// within +-2^23 (callers check their ranges up front).
inline void fx_cell_near(fx_f4 v, fx_f4& whole, fx_u4& index) {
    fx_i4 i = __builtin_convertvector(v, fx_i4);
    fx_f4 t = __builtin_convertvector(i, fx_f4);
    i += t > v;  // comparisons give -1 where true
    whole = __builtin_convertvector(i, fx_f4);
    index = reinterpret_cast<fx_u4&>(i);
}
