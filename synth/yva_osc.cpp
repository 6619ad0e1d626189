// Oscillator allocation, growth, reset, note-on dispatch and the control-rate update.
#include "yva_osc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "yva_custom.h"
#include "yva_eg.h"
#include "yva_tables.h"
#include "yva_waves.h"

namespace {

// Marks a float as unset. NaN never equals itself, so the code tests for a set value with x == x.
constexpr float kNaN = __builtin_nanf("");

// Layout of one oscillator allocation: record, control state, eg0 times, eg0 values,
// eg1 times, eg1 values.
constexpr size_t align_up(size_t n, size_t a) { return (n + a - 1) / a * a; }
// Both records and the arrays share one allocation; the offsets are rounded up so that each part
// is correctly aligned.
constexpr size_t kControlOffset = align_up(sizeof(yva_osc), alignof(yva_osc_control));
constexpr size_t kBpOffset = align_up(kControlOffset + sizeof(yva_osc_control), alignof(int32_t));

size_t block_size(int cap0, int cap1) { return kBpOffset + (size_t)(cap0 + cap1) * (sizeof(int32_t) + sizeof(float)); }

struct OscBlock {
    yva_osc* osc;
    yva_osc_control* control;
};

// Allocates a zeroed block with the given capacities and points its breakpoint arrays
// into it (all slots empty).
OscBlock new_block(int cap0, int cap1) {
    // The block is later released with a single std::free of the oscillator pointer, which works
    // because the record sits at offset 0.
    char* mem = (char*)yva_malloc(block_size(cap0, cap1), yva_global.config.memory_kinds[YVA_MEM_TABLES]);
    if (!mem) return {nullptr, nullptr};
    std::memset(mem, 0, block_size(cap0, cap1));
    yva_osc* o = new (mem) yva_osc{};
    yva_osc_control* c = new (mem + kControlOffset) yva_osc_control{};
    char* p = mem + kBpOffset;
    // Each envelope takes its times and then its values. Both element types are four bytes wide,
    // so no padding is needed between the arrays.
    int caps[2] = {cap0, cap1};
    for (int k = 0; k < 2; k++) {
        o->bp_capacity[k] = (uint8_t)caps[k];
        o->bp_times[k] = (int32_t*)p;
        p += caps[k] * sizeof(int32_t);
        o->bp_values[k] = (float*)p;
        p += caps[k] * sizeof(float);
        for (int j = 0; j < caps[k]; j++) {
            o->bp_times[k][j] = -1;
            o->bp_values[k][j] = kNaN;
        }
    }
    yva_osc_reset_control(c);
    return {o, c};
}

// Never shrinks and rounds up to steps of 8: a request for 9 gives 16. A request for 30 rounds to
// 32 and is cut to 24, so callers must compare the result with the request to notice the
// shortfall.
int grown_capacity(int current, int request) {
    if (request <= current) return current;
    int c = (request + YVA_BP_STEP - 1) / YVA_BP_STEP * YVA_BP_STEP;
    return c > YVA_BP_MAX ? YVA_BP_MAX : c;
}

// Writes the defaults into an existing block; the breakpoint arrays and their capacities must
// already be set and are kept.
void reset_params(yva_osc* o, int slot) {
    o->index = (uint16_t)slot;
    o->bus = 0;
    o->wave = YVA_WAVE_SINE;
    o->mode = 0;
    o->preset = 0x7FFF;
    o->note_source_channel = 255;
    o->midi_note = kNaN;
    o->velocity = 0;
    // Constant, velocity and envelope 0 have coefficient 1, so the default amplitude is velocity
    // times envelope 0.
    static const float amp[YVA_COEFS] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    // Note and pitch bend have coefficient 1, so the default pitch follows the key in octaves plus
    // the bend.
    static const float lfr[YVA_COEFS] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < YVA_COEFS; i++) {
        o->amp_coefs[i] = amp[i];
        o->lfr_coefs[i] = lfr[i];
        o->flf_coefs[i] = 0;
        o->dut_coefs[i] = i == 0 ? 0.5f : 0.0f;
        o->pan_coefs[i] = i == 0 ? 0.5f : 0.0f;
        o->dsd_coefs[i] = 0;
        o->dsm_coefs[i] = i == 0 ? 1.0f : 0.0f;
    }
    o->feedback = 0;
    o->phase = kNaN;
    o->sample_offset = 0xFFFF;
    o->fit = kNaN;
    o->fit_search = 0xFFFF;
    o->logratio = kNaN;
    o->portamento_alpha = 0;
    o->resonance = 0.7f;
    o->filtype = 0;
    o->dist_flags = 0;
    o->crush_bits = 16;
    o->crush_rate = 1;
    o->chained = YVA_NO_OSC;
    o->mod_source[0] = o->mod_source[1] = YVA_NO_OSC;
    o->algo = 0;
    for (auto& s : o->algo_source) s = 0x7FFF;
    o->eg_type[0] = o->eg_type[1] = 0;
    for (int k = 0; k < 2; k++) {
        for (int j = 0; j < o->bp_capacity[k]; j++) {
            o->bp_times[k][j] = -1;
            o->bp_values[k][j] = kNaN;
        }
    }
    // Envelope 0 jumps to 1 at note-on and to 0 at note-off.
    o->bp_times[0][0] = 0;
    o->bp_values[0][0] = 1.0f;
    o->bp_times[0][1] = 0;
    o->bp_values[0][1] = 0.0f;
    o->role = YVA_ROLE_PLAIN;
}

