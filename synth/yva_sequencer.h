// Sequencer: stored wire messages fired on a 48-ticks-per-beat grid, by engine time or
// by incoming MIDI clock. Tagged slots sort by tag; untagged entries share a ring of 256.
#pragma once

#include <cstdint>

inline constexpr int YVA_SEQ_ANON = 256;
inline constexpr uint32_t YVA_SEQ_MIN_PERIOD_US = 50;
inline constexpr uint32_t YVA_SEQ_MAX_PERIOD_US = 10000000;  // 0.125 beats per minute

struct yva_sequence_entry {
    char* message;  // owned; nullptr = free slot
    uint32_t tick;
    uint32_t period;
    uint32_t tag;
    int32_t next;
};

// Engine start and stop: slots for max_sequences tagged and 256 anonymous entries.
void yva_sequencer_alloc();
void yva_sequencer_free();

// Takes ownership of message (malloc'd); returns 1 when stored or played, 0 when dropped.
int yva_sequencer_add(uint32_t tick, uint32_t period, uint32_t tag, bool tagged, char* message);
// An 'H' string: H<tick>,<period>[,<tag>]<message>.
void ticks_message(const char* text);

void yva_sequencer_tick();
void yva_sequencer_catch_up();  // block start, audio thread
void yva_sequencer_clock();     // incoming MIDI clock in follow mode
void yva_sequencer_start();
void yva_sequencer_stop();
void yva_sequencer_clear_all();
void yva_sequencer_clear_tag(uint32_t tag);
// Tempo change or time-base rebase: new period, next tick one period from now.
void yva_sequencer_retime();
// Clock mode set to off or send: no clock seen, running, next tick due now.
void yva_sequencer_retime_running();

// Tick period in microseconds for a tempo (beats per minute); tempo <= 0 or NaN: 0.
uint32_t yva_sequencer_period_for(float tempo);
uint32_t yva_sequencer_period();
bool yva_sequencer_running();
int yva_sequencer_active_count();
// The listing of the debug dump.
void yva_sequencer_debug();
