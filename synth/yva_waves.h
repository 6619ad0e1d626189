// Oscillator waves: band-limited tables, block renders, noise, Karplus-Strong, inputs.
#pragma once

#include <cstdint>

struct yva_osc;
struct yva_osc_control;
struct yva_wave_table;

inline constexpr int YVA_KS_LEN = 802;  // samples per Karplus-Strong buffer

// Adds a sample into a block, saturating: many loud oscillators down one chain may sum
// past the 32-bit range.
inline void yva_mix_add(int32_t& dst, int32_t v) {
    if (__builtin_add_overflow(dst, v, &dst)) dst = v > 0 ? INT32_MAX : INT32_MIN;
}

void yva_lcg_seed(uint32_t seed);
int32_t yva_lcg_next();

const yva_wave_table* yva_wave_table_find(const yva_wave_table* set, float samples_per_cycle);

// Per-sample phase step (2^31 = one cycle) of a frequency.
uint32_t yva_phase_step(float hz);

// Block renders: add 64 samples ramped from amp0 to amp1 (Q23) into the block, write the
// block's peak, return the advanced phase.
uint32_t yva_render_table_linear(int32_t* block, uint32_t phase, uint32_t step, int32_t amp0, int32_t amp1,
                                 const yva_wave_table* t, int32_t* peak);
uint32_t yva_render_sine(int32_t* block, uint32_t phase, uint32_t step, int32_t amp0, int32_t amp1,
                         const yva_wave_table* t, int32_t* peak);
uint32_t yva_render_table_cubic(int32_t* block, uint32_t phase, uint32_t step, int32_t amp0, int32_t amp1,
                                const yva_wave_table* t, int32_t* peak);

// Renders the wave of an oscillator whose control state is current; returns the peak.
// Handles the waves that render on their own (not the amp stage).
int32_t yva_render_wave(int32_t* block, int slot);
// The amp stage: scales the block by the oscillator's ramped amplitude; returns the peak.
int32_t yva_render_amp_stage(int32_t* block, int slot);

void yva_ks_alloc();
void yva_ks_free();
void yva_ks_note_on(yva_osc* o, float hz);

// Value of an oscillator as a modulation source this block (Q23), and of the k-th
// modulation source of an oscillator (0 when unset, itself or missing).
int32_t yva_mod_value(int slot);
int32_t yva_mod_source_value(yva_osc* o, int k);
