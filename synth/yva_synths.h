// Synths (instruments): numbered groups of voices that play one patch, their voice FIFOs,
// note-on allocation with stealing, note-off matching with the forgotten-note pool, the
// sustain pedal and the synth-level settings.
#pragma once

#include <cstdint>
#include <mutex>

inline constexpr int YVA_MAX_VOICES_PER_INSTRUMENT = 32;
inline constexpr int YVA_FORGOTTEN_POOL = 16;
inline constexpr uint16_t YVA_NO_VOICE = 0xFFFF;
inline constexpr uint16_t YVA_NO_KEY = 255;

enum : uint32_t {
    YVA_SYNTH_NOTES_THROUGH_MAPPINGS = 1,
    YVA_SYNTH_IGNORE_NOTE_OFF = 2,
    YVA_SYNTH_INVERT_PEDAL = 4,
    YVA_SYNTH_QUIET = 8,
};

struct voice_fifo {
    const char* name;
    uint8_t slots[YVA_MAX_VOICES_PER_INSTRUMENT + 1];  // voice indexes within the synth
    uint8_t head;                                      // next write
    uint8_t tail;                                      // next read
};

struct instrument {
    voice_fifo released;
    voice_fifo active;
    uint8_t num_voices;
    uint8_t oscs_per_voice;
    uint8_t number;  // as created (used in messages)
    uint16_t bus;
    uint16_t patch_number;
    int16_t bank;  // -1 = not set
    uint32_t flags;
    float level;
    uint16_t voices[YVA_MAX_VOICES_PER_INSTRUMENT];  // global voice numbers
    uint16_t keys[YVA_MAX_VOICES_PER_INSTRUMENT];    // YVA_NO_KEY = none
    uint16_t forgotten_keys[YVA_FORGOTTEN_POOL];     // YVA_NO_KEY = free entry
    uint16_t forgotten_counts[YVA_FORGOTTEN_POOL];
    uint16_t noteon_delay;  // ms
    uint8_t pedal;
    uint8_t held[YVA_MAX_VOICES_PER_INSTRUMENT];
    uint8_t grab_midi;
};

// Senders on several threads (Python, the MIDI thread, the sequencer) address synths:
// one at a time allocates voices and changes synth records.
std::recursive_mutex& yva_synths_mutex();

// Engine tables: made at start, every synth freed at reset, the tables freed at stop.
void yva_synths_alloc();
void yva_synths_reset();
void yva_synths_free();

// The synth record of n, or nullptr (with the range or not-defined message when a
// label is given; label "" prints the messages without one).
instrument* yva_synth(int n, const char* label);
// The record without any message (nullptr when missing).
instrument* yva_synth_quiet(int n);
// A copy of the record, taken so that no replacement or free of it is in progress.
bool yva_synth_copy(int n, instrument* out);

bool add_new(int n, int voices, const uint16_t* voice_numbers, uint16_t patch, uint8_t oscs_per_voice, uint16_t bus,
             uint32_t flags);
void yva_synth_free(int n);
void yva_change_synth_number(int from, int to);
int get_num_voices(int n, uint16_t* list);
uint16_t voice_for_event(int n, uint16_t key, bool note_off, bool* stolen);
int all_off(int n, uint16_t* list);
int sustain(int n, bool down, uint16_t* list);
int get_bus(int n);
int set_bus(int n, int bus);
void set_level(int n, float level);
float synth_level(int n);
int get_patch(int n);
int yva_get_oscs_per_voice(int n);
int64_t get_flags(int n);
int64_t set_flags(int n, uint32_t flags);
int noteon_delay(int n);
int set_noteon_delay(int n, int ms);
int grab_midi(int n);
int set_grab(int n, int grab);
int bank_number(int n);
int set_bank_number(int n, int bank);

// Voice levels (1.0 for a voice outside any synth or outside the table).
float yva_voice_level(int voice);
// Whether MIDI channel c (1-16) is handled; index 0 belongs to synth 0.
bool yva_channel_active(int channel);
void yva_set_channel_active(int channel, bool on);

// Messages print a key as note/preset parts: (key >> 7) & 0x1FF, key & 0x7F.
inline uint16_t yva_note_key(int note, int preset) { return (uint16_t)((note & 0xFF) + 128 * preset); }
