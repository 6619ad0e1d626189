/*
 * Turns control voltages into wire messages, and notes into voltages or MIDI bytes. Once per block
 * the trigger step samples the three inputs, walks a linked list of triggers and plays the message
 * of one whose input has crossed its threshold. Note output keeps a record per synth in a table
 * made on first use; the event step looks the synth up there and reports whether it took the
 * event. The two command parsers end in the same add and set-up functions that other code can call
 * directly. A gate is closed before its record is reconfigured or freed.
 */
#include "yva_cv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yva_event.h"
#include "yva_hooks.h"
#include "yva_mappings.h"
#include "yva_midi.h"
#include "yva_state.h"
#include "yva_wire.h"

namespace {

constexpr int kInputs = 3;
constexpr int kHeld = 8;
constexpr int kMaxCvOut = 9;
constexpr size_t kText = 4096;  // the longest wire text and its NUL

struct cv_trigger_record {
    cv_trigger_record* next;
    // Input watched, clamped to 0..2 when the trigger is added, so it can index inputs without a
    // check.
    uint8_t cv;
    float threshold;
    float reset;
    uint8_t pitch_cv;
    float scale, offset;
    // Progress of a crossing: 0 is armed, 1 is the first block at the threshold, 2 is the block
    // that fires, 3 is spent until the input passes reset.
    uint8_t state;
    // The one byte declared here holds the NUL, so an allocation of the record size plus the text
    // length is enough.
    char message[1];  // inline, NUL-terminated
};

struct note_output_state {
    uint8_t mode;
    uint8_t pitch_cv, gate_cv, velocity_cv;
    float scale, base_note, gate_volts;
    uint8_t midi_channel;
    uint8_t echo;
    // Notes in the order they were pressed, newest last; the newest one sets the pitch voltage.
    // The CV gate mode alone fills this.
    uint8_t held[kHeld];
    uint8_t held_count;
};

cv_trigger_record* triggers = nullptr;
float inputs[kInputs];
note_output_state** outputs = nullptr;  // max_synths entries, made on first use
uint32_t output_slots = 0;

float read_cv(int i) {
    auto hook = yva_hook(yva_global.config.cv_in_hook);
    return hook ? hook(i) : 0.0f;
}

void fire(const cv_trigger_record* t) {
    float note = 0;
    // The pitch input is read afresh, not taken from inputs. With scale 1 and offset 0, 0 V gives
    // note 69 and 1 V gives 81, an octave higher.
    if (t->pitch_cv != YVA_CV_NONE) note = 69.0f + 12.0f * (t->scale * read_cv(t->pitch_cv) + t->offset);
    static char text[kText];  // triggers run on the audio thread only
    substitute_midi(text, t->message, 0, 0, note, sizeof text);
    yva_add_message_plain(text);
}

float pitch_volts(const note_output_state* o, int note) {
    // Scale is notes per volt. With scale 12 and base note 24, note 60 gives (60 - 24) / 12 = 3 V.
    // A scale of 0 gives 0 V instead of a division by zero.
    return o->scale == 0 ? 0.0f : (note - o->base_note) / o->scale;
}

// Forgets the held notes and closes the gate; the pitch and velocity outputs keep their last
// voltage. The mode must still be the old one here, or the gate would stay open.
void release(note_output_state* o) {
    o->held_count = 0;
    if (o->mode == YVA_NOTE_OUT_CV_GATE) yva_cv_out(o->gate_cv, 0.0f);
}

void send_note(const note_output_state* o, int note, int velocity) {
    // Status 0x90 is a note-on with the channel counted from 0, so channel 1 sends 0x90 and
    // channel 16 sends 0x9F. Velocity 0 serves as the note-off.
    const uint8_t bytes[3] = {(uint8_t)(0x90 | (o->midi_channel - 1)), (uint8_t)note, (uint8_t)velocity};
    yva_midi_send(bytes, 3);
}

// Removes a held note; true when it was held.
bool unhold(note_output_state* o, int note) {
    for (int i = 0; i < o->held_count; i++)
        if (o->held[i] == note) {
            // Closing the gap rather than swapping in the last entry keeps the press order that
            // the pitch fallback relies on.
            std::memmove(o->held + i, o->held + i + 1, (size_t)(o->held_count - i - 1));
            o->held_count--;
            return true;
        }
    return false;
}

}  // namespace

