// FM algorithms: each of up to six operator oscillators renders into bus one, bus two or
// the FM oscillator's block, phase-modulated by a bus, as the algorithm's row says.
#include "yva_fm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "yva_event.h"
#include "yva_osc.h"
#include "yva_tables.h"
#include "yva_waves.h"

// Renders FM notes by running sine operators through shared buses in the order a table row gives.
// yva_algo_note_on marks and starts the operators, then yva_algo_render walks the row once per
// block and sends each through yva_fm_op_render to the sine loop. The buses live in one scratch
// allocation used by every FM oscillator, so yva_fm_alloc must come first and two renders must not
// overlap.
const uint8_t yva_algorithms[YVA_ALGO_ROWS][YVA_ALGO_OPS] = {
    {0xc1, 0x11, 0x11, 0x14, 0x01, 0x14}, {0xc1, 0x11, 0x11, 0x14, 0x01, 0x14}, {0x01, 0x11, 0x11, 0x14, 0xc1, 0x14},
    {0xc1, 0x11, 0x14, 0x01, 0x11, 0x14}, {0x41, 0x11, 0x94, 0x01, 0x11, 0x14}, {0xc1, 0x14, 0x01, 0x14, 0x01, 0x14},
    {0x41, 0x94, 0x01, 0x14, 0x01, 0x14}, {0xc1, 0x11, 0x05, 0x14, 0x01, 0x14}, {0x01, 0x11, 0xc5, 0x14, 0x01, 0x14},
    {0x01, 0x11, 0x05, 0x14, 0xc1, 0x14}, {0x01, 0x05, 0x14, 0xc1, 0x11, 0x14}, {0xc1, 0x05, 0x14, 0x01, 0x11, 0x14},
    {0x01, 0x05, 0x05, 0x14, 0xc1, 0x14}, {0xc1, 0x05, 0x05, 0x14, 0x01, 0x14}, {0xc1, 0x05, 0x11, 0x14, 0x01, 0x14},
    {0x01, 0x05, 0x11, 0x14, 0xc1, 0x14}, {0xc1, 0x11, 0x02, 0x25, 0x05, 0x14}, {0x01, 0x11, 0x02, 0x25, 0xc5, 0x14},
    {0x01, 0x11, 0x11, 0xc5, 0x05, 0x14}, {0xc1, 0x14, 0x14, 0x01, 0x11, 0x14}, {0x01, 0x05, 0x14, 0xc1, 0x14, 0x14},
    {0x01, 0x14, 0x14, 0xc1, 0x14, 0x14}, {0xc1, 0x14, 0x14, 0x14, 0x01, 0x14}, {0xc1, 0x14, 0x14, 0x01, 0x14, 0x04},
    {0xc1, 0x14, 0x14, 0x14, 0x04, 0x04}, {0xc1, 0x14, 0x14, 0x04, 0x04, 0x04}, {0xc1, 0x05, 0x14, 0x01, 0x14, 0x04},
    {0x01, 0x05, 0x14, 0xc1, 0x14, 0x04}, {0x04, 0xc1, 0x11, 0x14, 0x01, 0x14}, {0xc1, 0x14, 0x01, 0x14, 0x04, 0x04},
    {0x04, 0xc1, 0x11, 0x14, 0x04, 0x04}, {0xc1, 0x14, 0x04, 0x04, 0x04, 0x04}, {0xc4, 0x04, 0x04, 0x04, 0x04, 0x04},
};

