// Bus effects: chorus and echo processing, the effect setters and the bus effect chain.
#include "yva_fx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "yva_bus.h"
#include "yva_delay.h"
#include "yva_dist.h"
#include "yva_eq.h"
#include "yva_filter.h"
#include "yva_osc.h"
#include "yva_reverb.h"
#include "yva_state.h"

namespace {

// Setters store effect settings in a bus's yva_bus_state, and yva_bus_effects applies them in
// place to each stereo block. The chorus, echo and reverb setters also create their buffers the
// first time a level above 0 is set; if that fails, the effect stays off. The chain runs these
// three only when the feature bit, level and buffers are all present. Each delay line keeps its
// write position between blocks, and the loops wrap indices with length - 1, so line lengths must
// be powers of two.
constexpr int32_t kChorusLine = 512;
constexpr float kMaxEchoMs = 10000.0f;
constexpr float kMaxLoopGain = 0.99f;  // echo feedback and reverb liveness stay below 1
constexpr float kMaxEchoFilter = 0.99f;

// Null for a bus number out of range, a missing table or an empty entry; callers then do nothing.
yva_bus_state* bus_state(int bus) {
    if (!yva_global.bus_states || bus < 0 || bus >= yva_global.config.max_buses) return nullptr;
    return yva_global.bus_states[bus];
}

// NaN is the one value that differs from itself, and it marks an argument to keep. Compiler modes
// that assume no NaNs would break this test.
inline bool is_set(float v) { return v == v; }
inline float q23_to_float(int32_t v) { return (float)v * (1.0f / 8388608.0f); }

uint32_t kind(int index) { return yva_global.config.memory_kinds[index]; }

// Echo line length for a maximum delay: a power of two of at least 2 samples holding
// the delay, at most YVA_ECHO_MAX_LINE (10 s).
uint32_t echo_length(float max_ms) {
    const uint32_t n = yva_echo_max_samples(std::clamp(max_ms, 0.0f, kMaxEchoMs));
    return std::clamp<uint32_t>(n, 2, YVA_ECHO_MAX_LINE);
}

// A line's delay: wrapped into its real length, at least one sample.
int32_t line_delay(const yva_delay_line* l, uint32_t delay) {
    // With a length of 1024, a delay of 1500 becomes 476 and 1024 becomes 0. A delay of 0 would
    // read the slot before it is overwritten, which is the oldest sample, so it is raised to 1.
    const int32_t d = (int32_t)(delay & (uint32_t)(l->length - 1));
    return d < 1 ? 1 : d;
}

// Takes the pointer by reference and clears it, because the setters and yva_bus_effects read a
// null line as "not allocated".
void free_line(yva_delay_line*& l) {
    yva_delay_line_free(l);
    l = nullptr;
}

// Starts the chorus LFO oscillator of a bus as a triangle modulation source.
bool setup_chorus_lfo(int bus, float hz, float depth) {
    // The LFO slots follow the normal oscillators, one per bus: with max_oscs 100, bus 2 uses slot
    // 102.
    const int slot = yva_global.config.max_oscs + bus;
    if (!yva_global.oscs || !yva_osc_ensure(slot, nullptr)) return false;
    yva_osc* o = yva_global.oscs[slot];
    // Full setup and note-on happen only once. Later calls change just depth and rate below, so
    // adjusting the chorus does not retrigger its LFO.
    if (o->role != YVA_ROLE_MOD_SOURCE) {
        o->wave = YVA_WAVE_TRIANGLE;
        o->amp_coefs[YVA_IN_VELOCITY] = 0;
        o->amp_coefs[YVA_IN_EG0] = 0;
        o->lfr_coefs[YVA_IN_NOTE] = 0;
        o->lfr_coefs[YVA_IN_PITCH_BEND] = 0;
        o->note_on_time = yva_now_samples();
        o->note_off_time = YVA_NO_TIME;
        yva_osc_note_on(slot, hz);
        o->status = YVA_ON;
        o->role = YVA_ROLE_MOD_SOURCE;
    }
    o->amp_coefs[YVA_IN_CONST] = depth;
    o->lfr_coefs[YVA_IN_CONST] = yva_logfreq_of_freq(hz);
    return true;
}

}  // namespace

