// Synth-addressed events to voices: synth-level settings, note-on voice choice, note-off
// matching, the sustain pedal, and the spread of oscillator settings over the voices.
#pragma once

#include <cstdint>

#include "yva_event.h"
#include "yva_queue.h"

// Hand-off of a synth's notes to its MIDI note mappings (installed by the mapping
// layer): note, MIDI velocity (255 = unset), time, queue. Without it notes go to voices.
using yva_note_mapping_fn = void (*)(int synth, uint8_t note, uint8_t velocity, uint32_t time, yva_delta_list* queue);
void yva_set_note_mapping(yva_note_mapping_fn fn);

void has_voices(const yva_event* e, yva_delta_list* queue);
bool yva_voice_for_note(const yva_event* e, uint16_t* voice);
