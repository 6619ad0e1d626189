/*
 * Draws one of six procedural images into an RGB565 view. shade_render builds the sine tables
 * first, since plasma and gradient read them, then splits the colour into fractions and picks a
 * generator. The generators other than static work out a float brightness or blend for each pixel
 * and pass it through shade_dither with the offset of its row and column. Static copies pixels
 * from a colour ramp kept between calls, which is shared, unlocked state.
 */
#include "shade_render.h"

#include "fire.h"
#include "fx_lanes.h"
#include "shade_common.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

struct colour_fractions {
    float r, g, b;
};

colour_fractions fractions(uint16_t c) {
    return {static_cast<float>(c >> 11) / 31.0f, static_cast<float>((c >> 5) & 63) / 63.0f,
            static_cast<float>(c & 31) / 31.0f};
}

// Blocky static: the ramp from black to the colour, remembered for the last colour.
uint16_t static_ramp[256];
// No 16-bit colour equals -1, so the first call builds the ramp.
int static_ramp_colour = -1;

void render_static(const shade_view& v, float t, float p1, float p2, uint16_t color) {
    if (static_ramp_colour != color) {
        const int R = color >> 11, G = (color >> 5) & 63, B = color & 31;
        // Entry 0 is black and entry 255 is the colour itself; in between the division truncates,
        // so a red of 31 at i = 128 gives 15.
        for (int i = 0; i < 256; ++i)
            static_ramp[i] = static_cast<uint16_t>((i * B / 255) | (i * G / 255) << 5 | (i * R / 255) << 11);
        static_ramp_colour = color;
    }
    // A parameter of 0 gives runs of one pixel and 1 gives 24, limited to the image so that the
    // steps below cannot overflow.
    const int run = std::min(fx_trunc(23.0f * p1, 0, 1 << 30) + 1, v.w);
    const int block = std::min(fx_trunc(23.0f * p2, 0, 1 << 30) + 1, v.h);
    // The seed is t in 16.16 fixed point, wrapping modulo 2^32.
    const float ts = t * 65536.0f;
    // Equal t gives an equal picture. Zero, negative and NaN times all share the seed 0.
    uint32_t state = (ts > 0.0f ? fx_lattice(fx_floor(ts)) : 0u) ^ 0x5BD1E995u;
    // Zero is a fixed point of the xorshift steps below: the state would never leave it and the
    // image would be black.
    if (state == 0) state = 0x9E3779B9u;
    const size_t row_bytes = 2 * static_cast<size_t>(v.w);
    for (int y0 = 0; y0 < v.h; y0 += block) {
        uint8_t* first = v.row(y0);
        for (int x = 0; x < v.w;) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const uint16_t px = static_ramp[state & 0xFF];
            const int end = x + std::min(run, v.w - x);
            for (; x < end; ++x) fx_store(first + 2 * static_cast<size_t>(x), px);
        }
        const int y1 = std::min(y0 + block, v.h);
        // One random row serves the whole block, so the generator advances once per run and not
        // once per pixel.
        for (int y = y0 + 1; y < y1; ++y) std::memcpy(v.row(y), first, row_bytes);
    }
}

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Blends the hashes of the four cell corners, so the result stays within the range of those
// corners. The unsigned corner indices may wrap at i + 1.
struct value_noise {
    static float at(float x, float y) {
        const float X = fx_floor(x), Y = fx_floor(y);
        const float fx = x - X, fy = y - Y;
        const uint32_t i = fx_lattice(X), j = fx_lattice(Y);
        const float c00 = shade_value_hash(i, j), c10 = shade_value_hash(i + 1, j);
        const float c01 = shade_value_hash(i, j + 1), c11 = shade_value_hash(i + 1, j + 1);
        // The smoothstep weight has zero slope at both ends, which hides creases at cell borders:
        // 0.25 becomes 0.15625 and 0.5 stays 0.5.
        const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
        return lerp(lerp(c00, c10, sx), lerp(c01, c11, sx), sy);
    }
};

