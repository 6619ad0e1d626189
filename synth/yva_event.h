// One parsed wire message: every field a message can set, unset fields holding NaN,
// 0xFFFF, 0x7FFF, 255 or -1 according to their type.
#pragma once

#include <cmath>
#include <cstdint>

// Carries the settings of one message as plain data, with a reserved value in each field to tell
// "not mentioned" from a real setting. Zero is a real setting, so a zeroed event is not an empty
// one; yva_reset_event has to run before fields are filled in. Float fields are tested with
// yva_is_set, the others against the constants below.
inline constexpr int YVA_EVENT_COEFS = 10;
inline constexpr int YVA_EVENT_BPS = 24;  // breakpoints per envelope

inline constexpr uint16_t YVA_UNSET_U16 = 0xFFFF;
// The largest positive value is reserved, which leaves -1 and other negatives usable as settings.
inline constexpr int16_t YVA_UNSET_I16 = 0x7FFF;
inline constexpr uint8_t YVA_UNSET_U8 = 255;
inline constexpr uint32_t YVA_UNSET_U32 = 0xFFFFFFFFu;

struct yva_event {
    uint32_t time;  // engine ms; YVA_UNSET_U32 = now
    uint16_t osc;
    uint16_t wave;
    uint16_t mode;
    int16_t preset;
    float midi_note;
    uint16_t patch_number;
    float amp_coefs[YVA_EVENT_COEFS];
    float freq_coefs[YVA_EVENT_COEFS];  // item 0 in Hz
    float filter_freq_coefs[YVA_EVENT_COEFS];
    float duty_coefs[YVA_EVENT_COEFS];
    float pan_coefs[YVA_EVENT_COEFS];
    float feedback;
    float velocity;
    float phase;
    uint16_t sample_offset;
    float fit;
    uint16_t fit_search;
    float volume;
    float pitch_bend;
    float tempo;
    uint16_t latency_ms;
    float ratio;
    float resonance;
    uint16_t portamento_ms;
    uint16_t chained_osc;
    uint16_t mod_source[2];
    uint8_t algorithm;
    uint8_t filter_type;
    uint8_t dist_clip;
    uint8_t dist_fold;
    uint8_t dist_crush;
    uint8_t dist_bits;
    uint16_t dist_rate;
    float dist_drive_coefs[YVA_EVENT_COEFS];
    float dist_mix_coefs[YVA_EVENT_COEFS];
    float eq_l, eq_m, eq_h;  // dB
    uint16_t bp_is_set[2];
    int16_t algo_source[6];
    // Milliseconds here, whereas yva_eg_value counts in samples, so these cannot be copied
    // straight into an oscillator's bp_times.
    int32_t eg_times[2][YVA_EVENT_BPS];  // ms, -1 = unset
    float eg_values[2][YVA_EVENT_BPS];
    uint8_t eg_type[2];
    uint8_t synth;
    uint32_t synth_flags;
    float synth_level;
    uint16_t synth_delay_ms;
    uint8_t to_synth;
    uint8_t grab_midi_notes;
    uint8_t pedal;
    uint16_t num_voices;
    uint8_t oscs_per_voice;
    uint8_t note_source_channel;
    uint32_t reset_osc;
    uint16_t bus;
    float echo_level, echo_delay, echo_max, echo_fb, echo_filt;
    float chorus_level, chorus_delay, chorus_lfo, chorus_depth;
    float reverb_level, reverb_live, reverb_damp, reverb_xover;
};

void yva_reset_event(yva_event* e);

// NaN compares unequal even to itself, so == cannot find an unset field. Zero and negative values
// count as set.
inline bool yva_is_set(float v) { return !std::isnan(v); }