namespace {

// A full cycle is 2^31 phase units, so masking wraps the phase.
constexpr uint32_t kPhaseMask = 0x7FFFFFFF;

// Bus one, bus two and the temporary block, one allocation for the engine.
int32_t* scratch;

inline int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

int32_t block_peak(const int32_t* b) {
    int32_t p = 0;
    for (int i = 0; i < YVA_BLOCK; i++) p = std::max(p, magnitude(b[i]));
    return p;
}

// MOD and FB are template parameters so that the sample loop carries no test for features that are
// off.
template <bool MOD, bool FB>
uint32_t sine_pm(int32_t* block, const int32_t* mod, uint32_t phase, uint32_t step, int32_t amp, int32_t damp,
                 const int16_t* tab, int32_t fb, int32_t* history) {
    // The last two outputs before amplitude scaling; feedback strength therefore does not depend
    // on the operator's level.
    int32_t y1 = history[0], y2 = history[1];
    const int64_t fb10 = fb >> 10;
    for (int i = 0; i < YVA_BLOCK; i++) {
        // Offsets wrap as unsigned phases: any depth of modulation stays a valid phase.
        uint32_t p = phase;
        // A modulator sample of 1.0 (2^23) times 256 is 2^31, one whole cycle; 0.25 shifts the
        // phase by a quarter.
        if (MOD) p += (uint32_t)mod[i] * 256u;
        // The shifts work out to fb times the mean of y1 and y2: with all three at 1.0, 2^13 *
        // 2^14 >> 4 is 2^23, again one cycle.
        if (FB) p += (uint32_t)(int32_t)((fb10 * (((int64_t)y1 + y2) >> 10)) >> 4) * 256u;
        // Doubling drops the spare top bit. The top 8 bits then index the table and the next 16
        // interpolate, so half a cycle gives idx 128. Since idx + 1 can be 256, a table needs 257
        // entries.
        const uint32_t p2 = p * 2;
        const uint32_t idx = p2 >> 24;
        const int32_t frac = (int32_t)((p2 >> 8) & 0xFFFF);
        const int32_t a = tab[idx];
        const int32_t v = a * 256 + (((tab[idx + 1] - a) * frac) >> 8);
        if (FB) y2 = y1, y1 = v;
        yva_mix_add(block[i], ((v >> 9) * (amp >> 11)) >> 3);
        amp += damp;
        phase = (phase + step) & kPhaseMask;
    }
    history[0] = y1;
    history[1] = y2;
    return phase;
}

// Expects a in Q12; amp is cut to Q11 so that the product is Q23. For 1.0 and 1.0 that is 4096 *
// 2048 = 8388608.
int32_t q23_product(int32_t a, float amp) {
    return yva_sat_i64((int64_t)a * (yva_sat_i32((double)amp * 8388608.0) >> 12));
}

}  // namespace

uint32_t yva_render_sine_pm(int32_t* block, const int32_t* mod, uint32_t phase, uint32_t step, int32_t amp0,
                            int32_t amp1, const int16_t* table, int32_t fb, int32_t* history, int32_t* peak) {
    // One 64th of the change per sample. The 64-bit difference cannot overflow when the two levels
    // have opposite signs.
    const int32_t damp = (int32_t)(((int64_t)amp1 - amp0) >> 6);
    if (mod && fb)
        phase = sine_pm<true, true>(block, mod, phase, step, amp0, damp, table, fb, history);
    else if (fb)
        phase = sine_pm<false, true>(block, mod, phase, step, amp0, damp, table, fb, history);
    else if (mod)
        phase = sine_pm<true, false>(block, mod, phase, step, amp0, damp, table, fb, history);
    else
        phase = sine_pm<false, false>(block, mod, phase, step, amp0, damp, table, fb, history);
    *peak = block_peak(block);
    // The peak was taken over the whole block, including what earlier operators had mixed into it.
    return phase;
}

const uint8_t* yva_algo_row(int algorithm) {
    // An index outside the table falls back to row 1.
    return yva_algorithms[algorithm >= 0 && algorithm < YVA_ALGO_ROWS ? algorithm : 1];
}

void yva_fm_alloc() {
    const size_t bytes = 3 * YVA_BLOCK * sizeof(int32_t);
    // When this fails scratch stays null and yva_algo_render returns 0 without touching the block.
    scratch = (int32_t*)yva_malloc(bytes, yva_global.config.memory_kinds[YVA_MEM_DSP]);
    if (scratch) std::memset(scratch, 0, bytes);
}

void yva_fm_free() {
    std::free(scratch);
    // Makes a repeated free harmless and a later render return early.
    scratch = nullptr;
}

void yva_algo_note_on(int slot, float hz) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    yva_global.controls[slot]->logfreq = yva_logfreq_of_freq(hz);
    for (int16_t src : o->algo_source) {
        yva_osc* op = src == 0x7FFF ? nullptr : yva_osc_at(src);
        if (!op) continue;
        op->note_on_time = yva_now_samples();
        op->note_off_time = YVA_NO_TIME;
        op->role = YVA_ROLE_OPERATOR;
        // An operator without a set phase runs on from where it was. 0.25 becomes 536870912, and
        // 1.0 wraps to 0.
        if (yva_is_set(op->phase)) op->phase_acc = yva_sat_u32((double)op->phase * 2147483648.0) & kPhaseMask;
        // Makes yva_fm_op_render pick a table for the new note's pitch on its first block; that
        // table then stays for the whole note.
        if (op->wave == YVA_WAVE_SINE) op->table = nullptr;
    }
}