// Each corner contributes its gradient times the offset from that corner, so the blend is zero at
// lattice points and at() returns 0.5 there.
struct gradient_noise {
    static float dot(uint32_t i, uint32_t j, float x, float y) {
        const fire_gradient g = fire_hash(i, j);
        return g.gx * x + g.gy * y;
    }
    static float at(float x, float y) {
        const float X = fx_floor(x), Y = fx_floor(y);
        const float fx = x - X, fy = y - Y;
        const uint32_t i = fx_lattice(X), j = fx_lattice(Y);
        const float d00 = dot(i, j, fx, fy), d10 = dot(i + 1, j, fx - 1.0f, fy);
        const float d01 = dot(i, j + 1, fx, fy - 1.0f), d11 = dot(i + 1, j + 1, fx - 1.0f, fy - 1.0f);
        // This quintic also has zero curvature at 0 and 1, so neighbouring cells join more
        // smoothly than with the cubic: 0.25 becomes about 0.104.
        const float sx = fx * fx * fx * (fx * (6.0f * fx - 15.0f) + 10.0f);
        const float sy = fy * fy * fy * (fy * (6.0f * fy - 15.0f) + 10.0f);
        return lerp(lerp(d00, d10, sx), lerp(d01, d11, sx), sy) * 0.5f + 0.5f;
    }
};

template <class Noise>
void render_noise(const shade_view& v, float t, const float p[4], colour_fractions c) {
    const float S = 0.09f * p[0] + 0.004f;
    // p[1] = 0 gives one octave and 1 gives five; -0.25 and below give none.
    const int octaves = fx_trunc(4.0f * p[1], -1, shade_max_octaves - 1) + 1;
    const float drift = 0.5f * p[2] * t;
    for (int r = 0; r < v.h; ++r) {
        uint8_t* row = v.row(r);
        const float* bayer = shade_bayer_offset[r & 3];
        const float y0 = static_cast<float>(r) * S + drift;
        for (int q = 0; q < v.w; ++q) {
            float x = static_cast<float>(q) * S, y = y0;
            float amp = 0.5f, sum = 0.0f, amp_sum = 0.0f;
            for (int o = 0; o < octaves; ++o) {
                sum += amp * Noise::at(x, y);
                amp_sum += amp;
                amp *= 0.5f;
                // Turns the point and scales it by sqrt(1.7^2 + 1), about 1.97, so each octave is
                // nearly twice as fine and off the previous grid axes. nx waits because y still
                // needs the old x.
                const float nx = 1.7f * x + y;
                y = 1.7f * y - x;
                x = nx;
            }
            // Dividing by the summed weights, 0.75 for two octaves, keeps the range independent of
            // the octave count. No octaves means black.
            const float val = amp_sum > 0.0f ? sum / amp_sum : 0.0f;
            fx_store(row + 2 * static_cast<size_t>(q), shade_dither(bayer[q & 3], c.r * val, c.g * val, c.b * val));
        }
    }
}

// Four RGB565 lanes to four consecutive pixels (little-endian pixel order).
static_assert(std::endian::native == std::endian::little);
// Each lane must fit in 16 bits, or it would spill into its neighbour.
inline void store4(uint8_t* p, fx_i4 px) {
    const uint64_t lo = static_cast<uint32_t>(px[0]) | static_cast<uint32_t>(px[1]) << 16;
    const uint64_t hi = static_cast<uint32_t>(px[2]) | static_cast<uint32_t>(px[3]) << 16;
    const uint64_t all = lo | hi << 32;
    std::memcpy(p, &all, 8);
}

// Plasma of the pixels at xa (one or four lanes) on one row, given the sine of
// the column term s2, which depends on the column only. With Near the caller
// has checked that every sine argument of the frame lies well within +-2^23,
// so the four-lane sines skip their range check (same results).
template <bool Near>
struct plasma_row {
    // plasma_rows rewrites ya, yy and s1 for each row before calling at(); the other members hold
    // for the whole frame.
    float ya, yy, s1, t3, t4, swirl;
    colour_fractions c;
    template <class F>
    static F sine(F x) {
        if constexpr (Near && sizeof(F) != sizeof(float))
            return shade_sin_near(x);
        else
            return shade_sin(x);
    }
    template <class F>
    auto at(F xa, F s2, F e) const {
        const F s3 = sine(0.5f * (xa + ya) + t3);
        const F s4 = sine((xa * xa + yy) * swirl * 0.02f - t4);
        // val lies within about [0, 1]: its colour sines are always near.
        const F val = 0.5f + 0.125f * (s1 + s2 + s3 + s4);
        // The channels read the same wave about a third of a turn apart, so val shifts the hue as
        // well as the brightness.
        return shade_dither(e, c.r * (0.5f * sine(val) + 0.5f), c.g * (0.5f * sine(val + 0.333f) + 0.5f),
                            c.b * (0.5f * sine(val + 0.666f) + 0.5f));
    }
};

