// CV triggers (a CV input crossing a threshold plays a wire template) and note output
// (a synth's notes sent out as pitch, gate and velocity voltages or as MIDI notes).
// The hardware is reached only through cv_in_hook, cv_out_hook and the MIDI write.
#pragma once

#include <cstddef>
#include <cstdint>

struct yva_event;

enum : uint8_t { YVA_NOTE_OUT_OFF = 0, YVA_NOTE_OUT_CV_GATE = 1, YVA_NOTE_OUT_MIDI = 2 };
inline constexpr uint8_t YVA_CV_NONE = 255;

// Triggers: add one, remove those watching one input, clear all (reset and stop).
void yva_cv_trigger_add(int cv, int pitch_cv, const char* message, float threshold, float reset, float scale,
                        float offset);
void yva_cv_trigger_remove(int cv);
void yva_cv_trigger_clear();
// Per-block step at the block start: reads the inputs and fires the triggers.
void yva_cv_trigger_step();
// The CV input values of the last step (inputs 0-2).
float yva_cv_value(int cv);
// "ig" payload: <cv>,<threshold>,<reset>[,<pitch cv>[,<scale>[,<offset>]]],<message>.
void yva_cv_trigger_command(const char* text, size_t length);
void yva_cv_trigger_debug();

void note_output(int synth, int mode, const float* values, int count);
// "iG" payload for a synth (255 = none named).
void yva_note_output_command(int synth, const char* text, size_t length);
// Synth-event step: 1 when the note output took the event.
int yva_note_output_event(const yva_event* e);
void yva_note_output_release(int synth);
void yva_note_output_release_all();
void yva_note_output_free_all();
// The "iG" text that recreates a synth's note output; empty when it has none.
void yva_note_output_serialize(int synth, char* out, size_t size);
// CV output through cv_out_hook: channel 255 does nothing, above 9 is reported.
void yva_cv_out(int channel, float volts);