// The maximum delay is settled first because both the line length and the delay limit depend on
// it. If allocation fails, the level, delay, feedback and filter keep their old values.
void yva_set_echo(int bus, float level, float delay_ms, float max_delay_ms, float feedback, float filter) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return;
    if (is_set(max_delay_ms)) s->echo_max_delay = echo_length(max_delay_ms);
    uint32_t delay = is_set(delay_ms) ? yva_ms_to_samples(std::min(delay_ms, kMaxEchoMs)) : s->echo_delay;
    const float new_level = is_set(level) ? level : q23_to_float(s->echo_level);
    if (new_level > 0 && !(s->echo_lines[0] && s->echo_lines[1])) {
        // Lines are sized only when created; a later maximum does not resize them, and line_delay
        // wraps the delay into the length they have.
        const uint32_t n = std::clamp<uint32_t>(s->echo_max_delay, 2, YVA_ECHO_MAX_LINE);
        for (auto& l : s->echo_lines)
            if (!l) l = yva_delay_line_new((int32_t)n, 1, kind(YVA_MEM_DELAY_LINES));
        if (!s->echo_lines[0] || !s->echo_lines[1]) {
            std::fprintf(stderr, "unable to alloc echo of %d samples\n", (int)n);
            for (auto& l : s->echo_lines) free_line(l);
            return;
        }
    }
    // The longest delay is one less than the maximum, since the full length would wrap to 0.
    // Raising the maximum to 2 keeps the clamp's upper bound at 1 or more.
    delay = std::clamp<uint32_t>(delay, 1, std::max<uint32_t>(s->echo_max_delay, 2) - 1);
    s->echo_delay = delay;
    for (auto* l : s->echo_lines)
        if (l) l->delay = line_delay(l, delay);
    s->echo_level = yva_q23(new_level);

    // The stored feedback of a negative (high-pass) filter is divided by (1 - filter) so
    // that the loop gain stays the feedback at every frequency; undo that to change either.
    const float old_filter = q23_to_float(s->echo_filter);
    // With filter -0.5, a feedback of 0.6 is stored as 0.6 / 1.5 = 0.4, and 0.4 * 1.5 gives 0.6
    // back. Without this step, each call that keeps the feedback would shrink it again.
    float raw = q23_to_float(s->echo_feedback) * (old_filter < 0 ? 1.0f - old_filter : 1.0f);
    if (is_set(feedback)) raw = feedback;
    raw = std::clamp(raw, -kMaxLoopGain, kMaxLoopGain);
    const float f = is_set(filter) ? std::clamp(filter, -kMaxEchoFilter, kMaxEchoFilter) : old_filter;
    s->echo_filter = yva_q23(f);
    s->echo_feedback = yva_q23(f < 0 ? raw / (1.0f - f) : raw);
}

void yva_set_chorus(int bus, uint16_t max_delay, float level, float lfo_hz, float depth) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return;
    const int32_t delay = max_delay == 0xFFFF ? s->chorus_max_delay : std::min<int32_t>(max_delay, kChorusLine);
    float new_level = is_set(level) ? level : q23_to_float(s->chorus_level);
    // Negative levels become 0, which stops the chorus but keeps its buffers.
    if (!(new_level > 0)) new_level = 0;
    const float hz = is_set(lfo_hz) ? lfo_hz : s->chorus_lfo_hz;
    const float d = is_set(depth) ? depth : s->chorus_depth;
    if (new_level > 0) {
        if (!s->chorus_lfo) s->chorus_lfo = (int32_t*)yva_malloc(YVA_BLOCK * sizeof(int32_t), kind(YVA_MEM_DSP));
        for (auto& l : s->chorus_lines)
            if (!l) l = yva_delay_line_new(kChorusLine, 0, kind(YVA_MEM_DELAY_LINES));
        if (!s->chorus_lfo || !s->chorus_lines[0] || !s->chorus_lines[1]) {
            yva_warn_once("unable to alloc chorus of %d samples\n", kChorusLine);
            std::free(s->chorus_lfo);
            s->chorus_lfo = nullptr;
            for (auto& l : s->chorus_lines) free_line(l);
            s->chorus_level = 0;
            return;
        }
        // A zero LFO block means no swing, so the chorus has a steady delay until the block is
        // filled.
        std::fill(s->chorus_lfo, s->chorus_lfo + YVA_BLOCK, 0);
        // The swing scales the delay by 1 + lfo, so the centre is half the maximum: 320 gives 160,
        // swept between 0 and 320 for an LFO within -1..1.
        for (auto* l : s->chorus_lines) l->delay = delay >> 1;
        if (!setup_chorus_lfo(bus, hz, d)) {
            s->chorus_level = 0;
            return;
        }
    }
    s->chorus_level = yva_q23(new_level);
    s->chorus_max_delay = delay;
    s->chorus_lfo_hz = hz;
    s->chorus_depth = d;
}