template <bool Near>
void plasma_rows(const shade_view& v, float t, const float p[4], colour_fractions c) {
    const float U = 0.05f * p[0] + 0.004f;
    const float t1 = 0.31f * t, t2 = 0.17f * t;
    plasma_row<Near> pr{0, 0, 0, 0.23f * t, 0.11f * t, p[1], c};
    // Columns in bands of 256, whose column sines are computed once per band.
    constexpr int band = 256;
    fx_f4 xs[band / 4], s2s[band / 4];
    for (int q0 = 0; q0 < v.w; q0 += band) {
        const int q1 = std::min(q0 + band, v.w);
        // Rounds the band down to whole groups of four: a width of 103 gives 100 here and leaves
        // three pixels to the single-float loop, which uses the same formulas and so shows no
        // seam.
        const int lanes_end = q0 + (q1 - q0) / 4 * 4;
        for (int q = q0; q < lanes_end; q += 4) {
            const fx_f4 xa = fx_to_float(fx_u4{0, 1, 2, 3} + static_cast<uint32_t>(q)) * U;
            xs[(q - q0) / 4] = xa;
            s2s[(q - q0) / 4] = shade_sin(xa + t2);
        }
        for (int r = 0; r < v.h; ++r) {
            uint8_t* row = v.row(r);
            const float* bayer = shade_bayer_offset[r & 3];
            // Bands start at multiples of 256 and groups advance by 4, so lane n always falls on
            // dither column n.
            const fx_f4 e4 = {bayer[0], bayer[1], bayer[2], bayer[3]};
            pr.ya = static_cast<float>(r) * U;
            pr.yy = pr.ya * pr.ya;
            pr.s1 = shade_sin(0.5f * pr.ya + t1);
            for (int q = q0; q < lanes_end; q += 4) {
                const int g = (q - q0) / 4;
                store4(row + 2 * static_cast<size_t>(q), pr.at(xs[g], s2s[g], e4));
            }
            for (int q = lanes_end; q < q1; ++q) {
                const float xa = static_cast<float>(q) * U;
                fx_store(row + 2 * static_cast<size_t>(q), pr.at(xa, shade_sin(xa + t2), bayer[q & 3]));
            }
        }
    }
}

void render_plasma(const shade_view& v, float t, const float p[4], colour_fractions c) {
    // Bounds of the per-pixel sine arguments over the frame, with room for
    // rounding; NaN and infinities fail the test and take the checked sines.
    const float U = std::fabs(0.05f * p[0] + 0.004f);
    const float xm = U * static_cast<float>(v.w), ym = U * static_cast<float>(v.h);
    const float a3 = 0.5f * (xm + ym) + std::fabs(0.23f * t);
    const float a4 = (xm * xm + ym * ym) * std::fabs(p[1]) * 0.02f + std::fabs(0.11f * t);
    // The limit is 2^22, half of what the unchecked sines accept. The row and column sines are not
    // part of this bound because they use the checked shade_sin.
    if (std::max(a3, a4) < 4194304.0f)
        plasma_rows<true>(v, t, p, c);
    else
        plasma_rows<false>(v, t, p, c);
}

