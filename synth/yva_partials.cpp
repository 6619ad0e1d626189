// Partials and interpolated partials.
#include "yva_partials.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "yva_eg.h"
#include "yva_event.h"
#include "yva_osc.h"
#include "yva_partials_data.h"
#include "yva_tables.h"
#include "yva_waves.h"

namespace {

// Drives groups of sine oscillators that sit right after a parent oscillator in its voice. A
// note-on function sets up the followers and stores their number in the parent's history[0];
// yva_partials_render reads that number, hands the followers the parent's pitch and amplitude,
// updates their controls and renders them into the block. The piano note on first blends four
// corners of the analysed table into a pitch and an envelope per partial. Note off stamps the
// release time and leaves history[0] alone, so rendering goes on through the release. The reach of
// a parent ends at its voice's last oscillator.
const uint16_t kTimes[YVA_PIANO_TIMES] = {4,   8,   12,  16,  24,  32,   48,   64,   96,   128,
                                          192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096};
const uint8_t kVelocities[YVA_PIANO_VELOCITIES] = {40, 80, 120};
const uint8_t kNotes[YVA_PIANO_NOTES] = {24, 28, 32, 36, 40, 44, 48, 52, 56,  60, 64,
                                         68, 72, 76, 80, 84, 88, 92, 96, 100, 104};
// Length of the last envelope segment in samples: 8820 / 44100 = 0.2 s.
constexpr int kReleaseSamples = 8820;

// Null until the voice layer installs its function. Reads and writes go through atomic_ref, so
// they may come from different threads.
yva_voice_end_fn voice_end;

bool partials_enabled() { return (yva_global.config.features & YVA_FEATURE_PARTIALS) != 0; }

// The oscillators parent + 1 .. parent + n that lie within the parent's voice.
int partials_in_reach(int parent, int n) { return std::max(0, std::min(n, yva_partials_last_osc(parent) - parent)); }

void release(yva_osc* o, uint32_t now) {
    o->note_on_time = YVA_NO_TIME;
    o->note_off_time = now;
}

}  // namespace

const yva_partials_table yva_piano_partials = {YVA_PIANO_TIMES, kTimes, YVA_PIANO_VELOCITIES, kVelocities,
                                               YVA_PIANO_NOTES, kNotes, yva_piano_counts,     yva_piano_pitches,
                                               yva_piano_levels};

// The ones must add up to YVA_PIANO_ENABLED_PARTIALS (24), because the piano note on reserves that
// many oscillators and stops when they are used up.
const uint8_t yva_partial_enabled[YVA_PIANO_MAX_PARTIALS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                             1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0,
                                                             1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0};

void yva_set_voice_end(yva_voice_end_fn fn) { std::atomic_ref<yva_voice_end_fn>(voice_end).store(fn); }

int yva_partials_last_osc(int parent) {
    const int last = yva_global.config.max_oscs - 1;
    // Loaded once, so the null test and the call see the same pointer.
    yva_voice_end_fn fn = std::atomic_ref<yva_voice_end_fn>(voice_end).load();
    const int end = fn ? fn(parent) : -1;
    // The result is inclusive and stays inside the array. With 120 oscillators, a voice ending at
    // 15 gives 15, and an answer of -1 gives 119.
    return end >= 0 ? std::min(end, last) : last;
}

// Works in octaves relative to MIDI note 69, so note 81 is 1.0. The log frequency is the dot
// product of four coefficients with a constant, the note, the velocity and the first envelope; the
// amplitude is velocity times coefficient times envelope. During rendering the velocity is really
// the parent's amplitude, which is how the parent's loudness reaches its partials.
float yva_partial_control(int slot) {
    yva_osc* o = yva_global.oscs[slot];
    yva_osc_control* c = yva_global.controls[slot];
    const float x[4] = {1.0f, yva_is_set(o->midi_note) ? (o->midi_note - 69.0f) / 12.0f : 0.0f, o->velocity,
                        (float)yva_eg_value(o, 0, 0) * (1.0f / 8388608.0f)};
    float lf = 0;
    for (int i = 0; i < 4; i++) lf += o->lfr_coefs[i] * x[i];
    // Keeps the fraction portamento_alpha of the distance to the last pitch: from 1.0 towards 0
    // with alpha 0.75, this update gives 0.75. It has to read prev_logfreq before the next line
    // overwrites it.
    if (o->portamento_alpha != 0) lf += o->portamento_alpha * (c->prev_logfreq - lf);
    c->logfreq = c->prev_logfreq = lf;
    c->filter_logfreq = c->prev_filter_logfreq = 0;
    float amp = o->velocity * o->amp_coefs[0] * x[3];
    // Written as a negated test so that NaN also becomes silence.
    if (!(amp > 0.0011f)) amp = 0;
    // The last amplitude is kept as the start of the ramp that the renderer draws to the new one.
    c->prev_amp = c->amp;
    c->amp = amp;
    return amp;
}

