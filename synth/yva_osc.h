// Oscillator records, allocation, reset, note-on dispatch and the control-rate update.
#pragma once

#include <cstdint>

#include "yva_bus.h"
#include "yva_pcm_state.h"
#include "yva_state.h"

struct yva_wave_table;

inline constexpr int YVA_COEFS = 10;
inline constexpr uint16_t YVA_NO_OSC = 0xFFFF;
inline constexpr int YVA_BP_STEP = 8;  // breakpoint capacities grow in steps of 8
inline constexpr int YVA_BP_MAX = 24;  // at most 24 breakpoints per envelope

// Waves.
enum : uint16_t {
    YVA_WAVE_SINE = 0,
    YVA_WAVE_PULSE = 1,
    YVA_WAVE_SAW_DOWN = 2,
    YVA_WAVE_SAW_UP = 3,
    YVA_WAVE_TRIANGLE = 4,
    YVA_WAVE_NOISE = 5,
    YVA_WAVE_KS = 6,
    YVA_WAVE_PCM = 7,
    YVA_WAVE_ALGO = 8,
    YVA_WAVE_PARTIAL = 9,
    YVA_WAVE_PARTIALS = 10,
    YVA_WAVE_INTERP_PARTIALS = 11,
    YVA_WAVE_AUDIO_IN_L = 12,
    YVA_WAVE_AUDIO_IN_R = 13,
    YVA_WAVE_EXT_IN_L = 14,
    YVA_WAVE_EXT_IN_R = 15,
    YVA_WAVE_SILENT = 16,
    YVA_WAVE_PCM_L = 17,
    YVA_WAVE_PCM_R = 18,
    YVA_WAVE_WAVETABLE = 19,
    YVA_WAVE_AMP_STAGE = 20,
    YVA_WAVE_CUSTOM = 21,
};

enum : uint8_t { YVA_OFF = 0, YVA_ON = 1, YVA_STOPPING = 2 };
enum : uint8_t { YVA_ROLE_PLAIN = 0, YVA_ROLE_MOD_SOURCE = 1, YVA_ROLE_OPERATOR = 2, YVA_ROLE_CHAINED = 3 };

// Indexes of the ten control inputs of the coefficient vectors.
enum : int {
    YVA_IN_CONST = 0,
    YVA_IN_NOTE,
    YVA_IN_VELOCITY,
    YVA_IN_EG0,
    YVA_IN_EG1,
    YVA_IN_MOD0,
    YVA_IN_PITCH_BEND,
    YVA_IN_CV0,
    YVA_IN_CV1,
    YVA_IN_MOD1,
};

struct yva_osc {
    uint16_t index;
    uint16_t bus;
    uint16_t wave;
    uint16_t mode;
    int16_t preset;               // 0x7FFF = none
    uint8_t note_source_channel;  // 255 = none
    float midi_note;              // NaN = none
    float velocity;
    float amp_coefs[YVA_COEFS];
    float lfr_coefs[YVA_COEFS];  // item 0 as log2(Hz / 440)
    float flf_coefs[YVA_COEFS];  // item 0 as log2(Hz / 440)
    float dut_coefs[YVA_COEFS];
    float pan_coefs[YVA_COEFS];
    float feedback;
    float phase;  // start phase 0..1 for the next note-on; NaN = keep running
    uint16_t sample_offset;
    float fit;
    uint16_t fit_search;
    float logratio;
    float portamento_alpha;
    float resonance;
    uint8_t filtype;
    uint8_t dist_flags;  // bit 0 clip, bit 1 fold, bit 2 crush
    uint8_t crush_bits;
    uint16_t crush_rate;
    float dsd_coefs[YVA_COEFS];  // item 0 as log2 of the drive
    float dsm_coefs[YVA_COEFS];
    uint16_t chained;
    uint16_t mod_source[2];
    uint8_t algo;
    int16_t algo_source[6];
    uint8_t eg_type[2];
    uint8_t bp_capacity[2];
    int32_t* bp_times[2];  // samples, -1 = empty slot
    float* bp_values[2];   // NaN = empty slot
    uint8_t stop_when_quiet;
    const yva_wave_table* table;  // chosen band-limited table, nullptr after note-on

    // Runtime state.
    uint8_t status;
    uint8_t role;
    uint32_t phase_acc;
    uint32_t render_stamp;   // sample clock of the last render
    uint32_t control_stamp;  // sample clock of the last control update
    uint32_t note_on_time;   // YVA_NO_TIME when released
    uint32_t note_off_time;  // YVA_NO_TIME while a note is held
    uint32_t mod_cache_time;
    int32_t mod_cache_value;
    int32_t eg_last[2];  // Q23

    // Wave state.
    int32_t history[2];  // noise: last two raw values; Karplus-Strong: history[0] = buffer index
    int32_t filter_state[6];
    int32_t filter_feedback;
    yva_crush_state crush;
    yva_pcm_voice pcm;
};

struct yva_osc_control {
    float amp, prev_amp;
    float pan, prev_pan;
    float duty, prev_duty;
    float logfreq, prev_logfreq;
    float filter_logfreq, prev_filter_logfreq;
    float resonance;
    float feedback;
    float drive;
    float mix;
    uint16_t state;  // PCM play state
    // Sample loop state.
    uint16_t pending_mode;
    uint32_t loop_start;
    uint32_t loop_end;
    uint8_t start_offset;
};

// Breakpoint capacities asked for (nullptr = 8 and 8).
struct yva_bp_capacity {
    int eg0, eg1;
};

yva_osc* alloc_osc(int slot, const yva_bp_capacity* caps);
bool yva_osc_ensure(int slot, const yva_bp_capacity* caps);
bool yva_osc_check(int slot, const yva_bp_capacity* caps);
void yva_osc_reset(int slot);
void yva_osc_free(int slot);
bool yva_voice_osc_check(int osc, unsigned count, const char* label);
void yva_osc_reset_control(yva_osc_control* c);
void yva_osc_reset_runtime(yva_osc* o);
void yva_osc_note_on(int slot, float hz);
void yva_osc_note_off(int slot);
void yva_osc_release(yva_osc* o);
void yva_osc_control_update(int slot);

float yva_freq_of_logfreq(float x);
float yva_logfreq_of_freq(float hz);
float yva_logfreq_of_note(float n);
float yva_note_of_logfreq(float x);
float yva_clamped_log2(float x);
float yva_clamped_exp2(float x);

inline int yva_osc_slots() { return yva_global.config.max_oscs + yva_global.config.max_buses; }
inline yva_osc* yva_osc_at(int slot) {
    return slot >= 0 && slot < yva_osc_slots() && yva_global.oscs ? yva_global.oscs[slot] : nullptr;
}
