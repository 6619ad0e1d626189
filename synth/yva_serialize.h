// The event serializer: events back to wire text (or labelled lines), oscillators and
// buses as events, and a synth's state as a sequence of wire commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yva_event.h"
#include "yva_queue.h"

bool yva_event_is_osc_level(const yva_event* e);
bool yva_event_is_synth_level(const yva_event* e);
bool yva_event_is_bus_level(const yva_event* e);

// prefix, then the value with the fewest decimals (0 to 3) that represent it.
int yva_format_number(char* buf, size_t size, const char* prefix, float value);
// Room for the longest command text (the biggest oscillator state) and its NUL.
inline constexpr size_t YVA_COMMAND_TEXT = 4096;

// Wire text (letters) or a labelled line; returns the characters written. truncated,
// when given, tells whether the text was cut to fit.
int yva_event_to_text(const yva_event* e, char* buf, size_t size, bool letters, bool* truncated = nullptr);

// The settings of oscillator base + osc that differ from a freshly reset oscillator,
// with oscillator references relative to base. The oscillator is read on the audio
// thread (a snapshot), never while it changes.
void yva_osc_to_event(uint16_t base, uint16_t osc, yva_event* e);
// The oscillators base .. base + count - 1 as events turned into changes of list
// (oscillator numbers relative to the voice).
void yva_capture_voice(uint16_t base, unsigned count, yva_delta_list* list);
void yva_bus_to_event(yva_event* e, int bus);

int yield_synth_events(int synth, yva_event* e, bool with_bus, int cursor);
// A synth's state as wire texts, one per cursor step (0 starts, 0 returned ends): the
// synth, its oscillators, its bus, its note output and its MIDI mappings. A text that
// does not fit size is reported on stderr and left empty.
int yva_yield_synth_commands(int synth, char* buf, size_t size, bool with_bus, int cursor);
int yva_yield_bus_commands(char* buf, size_t size, int bus);
