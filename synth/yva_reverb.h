// Stereo reverb: an input diffuser of six delay lines and a four-line feedback
// network with damped taps.
#pragma once

#include <cstdint>

struct yva_delay_line;

struct yva_reverb {
    int32_t damp_state[4];
    yva_delay_line* lines[10];
    int32_t crossover;  // Q23 one-pole coefficient of the damping filters
    int32_t undamped;   // Q23 (1 - damping)
    int32_t liveness;   // Q23 loop gain
};

// Allocates the ten lines and sets the default coefficients; on failure frees them
// and reports false.
bool init_stereo_reverb(yva_reverb* r);
// Liveness (loop gain, limited to -0.99..0.99), crossover in Hz, damping 0..1.
void yva_reverb_set(yva_reverb* r, float liveness, float crossover_hz, float damping);
// Adds the wet signal into the outputs (which may be the inputs): out = in + level * wet.
void yva_reverb_run(yva_reverb* r, const int32_t* left_in, const int32_t* right_in, int32_t* left_out,
                    int32_t* right_out, int n, int32_t level);
// Frees the lines (not the record).
void yva_reverb_free(yva_reverb* r);