void render_gradient(const shade_view& v, const float p[4], colour_fractions a) {
    // p[2] selects a packed pixel, not a brightness: 1 gives white, while 0.5 gives 32767, which
    // is red 15, green 63 and blue 31.
    const colour_fractions b = fractions(static_cast<uint16_t>(fx_trunc(p[2] * 65535.0f, 0, 65535)));
    const float dr = b.r - a.r, dg = b.g - a.g, db = b.b - a.b;
    // p[0] is the direction in turns, with the cosine read as a sine a quarter turn ahead. At 0
    // the blend runs from left to right.
    const float c = shade_sin(p[0] + 0.25f), s = shade_sin(p[0]);
    // Scaling by the longer side makes a horizontal blend on a 100-pixel-wide landscape image run
    // from 0 at column 0 to 0.99 at column 99.
    const float k = 1.0f / static_cast<float>(std::max(v.w, v.h));
    const float cx = static_cast<float>(v.w) * 0.5f, cy = static_cast<float>(v.h) * 0.5f;
    const bool linear = p[1] < 0.5f;
    for (int r = 0; r < v.h; ++r) {
        uint8_t* row = v.row(r);
        const float* bayer = shade_bayer_offset[r & 3];
        const float ry = static_cast<float>(r) - cy;
        for (int q = 0; q < v.w; ++q) {
            const float rx = static_cast<float>(q) - cx;
            float d;
            if (linear) {
                d = 0.5f + k * (rx * c + ry * s);
            } else {
                const float kx = k * rx, ky = k * ry;
                // Reaches 1 half the longer side away from the centre; beyond that the clamp holds
                // the second colour.
                d = 2.0f * std::sqrt(kx * kx + ky * ky);
            }
            d = fx_clamp01(d);
            fx_store(row + 2 * static_cast<size_t>(q),
                     shade_dither(bayer[q & 3], a.r + dr * d, a.g + dg * d, a.b + db * d));
        }
    }
}

void render_sdf(const shade_view& v, const float p[4], colour_fractions c) {
    // Half extent of the shape, 0.1 to 0.95 of half the shorter side: for a side of 100 and p[1] =
    // 1 it is 47.5 pixels.
    const float m = static_cast<float>(std::min(v.w, v.h)) * 0.5f * (0.85f * p[1] + 0.1f);
    const float V = 24.0f * p[3] + 1.0f;
    const float cx = static_cast<float>(v.w) * 0.5f, cy = static_cast<float>(v.h) * 0.5f;
    const bool circle = p[0] < 0.34f;
    // From 0.67 up the square gets corners of radius rho; below that they stay sharp.
    const float rho = p[0] < 0.67f ? 0.0f : m * p[2];
    const float inner = m - rho;
    for (int r = 0; r < v.h; ++r) {
        uint8_t* row = v.row(r);
        const float* bayer = shade_bayer_offset[r & 3];
        const float dy = static_cast<float>(r) - cy;
        for (int q = 0; q < v.w; ++q) {
            const float dx = static_cast<float>(q) - cx;
            float d;
            if (circle) {
                d = std::sqrt(dx * dx + dy * dy) - m;
            } else {
                const float qx = std::fabs(dx) - inner, qy = std::fabs(dy) - inner;
                const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
                // Signed distance to a square shrunk by rho, then grown again by rho, which rounds
                // the corners but keeps the extent m. With m = 40, rho = 10, dx = 45 and dy = 0 it
                // is 15 + 0 - 10 = 5. The min term supplies the negative distance inside.
                d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - rho;
            }
            // Coverage is 0.5 on the outline and fades over V pixels, full at d = -V / 2 and gone
            // at d = V / 2.
            const float a = fx_clamp01(0.5f - d / V);
            fx_store(row + 2 * static_cast<size_t>(q), shade_dither(bayer[q & 3], c.r * a, c.g * a, c.b * a));
        }
    }
}

}  // namespace

bool shade_render(const shade_view& view, int gen, float t, const float p[4], uint16_t color) {
    shade_sin_init();
    const colour_fractions c = fractions(color);
    switch (gen) {
        // Static takes the packed colour, which is the key of its remembered ramp; the others take
        // the fractions.
        case SHADE_STATIC: render_static(view, t, p[0], p[1], color); return true;
        case SHADE_VALUE: render_noise<value_noise>(view, t, p, c); return true;
        case SHADE_PERLIN: render_noise<gradient_noise>(view, t, p, c); return true;
        case SHADE_PLASMA: render_plasma(view, t, p, c); return true;
        case SHADE_GRADIENT: render_gradient(view, p, c); return true;
        case SHADE_SDF: render_sdf(view, p, c); return true;
        default: return false;
    }
}
