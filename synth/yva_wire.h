// Wire messages: the parser that turns text into events, and the entries that hand
// wire strings and events to the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yva_event.h"

// Entry for one wire string (SysEx flag: the text came in a SysEx frame).
void add_message(const char* text, uint8_t sysex);
void yva_add_message_plain(const char* text);
void yva_add_message_sysex(const char* text);

// Parses and adds every message of a string.
void play_message(const char* text);

// Parses the next message of text into an already reset event; returns the position
// after it (after its 'Z', or the string length). Commands that act at once run here.
size_t parse_message(const char* text, yva_event* event);

// Stamps an event with its time and queues its changes.
void add_event(yva_event* event);

// Number readers of the wire format, exposed for the serializer and tests. Each reads
// from s up to end (or the first character that cannot continue the number).
int32_t yva_wire_atoi(const char* s, const char* end);
float yva_wire_number(const char* s, const char* end);

// Goes on with a message whose restart was handed over: parses the rest of it into
// the event, adds the event, then plays what follows.
void yva_resume_message(yva_event* event, const char* rest);