void yva_partials_note_on(int parent) {
    yva_osc* p = yva_osc_at(parent);
    if (!p || !partials_enabled()) return;
    // The parent's preset holds the number of partials; 0x7FFF and negative values count as none.
    const int n = p->preset == 0x7FFF || p->preset < 0 ? 0 : p->preset;
    const int reach = partials_in_reach(parent, n);
    const uint32_t now = yva_now_samples();
    const float parent_lf = yva_global.controls[parent]->logfreq;
    for (int i = 1; i <= reach; i++) {
        yva_osc* o = yva_osc_at(parent + i);
        if (!o) continue;
        o->preset = p->preset;
        o->role = YVA_ROLE_OPERATOR;
        o->lfr_coefs[YVA_IN_PITCH_BEND] = 0;
        o->note_on_time = now;
        o->note_off_time = YVA_NO_TIME;
        // Gives the partial a pitch before its first control update: the parent's log frequency
        // plus its own constant offset.
        yva_global.controls[parent + i]->logfreq = parent_lf + o->lfr_coefs[0];
        o->table = nullptr;
    }
    p->history[0] = reach;
}

// Does not test the feature flag, so partials already sounding are released even if the feature
// was switched off meanwhile.
void yva_partials_note_off(int parent) {
    yva_osc* p = yva_osc_at(parent);
    if (!p) return;
    const int n = p->preset == 0x7FFF || p->preset < 0 ? 0 : p->preset;
    const uint32_t now = yva_now_samples();
    for (int i = 1, reach = partials_in_reach(parent, n); i <= reach; i++)
        if (yva_osc* o = yva_osc_at(parent + i)) release(o, now);
}

int32_t yva_partials_render(int32_t* block, int parent) {
    if (!partials_enabled()) return 0;
    yva_osc* p = yva_global.oscs[parent];
    const yva_osc_control* pc = yva_global.controls[parent];
    // Clamped again because the voice may have become shorter since note on.
    const int k = partials_in_reach(parent, p->history[0]);
    // Turns log frequency back into a note number (0 gives 69, 1 gives 81), which
    // yva_partial_control converts again.
    const float note = 12.0f * pc->logfreq + 69.0f;
    int32_t peak = 0;
    for (int i = 1; i <= k; i++) {
        const int slot = parent + i;
        yva_osc* o = yva_osc_at(slot);
        if (!o || o->role != YVA_ROLE_OPERATOR) continue;
        o->midi_note = note;
        o->velocity = pc->amp;
        yva_partial_control(slot);
        yva_osc_control* c = yva_global.controls[slot];
        // Skipped just when both ends of the ramp are silent; a partial that has reached zero
        // still gets its last fade.
        if (c->amp == 0 && c->prev_amp == 0) continue;
        const float hz = yva_freq_of_logfreq(c->logfreq);
        int32_t pk = 0;
        o->phase_acc = yva_render_sine(block, o->phase_acc, yva_phase_step(hz), yva_q23(c->prev_amp), yva_q23(c->amp),
                                       &yva_sine_tables[0], &pk);
        c->prev_amp = c->amp;
        // Keeps the largest of the partials' own peaks, not the peak of their sum.
        peak = std::max(peak, pk);
    }
    return peak;
}

// Note 62 at velocity 100 lies halfway between 60 and 64 and between 80 and 120, so d = 9, u = 1,
// a = b = 0.5 and the four weights are 0.25. The weights add up to 1. Notes beyond the table are
// extrapolated from the end segment: note 108 gives a = 2.
yva_piano_cell yva_piano_cell_of(float note, int v) {
    const yva_partials_table& t = yva_piano_partials;
    yva_piano_cell cell{};
    int d = 0;
    while (d < t.num_notes - 2 && t.notes[d + 1] < note) d++;
    const int u = v > t.velocities[1] ? 1 : 0;
    cell.note_segment = d;
    cell.velocity_segment = u;
    cell.a = (note - t.notes[d]) / (float)(t.notes[d + 1] - t.notes[d]);
    cell.b = (float)(v - t.velocities[u]) / (float)(t.velocities[u + 1] - t.velocities[u]);
    cell.weights[0] = (1 - cell.a) * (1 - cell.b);
    cell.weights[1] = (1 - cell.a) * cell.b;
    cell.weights[2] = cell.a * (1 - cell.b);
    cell.weights[3] = cell.a * cell.b;
    return cell;
}

// Subtracting 0.001 brings 40 dB down to about 0, and lower levels are held at 0. 100 dB gives
// 0.999, and the input is capped at 120 dB.
float yva_piano_level(float db) {
    return std::max(0.0f, std::pow(10.0f, std::min(db - 100.0f, 20.0f) / 20.0f) - 0.001f);
}

