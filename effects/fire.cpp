/*
 * Draws animated fire from layered simplex noise and, separately, times small arithmetic loops.
 * For each pixel fire_render asks lookup for a noise value, which comes from fbm, then simplex,
 * then three corner sums, and fire_pixel turns it into a 16-bit colour. The noise templates work
 * on one float or on four lanes, and the overloads of cell choose the matching floor. The timing
 * code shares nothing with the drawing; its volatile inputs and sinks keep the measured work in
 * place.
 */
#include "fire.h"

#include "fx_lanes.h"
#include "fx_math.h"

#include <cmath>

// Reduces the value modulo 2^32 so that far lattice points wrap as unsigned indices do. fmod keeps
// the sign of its input, so -1 gives -1 and the addition makes it 4294967295. Infinities and NaN
// give 0, as converting them to an integer would be undefined.
uint32_t fx_lattice_far(float whole) {
    if (!std::isfinite(whole)) return 0;
    double m = std::fmod(static_cast<double>(whole), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(static_cast<uint64_t>(m));
}

// Each 16-bit half of the hash becomes one gradient component from -1 up to just under 1: 0 gives
// -1, 32768 gives 0 and 65535 gives about 0.99997.
fire_gradient fire_hash(uint32_t i, uint32_t j) {
    uint32_t h = fx_hash(i, j);
    constexpr float k = 1.0f / 32768.0f;
    return {static_cast<float>(h & 0xFFFFu) * k - 1.0f, static_cast<float>(h >> 16) * k - 1.0f};
}

// Lattice cell of one coordinate; four lanes use the fast form (their range is
// checked by the caller).
static inline void cell(float v, float& whole, uint32_t& index) {
    const fx_cell c = fx_cell_of(v);
    whole = c.whole;
    index = c.index;
}
static inline void cell(fx_f4 v, fx_f4& whole, fx_u4& index) { fx_cell_near(v, whole, index); }

// One corner's contribution: f^4 (g . offset), f = 0.5 - |offset|^2 when
// positive. Computed without branches: which corners reach a point is random.
template <class F, class U>
static inline F corner(U i, U j, F x, F y) {
    F f = 0.5f - x * x - y * y;
    // The clamp must come before the squaring: the fourth power of a negative f would be positive
    // and let distant corners contribute.
    f = f > 0.0f ? f : fx_splat<F>(0.0f);
    const U h = fx_hash(i, j);
    constexpr float k = 1.0f / 32768.0f;
    const F gx = fx_to_float(h & 0xFFFFu) * k - 1.0f;
    const F gy = fx_to_float(h >> 16) * k - 1.0f;
    const F f2 = f * f;
    return f2 * f2 * (gx * x + gy * y);
}

template <class F>
static inline F simplex(F x, F y) {
    using U = typename fx_lane<F>::U;
    // The skew turns the triangular grid into unit squares, and t below undoes it. For the point
    // (1, 0), s is 0.366, the cell is (1, 0), t is 0.2113 and both offsets come out near 0.2113.
    const F s = (x + y) * 0.36602542f;
    F fi, fj;
    U i, j;
    cell(x + s, fi, i);
    cell(y + s, fj, j);
    const F t = (fi + fj) * 0.21132487f;
    const F x0 = x - fi + t;
    const F y0 = y - fj + t;
    // Picks the triangle of the square: the middle corner is (1, 0) when x0 is at least y0, else
    // (0, 1). A tie goes to (1, 0).
    const U i1 = fx_ones(x0 >= y0);
    const U j1 = 1u - i1;
    const F x1 = x0 - fx_to_float(i1) + 0.21132487f;
    const F y1 = y0 - fx_to_float(j1) + 0.21132487f;
    // The far corner is one step along both axes, so the unskew term is added twice: 0.42264974 is
    // 2 * 0.21132487.
    const F x2 = x0 - 1.0f + 0.42264974f;
    const F y2 = y0 - 1.0f + 0.42264974f;
    // The index additions are unsigned and wrap at 2^32, so the cell after 4294967295 is 0, in
    // agreement with fx_lattice_far.
    const F sum = corner(i, j, x0, y0) + corner(i + i1, j + j1, x1, y1) + corner(i + 1u, j + 1u, x2, y2);
    return 70.0f * sum;
}

template <class F>
static inline F fbm(F x, F y) {
    const F a = simplex(x, y);
    // Each octave rotates the point and doubles its distance from the origin, which keeps the
    // lattices of the octaves from lining up: (1, 0) goes to (1.6, -1.2), of length 2, then to
    // (1.12, -3.84), of length 4.
    F nx = 1.6f * x + 1.2f * y, ny = -1.2f * x + 1.6f * y;
    const F b = simplex(nx, ny);
    x = 1.6f * nx + 1.2f * ny, y = -1.2f * nx + 1.6f * ny;
    const F c = simplex(x, y);
    nx = 1.6f * x + 1.2f * y, ny = -1.2f * x + 1.6f * y;
    const F d = simplex(nx, ny);
    // The weights halve as the frequency doubles. The final scaling centres the result on 0.5, so
    // four octaves of 0 give 0.5.
    return (0.5f * a + 0.25f * b + 0.125f * c + 0.0625f * d) * 0.5f + 0.5f;
}

float fire_simplex(float x, float y) { return simplex(x, y); }
float fire_fbm(float x, float y) { return fbm(x, y); }

void fire_fbm4(const float x[4], const float y[4], float out[4]) {
    const fx_f4 r = fbm(fx_f4{x[0], x[1], x[2], x[3]}, fx_f4{y[0], y[1], y[2], y[3]});
    // Both inputs are loaded before the first write, so out may be the same array as x or y.
    for (int k = 0; k < 4; ++k) out[k] = r[k];
}

template <class F>
static inline F clamp_unit(F v) {
    v = v > 1.0f ? fx_splat<F>(1.0f) : v;
    return v < -1.0f ? fx_splat<F>(-1.0f) : v;
}

// The noise value of the pixels at row fraction y and column fractions x.
template <class F>
static inline F lookup(F x, float y, float dx, float dy, float a, float b, float c, bool warp) {
    F yw = fx_splat<F>(y);
    if (warp) {
        // The warp samples the noise here, one pixel to the right and one row on; the differences
        // approximate its slope and push the main sample sideways.
        const F u = x + a;
        const F v = fx_splat<F>(0.3f * y + b);
        const F m = fbm(u, v);
        const F mx = fbm(u + dx, v);
        const F my = fbm(u, v + dy);
        // A difference of 0.01 shifts the sample by 0.04. The clamp caps the shift at 0.1 either
        // way, however steep the noise is.
        const F ox = clamp_unit(((m - mx) * 40.0f + 0.5f - 0.5f) * 0.1f);
        const F oy = clamp_unit(((m - my) * 40.0f + 0.5f - 0.5f) * 0.1f);
        x = x + ox;
        yw = yw + oy;
    }
    // The row coordinate is halved before the common factor of 8, so the noise varies half as fast
    // down the image as across it.
    return fbm(8.0f * (x + a), 8.0f * (0.5f * yw + c));
}

// Red follows n squared, green n to the fourth and blue n to the fifth, so weak noise fades to red
// before black. With heat_y 5 and n 0.5 the channels are 1, 0.625 and 0.15625, stored as 31, 39
// and 5.
static inline uint16_t fire_pixel(float heat_y, float n) {
    const float heat = heat_y * n;
    const float n2 = n * n;
    const float red = fx_clamp01(2.0f * heat * n);
    const float green = fx_clamp01(2.0f * heat * (n2 * n));
    const float blue = fx_clamp01(heat * (n2 * n2));
    return static_cast<uint16_t>(fx_trunc(red * 31.0f + 0.5f, 0, 31) << 11 |
                                 fx_trunc(green * 63.0f + 0.5f, 0, 63) << 5 | fx_trunc(blue * 31.0f + 0.5f, 0, 31));
}

void fire_render(uint8_t* pixels, int w, int h, size_t stride, float t, bool warp) {
    const float a = -0.01f * t, b = -0.3f * t, c = -0.5f * t;
    const float dx = 1.0f / static_cast<float>(w), dy = 1.0f / static_cast<float>(h);
    // Four pixels at a time while every lattice coordinate stays well inside
    // the fast floor's range (|t| below 60000 keeps them under 2^22).
    const bool lanes = std::fabs(t) < 60000.0f;
    for (int r = 0; r < h; ++r) {
        uint8_t* row = pixels + static_cast<size_t>(r) * stride;
        const float y = static_cast<float>(r) * dy;
        const float yy = 1.0f - (1.0f - y);
        // Heat grows with the square of the row fraction: row 0 gets 0 and is black, a row at 0.5
        // gets 1.25, and the last row approaches 5.
        const float heat_y = 5.0f * (yy * yy);
        int q = 0;
        if (lanes)
            for (; q + 4 <= w; q += 4) {
                const fx_f4 cols = fx_to_float(fx_u4{0, 1, 2, 3} + static_cast<uint32_t>(q));
                const fx_f4 n = lookup(cols * dx, y, dx, dy, a, b, c, warp);
                for (int k = 0; k < 4; ++k) fx_store(row + 2 * static_cast<size_t>(q + k), fire_pixel(heat_y, n[k]));
            }
        // Finishes the columns left over from the groups of four: with w = 10 these are 8 and 9.
        // It draws the whole row when lanes is false, which a NaN time also causes because its
        // comparison fails.
        for (; q < w; ++q) {
            const float n = lookup(static_cast<float>(q) * dx, y, dx, dy, a, b, c, warp);
            fx_store(row + 2 * static_cast<size_t>(q), fire_pixel(heat_y, n));
        }
    }
}

volatile float fire_sink_float = 0.0f;
volatile int64_t fire_sink_int = 0;

// Elapsed microseconds of one timed loop: an unsigned 32-bit difference, as the
// interpreter's clock gives it. Each chain's result goes to its (volatile) sink
// before the clock is read, so the loop cannot move past the reading.
static inline double elapsed(fire_clock clock, uint64_t start) {
    // The narrowing survives one wrap of a 32-bit counter, but a loop of 2^32 microseconds (about
    // 71 minutes) or more would read short.
    return static_cast<double>(static_cast<uint32_t>(clock() - start));
}

// The chains' constants, read through volatiles so that the compiler cannot
// fold a chain that settles on a fixed point into its final value.
static volatile float bench_mul = 0.9999f, bench_add = 0.0001f;
static volatile int32_t bench_fix = 65530, bench_step = 7;
static volatile uint32_t bench_keep = 255;

// Writes nanoseconds per step: 1000 microseconds over n = 200000 gives 5. n must be positive, as
// per1 divides by it.
void fire_bench(int64_t n, fire_clock clock, double out[7]) {
    const float mul = bench_mul, add = bench_add;
    const int32_t fix = bench_fix, step = bench_step;
    const uint32_t keep = bench_keep, ustep = static_cast<uint32_t>(bench_step);
    // Equals 1.0, but by way of a volatile, so the compiler cannot simplify the division and
    // additions that use it.
    const float one = static_cast<float>(step) / 7.0f;
    const double per1 = 1000.0 / static_cast<double>(n);
    const double per4 = per1 / 4.0;
    uint64_t t0;

    t0 = clock();
    float c = 1.0001f;
    // Each step needs the previous result, so this times the latency of one operation.
    for (int64_t k = 0; k < n; ++k) c = std::fma(c, mul, add);
    fire_sink_float = c;
    out[0] = elapsed(clock, t0) * per1;

    t0 = clock();
    // Four independent chains can overlap in the processor. Their different starts keep the
    // compiler from merging them into one.
    float c0 = 1.0001f, c1 = 1.0004f, c2 = 1.0003f, c3 = 1.0002f;
    for (int64_t k = 0; k < n; ++k) {
        c0 = std::fma(c0, mul, add);
        c1 = std::fma(c1, mul, add);
        c2 = std::fma(c2, mul, add);
        c3 = std::fma(c3, mul, add);
    }
    fire_sink_float = c0 + c1 + c2 + c3;
    out[1] = elapsed(clock, t0) * per4;

    t0 = clock();
    int32_t u = 65536;
    // The product needs 64 bits: 65536 * 65530 is beyond int32_t. Shifted, it is 65530, and adding
    // 7 gives 65537, where the chain stays.
    for (int64_t k = 0; k < n; ++k) u = static_cast<int32_t>((int64_t{u} * fix) >> 16) + step;
    fire_sink_int = u;
    out[2] = elapsed(clock, t0) * per1;

    t0 = clock();
    int32_t u0 = 65536, u1 = 65537, u2 = 65538, u3 = 65539;
    for (int64_t k = 0; k < n; ++k) {
        u0 = static_cast<int32_t>((int64_t{u0} * fix) >> 16) + step;
        u1 = static_cast<int32_t>((int64_t{u1} * fix) >> 16) + step;
        u2 = static_cast<int32_t>((int64_t{u2} * fix) >> 16) + step;
        u3 = static_cast<int32_t>((int64_t{u3} * fix) >> 16) + step;
    }
    fire_sink_int = int64_t{u0} + u1 + u2 + u3;
    out[3] = elapsed(clock, t0) * per4;

    t0 = clock();
    uint32_t s0 = 65536, s1 = 65537, s2 = 65538, s3 = 65539;
    for (int64_t k = 0; k < n; ++k) {
        // Shifting first keeps the product within 32 bits for any s0, so no wide multiply is
        // needed: 65536 becomes 256 * 255 + 7 = 65287.
        s0 = (s0 >> 8) * keep + ustep;
        s1 = (s1 >> 8) * keep + ustep;
        s2 = (s2 >> 8) * keep + ustep;
        s3 = (s3 >> 8) * keep + ustep;
    }
    fire_sink_int = int64_t{s0} + s1 + s2 + s3;
    out[6] = elapsed(clock, t0) * per4;

    t0 = clock();
    float rcp = 3.0f;
    for (int64_t k = 0; k < n; ++k) rcp = one / rcp + one;
    // Starting from 3 the values run 1.333, 1.75, 1.571 and settle near 1.618, so the divisor
    // stays well away from zero.
    fire_sink_float = rcp;
    out[4] = elapsed(clock, t0) * per1;

    t0 = clock();
    float root = 2.0f;
    // Settles near 2.618, so the root is taken of an ordinary positive number throughout.
    for (int64_t k = 0; k < n; ++k) root = std::sqrt(root) + one;
    fire_sink_float = root;
    out[5] = elapsed(clock, t0) * per1;
}
