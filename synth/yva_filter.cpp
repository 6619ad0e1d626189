// Oscillator filters: biquad coefficients, one- and two-section filtering, the phaser.
#include "yva_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "yva_fx.h"
#include "yva_osc.h"
#include "yva_state.h"
#include "yva_tables.h"

namespace {

inline int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

inline int32_t q23(float v) { return yva_sat_i32((double)(v * 8388608.0f)); }

float table_sin(float cycles) { return (float)yva_sin(yva_sat_i32((double)cycles * 8388608.0)) * (1.0f / 8388608.0f); }

// s = sin(2 pi w) and c = cos(2 pi w) from the fixed-point sine. The cosine is taken as
// 1 - 2 sin^2(pi w) and 1 - c is kept as 2 sin^2(pi w): near w = 0 the table's step is
// far larger than 1 - c itself, which would move low cutoffs by tens of percent.
struct SinCos {
    float s, c, one_minus_c, one_plus_c;
};
SinCos sincos_of(float w) {
    const float h = table_sin(w * 0.5f), omc = 2.0f * h * h;
    return {table_sin(w), 1.0f - omc, omc, 2.0f - omc};
}

float limit(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }  // NaN -> lo

// Largest Q of one section, and of each of the two sections of the 24 dB low-pass,
// whose tails still die away in the fixed-point arithmetic at every cutoff: above
// these a pole quantises onto the unit circle, or rounding sustains a limit cycle,
// and the sound never stops.
constexpr float kMaxQ = 256.0f;
constexpr float kMaxQ24 = 32.0f;

// The terms every biquad design shares, after limiting w to w_lo..0.45 and Q to
// q_lo..kMaxQ (NaN takes the lower limit): n = 1 / (1 + alpha) with alpha = s / 2Q.
struct Design {
    SinCos sc;
    float alpha, n;
};
Design design(float w, float q, float w_lo, float q_lo) {
    const SinCos sc = sincos_of(limit(w, w_lo, 0.45f));
    const float alpha = sc.s / (2.0f * limit(q, q_lo, kMaxQ));
    return {sc, alpha, 1.0f / (1.0f + alpha)};
}

// Shared denominator terms: a1 = -2c / (1 + alpha), a2 = (1 - alpha) / (1 + alpha).
void set_poles(yva_biquad* b, const Design& d) {
    b->a1 = q23(-2.0f * d.sc.c * d.n);
    b->a2 = q23((1.0f - d.alpha) * d.n);
}

// One biquad section over a block; s holds x1, x2, y1, y2. The feedback terms are
// arranged around 2 y1 so that poles close to z = 1 keep their precision.
void run_section(const yva_biquad& b, int32_t* s, int32_t* block) {
    int64_t x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    const int64_t b0 = b.b0, b1 = b.b1, b2 = b.b2, a2n = YVA_ONE - (int64_t)b.a2, a1n = (int64_t)b.a1 + 2 * YVA_ONE;
    for (int i = 0; i < YVA_BLOCK; i++) {
        const int64_t x0 = block[i];
        int64_t y = ((b1 * x1) >> 23) + ((b0 * x0) >> 23) + ((b2 * x2) >> 23) + 2 * y1 + ((a2n * y2) >> 23) - y2 -
                    ((a1n * y1) >> 23);
        const int32_t out = yva_sat_i64(y);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = out;
        block[i] = out;
    }
    s[0] = (int32_t)x1;
    s[1] = (int32_t)x2;
    s[2] = (int32_t)y1;
    s[3] = (int32_t)y2;
}

// Two low-pass sections in series (b1 = 2 b0, b2 = b0); s holds x1, x2, y1, y2 of the
// first section and y1, y2 of the second, whose input history is the first's output.
int32_t run_lpf24(const yva_biquad& b, int32_t* s, int32_t* block) {
    int64_t x1 = s[0], x2 = s[1], u1 = s[2], u2 = s[3], y1 = s[4], y2 = s[5];
    const int64_t b0 = b.b0, a1 = b.a1, a2 = b.a2;
    int32_t peak = 0;
    for (int i = 0; i < YVA_BLOCK; i++) {
        const int64_t x0 = block[i];
        const int64_t u = yva_sat_i64(((b0 * (x0 + 2 * x1 + x2)) >> 23) - ((a1 * u1) >> 23) - ((a2 * u2) >> 23));
        const int32_t y = yva_sat_i64(((b0 * (u + 2 * u1 + u2)) >> 23) - ((a1 * y1) >> 23) - ((a2 * y2) >> 23));
        x2 = x1;
        x1 = x0;
        u2 = u1;
        u1 = u;
        y2 = y1;
        y1 = y;
        block[i] = y;
        peak = std::max(peak, magnitude(y));
    }
    const int64_t out[6] = {x1, x2, u1, u2, y1, y2};
    for (int k = 0; k < 6; k++) s[k] = (int32_t)out[k];
    return peak;
}

// Six first-order all-pass stages with feedback around them, mixed half and half
// with the input.
void run_phaser(yva_osc* o, float w, float resonance, int32_t* block) {
    const float half = std::min(w, 0.45f) * 0.5f;
    const float t = table_sin(half) / table_sin(half + 0.25f);  // tan(pi w)
    const int64_t k = q23((t - 1.0f) / (t + 1.0f));
    const int64_t g = q23(limit((resonance - 0.51f) * 0.85f / 7.49f, 0.0f, 0.85f));
    int32_t* z = o->filter_state;
    int64_t fb = o->filter_feedback;
    for (int i = 0; i < YVA_BLOCK; i++) {
        const int64_t x = block[i];
        int64_t u = yva_sat_i64(x + ((g * fb) >> 23));
        for (int st = 0; st < 6; st++) {
            const int64_t v = yva_sat_i64(z[st] + ((k * u) >> 23));
            z[st] = yva_sat_i64(u - ((k * v) >> 23));
            u = v;
        }
        fb = u;
        block[i] = yva_sat_i64((x + u) >> 1);
    }
    o->filter_feedback = (int32_t)fb;
}

}  // namespace

