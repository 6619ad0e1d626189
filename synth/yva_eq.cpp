// Three-band bus EQ in the delta form: out = x + sum of band(x) * (gain - 1).
#include "yva_eq.h"

#include <cstdlib>
#include <cstring>

#include "yva_bus.h"
#include "yva_state.h"

namespace {

yva_bus_state* bus_state(int bus) {
    if (!yva_global.bus_states || bus < 0 || bus >= yva_global.config.max_buses) return nullptr;
    return yva_global.bus_states[bus];
}

// One band's section: y = b0 x0 + b1 x1 + b2 x2 - a1 y1 - a2 y2 with 2 y1 split out
// of the a1 term for precision near z = 1; h holds y1, y2.
inline int64_t band(const yva_biquad& b, int64_t x0, int64_t x1, int64_t x2, int32_t* h) {
    const int64_t y1 = h[0], y2 = h[1];
    const int64_t y = ((b.b0 * x0) >> 23) + (((int64_t)b.b1 * x1) >> 23) + (((int64_t)b.b2 * x2) >> 23) + 2 * y1 +
                      (((YVA_ONE - (int64_t)b.a2) * y2) >> 23) - y2 - ((((int64_t)b.a1 + 2 * YVA_ONE) * y1) >> 23);
    h[1] = h[0];
    h[0] = yva_sat_i64(y);
    return h[0];
}

}  // namespace

bool yva_eq_init(int bus) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return false;
    if (!s->eq) {
        s->eq = (yva_eq_state*)yva_malloc(sizeof(yva_eq_state), yva_global.config.memory_kinds[YVA_MEM_DSP]);
        if (!s->eq) return false;
        yva_lpf_coefs(&s->eq->low, 800.0f / 44100.0f, 0.707f);
        yva_bpf_coefs(&s->eq->mid, 2500.0f / 44100.0f, 1.0f);
        yva_hpf_coefs(&s->eq->high, 7000.0f / 44100.0f, 0.707f);
    }
    yva_eq_clear(bus);
    return true;
}

void yva_eq_clear(int bus) {
    yva_bus_state* s = bus_state(bus);
    if (s && s->eq) std::memset(s->eq->hist, 0, sizeof s->eq->hist);
}

void yva_eq_free(int bus) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return;
    std::free(s->eq);
    s->eq = nullptr;
}

void yva_eq_run(int bus, int32_t* block) {
    yva_bus_state* s = bus_state(bus);
    if (!s || !s->eq) return;
    yva_eq_state* eq = s->eq;
    // The low-pass section is negated (see yva_lpf_coefs), so its delta is subtracted.
    const int64_t gl = (int64_t)s->eq_low - YVA_ONE, gm = (int64_t)s->eq_mid - YVA_ONE,
                  gh = (int64_t)s->eq_high - YVA_ONE;
    for (int ch = 0; ch < 2; ch++) {
        int32_t* h = eq->hist[ch];
        int32_t* x = block + ch * YVA_BLOCK;
        int64_t x1 = h[0], x2 = h[1];
        for (int i = 0; i < YVA_BLOCK; i++) {
            const int64_t x0 = x[i];
            const int64_t lo = band(eq->low, x0, x1, x2, h + 2);
            const int64_t mid = band(eq->mid, x0, x1, x2, h + 4);
            const int64_t hi = band(eq->high, x0, x1, x2, h + 6);
            x[i] = yva_sat_i64(x0 - ((lo * gl) >> 23) + ((mid * gm) >> 23) + ((hi * gh) >> 23));
            x2 = x1;
            x1 = x0;
        }
        h[0] = (int32_t)x1;
        h[1] = (int32_t)x2;
    }
}