void yva_cv_out(int channel, float volts) {
    // Tested before the range, since 255 means no output and must not be reported as an error.
    if (channel == YVA_CV_NONE) return;
    if (channel < 0 || channel > kMaxCvOut) {
        std::fprintf(stderr, "note_output: cv channel %d out of range 0..%d\n", channel, kMaxCvOut);
        return;
    }
    if (auto hook = yva_hook(yva_global.config.cv_out_hook)) hook(channel, volts);
}

void yva_cv_trigger_add(int cv, int pitch_cv, const char* message, float threshold, float reset, float scale,
                        float offset) {
    const size_t n = std::strlen(message);
    auto* t = (cv_trigger_record*)std::malloc(sizeof(cv_trigger_record) + n);
    if (!t) {
        yva_warn_once("cv_trigger: out of memory\n");
        return;
    }
    t->cv = (uint8_t)(cv < 0 ? 0 : cv > 2 ? 2 : cv);
    t->pitch_cv = pitch_cv == YVA_CV_NONE ? YVA_CV_NONE : (uint8_t)(pitch_cv < 0 ? 0 : pitch_cv > 2 ? 2 : pitch_cv);
    t->threshold = threshold;
    t->reset = reset;
    t->scale = scale;
    t->offset = offset;
    // Starting at 2 means an input already past the threshold only moves the state to 3. A new
    // trigger therefore cannot fire until its input has first gone beyond reset.
    t->state = 2;
    std::memcpy(t->message, message, n + 1);
    t->next = triggers;
    // The release store comes after every field is filled, next included, so the block step never
    // follows a half-built record. New triggers go to the head and run first.
    std::atomic_ref<cv_trigger_record*>(triggers).store(t, std::memory_order_release);
}

void yva_cv_trigger_remove(int cv) {
    const uint8_t c = (uint8_t)(cv < 0 ? 0 : cv > 2 ? 2 : cv);
    // p points at the link that leads to the current record, so removing the head needs no special
    // case. It does not advance after a removal, because the link already leads to the next
    // record.
    for (cv_trigger_record** p = &triggers; *p;) {
        if ((*p)->cv == c) {
            cv_trigger_record* gone = *p;
            *p = gone->next;
            std::free(gone);
        } else {
            p = &(*p)->next;
        }
    }
}

void yva_cv_trigger_clear() {
    while (triggers) {
        cv_trigger_record* t = triggers;
        triggers = t->next;
        std::free(t);
    }
    // yva_cv_value returns 0 after a clear until the next block step samples the inputs again.
    for (float& v : inputs) v = 0;
}

float yva_cv_value(int cv) { return cv >= 0 && cv < kInputs ? inputs[cv] : 0.0f; }

void yva_cv_trigger_step() {
    // All inputs are sampled before any trigger runs, so triggers on one input judge the same
    // value. This happens with an empty list too, because yva_cv_value reads the array.
    for (int i = 0; i < kInputs; i++) inputs[i] = read_cv(i);
    for (cv_trigger_record* t = std::atomic_ref<cv_trigger_record*>(triggers).load(std::memory_order_acquire); t;
         t = t->next) {
        // The sign turns a falling trigger into a rising one. With threshold 1 and reset 3, dir is
        // -1: it counts while the input is at or below 1 and rearms above 3. Equal values also
        // count as falling.
        const float dir = t->threshold > t->reset ? 1.0f : -1.0f;
        const float x = dir * inputs[t->cv];
        if (x >= dir * t->threshold) {
            // Firing takes two blocks at or past the threshold, which filters out a one-block
            // spike. Values between reset and threshold leave the state alone, and state 3 stops
            // repeats while the input stays high.
            if (t->state <= 2) {
                t->state++;
                if (t->state == 2) fire(t);
            }
        } else if (x < dir * t->reset) {
            t->state = 0;
        }
    }
}

