// Applying queued changes: the parameter table, chains, modulation sources, note-on
// and note-off.
#include "yva_apply.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "yva_custom.h"
#include "yva_event.h"
#include "yva_fx.h"
#include "yva_osc.h"
#include "yva_patches.h"
#include "yva_pcm.h"
#include "yva_sequencer.h"
#include "yva_state.h"

namespace {

constexpr float kNaN = __builtin_nanf("");

bool is_pcm(uint16_t wave) { return wave == YVA_WAVE_PCM || wave == YVA_WAVE_PCM_L || wave == YVA_WAVE_PCM_R; }

// Turns a phase in cycles into a 31-bit word, with the mask wrapping whole cycles away: 0.25 gives
// 0x20000000, 1.0 gives 0 and -0.25 gives 0x60000000, the same as 0.75.
uint32_t phase_word(float phase) {
    return (uint32_t)((int64_t)std::llround((double)phase * 2147483648.0) & 0x7FFFFFFF);
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Next oscillator down a chain, nullptr at its end.
yva_osc* chained_of(const yva_osc* o) { return o->chained == YVA_NO_OSC ? nullptr : yva_osc_at(o->chained); }

// Walking the chain from `from` reaches `target` (bounded by the slot count).
bool chain_reaches(int from, int target) {
    // The count ends the walk even if the links already form a ring. A start equal to the target
    // is a hit at once, so an oscillator can't be chained to itself.
    int n = yva_osc_slots();
    for (int s = from; s != YVA_NO_OSC && n-- > 0;) {
        if (s == target) return true;
        yva_osc* o = yva_osc_at(s);
        if (!o) return false;
        s = o->chained;
    }
    return false;
}

// A walk from `from` through the modulation sources of every oscillator it reaches
// meets `target` within 2 * max_oscs steps.
bool mod_reaches(int from, int target) {
    // Depth-first walk without a list of visited oscillators: the step budget is what ends it when
    // sources are shared or circular. The first pop compares from with target, so an oscillator is
    // refused as its own source.
    int stack[64];
    int top = 0;
    int steps = 2 * yva_global.config.max_oscs;
    stack[top++] = from;
    while (top > 0 && steps-- > 0) {
        int s = stack[--top];
        if (s == target) return true;
        yva_osc* o = yva_osc_at(s);
        if (!o) continue;
        for (uint16_t m : o->mod_source)
            if (m != YVA_NO_OSC && m != s && top < 64) stack[top++] = m;
    }
    return false;
}

// Links slot to the oscillator numbered value. A number out of range, a link that would close a
// loop or a failed check all end the chain at slot instead, so a refused request still drops the
// old link.
void set_chain(int slot, uint16_t value) {
    yva_osc* o = yva_global.oscs[slot];
    const int target = value;
    if (target < yva_global.config.max_oscs) {
        if (chain_reaches(target, slot)) {
            std::fprintf(stderr, "chaining osc %d to osc %d would cause loop.\n", slot, target);
        } else if (yva_osc_check(target, nullptr)) {
            // Read from the table again, so that an entry replaced during yva_osc_check doesn't
            // leave a stale pointer.
            o = yva_global.oscs[slot];
            o->chained = value;
            yva_global.oscs[target]->role = YVA_ROLE_CHAINED;
            return;
        }
    }
    o = yva_global.oscs[slot];
    // The follower cut loose becomes plain again; left as chained it would ignore parameter 2,
    // which sets the note on plain oscillators only.
    if (yva_osc* prev = chained_of(o)) prev->role = YVA_ROLE_PLAIN;
    o->chained = YVA_NO_OSC;
}

// Makes value a running modulator of slot, or clears entry k when the number is out of range,
// would close a loop or fails the check. The new role takes the source out of note_on_chain, so it
// is started here and later restarted by retrigger.
void set_mod_source(int slot, int k, uint16_t value) {
    const int src = value;
    if (src < yva_global.config.max_oscs) {
        if (mod_reaches(src, slot)) {
            std::fprintf(stderr, "osc %d as mod_source for osc %d would cause loop.\n", src, slot);
        } else if (yva_osc_check(src, nullptr)) {
            yva_global.oscs[slot]->mod_source[k] = value;
            yva_osc* s = yva_global.oscs[src];
            s->role = YVA_ROLE_MOD_SOURCE;
            // No note-off is pending and velocity no longer scales the level, so the source runs
            // on independently of how hard its owner is played.
            s->note_off_time = YVA_NO_TIME;
            s->amp_coefs[YVA_IN_VELOCITY] = 0;
            s->note_on_time = yva_now_samples();
            yva_osc_note_on(src, yva_freq_of_logfreq(s->lfr_coefs[0]));
            return;
        }
    }
    yva_global.oscs[slot]->mod_source[k] = YVA_NO_OSC;
}

void set_algo_source(int slot, int i, int32_t value) {
    yva_osc* o = yva_global.oscs[slot];
    // The lookup comes before the table is indexed below: a number without an oscillator empties
    // the entry and changes no other oscillator.
    if (value == YVA_UNSET_I16 || value < 0 || value >= yva_osc_slots() || !yva_osc_at(value)) {
        o->algo_source[i] = YVA_UNSET_I16;
        return;
    }
    o->algo_source[i] = (int16_t)value;
    yva_osc* s = yva_global.oscs[value];
    s->role = YVA_ROLE_OPERATOR;
    s->eg_type[0] = 2;
}

// Restart of a modulation source at its owner's note-on.
void retrigger(int slot) {
    yva_osc* s = yva_osc_at(slot);
    if (!s) return;
    // An explicit phase wins. Without one, waves numbered up to YVA_WAVE_TRIANGLE start from zero
    // and the others keep their accumulator; PCM never takes its position from phase.
    if (yva_is_set(s->phase) && !is_pcm(s->wave))
        s->phase_acc = phase_word(s->phase);
    else if (s->wave <= YVA_WAVE_TRIANGLE)
        s->phase_acc = 0;
    s->note_on_time = yva_now_samples();
    switch (s->wave) {
        case YVA_WAVE_SINE:
        case YVA_WAVE_PULSE:
        case YVA_WAVE_SAW_DOWN:
        case YVA_WAVE_SAW_UP:
        case YVA_WAVE_TRIANGLE: s->table = nullptr; break;
        case YVA_WAVE_CUSTOM: yva_custom_mod_trigger(slot); break;
        case YVA_WAVE_PCM:
        case YVA_WAVE_PCM_L:
        case YVA_WAVE_PCM_R: yva_pcm_note_on(slot); break;
        default: break;
    }
}

void note_on_chain(yva_osc* first, float v) {
    // Octaves above note 69: note 81 gives 1, note 57 gives -1, and an unset note gives 0. The
    // whole chain uses the first oscillator's note, each scaling it by its own lfr_coefs[1].
    const float t = yva_is_set(first->midi_note) ? (first->midi_note - 69.0f) / 12.0f : 0.0f;
    int n = yva_osc_slots();
    for (yva_osc* o = first; o && n-- > 0; o = chained_of(o)) {
        if (o->role != YVA_ROLE_PLAIN && o->role != YVA_ROLE_CHAINED) continue;
        if (o->wave == YVA_WAVE_PARTIAL) continue;
        const float va = o->amp_coefs[YVA_IN_VELOCITY];
        // The last oscillator of a chain is skipped when its velocity coefficient is tiny or
        // negative, for example 0.0005. Exactly 0 means velocity is not used and still starts, and
        // an oscillator with a follower starts whatever its coefficient.
        if (!(o->chained != YVA_NO_OSC || va == 0 || va > 0.001f)) continue;
        o->velocity = v;
        o->note_on_time = yva_now_samples();
        if (yva_is_set(o->phase) && !is_pcm(o->wave)) o->phase_acc = phase_word(o->phase);
        o->note_off_time = YVA_NO_TIME;
        yva_osc_note_on(o->index, yva_freq_of_logfreq(o->lfr_coefs[0] + o->lfr_coefs[1] * t));
        // Sources restart with their owner, so each note begins with the modulation at the same
        // point rather than wherever it had run to.
        for (uint16_t m : o->mod_source)
            if (m != YVA_NO_OSC) retrigger(m);
        o->status = YVA_ON;
    }
}

// The oscillator the note-off names ends its sound whatever its role (one made a
// modulation source while it sounded could otherwise never be released); down its
// chain, plain and chained oscillators follow.
void note_off_chain(yva_osc* first) {
    int n = yva_osc_slots();
    for (yva_osc* o = first; o && n-- > 0; o = chained_of(o)) {
        if (o != first && o->role != YVA_ROLE_PLAIN && o->role != YVA_ROLE_CHAINED) continue;
        yva_osc_note_off(o->index);
    }
}

void reset_flags(int32_t value) {
    // A value below the slot count is an oscillator number; anything else is a set of flags that
    // can be combined. With 120 slots, 5 resets oscillator 5, while 0x3000 resets the engine and
    // then clears the sequencer. This holds only while the slot count stays at or below 0x1000,
    // the lowest flag. A negative value turns into a large unsigned one and is read as flags.
    const uint32_t flags = (uint32_t)value;
    if (flags < (uint32_t)yva_osc_slots()) {
        yva_osc_reset((int)flags);
        return;
    }
    if (flags & 0x4000) yva_global.rebase_request = 1;
    if (flags & (0x2000 | 0x40000)) yva_reset();
    if (flags & 0x20000) yva_voices_release();
    if (flags & 0x80000) yva_patches_reset_all();
    if (flags & 0x1000) yva_sequencer_clear_all();
}

// Buses 0 .. highest are cleared, processed and mixed; a bus joins when it is first used.
void raise_highest_bus(int bus) {
    if (bus > yva_global.highest_bus) yva_global.highest_bus = (uint16_t)bus;
}

void apply_bus(const delta* d) {
    // For bus parameters osc carries the bus number. One out of range falls back to bus 0 without
    // the message yva_bus_check prints.
    const int bus = d->osc < yva_global.config.max_buses ? d->osc : 0;
    raise_highest_bus(bus);
    const float f = d->value.f;
    const int32_t i = d->value.i;
    switch (d->parameter) {
        case 65: yva_set_eq_db(bus, f, kNaN, kNaN); break;
        case 66: yva_set_eq_db(bus, kNaN, f, kNaN); break;
        case 67: yva_set_eq_db(bus, kNaN, kNaN, f); break;
        case 71:
            if (yva_global.bus_volume) yva_global.bus_volume[bus] = f;
            break;
        case 210: yva_set_echo(bus, f, kNaN, kNaN, kNaN, kNaN); break;
        case 211: yva_set_echo(bus, kNaN, f, kNaN, kNaN, kNaN); break;
        case 212: yva_set_echo(bus, kNaN, kNaN, f, kNaN, kNaN); break;
        case 213: yva_set_echo(bus, kNaN, kNaN, kNaN, f, kNaN); break;
        case 214: yva_set_echo(bus, kNaN, kNaN, kNaN, kNaN, f); break;
        case 215: yva_set_chorus(bus, 0xFFFF, f, kNaN, kNaN); break;
        case 216: {
            uint16_t delay = 0xFFFF;  // NaN keeps the delay
            // The cap is one below the keep marker 0xFFFF, so a huge request can't be mistaken for
            // it: 70000 becomes 65534, -3 becomes 0 and 12.5 rounds to 13.
            if (yva_is_set(f)) delay = (uint16_t)std::fmin(std::fmax(std::round(f), 0.0f), 65534.0f);
            yva_set_chorus(bus, delay, kNaN, kNaN, kNaN);
            break;
        }
        case 217: yva_set_chorus(bus, 0xFFFF, kNaN, f, kNaN); break;
        case 218: yva_set_chorus(bus, 0xFFFF, kNaN, kNaN, f); break;
        case 219: yva_set_reverb(bus, f, kNaN, kNaN, kNaN); break;
        case 220: yva_set_reverb(bus, kNaN, f, kNaN, kNaN); break;
        case 221: yva_set_reverb(bus, kNaN, kNaN, f, kNaN); break;
        case 222: yva_set_reverb(bus, kNaN, kNaN, kNaN, f); break;
        // The masks 1, 2 and 4 follow the dist_flags layout: clip, fold, crush.
        case 223: yva_set_bus_dist_flag(bus, 1, i != 0); break;
        case 224: yva_set_bus_dist_flag(bus, 2, i != 0); break;
        case 225: yva_set_bus_dist_flag(bus, 4, i != 0); break;
        case 226: yva_set_bus_dist_drive(bus, f); break;
        case 227: yva_set_bus_crush_bits(bus, i); break;
        case 228: yva_set_bus_crush_rate(bus, i); break;
        case 229: yva_set_bus_dist_mix(bus, f); break;
        default: break;
    }
}

bool is_bus_parameter(uint32_t p) { return (p >= 65 && p <= 67) || p == 71 || (p >= 210 && p <= 229); }

}  // namespace

int yva_bus_check(int bus) {
    if (bus >= 0 && bus < yva_global.config.max_buses) return bus;
    std::fprintf(stderr, "bus %d out of range 0..%d, using bus %d\n", bus, yva_global.config.max_buses - 1, 0);
    return 0;
}

void yva_apply_velocity(int slot, float v) {
    yva_osc* o = yva_osc_at(slot);
    if (!o) return;
    if (v > 0)
        note_on_chain(o, v);
    else if (v == 0 && o->velocity > 0)
        note_off_chain(o);
}

// Routes one change by its parameter number: bus settings first, then global settings and resets,
// then the fields of one oscillator. The first two groups return before yva_osc_check, so a bus
// number in osc is never checked as an oscillator.
void yva_apply_delta(const delta* d) {
    if (!yva_global.oscs) return;
    const uint32_t p = d->parameter;
    const float f = d->value.f;
    const int32_t i = d->value.i;
    if (is_bus_parameter(p)) {
        if (yva_global.bus_states) apply_bus(d);
        return;
    }
    switch (p) {
        case 37: yva_global.pitch_bend = f; return;
        case 69:  // read by senders when they stamp events
            // Clamped before narrowing, so 40000 becomes 32767 instead of wrapping to a negative
            // latency.
            std::atomic_ref<int16_t>(yva_global.latency_ms).store((int16_t)clamp_int(i, INT16_MIN, INT16_MAX));
            return;
        case 70:
            // NaN fails this test as well, so the old tempo stays. The new tempo is stored before
            // the sequencer is retimed.
            if (f > 0) {
                yva_global.tempo = f;
                yva_sequencer_retime();
            } else {
                std::fprintf(stderr, "bad tempo %f ignored\n", f);
            }
            return;
        case 207: reset_flags(i); return;
        case 208:
            if (d->osc < yva_osc_slots()) yva_osc_free(d->osc);
            return;
        default: break;
    }

    const int slot = d->osc;
    yva_bp_capacity caps{0, 0};
    const bool breakpoint = p >= 107 && p <= 202;
    if (breakpoint) {
        // Each envelope has 48 numbers, from 107 and from 155, alternating time and value. For
        // 160, k is 1 and r is 5: the value of breakpoint 2 in the second envelope, which asks for
        // a capacity of 3 there and 0 in the first.
        const int k = (int)(p - 107) / 48, r = (int)(p - 107) % 48;
        (k == 0 ? caps.eg0 : caps.eg1) = r / 2 + 1;
    }
    // Has to come before the table is indexed, and for breakpoints before the writes below, which
    // rely on the capacity asked for here.
    if (!yva_osc_check(slot, breakpoint ? &caps : nullptr)) return;
    yva_osc* o = yva_global.oscs[slot];

    // Each run of consecutive numbers maps onto one array by subtracting its first number: 15 sets
    // dut_coefs[2] and 26 sets lfr_coefs[2].
    if (p >= 3 && p <= 12) {
        o->amp_coefs[p - 3] = f;
    } else if (p >= 13 && p <= 22) {
        o->dut_coefs[p - 13] = f;
    } else if (p >= 24 && p <= 33) {
        o->lfr_coefs[p - 24] = f;
    } else if (p >= 38 && p <= 47) {
        o->pan_coefs[p - 38] = f;
    } else if (p >= 48 && p <= 57) {
        o->flf_coefs[p - 48] = f;
    } else if (p >= 77 && p <= 86) {
        o->dsd_coefs[p - 77] = f;
    } else if (p >= 87 && p <= 96) {
        o->dsm_coefs[p - 87] = f;
    } else if (p >= 100 && p <= 105) {
        set_algo_source(slot, (int)(p - 100), i);
    } else if (breakpoint) {
        const int k = (int)(p - 107) / 48, r = (int)(p - 107) % 48;
        if (r % 2)
            o->bp_values[k][r / 2] = f;
        else
            o->bp_times[k][r / 2] = i;
    } else {
        switch (p) {
            case 0:
                o->wave = (uint16_t)i;
                if (o->wave == YVA_WAVE_SINE) yva_osc_note_on(slot, yva_freq_of_logfreq(o->lfr_coefs[0]));
                break;
            case 1:
                // Preset and mode are checked as a pair, each against the other's current value,
                // so the order in which the two changes arrive matters. A refused one leaves the
                // field as it was.
                if (yva_pcm_check_mode(slot, o->mode, i, false)) o->preset = (int16_t)i;
                break;
            case 2:
                // The note is copied down the whole chain from a plain head. Sent to a chained
                // oscillator, a modulation source or an operator it is ignored.
                if (o->role == YVA_ROLE_PLAIN && o->wave != YVA_WAVE_PARTIAL) {
                    int n = yva_osc_slots();
                    for (yva_osc* c = o; c && n-- > 0; c = chained_of(c)) c->midi_note = f;
                }
                break;
            case 23: o->feedback = f; break;
            case 34: yva_apply_velocity(slot, f); break;
            case 35:
                o->phase = f;
                if (!is_pcm(o->wave)) o->phase_acc = phase_word(f);
                break;
            case 58: o->logratio = f; break;
            case 59: o->resonance = f; break;
            case 60: {
                // Milliseconds to 64-sample blocks at 44100 Hz, rounded down. 100 gives 68 blocks
                // and an alpha of 1 - 1/69, about 0.986; 0 or 1 gives no blocks and an alpha of 0.
                // Adding 1 keeps the divisor from being zero.
                const int64_t blocks = (int64_t)(uint16_t)i * 44100 / 64000;
                o->portamento_alpha = 1.0f - 1.0f / (float)(blocks + 1);
                break;
            }
            // Clamped before narrowing, or 70000 would wrap to 4464 and could name a real
            // oscillator.
            case 61: set_chain(slot, (uint16_t)clamp_int(i, 0, 0xFFFF)); break;
            case 62:
            case 63: set_mod_source(slot, (int)(p - 62), (uint16_t)clamp_int(i, 0, 0xFFFF)); break;
            case 64: yva_osc_set_filter_type(slot, i); break;
            case 68:
                // Choosing an algorithm overwrites both envelope types, so parameters 204 and 205
                // must come after it to take effect.
                o->algo = (uint8_t)i;
                o->eg_type[0] = 2;
                o->eg_type[1] = 3;
                break;
            case 72: yva_osc_set_dist_flag(slot, 1, i != 0); break;
            case 73: yva_osc_set_dist_flag(slot, 2, i != 0); break;
            case 74: yva_osc_set_dist_flag(slot, 4, i != 0); break;
            case 75: yva_osc_set_crush_bits(slot, i); break;
            case 76: yva_osc_set_crush_rate(slot, i); break;
            case 99:
                if (yva_pcm_check_mode(slot, i, o->preset, true)) o->mode = (uint16_t)i;
                break;
            case 204: o->eg_type[0] = (uint8_t)i; break;
            case 205: o->eg_type[1] = (uint8_t)i; break;
            case 209: o->note_source_channel = (uint8_t)i; break;
            case 230:
                // The checked bus is at once counted in highest_bus; otherwise an oscillator could
                // play into a bus that is not mixed.
                o->bus = (uint16_t)yva_bus_check(i);
                raise_highest_bus(o->bus);
                break;
            case 231: o->sample_offset = (uint16_t)i; break;
            // A negative value unsets the field, which NaN stands for.
            case 232: o->fit = f < 0 ? kNaN : f; break;
            case 233: o->fit_search = (uint16_t)i; break;
            default: return;
        }
    }

    // A new amplitude or breakpoint can make a fading oscillator audible again, so one that is
    // stopping without a note-off goes back to on. After a note-off it is left to finish.
    if ((p >= 3 && p <= 12) || breakpoint) {
        o = yva_global.oscs[slot];
        if (o && o->status == YVA_STOPPING && o->note_off_time == YVA_NO_TIME) o->status = YVA_ON;
    }
}