void yva_set_reverb(int bus, float level, float liveness, float damping, float crossover_hz) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return;
    const float new_level = is_set(level) ? level : q23_to_float(s->reverb_level);
    if (is_set(liveness)) s->reverb_liveness = std::clamp(liveness, -kMaxLoopGain, kMaxLoopGain);
    if (is_set(damping)) s->reverb_damping = std::clamp(damping, 0.0f, 1.0f);
    if (is_set(crossover_hz)) s->reverb_crossover = crossover_hz;
    if (new_level > 0 && !s->reverb) {
        auto* r = (yva_reverb*)yva_malloc(sizeof(yva_reverb), kind(YVA_MEM_DSP));
        // The reverb is stored in the bus state only after it initialises, so yva_bus_effects
        // cannot see a half-built one. The settings clamped above survive a failure and apply on
        // the next attempt.
        if (!r || !init_stereo_reverb(r)) {
            std::free(r);
            s->reverb_level = 0;
            return;
        }
        s->reverb = r;
    }
    if (s->reverb) yva_reverb_set(s->reverb, s->reverb_liveness, s->reverb_crossover, s->reverb_damping);
    s->reverb_level = yva_q23(new_level);
}

void yva_set_bus_dist_flag(int bus, uint8_t flag, bool on) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return;
    s->dist_flags = on ? (uint8_t)(s->dist_flags | flag) : (uint8_t)(s->dist_flags & ~flag);
    // The state is cleared whether the flag is being set or removed.
    if (flag & YVA_DIST_CRUSH) s->crush[0] = s->crush[1] = yva_crush_state{};
}

void yva_set_bus_dist_drive(int bus, float drive) {
    yva_bus_state* s = bus_state(bus);
    if (s && is_set(drive)) s->dist_drive = std::clamp(drive, 0.0f, 16.0f);
}

void yva_set_bus_dist_mix(int bus, float mix) {
    yva_bus_state* s = bus_state(bus);
    if (s && is_set(mix)) s->dist_mix = std::clamp(mix, 0.0f, 1.0f);
}

void yva_set_bus_crush_bits(int bus, int bits) {
    yva_bus_state* s = bus_state(bus);
    // Limited before narrowing to 8 bits; otherwise 256 would become 0.
    if (s) s->crush_bits = (uint8_t)std::clamp(bits, 1, 24);
}

void yva_set_bus_crush_rate(int bus, int rate) {
    yva_bus_state* s = bus_state(bus);
    if (s) s->crush_rate = (uint16_t)std::clamp(rate, 1, 1024);
}

// 0 dB gives exactly 8388608 and 20 dB gives 83886080. Gains from about 48.2 dB, a factor of 256,
// reach the 32-bit limit and saturate.
int32_t yva_eq_gain_of_db(float db) { return yva_sat_i32(std::pow(10.0, (double)db / 20.0) * 8388608.0); }

void yva_set_eq_db(int bus, float low_db, float mid_db, float high_db) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return;
    yva_set_eq_gains(bus, is_set(low_db) ? yva_eq_gain_of_db(low_db) : s->eq_low,
                     is_set(mid_db) ? yva_eq_gain_of_db(mid_db) : s->eq_mid,
                     is_set(high_db) ? yva_eq_gain_of_db(high_db) : s->eq_high);
}

void yva_osc_set_dist_flag(int slot, uint8_t flag, bool on) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    o->dist_flags = on ? (uint8_t)(o->dist_flags | flag) : (uint8_t)(o->dist_flags & ~flag);
    if (flag & YVA_DIST_CRUSH) o->crush = yva_crush_state{};
}

void yva_osc_set_crush_bits(int slot, int bits) {
    if (yva_osc* o = yva_osc_at(slot)) o->crush_bits = (uint8_t)std::clamp(bits, 1, 24);
}

void yva_osc_set_crush_rate(int slot, int rate) {
    if (yva_osc* o = yva_osc_at(slot)) o->crush_rate = (uint16_t)std::clamp(rate, 1, 1024);
}

void yva_chorus_run(int32_t* block, yva_delay_line* line, const int32_t* lfo, int32_t depth_sign, int32_t level,
                    int32_t feedback) {
    int32_t* buf = line->samples;
    const int32_t mask = line->length - 1;
    // 64 bits are needed: 512 samples with 23 fractional bits is already 2^32.
    const int64_t len_q23 = (int64_t)line->length << 23;
    // The Q23 shift is split into 12 bits here and 11 on the tap, 23 in all.
    const int64_t d = line->delay, lev = level, fb12 = feedback >> 12;
    int32_t w = line->write;
    for (int i = 0; i < YVA_BLOCK; i++) {
        const int64_t x = block[i];
        // Feedback uses the unswung delay, so the LFO moves only the wet output.
        const int64_t tap = buf[(w - line->delay) & mask];
        // Read position w - D (1 + sign lfo) in samples with 23 fractional bits, wrapped.
        const int64_t swing = ((int64_t)depth_sign * lfo[i]) >> 23;
        // With D = 160, a swing of 0.5 reads 240 samples back and -0.5 reads 80. The mask also
        // wraps negative positions: in a 512-sample line, -150 becomes 362.
        const int64_t pos = (((int64_t)w << 23) - d * (YVA_ONE + swing)) & (len_q23 - 1);
        const int32_t k = (int32_t)(pos >> 23);
        const int64_t frac = pos & 0x7FFFFF;
        const int64_t a = buf[k], b = buf[(k + 1) & mask];
        const int64_t v = a + ((frac * (b - a)) >> 23);
        block[i] = yva_sat_i64(x + ((lev * v) >> 23));
        // Written after both reads, so a position on the write slot still yields the oldest
        // sample. At feedback 0 the line holds just the dry input.
        buf[w] = yva_sat_i64(x + fb12 * (tap >> 11));
        w = (w + 1) & mask;
    }
    line->write = w;
}

