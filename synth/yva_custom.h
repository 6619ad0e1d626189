// The custom wave (21): the engine side of the yva_custom_osc operations table that
// another module installs. Every caller tests the table first; the pointer is read
// and written atomically because the audio thread reads it while a module installs it.
#pragma once

#include <cstdint>

#include "yva_state.h"

// Installs a table (nullptr removes it); it must stay valid while installed. The
// pointer lives in yva_global and survives engine restarts.
void yva_set_custom_osc(const yva_custom_osc* table);
const yva_custom_osc* yva_custom_table();

// Engine start and stop (feature bit 6 only).
void yva_custom_init();
void yva_custom_deinit();
// Note-on of an oscillator with the custom wave (feature bit 6 only).
void yva_custom_note_on(int slot, float hz);
// Note-off of an oscillator with the custom wave: the table's note_off only.
void yva_custom_note_off(int slot);
// A custom oscillator that is a modulation source whose owner gets a note-on.
void yva_custom_mod_trigger(int slot);
// Renders one block (feature bit 6 only); with no table the block is left as it is
// and the peak is 0.
int32_t yva_custom_render(int32_t* block, int slot);
// The oscillator's value as a modulation source (feature bit 6 only; else 0).
int32_t yva_custom_mod_value(int slot);