float coef_sum(const float* coefs, const float* x) {
    float v = 0;
    for (int i = 0; i < YVA_COEFS; i++) v += coefs[i] * x[i];
    return v;
}

// log10(v) / 3 through the log2 table; -11 for v <= 1e-6.
float log_level(float v) {
    // Written as a negated comparison so that NaN takes this exit too.
    if (!(v > 1e-6f)) return -11.0f;
    // The table result is in Q23, and 0.10034333 is 1 / (3 * log2(10)). An input of 0.001 gives
    // -1.
    return (float)yva_log2(yva_q23(v)) * (1.0f / 8388608.0f) * 0.10034333f;
}

// Amplitude as the product of the inputs raised to their coefficients, in the log domain.
float amplitude_of(const float* c, const float* x) {
    float a = 0;
    for (int i = 0; i < YVA_COEFS; i++) {
        // A skipped input has no influence. Without this test nothing would be saved for a zero
        // input, since its logarithm is finite, but the table lookup would run for each unused
        // one.
        if (c[i] == 0) continue;
        if (i == YVA_IN_CONST)
            a += log_level(c[0] > 0 ? c[0] : 0);
        else if (i == YVA_IN_MOD0 || i == YVA_IN_MOD1)
            a += c[i] * x[i];
        else
            a += c[i] * log_level(x[i] > 0 ? x[i] : 0);
    }
    // Undoes the scaling of log_level: with constant 1, velocity 0.5 and envelope 1 the sum is
    // about -0.1003, times 3 * 3.321928 is -1, and 2^-1 is 0.5. Modulators were added without a
    // logarithm, so a contribution of 1/3 multiplies the amplitude by 10. Saturation keeps very
    // low sums within the integer range.
    float amp = (float)yva_exp2(yva_sat_i32((double)a * 3.0 * 3.321928 * 8388608.0)) * (1.0f / 8388608.0f);
    // Tiny results become an exact zero, which the control update compares against.
    return amp <= 0.0011f ? 0.0f : amp;
}

}  // namespace

void yva_osc_reset_control(yva_osc_control* c) {
    *c = yva_osc_control{};
    c->pan = c->prev_pan = 0.5f;
    c->duty = c->prev_duty = 0.5f;
    // NaN says there is no earlier cutoff, so the first control update is not held back by the
    // limit on falling.
    c->prev_filter_logfreq = kNaN;
    c->resonance = 0.7f;
    c->drive = 1.0f;
    c->mix = 1.0f;
}