void yva_algo_note_off(int slot) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    const uint32_t now = yva_now_samples();
    for (int16_t src : o->algo_source) {
        yva_osc* op = src == 0x7FFF ? nullptr : yva_osc_at(src);
        if (!op) continue;
        // yva_eg_value enters its release branch only once the note-on time is cleared. All
        // operators share one time stamp, so their releases start together.
        op->note_on_time = YVA_NO_TIME;
        op->note_off_time = now;
    }
    o->note_on_time = YVA_NO_TIME;
    o->note_off_time = now;
}

int32_t yva_fm_op_render(const int32_t* mod, int32_t* out, int op_slot, int32_t fb, int fm_slot, int32_t amp_scale) {
    yva_osc* op = yva_osc_at(op_slot);
    if (!op) return 0;
    yva_osc_control_update(op_slot);
    if (op->wave != YVA_WAVE_SINE) return 0;
    yva_osc_control* c = yva_global.controls[op_slot];
    // Adding logarithms multiplies frequencies: an operator with a ratio follows the FM
    // oscillator's current pitch, block by block.
    if (yva_is_set(op->logratio)) c->logfreq = yva_global.controls[fm_slot]->logfreq + op->logratio;
    const float hz = yva_freq_of_logfreq(c->logfreq);
    if (!op->table) op->table = yva_wave_table_find(yva_sine_tables, 44100.0f / hz);
    const uint32_t step = yva_phase_step(hz);
    const int32_t a = amp_scale >> 11;
    const int32_t a0 = q23_product(a, c->prev_amp), a1 = q23_product(a, c->amp);
    int32_t peak = 0;
    op->phase_acc = yva_render_sine_pm(out, mod, op->phase_acc, step, a0, a1, op->table->table, fb, op->history, &peak);
    // Lets the next block ramp on from the level this one ended at.
    c->prev_amp = c->amp;
    return peak;
}

int32_t yva_algo_render(int32_t* block, int slot) {
    yva_osc* o = yva_global.oscs[slot];
    if (!scratch) return 0;
    int32_t* bus1 = scratch;
    int32_t* bus2 = scratch + YVA_BLOCK;
    int32_t* temp = scratch + 2 * YVA_BLOCK;
    const yva_osc_control* c = yva_global.controls[slot];
    // Carriers are mixed at a quarter of their level: an amp of 1.0 gives 2097152, so four full
    // carriers add up to full scale.
    const int32_t carrier = yva_sat_i32((double)c->amp * 8388608.0) >> 2;
    const uint8_t* row = yva_algo_row(o->algo);
    int32_t peak = 0;
    for (int i = 0; i < YVA_ALGO_OPS; i++) {
        const uint8_t f = row[i];
        const int32_t fb = (f & YVA_ALGO_FEEDBACK) ? yva_q23(o->feedback) : 0;
        const int32_t* mod = (f & YVA_ALGO_IN_BUS1) ? bus1 : (f & YVA_ALGO_IN_BUS2) ? bus2 : nullptr;
        int32_t* dest;
        int32_t scale = YVA_ONE;
        // An operator that reads and writes bus one works in temp, because preparing bus one as
        // its destination could wipe the modulator before it is read.
        if ((f & YVA_ALGO_IN_BUS1) && (f & YVA_ALGO_OUT_BUS1))
            dest = temp;
        else if (f & YVA_ALGO_OUT_BUS1)
            dest = bus1;
        else if (f & YVA_ALGO_OUT_BUS2)
            dest = bus2;
        else
            dest = block, scale = carrier;
        // Rendering adds to its destination, so replacing means clearing first. This happens even
        // when the operator is absent, which leaves silence there. The buses are not cleared on
        // entry, so a row's first writer to a bus must not have the ADD flag, or an earlier
        // render's signal leaks in.
        if (!(f & YVA_ALGO_ADD))
            std::memset(dest, 0, YVA_BLOCK * sizeof(int32_t));
        else if (dest == temp)
            std::memcpy(temp, bus1, YVA_BLOCK * sizeof(int32_t));
        const int16_t src = o->algo_source[i];
        yva_osc* op = src == 0x7FFF ? nullptr : yva_osc_at(src);
        if (op && op->role == YVA_ROLE_OPERATOR) yva_fm_op_render(mod, dest, src, fb, slot, scale);
        if (dest == temp) std::memcpy(bus1, temp, YVA_BLOCK * sizeof(int32_t));
        // Measured after each carrier, so the result can exceed the final block's peak when a
        // later carrier cancels an earlier one.
        if (dest == block) peak = std::max(peak, block_peak(block));
    }
    return peak;
}
