// MIDI CC and note mappings: per synth, a controller or note turns into wire messages
// from a template with the channel, the code and the scaled value; the template
// expander shared with the CV triggers; the default controller hook of the default synths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yva_event.h"
#include "yva_queue.h"

enum : int { YVA_MAP_CC = 0, YVA_MAP_NOTE = 1 };
inline constexpr int YVA_MAP_MAX_DEPTH = 8;  // mapped events that map again, at most this deep

// Engine start and reset: one list per synth and type; stop frees them.
void yva_mappings_rebuild();
void yva_mappings_free();

// Adds a mapping (an empty template only removes); false when refused.
bool yva_mapping_add(int synth, int type, int code, int log, float min, float max, float offs, const char* msg);
// Removes: code 255 or -1 every mapping of the type (type -1: both), else the first match.
void yva_mapping_remove(int synth, int type, int code);
int yva_mapping_count(int synth);

// The wire command chain "ic"/"io" of synth, text[pos] being 'c' or 'o'; returns where
// parsing goes on.
size_t yva_mappings_wire(int synth, const char* text, size_t len, size_t pos);

// Turns a channel message (status high nibble, two data bytes) into events queued with
// yva_event_to_deltas on queue (nullptr: the main queue). time YVA_UNSET_U32 = now.
void yva_mapping_dispatch(uint8_t kind, int channel, const uint8_t* data, int count, uint32_t time,
                          const yva_event* base, yva_delta_list* queue);

// Expands a template into out: at most room - 1 characters and a NUL (mappings use the
// 256 bytes of their text; CV triggers the room of a whole wire text).
void substitute_midi(char* out, const char* templ, int channel, int code, float value, size_t room = 256);

// Mapping `index` of synth (controllers first, then notes) as a wire command; false
// when there is none.
bool yva_mapping_text(int synth, int index, char* buf, size_t size);

void yva_default_cc_hook(const uint8_t* bytes, uint16_t length, uint8_t sysex);
void yva_mappings_debug();