// Clears playback state only; parameters and the two stamps are left alone, and yva_osc_reset sets
// those itself.
void yva_osc_reset_runtime(yva_osc* o) {
    o->status = YVA_OFF;
    o->phase_acc = 0;
    o->table = nullptr;
    o->note_on_time = YVA_NO_TIME;
    o->note_off_time = 0;
    o->mod_cache_time = YVA_NO_TIME;
    o->mod_cache_value = 0;
    o->eg_last[0] = o->eg_last[1] = 0;
    o->history[0] = o->history[1] = 0;
    for (auto& s : o->filter_state) s = 0;
    o->filter_feedback = 0;
    o->crush = yva_crush_state{};
    o->stop_when_quiet = 1;
}

// Keeps the block and its grown breakpoint capacities, and does nothing for a slot that has no
// oscillator.
void yva_osc_reset(int slot) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    reset_params(o, slot);
    yva_osc_reset_runtime(o);
    o->render_stamp = YVA_NO_TIME;
    // An impossible stamp makes the next control update run even if one already ran in this block.
    o->control_stamp = YVA_NO_TIME;
    yva_osc_reset_control(yva_global.controls[slot]);
}

// Stores the new pointers without looking at the old ones, so the slot must be in range and empty.
// Null caps give 8 breakpoints per envelope, which is also the minimum.
yva_osc* alloc_osc(int slot, const yva_bp_capacity* caps) {
    int cap0 = caps ? grown_capacity(YVA_BP_STEP, caps->eg0) : YVA_BP_STEP;
    int cap1 = caps ? grown_capacity(YVA_BP_STEP, caps->eg1) : YVA_BP_STEP;
    OscBlock b = new_block(cap0, cap1);
    if (!b.osc) {
        yva_warn_once("alloc_osc: out of memory allocating osc %d\n", slot);
        return nullptr;
    }
    yva_global.oscs[slot] = b.osc;
    yva_global.controls[slot] = b.control;
    yva_osc_reset(slot);
    return b.osc;
}

void yva_osc_free(int slot) {
    if (slot < 0 || slot >= yva_osc_slots() || !yva_global.oscs) return;
    // The control record lies in the same block, so this one call releases both and both pointers
    // must be cleared.
    std::free(yva_global.oscs[slot]);
    yva_global.oscs[slot] = nullptr;
    yva_global.controls[slot] = nullptr;
}

// The slot must be in range; yva_osc_check is the entry that tests it. A request above 24 still
// allocates or grows to 24, but returns false.
bool yva_osc_ensure(int slot, const yva_bp_capacity* caps) {
    yva_osc* o = yva_global.oscs[slot];
    if (!o) {
        if (!alloc_osc(slot, caps)) return false;
        return !caps || (caps->eg0 <= YVA_BP_MAX && caps->eg1 <= YVA_BP_MAX);
    }
    if (!caps) return true;
    int cap0 = grown_capacity(o->bp_capacity[0], caps->eg0);
    int cap1 = grown_capacity(o->bp_capacity[1], caps->eg1);
    if (cap0 == o->bp_capacity[0] && cap1 == o->bp_capacity[1]) return caps->eg0 <= cap0 && caps->eg1 <= cap1;
    OscBlock b = new_block(cap0, cap1);
    if (!b.osc) {
        yva_warn_once("alloc_osc: out of memory allocating osc %d\n", slot);
        return false;
    }
    // Copy the record, keep the new arrays, then copy the old breakpoints into them.
    int32_t* times[2] = {b.osc->bp_times[0], b.osc->bp_times[1]};
    float* values[2] = {b.osc->bp_values[0], b.osc->bp_values[1]};
    *b.osc = *o;
    for (int k = 0; k < 2; k++) {
        b.osc->bp_times[k] = times[k];
        b.osc->bp_values[k] = values[k];
        b.osc->bp_capacity[k] = (uint8_t)(k == 0 ? cap0 : cap1);
        // Only the old capacity is copied; the added slots keep the empty markers that new_block
        // wrote.
        std::memcpy(times[k], o->bp_times[k], o->bp_capacity[k] * sizeof(int32_t));
        std::memcpy(values[k], o->bp_values[k], o->bp_capacity[k] * sizeof(float));
    }
    // Growth moves the oscillator, so a pointer fetched before this call must be looked up again.
    std::free(o);
    yva_global.oscs[slot] = b.osc;
    yva_global.controls[slot] = b.control;
    return caps->eg0 <= cap0 && caps->eg1 <= cap1;
}

