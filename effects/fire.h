// The simplex-noise fire and the CPU micro-benchmarks behind the c_fire module.
#pragma once

#include <cstddef>
#include <cstdint>

struct fire_gradient {
    float gx, gy;  // each in [-1, 1)
};

// Gradient of lattice point (i, j).
fire_gradient fire_hash(uint32_t i, uint32_t j);
// 2-D simplex noise, about [-1, 1].
float fire_simplex(float x, float y);
// Four octaves of simplex noise mapped to about [0, 1].
float fire_fbm(float x, float y);
// fire_fbm of four points at once, with the same results, for coordinates of
// magnitude below 2^18.
void fire_fbm4(const float x[4], const float y[4], float out[4]);

// Draws the fire at time t into w x h RGB565 pixels, rows `stride` bytes apart.
// With `warp` the lookup is displaced by the noise's own slope.
void fire_render(uint8_t* pixels, int w, int h, size_t stride, float t, bool warp);

// Clock for the benchmarks, in microseconds.
using fire_clock = uint64_t (*)();

// Times the seven arithmetic chains, n iterations each (n >= 1), and writes
// nanoseconds per operation in the result order: FMA chain, four FMA chains,
// 16.16 multiply chain, four multiply chains, reciprocal chain, square-root
// chain, four shift chains.
void fire_bench(int64_t n, fire_clock clock, double out[7]);

// The benchmark sinks: the final value of every chain ends here.
extern volatile float fire_sink_float;
extern volatile int64_t fire_sink_int;