void yva_cv_trigger_command(const char* text, size_t length) {
    // Up to six numbers, then the message: the first item that is not a number.
    float v[6];
    int count = 0;
    size_t pos = 0;
    while (count < 6 && pos < length) {
        size_t end = pos;
        while (end < length && text[end] != ',') end++;
        bool numeric = end > pos;
        for (size_t i = pos; i < end; i++)
            if (!std::strchr(" -0123456789.", text[i])) numeric = false;
        // The message starts here and is taken whole, commas included. In "0,2.5,1,v0n60,l1" the
        // numbers are 0, 2.5 and 1 and the message is "v0n60,l1".
        if (!numeric) break;
        v[count++] = yva_wire_number(text + pos, text + end);
        pos = end < length ? end + 1 : end;
    }
    // A lone input number is the removal form: "1" removes every trigger that watches input 1.
    if (count == 1 && pos >= length) {
        yva_cv_trigger_remove((int)v[0]);
        return;
    }
    if (count < 3 || pos >= length) {
        std::fprintf(stderr, "cv_trigger: payload didn't parse for %.*s.\n", (int)length, text);
        return;
    }
    char message[kText];
    const size_t n = length - pos < sizeof message - 1 ? length - pos : sizeof message - 1;
    std::memcpy(message, text + pos, n);
    message[n] = 0;
    const int pitch = count > 3 ? (v[3] == 255 ? YVA_CV_NONE : (int)v[3]) : YVA_CV_NONE;
    yva_cv_trigger_add((int)v[0], pitch, message, v[1], v[2], count > 4 ? v[4] : 1.0f, count > 5 ? v[5] : 0.0f);
}

void yva_cv_trigger_debug() {
    std::fprintf(stderr, "cv_trigger_debug:\n");
    for (const cv_trigger_record* t = triggers; t; t = t->next)
        std::fprintf(stderr, "cv_trigger: cv %d thresh %.2f reset %.2f pitch %d scale %.2f offs %.2f state %d msg %s\n",
                     t->cv, (double)t->threshold, (double)t->reset, t->pitch_cv, (double)t->scale, (double)t->offset,
                     t->state, t->message);
}