bool yva_osc_check(int slot, const yva_bp_capacity* caps) {
    if (slot < 0 || slot >= yva_osc_slots() || !yva_global.oscs) {
        std::fprintf(stderr, "osc %d out of range 0..%d, dropped\n", slot, yva_osc_slots() - 1);
        return false;
    }
    return yva_osc_ensure(slot, caps);
}

// A count of 0 means no limit is known, and every number passes.
bool yva_voice_osc_check(int osc, unsigned count, const char* label) {
    if (count == 0 || (osc >= 0 && (unsigned)osc < count)) return true;
    std::fprintf(stderr, "%s osc %d is outside this voice's %u osc%s, ignored\n", label, osc, count,
                 count == 1 ? "" : "s");
    return false;
}

// Prepares wave state only; status and note times are not touched here.
void yva_osc_note_on(int slot, float hz) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    switch (o->wave) {
        case YVA_WAVE_SINE:
        case YVA_WAVE_PULSE:
        case YVA_WAVE_SAW_DOWN:
        case YVA_WAVE_SAW_UP:
        case YVA_WAVE_TRIANGLE: o->table = nullptr; break;
        case YVA_WAVE_NOISE: o->history[0] = o->history[1] = 0; break;
        case YVA_WAVE_KS:
            // Without string buffers the note is not started.
            if (yva_global.config.ks_buffers > 0) yva_ks_note_on(o, hz);
            break;
        case YVA_WAVE_CUSTOM: yva_custom_note_on(slot, hz); break;
        default:
            // Input waves, the wavetable, partials and the amp stage need no start; the sample,
            // FM and partials waves are started by their own layers.
            break;
    }
}

void yva_osc_release(yva_osc* o) {
    o->note_on_time = YVA_NO_TIME;
    // Only the first release of a held note records a time, so a repeated note-off does not
    // restart the release.
    if (o->note_off_time == YVA_NO_TIME) o->note_off_time = yva_now_samples();
}

void yva_osc_note_off(int slot) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    switch (o->wave) {
        case YVA_WAVE_PARTIAL:  // released by its parent
        case YVA_WAVE_PCM:
        case YVA_WAVE_PCM_L:
        case YVA_WAVE_PCM_R:
        case YVA_WAVE_ALGO:
        case YVA_WAVE_PARTIALS:
        case YVA_WAVE_INTERP_PARTIALS:
            // These waves release through their own layers.
            break;
        case YVA_WAVE_CUSTOM: yva_custom_note_off(slot); break;
        default:
            // Karplus-Strong included: its string is damped by the release, which the
            // next control update follows (clearing the amplitude alone did not last).
            yva_osc_release(o);
            break;
    }
}