void yva_interp_partials_note_on(int parent) {
    yva_osc* p = yva_osc_at(parent);
    if (!p || !partials_enabled()) return;
    const yva_partials_table& t = yva_piano_partials;
    // Held to the table's velocity range, which keeps b between 0 and 1.
    const int v = std::clamp((int)std::lround(p->velocity * 127.0f), 40, 120);
    const float m = yva_is_set(p->midi_note) ? p->midi_note : 12.0f * p->lfr_coefs[0] + 69.0f;
    const yva_piano_cell cell = yva_piano_cell_of(m, v);
    const int d = cell.note_segment, u = cell.velocity_segment;
    // Three velocities per note, in the order of the cell's weights: d = 9, u = 1 gives entries
    // 28, 29, 31 and 32.
    const int entries[4] = {3 * d + u, 3 * d + u + 1, 3 * (d + 1) + u, 3 * (d + 1) + u + 1};
    int starts[4], count = YVA_PIANO_MAX_PARTIALS;
    for (int c = 0; c < 4; c++) {
        int s = 0;
        for (int e = 0; e < entries[c]; e++) s += t.counts[e];
        starts[c] = s;
        // The smallest count of the four corners is used, so partial j exists in each of them; a
        // larger j would read the next entry's data.
        count = std::min<int>(count, t.counts[entries[c]]);
    }
    // The partial oscillators, each with room for the 22 breakpoints of its envelope.
    const int reach = partials_in_reach(parent, YVA_PIANO_ENABLED_PARTIALS);
    const yva_bp_capacity caps{YVA_PIANO_TIMES + 2, 8};
    for (int i = 1; i <= reach; i++)
        if (!yva_osc_ensure(parent + i, &caps)) {
            // With no partials recorded, the renderer skips this parent's group.
            if (yva_osc* q = yva_osc_at(parent)) q->history[0] = 0;
            return;
        }
    p = yva_global.oscs[parent];
    const uint32_t now = yva_now_samples();
    int used = 0;
    for (int j = 0; j < count && used < reach; j++) {
        // A disabled partial takes up no oscillator: table partial 18 follows 16 and plays on
        // parent + 18.
        if (!yva_partial_enabled[j]) continue;
        float cents = 0, levels[YVA_PIANO_TIMES] = {};
        for (int c = 0; c < 4; c++) {
            const int index = starts[c] + j;
            cents += cell.weights[c] * t.pitches[index];
            for (int k = 0; k < t.num_times; k++) levels[k] += cell.weights[c] * t.levels[index * t.num_times + k];
        }
        yva_osc* o = yva_global.oscs[parent + 1 + used];
        o->wave = YVA_WAVE_PARTIAL;
        o->preset = 1;
        // The table holds absolute pitch, 6900 cents being note 69, so 8100 cents gives 1.0. The
        // note coefficient is zeroed next, or the note written by the renderer would shift the
        // pitch a second time.
        o->lfr_coefs[YVA_IN_CONST] = (cents - 6900.0f) / 1200.0f;
        o->lfr_coefs[YVA_IN_NOTE] = 0;
        o->role = YVA_ROLE_OPERATOR;
        o->note_on_time = now;
        o->note_off_time = YVA_NO_TIME;
        int32_t* times = o->bp_times[0];
        float* values = o->bp_values[0];
        times[0] = 0;
        values[0] = 0;
        for (int k = 0; k < t.num_times; k++) {
            // Breakpoint times are steps from the one before, in samples. The first 4 ms become 4
            // * 44100 / 1000 = 176.
            times[k + 1] = (t.times[k] - (k ? t.times[k - 1] : 0)) * 44100 / 1000;
            values[k + 1] = yva_piano_level(levels[k]);
        }
        times[t.num_times + 1] = kReleaseSamples;
        values[t.num_times + 1] = 0;
        // Marks the rest of a larger envelope as unused, so no breakpoints of an earlier sound
        // remain.
        for (int k = t.num_times + 2; k < o->bp_capacity[0]; k++) times[k] = -1, values[k] = __builtin_nanf("");
        used++;
    }
    p->history[0] = used;
    // Oscillators in reach that got no partial are released, since an earlier note may have left
    // them sounding.
    for (int i = used + 1; i <= reach; i++) {
        yva_osc* o = yva_global.oscs[parent + i];
        o->role = YVA_ROLE_OPERATOR;
        release(o, now);
    }
}

void yva_interp_partials_note_off(int parent) {
    if (!yva_osc_at(parent)) return;
    const uint32_t now = yva_now_samples();
    for (int i = 1, reach = partials_in_reach(parent, YVA_PIANO_ENABLED_PARTIALS); i <= reach; i++)
        if (yva_osc* o = yva_osc_at(parent + i)) release(o, now);
}
