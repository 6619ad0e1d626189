// Oscillator waves: table choice and block renders, noise, Karplus-Strong, input and
// wavetable waves, the amp stage and modulation values.
#include "yva_waves.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "yva_custom.h"
#include "yva_fm.h"
#include "yva_osc.h"
#include "yva_partials.h"
#include "yva_pcm.h"
#include "yva_tables.h"

namespace {

// Turns oscillator state into blocks of Q23 samples, and into one modulation value per block. For
// a block, the pitch becomes a phase step and the amplitude a ramp from prev_amp to amp, and the
// renderer of the oscillator's wave takes both. The table renderers keep a 31-bit phase and return
// it advanced, so the next block continues where this one ended. The modulation path runs the same
// oscillators one step per block and caches the result by time. Noise and Karplus-Strong draw from
// one random generator, and Karplus-Strong notes take turns on buffers that yva_ks_alloc must have
// created.
constexpr uint32_t kPhaseMask = 0x7FFFFFFF;
constexpr int32_t kAmpLimit = 1 << 27;  // ramped amplitudes stay within +-16.0
uint64_t lcg_state;

// The clamp keeps amp1 - amp0 inside 32 bits. It also bounds amp >> 11 to 2^16, so its product
// with a full-scale table value >> 9 (2^14) is at most 2^30 and fits an int32_t.
int32_t ramp_amp(float a) { return std::clamp(yva_q23(a), -kAmpLimit, kAmpLimit); }

// INT32_MIN has no positive counterpart, so it maps to INT32_MAX instead of overflowing.
inline int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

// Measures everything in the block, including what other oscillators had already added to it, not
// just the wave rendered last.
int32_t block_peak(const int32_t* block) {
    int32_t p = 0;
    for (int i = 0; i < YVA_BLOCK; i++) p = std::max(p, magnitude(block[i]));
    return p;
}

// Q23 value of a table at a phase with linear interpolation.
inline int32_t linear_value(const int16_t* tab, uint32_t phase, int lg, uint32_t mask) {
    // Doubling moves the 31-bit phase to the top of the word, so the top lg bits are the index and
    // the next 16 the fraction. With lg 8 and phase 0x00C00000, p2 is 0x01800000: index 1,
    // fraction 0x8000, halfway between entries 1 and 2.
    uint32_t p2 = phase * 2;
    uint32_t idx = p2 >> (32 - lg);
    uint32_t frac = (uint32_t)(phase << (lg + 1)) >> 16;
    int32_t y0 = tab[idx], y1 = tab[(idx + 1) & mask];
    // Two 16-bit entries can differ by 65535, and times a 16-bit fraction that no longer fits 32
    // bits, hence the 64-bit product.
    return y0 * 256 + (int32_t)(((int64_t)(y1 - y0) * frac) >> 8);
}

// Cubic interpolation through four neighbouring entries, wrapped by the mask at both table ends. A
// nonzero LG fixes the table size at compile time so that the shifts and mask are constants; LG 0
// takes the size from lg_runtime.
template <int LG>
uint32_t cubic_fixed(int32_t* block, uint32_t phase, uint32_t step, int32_t amp, int32_t damp, const int16_t* tab,
                     int lg_runtime) {
    const int lg = LG ? LG : lg_runtime;
    const uint32_t mask = (1u << lg) - 1;
    for (int i = 0; i < YVA_BLOCK; i++) {
        uint32_t idx = (phase * 2) >> (32 - lg);
        int64_t u = (uint32_t)(phase << (lg + 1)) >> 16;
        int64_t ym1 = tab[(idx - 1) & mask], y0 = tab[idx], y1 = tab[(idx + 1) & mask], y2 = tab[(idx + 2) & mask];
        int64_t d1 = y1 - y0;
        // c and uu form the correction to the straight line between y0 and y1. uu is u * (1 - u),
        // which is 0 at both ends of the interval, so the curve passes through the entries
        // themselves. The factor 10922 / 65536 is the 1/6 of the cubic formula, and the shift by
        // 24 leaves the same scale as y0 * 256.
        int64_t c = y2 + 2 * ym1 - 3 * y0 + ((u * (y2 - ym1 - 3 * d1)) >> 16);
        int64_t uu = (u * (65536 - u)) >> 16;
        int32_t v = (int32_t)(y0 * 256 + ((u * d1) >> 8) - ((uu * c * 10922) >> 24));
        yva_mix_add(block[i], ((v >> 9) * (amp >> 11)) >> 3);
        amp += damp;
        phase = (phase + step) & kPhaseMask;
    }
    return phase;
}

}  // namespace