void yva_lpf_coefs(yva_biquad* b, float w, float q) {
    const Design d = design(w, q, 0.0015915494f, 0.51f);
    b->b0 = b->b2 = q23(-d.sc.one_minus_c * 0.5f * d.n);
    b->b1 = q23(-d.sc.one_minus_c * d.n);
    set_poles(b, d);
}

void yva_hpf_coefs(yva_biquad* b, float w, float q) {
    const Design d = design(w, q, 0.0f, 0.0001f);
    b->b0 = b->b2 = q23(d.sc.one_plus_c * 0.5f * d.n);
    b->b1 = q23(-d.sc.one_plus_c * d.n);
    set_poles(b, d);
}

void yva_bpf_coefs(yva_biquad* b, float w, float q) {
    const Design d = design(w, q, 0.0f, 0.0001f);
    b->b0 = q23(d.sc.s * 0.5f * d.n);
    b->b1 = 0;
    b->b2 = -b->b0;
    set_poles(b, d);
}

void yva_notch_coefs(yva_biquad* b, float w, float q) {
    const Design d = design(w, q, 0.0f, 0.0001f);
    b->b0 = b->b2 = q23(d.n);
    set_poles(b, d);
    b->b1 = b->a1;
}

void yva_osc_filter_clear(yva_osc* o) {
    for (auto& s : o->filter_state) s = 0;
    o->filter_feedback = 0;
}

int32_t yva_osc_filter(int32_t* block, yva_osc* o, int32_t input_peak) {
    if (input_peak == 0) {
        bool settled = o->filter_feedback == 0;
        for (int32_t s : o->filter_state) settled = settled && s == 0;
        if (settled) return 0;
    }
    const yva_osc_control* c = yva_global.controls[o->index];
    float w = yva_freq_of_logfreq(c->filter_logfreq) / 44100.0f;
    if (!(w >= 0.0001f)) w = 0.0001f;
    const float q = c->resonance;
    yva_biquad b;
    switch (o->filtype) {
        case YVA_FILTER_LPF: yva_lpf_coefs(&b, w, q); break;
        case YVA_FILTER_BPF: yva_bpf_coefs(&b, w, q); break;
        case YVA_FILTER_HPF: yva_hpf_coefs(&b, w, q); break;
        case YVA_FILTER_NOTCH: yva_notch_coefs(&b, w, q); break;
        case YVA_FILTER_LPF24:
            yva_lpf_coefs(&b, w, q > kMaxQ24 ? kMaxQ24 : q);  // NaN stays NaN
            return run_lpf24(b, o->filter_state, block);
        case YVA_FILTER_PHASER: run_phaser(o, w, q, block); return input_peak;
        default:
            // Unknown types are refused when they are set (yva_osc_set_filter_type).
            return input_peak;
    }
    run_section(b, o->filter_state, block);
    return input_peak;
}

bool yva_filter_type_known(int type) { return type >= YVA_FILTER_NONE && type <= YVA_FILTER_PHASER; }

bool yva_osc_set_filter_type(int slot, int type) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return false;
    if (!yva_filter_type_known(type)) {
        std::fprintf(stderr, "Unrecognized filter type %d\n", type);
        return false;
    }
    if (o->filtype != type) yva_osc_filter_clear(o);
    o->filtype = (uint8_t)type;
    return true;
}

int32_t yva_block_peak(const int32_t* samples, int n) {
    int32_t p = 0;
    for (int i = 0; i < n; i++) p = std::max(p, magnitude(samples[i]));
    return p;
}

float yva_fast_sqrt(float x) {
    int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = (bits >> 1) + 0x1FBB4000;
    float r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}
