// Clip, fold and crush stages with a dry/wet mix, for oscillators and buses.
#include "yva_dist.h"

#include <algorithm>

#include "yva_osc.h"
#include "yva_state.h"

namespace {

constexpr int64_t kOne = YVA_ONE;
constexpr int32_t kBusLimit = 0x3FFFFFF;  // +-8.0
constexpr int64_t kDcDecay = 8376656;     // DC-blocker pole, about 0.99857

// INT32_MIN has no positive counterpart, so it maps to INT32_MAX instead of overflowing.
inline int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
inline int64_t limit_one(int64_t v) { return v > kOne ? kOne : v < -kOne ? -kOne : v; }

// Input times drive, both Q23.
inline int64_t driven(int64_t x, int64_t drive) { return (x * drive) >> 23; }

}  // namespace

// The stages chain in place, each taking the previous one's output as input and applying drive and
// mix again. Peak restarts in every stage. With no flag set the block is untouched and the result
// is 0. The crush state is used by the crush stage alone.
int32_t yva_dist_run(int32_t* block, int n, const yva_dist& st, yva_crush_state* crush) {
    const int64_t drive = yva_q23(st.drive);
    // A NaN mix fails the comparison and becomes fully dry.
    const float mix = st.mix >= 0.0f ? std::min(st.mix, 1.0f) : 0.0f;
    const int64_t wet = yva_q23(mix), dry = kOne - wet;
    // Gains keep 13 fractional bits and samples 14, so each product has 27 and the shift by 4
    // returns it to Q23.
    const int64_t dry10 = dry >> 10, wet10 = wet >> 10;
    int32_t peak = 0;

    if (st.flags & YVA_DIST_CLIP) {
        peak = 0;
        for (int i = 0; i < n; i++) {
            const int64_t x = block[i];
            // The cubic only bends the signal properly within +-1, so it is limited first. An
            // input of 1.0 comes out as 1 - 1/3, about 0.667.
            const int64_t f = limit_one(driven(x, drive));
            // f - f^3 / 3 with 14 fractional bits.
            const int64_t shaped = (((kOne - (((((f >> 10) * (f >> 9)) >> 14) * 5461) >> 4)) >> 9) * (f >> 10)) >> 13;
            const int32_t y = yva_sat_i64(((dry10 * (x >> 9)) >> 4) + ((shaped * wet10) >> 4));
            block[i] = y;
            peak = std::max(peak, magnitude(y));
        }
    }
    if (st.flags & YVA_DIST_FOLD) {
        peak = 0;
        for (int i = 0; i < n; i++) {
            const int64_t x = block[i];
            // Triangle fold of period 4.0 in the driven signal.
            const int64_t e = (driven(x, drive) + kOne) & 0x1FFFFFF;
            // f is the distance from the fold point and the output is 1 - f. A driven 1.5 gives e
            // = 2.5, f = 0.5 and output 0.5; 3.0 wraps to e = 0, f = 2 and output -1.
            const int64_t f = e >= 2 * kOne ? e - 2 * kOne : 2 * kOne - e;
            const int32_t y = yva_sat_i64(((dry10 * (x >> 9)) >> 4) + ((((kOne - f) >> 9) * wet10) >> 4));
            block[i] = y;
            peak = std::max(peak, magnitude(y));
        }
    }
    if (st.flags & YVA_DIST_CRUSH) {
        peak = 0;
        const int bits = std::clamp<int>(st.bits, 1, 24);
        const int rate = std::clamp<int>(st.rate, 1, 1024);
        int64_t held = crush->held, h = crush->dc;
        int left = crush->left;
        for (int i = 0; i < n; i++) {
            const int64_t x = block[i];
            int64_t o = limit_one(driven(x, drive));
            // Rounds to the nearest multiple of 2^(24 - bits): 8 bits leave steps of 1/128. At 24
            // bits there is nothing to round and the shift count would be negative.
            if (bits < 24) o = (o + ((int64_t)1 << (23 - bits))) & -((int64_t)1 << (24 - bits));
            h = (h * kDcDecay) >> 23;
            // With rate 4 one sample is taken and then held for three more. The count is kept in
            // the state, so the pattern runs on across blocks.
            if (left == 0) {
                h += o - held;  // the blocker follows each step of the held signal
                held = o;
                left = rate - 1;
            } else {
                left--;
            }
            h = yva_sat_i64(h);
            const int32_t y = yva_sat_i64(((wet10 * (h >> 9)) >> 4) + ((dry10 * (x >> 9)) >> 4));
            block[i] = y;
            peak = std::max(peak, magnitude(y));
        }
        crush->held = (int32_t)held;
        crush->dc = (int32_t)h;
        crush->left = (uint16_t)left;
    }
    return peak;
}

int32_t yva_osc_dist(int32_t* block, yva_osc* o) {
    const yva_osc_control* c = yva_global.controls[o->index];
    const yva_dist st{o->dist_flags, c->drive, o->crush_bits, o->crush_rate, c->mix};
    return yva_dist_run(block, YVA_BLOCK, st, &o->crush);
}

void yva_bus_dist(int bus, int32_t* block) {
    yva_bus_state* s = yva_global.bus_states[bus];
    // The limit applies even when no distortion flag is set.
    for (int i = 0; i < 2 * YVA_BLOCK; i++) block[i] = std::clamp(block[i], -kBusLimit, kBusLimit);
    const yva_dist st{s->dist_flags, s->dist_drive, s->crush_bits, s->crush_rate, s->dist_mix};
    // Each channel has its own crush state, so held samples and DC correction do not mix between
    // left and right.
    yva_dist_run(block, YVA_BLOCK, st, &s->crush[0]);
    yva_dist_run(block + YVA_BLOCK, YVA_BLOCK, st, &s->crush[1]);
}
