// Per-bus state: EQ gains, distortion and the chorus, echo and reverb settings.
#pragma once

#include <cstdint>

struct yva_eq_state;
struct yva_reverb;
struct yva_delay_line;

// Sample-rate reducer state (one per oscillator and per bus channel).
struct yva_crush_state {
    int32_t held;
    uint16_t left;  // samples until the next hold
    int32_t dc;     // DC-blocker output
};

struct yva_bus_state {
    int32_t eq_low, eq_mid, eq_high;  // Q23 linear gains
    yva_eq_state* eq;                 // band filters of both channels

    int32_t reverb_level;  // Q23, 0 = off
    float reverb_liveness;
    float reverb_damping;
    float reverb_crossover;  // Hz
    yva_reverb* reverb;

    int32_t chorus_level;      // Q23, 0 = off
    int32_t chorus_max_delay;  // samples, at most 512
    float chorus_lfo_hz;
    float chorus_depth;
    yva_delay_line* chorus_lines[2];
    int32_t* chorus_lfo;  // the LFO oscillator's block (64 samples)

    int32_t echo_level;       // Q23, 0 = off
    uint32_t echo_delay;      // samples
    uint32_t echo_max_delay;  // samples, a power of two
    int32_t echo_feedback;    // Q23
    int32_t echo_filter;      // Q23, at most 0.99
    yva_delay_line* echo_lines[2];

    uint8_t dist_flags;   // bit 0 clip, bit 1 fold, bit 2 crush
    float dist_drive;     // 0..16
    uint8_t crush_bits;   // 1..24
    uint16_t crush_rate;  // 1..1024
    float dist_mix;       // 0..1
    yva_crush_state crush[2];
};

// Maximum echo length in samples for a maximum delay in ms: samples truncated, then
// rounded up to a power of two (at least 1).
uint32_t yva_echo_max_samples(float ms);

void yva_reset_bus(int bus);
void yva_set_eq_gains(int bus, int32_t low, int32_t mid, int32_t high);
