// Synth events to voices.
#include "yva_voices.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "yva_patches.h"
#include "yva_render.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_synths.h"

namespace {

yva_note_mapping_fn note_mapping;

// Packs note and preset into one key: note 60.4 with preset 2 rounds to 60 and gives 60 + 256 =
// 316. An unset note or preset counts as 0.
uint16_t key_of(const yva_event* e) {
    const int note = yva_is_set(e->midi_note) ? (int)std::lround(e->midi_note) & 0xFF : 0;
    const int preset = e->preset != YVA_UNSET_I16 ? e->preset : 0;
    return (uint16_t)(note + 128 * preset);
}

void queue_note_off(uint16_t osc, uint32_t time) {
    delta d{};
    d.value.f = 0;
    d.parameter = 34;
    d.time = time;
    d.osc = osc;
    yva_queue_insert(d, nullptr);
}

}  // namespace

void yva_set_note_mapping(yva_note_mapping_fn fn) { std::atomic_ref<yva_note_mapping_fn>(note_mapping).store(fn); }

// Uses voice_for_event just as has_voices does, so a note-on allocates a voice and does not merely
// look one up. An unset velocity is NaN, which fails the comparison and counts as a note-off.
bool yva_voice_for_note(const yva_event* e, uint16_t* voice) {
    *voice = YVA_NO_VOICE;
    const int n = e->synth;
    instrument* s = yva_synth_quiet(n);
    if (!s) return false;
    const bool note_off = !(e->velocity > 0);
    const bool has_note = yva_is_set(e->midi_note) || e->preset != YVA_UNSET_I16;
    // Without a note, the voice is unambiguous only when the synth has exactly one.
    if (!has_note && s->num_voices != 1) return false;
    bool stolen = false;
    *voice = voice_for_event(n, key_of(e), note_off, &stolen);
    return *voice != YVA_NO_VOICE;
}

// Works on a copy of the event in a fixed order: renumbering first, so that the settings reach the
// new number, then the settings, the choice of voices and the deltas for each. An event with
// settings alone stops before any voice is chosen.
void has_voices(const yva_event* event, yva_delta_list* queue) {
    yva_event e = *event;
    int n = e.synth;
    // Synth-level settings.
    if (e.to_synth != YVA_UNSET_U8) {
        yva_change_synth_number(n, e.to_synth);
        n = e.synth = e.to_synth;
    }
    if (!yva_synth_quiet(n)) return;  // a load that was refused has said why
    if (e.bus != YVA_UNSET_U16) set_bus(n, e.bus);
    if (e.synth_delay_ms != YVA_UNSET_U16) set_noteon_delay(n, e.synth_delay_ms);
    if (e.synth_flags != YVA_UNSET_U32) set_flags(n, e.synth_flags);
    if (yva_is_set(e.synth_level)) set_level(n, e.synth_level);
    if (e.grab_midi_notes != YVA_UNSET_U8) set_grab(n, e.grab_midi_notes);
    if (!yva_event_is_osc_level(&e) && e.pedal == YVA_UNSET_U8) return;

    instrument* s = yva_synth_quiet(n);
    // Notes through the synth's note mappings, when that layer takes them.
    yva_note_mapping_fn map = std::atomic_ref<yva_note_mapping_fn>(note_mapping).load();
    if (map && (s->flags & YVA_SYNTH_NOTES_THROUGH_MAPPINGS) && yva_is_set(e.midi_note) && e.note_source_channel != n) {
        // A positive velocity stays a note-on: at least 1.
        const float v = e.velocity * 127.1f;
        // 0.5 gives 63, 1.0 gives 127, 0.001 is raised to 1, and 255 tells the mapping that the
        // velocity is unset.
        const uint8_t vel = !yva_is_set(e.velocity) ? 255
                            : v > 127               ? 127
                            : e.velocity > 0        ? (uint8_t)(v < 1 ? 1 : v)
                                                    : 0;
        map(n, (uint8_t)((int)e.midi_note & 0x7F), vel, e.time, queue);
        e.midi_note = NAN;
        e.velocity = NAN;
        return;
    }

    uint16_t voices[YVA_MAX_VOICES_PER_INSTRUMENT];
    int count = 0;
    // A pedal event plays no note: sustain lists the voices to let go, and velocity 0 turns the
    // event into their note-off.
    if (e.pedal != YVA_UNSET_U8) {
        bool down = e.pedal != 0;
        if (s->flags & YVA_SYNTH_INVERT_PEDAL) down = !down;
        count = sustain(n, down, voices);
        if (count > 0) e.velocity = 0;
    } else if (!yva_is_set(e.velocity)) {
        count = get_num_voices(n, voices);
    } else {
        const bool note_off = !(e.velocity > 0);
        const bool has_note = yva_is_set(e.midi_note) || e.preset != YVA_UNSET_I16;
        if (has_note || s->num_voices == 1) {
            bool stolen = false;
            const uint16_t v = voice_for_event(n, key_of(&e), note_off, &stolen);
            if (v != YVA_NO_VOICE) {
                voices[count++] = v;
                if (!note_off && stolen) {
                    // The stolen voice gets its note-off at the event's own time, before the delay
                    // below is added, so it is released noteon_delay ms ahead of the new note.
                    const uint16_t base = yva_voice_base(v);
                    if (base != 0xFFFF) queue_note_off(base, e.time);
                }
            }
        } else if (note_off) {
            count = all_off(n, voices);
        } else {
            std::fprintf(stderr, "note-on with no note for synth %d - ignored.\n", n);
        }
        if (!note_off && s->noteon_delay) {
            const uint32_t t = (e.time != YVA_UNSET_U32 ? e.time : yva_sysclock()) + s->noteon_delay;
            // The unset marker is also a possible sum, so a time that lands on it becomes 0.
            e.time = t == YVA_UNSET_U32 ? 0 : t;
        }
        // Applied after voice_for_event or all_off has run, so the synth has handled the note-off
        // although no oscillator receives it. Pedal releases are not affected.
        if (note_off && (s->flags & YVA_SYNTH_IGNORE_NOTE_OFF)) count = 0;
    }

    // Distribution over the chosen voices; the bus part was queued once already.
    e.volume = e.eq_l = e.eq_m = e.eq_h = NAN;
    e.echo_level = e.echo_delay = e.echo_max = e.echo_fb = e.echo_filt = NAN;
    e.chorus_level = e.chorus_delay = e.chorus_lfo = e.chorus_depth = NAN;
    e.reverb_level = e.reverb_live = e.reverb_damp = e.reverb_xover = NAN;
    const uint8_t synth = e.synth;
    e.patch_number = YVA_UNSET_U16;
    e.synth = YVA_UNSET_U8;
    // Decided before the loop changes e.osc. With no oscillator named, 2 voices of 3 oscillators
    // make 6 calls, osc 0 to 2 on each base; a named one makes one call per voice.
    const bool per_osc = e.osc == YVA_UNSET_U16 && yva_event_is_osc_level(&e);
    for (int i = 0; i < count; i++) {
        const uint16_t base = yva_voice_base(voices[i]);
        if (base == 0xFFFF) continue;
        const int oscs = yva_voice_osc_count(voices[i]);
        if (per_osc) {
            for (int o = 0; o < oscs; o++) {
                e.osc = (uint16_t)o;
                yva_event_to_deltas(&e, base, (unsigned)oscs, queue);
            }
            e.osc = YVA_UNSET_U16;
        } else {
            yva_event_to_deltas(&e, base, (unsigned)oscs, queue);
        }
    }
    e.synth = synth;
}