void yva_echo_run(int32_t* block, yva_delay_line* line, uint32_t, int32_t level, int32_t feedback, int32_t filter) {
    int32_t* buf = line->samples;
    // The delay comes from the line, where yva_set_echo stored it already wrapped; the unnamed
    // argument is not used.
    const int32_t mask = line->length - 1, d = line->delay;
    const int64_t lev = level, fb = feedback, f = filter;
    int32_t w = line->write;
    for (int i = 0; i < YVA_BLOCK; i++) {
        const int64_t x = block[i];
        int64_t tap = buf[(w - d) & mask];
        int64_t in;
        // Products in the loop round toward zero, so a tail ends in exact silence.
        if (filter > 0) {
            // One-pole low-pass inside the loop: each pass is damped further.
            const int64_t y = x + yva_q23_mul_toward_zero(fb, tap);
            in = y + yva_q23_mul_toward_zero(f, buf[(w - 1) & mask] - y);
        } else {
            // A negative coefficient high-passes the tap (thins the repeats' low end).
            if (filter < 0) tap += yva_q23_mul_toward_zero(f, buf[(w - 1 - d) & mask]);
            in = x + yva_q23_mul_toward_zero(fb, tap);
        }
        block[i] = yva_sat_i64(x + ((lev * tap) >> 23));
        buf[w] = yva_sat_i64(in);
        w = (w + 1) & mask;
    }
    line->write = w;
}

// Each stage works on the previous stage's output, so reordering them changes the sound. A skipped
// chorus or echo leaves its line untouched, and old samples still there can be heard when it runs
// again.
void yva_bus_effects(int bus, int32_t* block) {
    yva_bus_state* s = bus_state(bus);
    if (!s) return;
    int32_t* left = block;
    int32_t* right = block + YVA_BLOCK;
    if (s->dist_flags) yva_bus_dist(bus, block);
    if (!(s->eq_low == YVA_ONE && s->eq_mid == YVA_ONE && s->eq_high == YVA_ONE)) yva_eq_run(bus, block);
    const uint16_t features = yva_global.config.features;
    if ((features & YVA_FEATURE_CHORUS) && s->chorus_level > 0 && s->chorus_lines[0] && s->chorus_lines[1] &&
        s->chorus_lfo) {
        yva_chorus_run(left, s->chorus_lines[0], s->chorus_lfo, YVA_ONE, s->chorus_level, 0);
        // The opposite sign makes the right delay shorten while the left one lengthens, which
        // spreads the chorus across the stereo image.
        yva_chorus_run(right, s->chorus_lines[1], s->chorus_lfo, -YVA_ONE, s->chorus_level, 0);
    }
    if ((features & YVA_FEATURE_ECHO) && s->echo_level > 0 && s->echo_lines[0] && s->echo_lines[1]) {
        yva_echo_run(left, s->echo_lines[0], s->echo_delay, s->echo_level, s->echo_feedback, s->echo_filter);
        yva_echo_run(right, s->echo_lines[1], s->echo_delay, s->echo_level, s->echo_feedback, s->echo_filter);
    }
    if ((features & YVA_FEATURE_REVERB) && s->reverb_level > 0 && s->reverb)
        yva_reverb_run(s->reverb, left, right, left, right, YVA_BLOCK, s->reverb_level);
}

// Releases the buffers but not the state itself. Cleared pointers make a second call harmless and
// make yva_bus_effects skip chorus, echo and reverb even if their levels are still above 0.
void yva_bus_fx_free(yva_bus_state* s) {
    if (!s) return;
    for (auto& l : s->chorus_lines) free_line(l);
    for (auto& l : s->echo_lines) free_line(l);
    std::free(s->chorus_lfo);
    s->chorus_lfo = nullptr;
    if (s->reverb) {
        // Must come before the struct is freed, since it needs the struct to find what the reverb
        // owns.
        yva_reverb_free(s->reverb);
        std::free(s->reverb);
        s->reverb = nullptr;
    }
    std::free(s->eq);
    s->eq = nullptr;
}