void yva_osc_control_update(int slot) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    uint32_t now = yva_now_samples();
    if (o->control_stamp == now) return;  // once per block, however many readers
    // Stamped before the modulators are read, so a nested call for this slot within the block
    // returns at the test above instead of recursing.
    o->control_stamp = now;
    yva_osc_control* c = yva_global.controls[slot];

    float x[YVA_COEFS];
    x[YVA_IN_CONST] = 1.0f;
    // Octaves from note 69: note 81 gives 1, note 57 gives -1, and an unset note counts as 0.
    x[YVA_IN_NOTE] = o->midi_note == o->midi_note ? (o->midi_note - 69.0f) / 12.0f : 0.0f;
    x[YVA_IN_VELOCITY] = o->velocity;
    x[YVA_IN_EG0] = (float)yva_eg_value(o, 0, 0) * (1.0f / 8388608.0f);
    x[YVA_IN_EG1] = (float)yva_eg_value(o, 1, 0) * (1.0f / 8388608.0f);
    x[YVA_IN_MOD0] = (float)yva_mod_source_value(o, 0) * (1.0f / 8388608.0f);
    x[YVA_IN_PITCH_BEND] = yva_global.pitch_bend;
    x[YVA_IN_CV0] = yva_global.cv_in[0];
    x[YVA_IN_CV1] = yva_global.cv_in[1];
    x[YVA_IN_MOD1] = (float)yva_mod_source_value(o, 1) * (1.0f / 8388608.0f);

    float v = coef_sum(o->lfr_coefs, x);
    // Moves only part of the way to the target per update: with alpha 0.9, going from 0 to 1 gives
    // 0.1, then 0.19.
    if (o->portamento_alpha != 0) v += o->portamento_alpha * (c->prev_logfreq - v);
    c->logfreq = c->prev_logfreq = v;

    v = coef_sum(o->flf_coefs, x);
    // In octaves from 440 Hz this is a lowest cutoff of about 65 Hz.
    if (v < -2.75f) v = -2.75f;
    if (c->prev_filter_logfreq == c->prev_filter_logfreq) {
        // The cutoff may fall by at most 3 / resonance octaves per update, which is 0.75 at
        // resonance 4; rising is not limited.
        float floor = c->prev_filter_logfreq - 3.0f / o->resonance;
        if (v < floor) v = floor;
    }
    c->filter_logfreq = c->prev_filter_logfreq = v;

    c->duty = coef_sum(o->dut_coefs, x);

    // With no distortion flag set, drive and mix keep their last values.
    if (o->dist_flags) {
        c->drive = yva_clamped_exp2(coef_sum(o->dsd_coefs, x));
        float m = coef_sum(o->dsm_coefs, x);
        c->mix = m < 0 ? 0 : m > 1 ? 1 : m;
    }

    c->prev_pan = c->pan;
    c->pan = coef_sum(o->pan_coefs, x);
    // In the block where a note starts both pan values agree, so it does not move in from the
    // preceding note's position.
    if (o->note_on_time == now) c->prev_pan = c->pan;

    float amp = amplitude_of(o->amp_coefs, x);
    if (o->wave == YVA_WAVE_PARTIAL) {
        // A partial goes from the amplitude of its last update to the new one.
        c->prev_amp = c->amp;
        c->amp = amp;
    } else {
        // Other waves use the value at the block start only when the previous amplitude is zero;
        // otherwise prev_amp is left as it is. The envelopes are then read again one block later,
        // so amp is the level at the block end.
        if (c->prev_amp == 0) c->prev_amp = amp;
        x[YVA_IN_EG0] = (float)yva_eg_value(o, 0, YVA_BLOCK) * (1.0f / 8388608.0f);
        x[YVA_IN_EG1] = (float)yva_eg_value(o, 1, YVA_BLOCK) * (1.0f / 8388608.0f);
        c->amp = amplitude_of(o->amp_coefs, x);
    }
    c->feedback = o->feedback;
    c->resonance = o->resonance;
}

// The base is 1760 Hz, two octaves above 440, hence the minus 2: x = 0 gives 1760 / 4 = 440.
// Values of -99 and below mean 0 Hz.
float yva_freq_of_logfreq(float x) {
    if (x <= -99.0f) return 0.0f;
    return 1760.0f * (float)yva_exp2(yva_sat_i32(((double)x - 2.0) * 8388608.0)) * (1.0f / 8388608.0f);
}

// The inverse: 880 Hz is half of 1760, so -1 + 2 gives 1. Zero, negative and NaN input return 0,
// the same value as 440 Hz.
float yva_logfreq_of_freq(float hz) {
    if (!(hz > 0)) return 0.0f;
    return (float)yva_log2(yva_sat_i32((double)hz / 1760.0 * 8388608.0)) * (1.0f / 8388608.0f) + 2.0f;
}

float yva_logfreq_of_note(float n) { return (n - 69.0f) * 0.083333336f; }
float yva_note_of_logfreq(float x) { return 12.0f * x + 69.0f; }

// Limits the result to -4..4, so 32 gives 4 rather than 5; zero, negative and NaN input give -4.
float yva_clamped_log2(float x) {
    if (!(x > 0)) return -4.0f;
    float v = std::log2(x);
    return v < -4 ? -4 : v > 4 ? 4 : v;
}

// The result lies between 1/16 and 16; NaN is treated as 0 and gives 1.
float yva_clamped_exp2(float x) {
    if (!(x == x)) x = 0;
    return std::exp2(x < -4 ? -4 : x > 4 ? 4 : x);
}