void note_output(int synth, int mode, const float* values, int count) {
    // Stays null when the table does not exist yet or the synth is outside it; the range is
    // reported further down, only when a mode is being set.
    note_output_state* existing = outputs && synth >= 0 && (uint32_t)synth < output_slots ? outputs[synth] : nullptr;
    if (mode == 0) {
        if (existing) {
            release(existing);
            // The record stays allocated with its mode off, so a later set-up of the same synth
            // reuses it.
            existing->mode = 0;
        }
        return;
    }
    if (mode != 1 && mode != 2) {
        std::fprintf(stderr, "note_output: unknown mode %d\n", mode);
        return;
    }
    note_output_state* o = existing;
    if (o) {
        // Runs before the settings change, so the gate closes on the channel it was opened on.
        release(o);
    } else {
        if (!outputs) {
            // The size is fixed when the table is made. The other functions check against
            // output_slots rather than the configuration, which may hold another value by then.
            output_slots = yva_global.config.max_synths;
            outputs = (note_output_state**)std::calloc(output_slots ? output_slots : 1, sizeof *outputs);
            if (!outputs) {
                output_slots = 0;
                yva_warn_once("note_output: out of memory for the synth table\n");
                return;
            }
        }
        if (synth < 0 || (uint32_t)synth >= output_slots) {
            std::fprintf(stderr, "note_output: synth %d out of range 0..%d\n", synth, (int)output_slots - 1);
            return;
        }
        o = (note_output_state*)std::calloc(1, sizeof *o);
        if (!o) {
            yva_warn_once("note_output: out of memory\n");
            return;
        }
        outputs[synth] = o;
    }
    // A missing or NaN value takes the default, so callers can leave out items in the middle of
    // the list.
    auto value = [&](int i, float dflt) { return i < count && !std::isnan(values[i]) ? values[i] : dflt; };
    o->held_count = 0;
    o->echo = 0;
    o->pitch_cv = 0;
    o->gate_cv = 1;
    o->velocity_cv = YVA_CV_NONE;
    o->scale = 12;
    o->base_note = 24;
    o->gate_volts = 5;
    o->midi_channel = 1;
    if (mode == 1) {
        o->pitch_cv = (uint8_t)value(0, 0);
        o->gate_cv = (uint8_t)value(1, 1);
        o->velocity_cv = 2 < count && !std::isnan(values[2]) ? (uint8_t)values[2] : YVA_CV_NONE;
        o->scale = value(3, 12);
        o->base_note = value(4, 24);
        o->gate_volts = value(5, 5);
    } else {
        const int ch = (int)value(0, 1);
        if (ch < 1 || ch > 16) {
            std::fprintf(stderr, "note_output: midi channel %d out of range 1..16\n", ch);
            o->midi_channel = 1;
        } else {
            o->midi_channel = (uint8_t)ch;
        }
        if (1 < count && !std::isnan(values[1])) o->echo = values[1] != 0;
    }
    // A new record comes zeroed from calloc, so it reads as off until this line; its settings are
    // complete by then.
    o->mode = (uint8_t)mode;
}

void yva_note_output_command(int synth, const char* text, size_t length) {
    if (synth == 255) {
        std::fprintf(stderr, "note_output: iG needs a synth, as i<n>iG...\n");
        return;
    }
    if (length == 0) {
        std::fprintf(stderr, "note_output: no mode in \"%.*s\"\n", (int)length, text);
        return;
    }
    // Besides rejecting bad text, this ensures the first item contains a digit, so the mode
    // converted to int below is never NaN.
    if (text[0] < '0' || text[0] > '9') {
        std::fprintf(stderr, "note_output: mode must be a number (%d=OFF, %d=CV_GATE, %d=MIDI_OUT), got \"%.*s\"\n", 0,
                     1, 2, (int)length, text);
        return;
    }
    // A float list of up to 8: the mode, then the values; empty items are unset.
    float items[8];
    int count = 0;
    size_t pos = 0;
    // pos may equal length, so a trailing comma still yields an empty last item. "1,0,1,,12" gives
    // mode 1, pitch 0, gate 1, no velocity output and scale 12.
    while (count < 8 && pos <= length) {
        size_t end = pos;
        while (end < length && text[end] != ',') end++;
        bool digits = false;
        for (size_t i = pos; i < end; i++) digits |= text[i] >= '0' && text[i] <= '9';
        items[count++] = digits ? yva_wire_number(text + pos, text + end) : NAN;
        if (end >= length) break;
        pos = end + 1;
    }
    note_output(synth, (int)items[0], items + 1, count - 1);
}

