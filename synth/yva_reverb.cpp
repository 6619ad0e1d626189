// Stereo reverb processing.
#include "yva_reverb.h"

#include <algorithm>
#include <cstdio>

#include "yva_delay.h"
#include "yva_state.h"

namespace {

struct LineSpec {
    int32_t length, delay;
};
constexpr LineSpec kLines[10] = {{4096, 2586}, {4096, 3062}, {4096, 3286}, {4096, 3798}, {4096, 3319},
                                 {2048, 1920}, {2048, 1138}, {1024, 855},  {1024, 722},  {1024, 602}};

constexpr int32_t kCrossover = 0x36B5FA;  // 3000 Hz
constexpr int32_t kUndamped = 0x400000;   // damping 0.5
constexpr int32_t kLiveness = 7130317;    // 0.85

// x / 16 with the low 7 bits dropped, wrapping beyond +-16.0.
inline int32_t scale_in(int32_t x) {
    const int32_t t = (int32_t)((uint32_t)(x >> 7) << 11) >> 11;
    return t * 8;
}

// Input-side lines: write, advance, then tap.
inline int32_t write_then_tap(yva_delay_line* l, int64_t v) {
    const int32_t mask = l->length - 1;
    l->samples[l->write] = yva_sat_i64(v);
    l->write = (l->write + 1) & mask;
    return l->samples[(l->write - l->delay) & mask];
}

// Feedback lines: tap first, write and advance later.
inline int32_t tap(const yva_delay_line* l) { return l->samples[(l->write - l->delay) & (l->length - 1)]; }
inline void write(yva_delay_line* l, int64_t v) {
    l->samples[l->write] = yva_sat_i64(v);
    l->write = (l->write + 1) & (l->length - 1);
}

}  // namespace

bool init_stereo_reverb(yva_reverb* r) {
    for (auto& z : r->damp_state) z = 0;
    const uint32_t kind = yva_global.config.memory_kinds[YVA_MEM_DELAY_LINES];
    bool ok = true;
    for (int i = 0; i < 10; i++) {
        r->lines[i] = ok ? yva_delay_line_new(kLines[i].length, kLines[i].delay, kind) : nullptr;
        ok = ok && r->lines[i];
    }
    if (!ok) {
        std::fprintf(stderr, "init_stereo_reverb: allocation failed, reverb disabled\n");
        yva_reverb_free(r);
        return false;
    }
    r->crossover = kCrossover;
    r->undamped = kUndamped;
    r->liveness = kLiveness;
    return true;
}

void yva_reverb_set(yva_reverb* r, float liveness, float crossover_hz, float damping) {
    if (liveness == liveness) r->liveness = yva_q23(std::clamp(liveness, -0.99f, 0.99f));
    if (crossover_hz == crossover_hz) r->crossover = std::clamp(yva_q23(crossover_hz * 6.2832f / 44100.0f), 0, YVA_ONE);
    if (damping == damping) r->undamped = yva_q23(1.0f - std::clamp(damping, 0.0f, 1.0f));
}

void yva_reverb_free(yva_reverb* r) {
    for (auto& l : r->lines) {
        yva_delay_line_free(l);
        l = nullptr;
    }
}

void yva_reverb_run(yva_reverb* r, const int32_t* left_in, const int32_t* right_in, int32_t* left_out,
                    int32_t* right_out, int n, int32_t level) {
    yva_delay_line** L = r->lines;
    const int64_t cross = r->crossover, undamped = r->undamped, live = r->liveness >> 1, lev = level;
    int32_t* z = r->damp_state;
    // Low-pass of a feedback tap, then the loop gain. The low-pass settles on its
    // input exactly and the gain rounds toward zero, so a tail ends in exact silence.
    auto damp = [&](int k, int64_t v) -> int64_t {
        z[k] = yva_sat_i64(yva_q23_toward(z[k], v, cross));
        return yva_q23_mul_toward_zero(z[k] + (((v - z[k]) * undamped) >> 23), live);
    };
    for (int i = 0; i < n; i++) {
        const int32_t xl = left_in[i], xr = right_in[i];
        const int64_t a = scale_in(xl);
        const int64_t b = write_then_tap(L[4], scale_in(xr));
        // Diffuser.
        const int64_t m = write_then_tap(L[5], a - b);
        const int64_t q = write_then_tap(L[6], a + b - m);
        const int64_t u = write_then_tap(L[7], a + b + m - q);
        const int64_t t = a + b + m + q;
        const int64_t y = write_then_tap(L[8], t - u);
        const int64_t dl = t + u + y;
        const int64_t dr = write_then_tap(L[9], t + u - y);
        // Damped feedback taps and the outputs.
        const int64_t g0 = yva_sat_i64(damp(0, tap(L[0])) + dl);
        const int64_t g1 = yva_sat_i64(damp(1, tap(L[1])) + dr);
        const int64_t g2 = damp(2, tap(L[2]));
        const int64_t g3 = damp(3, tap(L[3]));
        // Full-precision wet gain: a tail's last few units must not round to a step of
        // 2^11 units (-72 dB).
        left_out[i] = yva_sat_i64(xl + ((lev * g0) >> 23));
        right_out[i] = yva_sat_i64(xr + ((lev * g1) >> 23));
        // Feedback matrix.
        write(L[0], g0 + g1 + g2 + g3);
        write(L[1], g0 - g1 + g2 - g3);
        write(L[2], g0 + g1 - g2 - g3);
        write(L[3], g0 - g1 - g2 + g3);
    }
}
