// Additive waves: partials (wave 10, a parent driving the oscillators after it) and
// interpolated partials (wave 11, the piano), whose partials take their pitches and level
// envelopes from the analysed-partials table by note and velocity.
#pragma once

#include <cstdint>

// Partials 0-16, 18, 22, 24, 28, 30, 34 and 36 of the analysed 40 are played.
inline constexpr int YVA_PIANO_ENABLED_PARTIALS = 24;

// The last oscillator the partials of a parent may use: the end of the voice that owns
// it when the voice layer answers (a number >= 0), else the last oscillator.
using yva_voice_end_fn = int (*)(int slot);
void yva_set_voice_end(yva_voice_end_fn fn);
int yva_partials_last_osc(int parent);

void yva_partials_note_on(int parent);
void yva_partials_note_off(int parent);
int32_t yva_partials_render(int32_t* block, int parent);
void yva_interp_partials_note_on(int parent);
void yva_interp_partials_note_off(int parent);
// Control update of one partial from the note and velocity its parent wrote; returns the
// new amplitude.
float yva_partial_control(int partial);

// The interpolation cell of a note and velocity: note segment, velocity segment and the
// weights of the corners (d, u), (d, u + 1), (d + 1, u), (d + 1, u + 1).
struct yva_piano_cell {
    int note_segment;
    int velocity_segment;
    float a, b;
    float weights[4];
};
yva_piano_cell yva_piano_cell_of(float note, int velocity);
// The breakpoint level of an interpolated partial level in dB (100 = full scale).
float yva_piano_level(float db);
