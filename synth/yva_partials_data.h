// The piano's analysed partials (generated at build time by tools/yva_partials_gen.cpp)
// and the table that describes them.
#pragma once

#include <cstdint>

inline constexpr int YVA_PIANO_TIMES = 20;
inline constexpr int YVA_PIANO_VELOCITIES = 3;
inline constexpr int YVA_PIANO_NOTES = 21;
inline constexpr int YVA_PIANO_PARTIALS = 1760;
inline constexpr int YVA_PIANO_MAX_PARTIALS = 40;

struct yva_partials_table {
    uint16_t num_times;
    const uint16_t* times;  // ms
    uint16_t num_velocities;
    const uint8_t* velocities;  // MIDI velocity
    uint16_t num_notes;
    const uint8_t* notes;    // MIDI notes
    const uint8_t* counts;   // partials per (note, velocity), note-major
    const int16_t* pitches;  // MIDI cents, grouped by (note, velocity)
    const uint8_t* levels;   // dB (100 = full scale), num_times per partial
};

extern const yva_partials_table yva_piano_partials;
extern const uint8_t yva_partial_enabled[YVA_PIANO_MAX_PARTIALS];

extern const uint8_t yva_piano_counts[YVA_PIANO_NOTES * YVA_PIANO_VELOCITIES];
extern const int16_t yva_piano_pitches[YVA_PIANO_PARTIALS];
extern const uint8_t yva_piano_levels[YVA_PIANO_PARTIALS * YVA_PIANO_TIMES];
