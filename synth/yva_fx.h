// Bus effects (chorus, echo, reverb) and the setters of every bus and oscillator
// effect setting. The setters run where changes are applied (block start); they
// allocate the effect memory on first use, bounded, and never in the sample loops.
#pragma once

#include <cstdint>

struct yva_delay_line;
struct yva_reverb;

// Echo: a NaN argument keeps the current value. Level and feedback are linear gains,
// the filter coefficient is -0.99..0.99 (above 0 low-passes the loop, below 0 thins
// the repeats' low end). The maximum delay is limited to 10 s, feedback to below 1.
void yva_set_echo(int bus, float level, float delay_ms, float max_delay_ms, float feedback, float filter);

// Chorus: max_delay in samples (0..512, 0xFFFF keeps it); NaN floats keep theirs.
void yva_set_chorus(int bus, uint16_t max_delay, float level, float lfo_hz, float depth);

// Reverb: NaN keeps the current value; liveness is limited to below 1.
void yva_set_reverb(int bus, float level, float liveness, float damping, float crossover_hz);

// Bus distortion. flag is 1 clip, 2 fold or 4 crush; writing the crush flag clears
// both channels' crusher state. Drive is limited to 0..16, mix to 0..1, bits to
// 1..24 and the rate divider to 1..1024; NaN drive or mix keeps the current value.
void yva_set_bus_dist_flag(int bus, uint8_t flag, bool on);
void yva_set_bus_dist_drive(int bus, float drive);
void yva_set_bus_dist_mix(int bus, float mix);
void yva_set_bus_crush_bits(int bus, int bits);
void yva_set_bus_crush_rate(int bus, int rate);

// EQ gains in decibels (NaN keeps a band): the Q23 gain is 10^(dB / 20), exactly
// 1.0 for 0 dB so that an all-unity EQ is skipped.
void yva_set_eq_db(int bus, float low_db, float mid_db, float high_db);
int32_t yva_eq_gain_of_db(float db);

// Oscillator filter type: 0 none, 1 low-pass, 2 band-pass, 3 high-pass, 4 24 dB
// low-pass, 5 notch, 6 phaser. A change of type clears the filter state. An unknown
// type is refused here, reported once on stderr ("Unrecognized filter type %d\n"),
// and the oscillator keeps its type; returns whether the type was taken.
bool yva_filter_type_known(int type);
bool yva_osc_set_filter_type(int slot, int type);

// Oscillator distortion flags (1 clip, 2 fold, 4 crush; writing crush clears the
// crusher state), crush bits (limited to 1..24) and rate divider (1..1024).
void yva_osc_set_dist_flag(int slot, uint8_t flag, bool on);
void yva_osc_set_crush_bits(int slot, int bits);
void yva_osc_set_crush_rate(int slot, int rate);

// Effect processing, in place on one channel's 64 samples (dry plus wet).
void yva_chorus_run(int32_t* block, yva_delay_line* line, const int32_t* lfo, int32_t depth_sign, int32_t level,
                    int32_t feedback);
void yva_echo_run(int32_t* block, yva_delay_line* line, uint32_t delay, int32_t level, int32_t feedback,
                  int32_t filter);

// The bus effects of one bus block (64 left then 64 right): distortion, EQ, chorus,
// echo and reverb, each when it is switched on and ready.
void yva_bus_effects(int bus, int32_t* block);

// Frees every effect allocation of a bus state (delay lines, LFO block, reverb, EQ).
struct yva_bus_state;
void yva_bus_fx_free(yva_bus_state* s);

// Longest echo line, in samples (10 s rounded up to a power of two).
inline constexpr uint32_t YVA_ECHO_MAX_LINE = 1u << 19;