int yva_note_output_event(const yva_event* e) {
    if (e->synth == YVA_UNSET_U8 || !outputs || e->synth >= output_slots) return 0;
    note_output_state* o = outputs[e->synth];
    if (!o || o->mode == YVA_NOTE_OUT_OFF) return 0;
    // Without a note, velocity 0 releases everything held. The event is still reported as not
    // taken, so the caller goes on handling it.
    if (std::isnan(e->midi_note)) {
        if (e->velocity == 0) release(o);
        return 0;
    }
    // Notes that came in with a source channel are taken but not sent out again unless echo is on.
    if (o->mode == YVA_NOTE_OUT_MIDI && e->note_source_channel != YVA_UNSET_U8 && !o->echo) return 1;
    const float v = std::isnan(e->velocity) ? 1.0f : e->velocity;
    const int n = (int)std::lround(e->midi_note) & 0x7F;
    if (v > 0) {
        if (o->mode == YVA_NOTE_OUT_MIDI) {
            // The extra 0.1 keeps truncation from losing a step: 100/127 scales to 100.08 and is
            // sent as 100. Full velocity gives 127.1, which is capped at 127.
            const float scaled = v * 127.1f;
            send_note(o, n, scaled >= 127 ? 127 : (int)scaled);
            return 1;
        }
        // Read before unhold, so striking the only held note again does not count as a first note
        // and leaves the gate as it is.
        const bool first = o->held_count == 0;
        unhold(o, n);
        // With eight notes held the oldest is dropped, which keeps the append below inside the
        // array.
        if (o->held_count == kHeld) unhold(o, o->held[0]);
        o->held[o->held_count++] = (uint8_t)n;
        yva_cv_out(o->pitch_cv, pitch_volts(o, n));
        if (o->velocity_cv != YVA_CV_NONE) yva_cv_out(o->velocity_cv, v * o->gate_volts);
        // The gate opens after pitch and velocity are set, so the note starts at the right
        // voltages. Overlapping notes change only those two.
        if (first) yva_cv_out(o->gate_cv, o->gate_volts);
        return 1;
    }
    if (o->mode == YVA_NOTE_OUT_MIDI) {
        send_note(o, n, 0);
        return 1;
    }
    // Pitch falls back to the newest note still held: with 60 and 64 down, releasing 64 returns to
    // 60 and the gate stays open until 60 is released. A note-off for a note not held changes
    // nothing.
    if (unhold(o, n)) {
        if (o->held_count == 0)
            yva_cv_out(o->gate_cv, 0.0f);
        else
            yva_cv_out(o->pitch_cv, pitch_volts(o, o->held[o->held_count - 1]));
    }
    return 1;
}

void yva_note_output_release(int synth) {
    if (outputs && synth >= 0 && (uint32_t)synth < output_slots && outputs[synth]) release(outputs[synth]);
}

void yva_note_output_release_all() {
    for (uint32_t i = 0; outputs && i < output_slots; i++)
        if (outputs[i]) release(outputs[i]);
}

void yva_note_output_free_all() {
    for (uint32_t i = 0; outputs && i < output_slots; i++) {
        // Gates are closed first, since nothing would remember which outputs were high once the
        // records are gone.
        if (outputs[i] && outputs[i]->mode == YVA_NOTE_OUT_CV_GATE) release(outputs[i]);
        std::free(outputs[i]);
    }
    std::free(outputs);
    outputs = nullptr;
    output_slots = 0;
}

void yva_note_output_serialize(int synth, char* out, size_t size) {
    out[0] = 0;
    // An empty string is also the result for a synth whose record exists but is off, as neither
    // branch below writes anything.
    if (!outputs || synth < 0 || (uint32_t)synth >= output_slots || !outputs[synth]) return;
    const note_output_state* o = outputs[synth];
    if (o->mode == YVA_NOTE_OUT_MIDI) {
        std::snprintf(out, size, "i%diG%d,%d,%d", synth, 2, o->midi_channel, o->echo);
    } else if (o->mode == YVA_NOTE_OUT_CV_GATE) {
        // No velocity output is written as an empty item, which reads back as none.
        char vel[8] = "";
        if (o->velocity_cv != YVA_CV_NONE) std::snprintf(vel, sizeof vel, "%d", o->velocity_cv);
        // The items follow the order note_output reads them. The defaults on synth 3 give
        // "i3iG1,0,1,,12,24,5".
        std::snprintf(out, size, "i%diG%d,%d,%d,%s,%g,%g,%g", synth, 1, o->pitch_cv, o->gate_cv, vel, (double)o->scale,
                      (double)o->base_note, (double)o->gate_volts);
    }
}