void yva_lcg_seed(uint32_t seed) { lcg_state = (uint64_t)seed << 32; }

int32_t yva_lcg_next() {
    // The state is kept to 48 bits. The result is the low 32 bits taken as signed and then
    // shifted, which gives -2^22 to 2^22 - 1, or about +-0.5 in Q23.
    lcg_state = (lcg_state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
    return (int32_t)(uint32_t)lcg_state >> 9;
}

// Returns the first table whose highest harmonic stays below 0.9 of half the sample rate. At 441
// Hz a cycle is 100 samples, so a table with fewer than 45 harmonics passes. The set ends with an
// entry of length 0; when none fits, the entry before it is used, so a set needs at least one
// table.
const yva_wave_table* yva_wave_table_find(const yva_wave_table* set, float samples_per_cycle) {
    const yva_wave_table* t = set;
    for (; t->length; t++) {
        if ((2.0f * t->harmonics / t->length) * (t->length / samples_per_cycle) < 0.9f) return t;
    }
    return t - 1;
}

// 689.0625 Hz is 44100 / 64, so its step is 2^31 / 64 = 33554432 and one cycle fills one block.
uint32_t yva_phase_step(float hz) { return yva_sat_u32((double)(hz / 44100.0f * 2147483648.0f)); }

uint32_t yva_render_table_linear(int32_t* block, uint32_t phase, uint32_t step, int32_t amp0, int32_t amp1,
                                 const yva_wave_table* t, int32_t* peak) {
    const int lg = t->log2_length;
    const uint32_t mask = (uint32_t)t->length - 1;
    // The ramp starts at amp0 and takes 64 equal steps, so amp1 is due at the first sample of the
    // next block. The shift drops up to 63 units, but the error does not build up because the next
    // block starts from the exact value.
    int32_t amp = amp0, damp = (amp1 - amp0) >> 6;
    for (int i = 0; i < YVA_BLOCK; i++) {
        int32_t v = linear_value(t->table, phase, lg, mask);
        // The operands are shortened so the product fits 32 bits, and the last shift restores Q23:
        // 1.0 times 1.0 is 2^14 * 2^12 = 2^26, and >> 3 gives 2^23.
        yva_mix_add(block[i], ((v >> 9) * (amp >> 11)) >> 3);
        amp += damp;
        phase = (phase + step) & kPhaseMask;
    }
    *peak = block_peak(block);
    return phase;
}

uint32_t yva_render_sine(int32_t* block, uint32_t phase, uint32_t step, int32_t amp0, int32_t amp1,
                         const yva_wave_table* t, int32_t* peak) {
    const int16_t* tab = t->table;  // 256 entries and the guard entry
    int32_t amp = amp0, damp = (amp1 - amp0) >> 6;
    for (int i = 0; i < YVA_BLOCK; i++) {
        uint32_t p2 = phase * 2;
        uint32_t idx = p2 >> 24;
        int32_t frac = (int32_t)((p2 >> 8) & 0xFFFF);
        int32_t y0 = tab[idx];
        // Index 255 reads the guard entry, so no mask is needed. Neighbours in a 256-entry sine
        // differ by about 804 at most, so the product with the 16-bit fraction fits 32 bits; a
        // steeper table would need the 64-bit form of linear_value.
        int32_t v = y0 * 256 + (((tab[idx + 1] - y0) * frac) >> 8);
        yva_mix_add(block[i], ((v >> 9) * (amp >> 11)) >> 3);
        amp += damp;
        phase = (phase + step) & kPhaseMask;
    }
    *peak = block_peak(block);
    return phase;
}

uint32_t yva_render_table_cubic(int32_t* block, uint32_t phase, uint32_t step, int32_t amp0, int32_t amp1,
                                const yva_wave_table* t, int32_t* peak) {
    int32_t damp = (amp1 - amp0) >> 6;
    const int16_t* tab = t->table;
    // The common sizes get their own instance with a constant size; other sizes give the same
    // result through the runtime path.
    switch (t->log2_length) {
        case 6: phase = cubic_fixed<6>(block, phase, step, amp0, damp, tab, 6); break;
        case 7: phase = cubic_fixed<7>(block, phase, step, amp0, damp, tab, 7); break;
        case 8: phase = cubic_fixed<8>(block, phase, step, amp0, damp, tab, 8); break;
        case 9: phase = cubic_fixed<9>(block, phase, step, amp0, damp, tab, 9); break;
        case 10: phase = cubic_fixed<10>(block, phase, step, amp0, damp, tab, 10); break;
        case 11: phase = cubic_fixed<11>(block, phase, step, amp0, damp, tab, 11); break;
        default: phase = cubic_fixed<0>(block, phase, step, amp0, damp, tab, t->log2_length); break;
    }
    *peak = block_peak(block);
    return phase;
}

void yva_ks_alloc() {
    int n = yva_global.config.ks_buffers;
    yva_global.ks_next = 0;
    if (n == 0) return;
    size_t bytes = (size_t)n * YVA_KS_LEN * sizeof(int32_t);
    yva_global.ks_store = (int32_t*)yva_malloc(bytes, yva_global.config.memory_kinds[YVA_MEM_DSP]);
    // On failure ks_store stays null, which note-on and render both test, so Karplus-Strong notes
    // are silent instead of failing.
    if (!yva_global.ks_store) {
        yva_warn_once("unable to alloc %d Karplus-Strong buffers\n", n);
        return;
    }
    // A note fills only one period of its buffer. If its pitch later drops, the render reads past
    // that part, which must then hold defined samples.
    std::memset(yva_global.ks_store, 0, bytes);
}

void yva_ks_free() {
    std::free(yva_global.ks_store);
    yva_global.ks_store = nullptr;
}

void yva_ks_note_on(yva_osc* o, float hz) {
    o->phase_acc = 0;
    if (!yva_global.ks_store) return;
    // One period of noise is the string's starting shape. The length is held to 2..802 samples,
    // and a frequency of 0 or less fills the whole buffer.
    uint32_t period = hz > 0 ? yva_sat_u32(44100.0 / hz) : YVA_KS_LEN;
    period = std::clamp<uint32_t>(period, 2, YVA_KS_LEN);
    int index = yva_global.ks_next;
    int32_t* buf = yva_global.ks_store + (size_t)index * YVA_KS_LEN;
    int64_t sum = 0;
    for (uint32_t i = 0; i < period; i++) sum += buf[i] = yva_lcg_next();
    // Subtracting the mean removes the constant offset, which the averaging in render_ks would
    // damp only through the feedback factor.
    int32_t mean = (int32_t)(sum / (int64_t)period);
    for (uint32_t i = 0; i < period; i++) buf[i] -= mean;
    o->history[0] = index;  // each note plays the buffer it filled
    // Buffers are handed out in turn. With 4 buffers, a fifth note refills the first one, even if
    // its earlier note still sounds.
    yva_global.ks_next = (uint8_t)((index + 1) % yva_global.config.ks_buffers);
}

namespace {

// A pulse is one saw minus the same saw shifted by the duty cycle: duty 0.5 shifts by 2^30, half a
// cycle. Only the first saw's phase is stored, and the second is derived from it in each block.
// The peak of the second pass counts, since the block then holds both.
int32_t render_pulse(int32_t* block, yva_osc* o, yva_osc_control* c, uint32_t step, int32_t a0, int32_t a1) {
    float duty = std::clamp(c->duty, 0.01f, 0.99f);
    float prev = std::clamp(c->prev_duty, 0.01f, 0.99f);
    int32_t peak;
    uint32_t start = o->phase_acc;
    o->phase_acc = yva_render_table_cubic(block, start, step, a0, a1, o->table, &peak);
    uint32_t phase2 = (start + (uint32_t)(prev * 2147483648.0f)) & kPhaseMask;
    // The second saw runs slightly faster or slower so that its offset glides from the old duty to
    // the new one within the block. From 0.5 to 0.25 that is -0.25 / 64 of a cycle, or -8388608
    // per sample; the cast through int32_t keeps the sign and the phase mask absorbs the wrap.
    uint32_t step2 = step + (uint32_t)(int32_t)((duty - prev) * (1.0f / 64.0f) * 2147483648.0f);
    yva_render_table_cubic(block, phase2, step2, -a0, -a1, o->table, &peak);
    c->prev_duty = duty;
    return peak;
}

int32_t render_noise(int32_t* block, yva_osc* o, int32_t amp) {
    int32_t h0 = o->history[0], h1 = o->history[1], peak = 0;
    for (int i = 0; i < YVA_BLOCK; i++) {
        int32_t n = ((yva_lcg_next() >> 9) * (amp >> 11)) >> 3;
        // Weights of 1, 2, 1 over three noise samples dampen the high end; samples that alternate
        // in sign cancel completely. The last two samples stay in history so the filter runs on
        // across blocks.
        int32_t out = n + 2 * h0 + h1;
        h1 = h0;
        h0 = n;
        yva_mix_add(block[i], out);
        peak = std::max(peak, magnitude(out));
    }
    o->history[0] = h0;
    o->history[1] = h1;
    return peak;
}

int32_t render_ks(int32_t* block, yva_osc* o, float hz, int32_t amp) {
    // Below 55 Hz the period would outgrow the 802-sample buffer (44100 / 55 is 801.8). The
    // negated test also rejects NaN.
    if (!yva_global.ks_store || !(hz >= 55.0f)) return 0;
    uint32_t period = std::clamp<uint32_t>(yva_sat_u32(44100.0 / hz) & 0xFFFF, 2, YVA_KS_LEN);
    // history[0] is also the noise filter's state, and phase_acc may hold a table wave's phase.
    // Both are forced into range so that a changed wave cannot index outside the store.
    int index = std::clamp<int32_t>(o->history[0], 0, yva_global.config.ks_buffers - 1);
    int32_t* buf = yva_global.ks_store + (size_t)index * YVA_KS_LEN;
    uint32_t p = (o->phase_acc & 0xFFFF) % period;
    int64_t fb = (int64_t)(std::clamp(o->feedback, 0.0f, 1.0f) * 65536.0f);
    int32_t peak = 0;
    for (int i = 0; i < YVA_BLOCK; i++) {
        int32_t f = buf[p];
        uint32_t next = p + 1 == period ? 0 : p + 1;
        // Each sample is replaced by the mean of itself and its successor times the feedback, so
        // the string loses high frequencies first. The shift by 17 is 16 for the feedback scale
        // and 1 for the mean: 100 and 200 at feedback 1.0 give 150.
        buf[p] = (int32_t)((((int64_t)f + buf[next]) * fb) >> 17);
        p = next;
        int32_t s = yva_sat_i64(((int64_t)amp * f) >> 23);
        yva_mix_add(block[i], s);
        peak = std::max(peak, magnitude(s));
    }
    o->phase_acc = p;
    return peak;
}

int32_t render_input(int32_t* block, const int16_t* src, int channel, int32_t amp) {
    if (!src) return YVA_ONE;
    for (int i = 0; i < YVA_BLOCK; i++) block[i] = yva_sat_i64(((int64_t)amp * src[2 * i + channel]) >> 15);
    return YVA_ONE;  // inputs never count as silent
}

int32_t render_wavetable(int32_t* block, yva_osc* o, yva_osc_control* c, uint32_t step, int32_t a0, int32_t a1) {
    if (!yva_global.sample_lookup) return 0;
    uint32_t len = 0;
    const int16_t* data = yva_global.sample_lookup(o->preset == 0x7FFF ? 19 : o->preset, &len);
    if (!data || len < 512) return 0;
    int frames = (int)(len >> 8);
    // The duty selects a place among the 256-sample frames. With 5 frames and duty 0.625, h is
    // 2.5, so frames 2 and 3 are mixed half and half. At duty 1.0, k stops at 3 so that frame k +
    // 1 exists, and the weight becomes 1.0.
    float h = std::clamp((frames - 1) * c->duty, 0.0f, (float)(frames - 1));
    int k = std::min((int)h, frames - 2);
    int64_t w = std::clamp<int64_t>(yva_sat_i32((h - k) * 8388608.0), 0, YVA_ONE);
    yva_wave_table frame0{data + (size_t)k * 256, 256, 8, 0, 0};
    yva_wave_table frame1{data + (size_t)(k + 1) * 256, 256, 8, 0, 0};
    int32_t peak;
    // The returned phase is dropped here because both frames must be read from the same starting
    // phase; the second call stores it.
    yva_render_table_linear(block, o->phase_acc, step, (int32_t)((a0 * (YVA_ONE - w)) >> 23),
                            (int32_t)((a1 * (YVA_ONE - w)) >> 23), &frame0, &peak);
    o->phase_acc = yva_render_table_linear(block, o->phase_acc, step, (int32_t)((a0 * w) >> 23),
                                           (int32_t)((a1 * w) >> 23), &frame1, &peak);
    return peak;
}

}  // namespace

int32_t yva_render_wave(int32_t* block, int slot) {
    yva_osc* o = yva_global.oscs[slot];
    yva_osc_control* c = yva_global.controls[slot];
    const float hz = yva_freq_of_logfreq(c->logfreq);
    const uint32_t step = yva_phase_step(hz);
    const int32_t a0 = ramp_amp(c->prev_amp), a1 = ramp_amp(c->amp);
    const float samples_per_cycle = 44100.0f / hz;
    int32_t peak = 0;
    switch (o->wave) {
        case YVA_WAVE_SINE:
            // The table is chosen once, while o->table is null, and then kept; a later pitch
            // change has no effect on it until something clears the pointer.
            if (!o->table) o->table = yva_wave_table_find(yva_sine_tables, samples_per_cycle);
            o->phase_acc = yva_render_sine(block, o->phase_acc, step, a0, a1, o->table, &peak);
            break;
        case YVA_WAVE_SAW_DOWN:
        case YVA_WAVE_SAW_UP: {
            if (!o->table) o->table = yva_wave_table_find(yva_saw_tables, samples_per_cycle);
            int32_t sign = o->wave == YVA_WAVE_SAW_UP ? 1 : -1;
            o->phase_acc = yva_render_table_cubic(block, o->phase_acc, step, sign * a0, sign * a1, o->table, &peak);
            break;
        }
        case YVA_WAVE_PULSE:
            if (!o->table) o->table = yva_wave_table_find(yva_saw_tables, samples_per_cycle);
            peak = render_pulse(block, o, c, step, a0, a1);
            break;
        case YVA_WAVE_TRIANGLE:
            if (!o->table) o->table = yva_wave_table_find(yva_triangle_tables, samples_per_cycle);
            o->phase_acc = yva_render_table_linear(block, o->phase_acc, step, a0, a1, o->table, &peak);
            break;
        case YVA_WAVE_NOISE: peak = render_noise(block, o, a1); break;
        case YVA_WAVE_KS:
            if (yva_global.config.ks_buffers > 0) peak = render_ks(block, o, hz, a1);
            break;
        case YVA_WAVE_AUDIO_IN_L:
        // The lowest bit of the wave number is the position in each interleaved pair, so
        // renumbering the wave constants can swap the channels.
        case YVA_WAVE_AUDIO_IN_R: peak = render_input(block, yva_global.audio_in, o->wave & 1, a1); break;
        case YVA_WAVE_EXT_IN_L:
        case YVA_WAVE_EXT_IN_R: peak = render_input(block, yva_global.external_in, o->wave & 1, a1); break;
        case YVA_WAVE_WAVETABLE: peak = render_wavetable(block, o, c, step, a0, a1); break;
        case YVA_WAVE_CUSTOM: peak = yva_custom_render(block, slot); break;
        case YVA_WAVE_PCM:
        case YVA_WAVE_PCM_L:
        case YVA_WAVE_PCM_R: peak = yva_pcm_render(block, slot); break;
        case YVA_WAVE_ALGO: peak = yva_algo_render(block, slot); break;
        case YVA_WAVE_PARTIALS:
        case YVA_WAVE_INTERP_PARTIALS: peak = yva_partials_render(block, slot); break;
        default: return 0;
    }
    // The next block's ramp starts where this one ended; without this, each block would repeat the
    // same ramp and click.
    c->prev_amp = c->amp;
    return peak;
}

int32_t yva_render_amp_stage(int32_t* block, int slot) {
    yva_osc_control* c = yva_global.controls[slot];
    int32_t a = ramp_amp(c->prev_amp), a1 = ramp_amp(c->amp);
    int32_t damp = (a1 - a) >> 6, peak = 0;
    for (int i = 0; i < YVA_BLOCK; i++) {
        // The block may already hold sums well above 1.0, so the product is 64-bit and saturates
        // on the way back.
        int32_t y = yva_sat_i64(((int64_t)(a >> 11) * (block[i] >> 9)) >> 3);
        block[i] = y;
        peak = std::max(peak, magnitude(y));
        a += damp;
    }
    c->prev_amp = c->amp;
    return peak;
}

int32_t yva_mod_value(int slot) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return 0;
    const uint32_t now = yva_now_samples();
    // Several oscillators may ask for the same source within a block. The cache makes them all see
    // one value and keeps the phase from advancing once per request.
    if (o->mod_cache_time == now) return o->mod_cache_value;
    yva_osc_control* c = yva_global.controls[slot];
    // Here the step covers a whole block, as 689.0625 blocks make a second: a 6.890625 Hz
    // oscillator moves 1/100 of a cycle per call.
    const uint32_t step = yva_sat_u32((double)yva_freq_of_logfreq(c->logfreq) / 689.0625 * 2147483648.0);
    const uint32_t phase = o->phase_acc;
    const uint32_t next = (phase + step) & kPhaseMask;
    const int32_t a11 = ramp_amp(c->amp) >> 11;
    int32_t v = 0;
    bool advance = true;
    switch (o->wave) {
        case YVA_WAVE_SINE: v = ((linear_value(yva_sine_tables[0].table, phase, 8, 255) >> 9) * a11) >> 3; break;
        case YVA_WAVE_PULSE:
            // The negated test also catches NaN. The value 0.5 is written back to the control
            // state, not just used here.
            if (!(c->duty >= 0.001f && c->duty <= 0.999f)) c->duty = 0.5f;
            v = (a11 * (phase < (uint32_t)(c->duty * 2147483648.0f) ? -0x4000 : 0x4000)) >> 3;
            break;
        case YVA_WAVE_SAW_UP:
        case YVA_WAVE_SAW_DOWN:
            v = ((int32_t)((phase >> 16) - 0x4000) * (o->wave == YVA_WAVE_SAW_UP ? a11 : -a11)) >> 3;
            break;
        case YVA_WAVE_TRIANGLE: {
            // x runs from 0 to 4.0 over the cycle. Folding makes the output start at 0, reach 1.0
            // at a quarter, return to 0 at half and reach -1.0 at three quarters.
            int32_t x = (int32_t)(phase >> 8) * 4;
            int32_t t = x + YVA_ONE;
            if (t > 4 * YVA_ONE)
                t = x - 3 * YVA_ONE;
            else if (t > 2 * YVA_ONE)
                t = 4 * YVA_ONE - t;
            v = (((t - YVA_ONE) >> 9) * a11) >> 3;
            break;
        }
        case YVA_WAVE_NOISE:
            // Sample and hold: a new random value is drawn only when the phase wraps, or when a
            // step exceeds a full cycle and the mask would hide the wrap.
            if (step > 0x80000000u || next < phase) o->history[0] = ((yva_lcg_next() >> 9) * a11) >> 3;
            v = o->history[0];
            break;
        case YVA_WAVE_CUSTOM:
            v = yva_custom_mod_value(slot);
            advance = false;
            break;
        case YVA_WAVE_PCM:
            v = yva_pcm_mod_value(slot);
            advance = false;
            break;
        default:
            advance = false;  // the other waves give 0 (samples answer in their layer)
            break;
    }
    if (advance) o->phase_acc = next;
    o->mod_cache_time = now;
    o->mod_cache_value = v;
    return v;
}

int32_t yva_mod_source_value(yva_osc* o, int k) {
    uint16_t src = o->mod_source[k];
    if (src == YVA_NO_OSC || src == o->index || !yva_osc_at(src)) return 0;
    // The source's control state must be brought up to date first, because yva_mod_value reads its
    // pitch, amplitude and duty.
    yva_osc_control_update(src);
    return yva_mod_value(src);
}
