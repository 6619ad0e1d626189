// Patches: memory patches, the voice and oscillator maps, and the patch loader.
#include "yva_patches.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yva_control.h"
#include "yva_cv.h"
#include "yva_hooks.h"
#include "yva_mappings.h"
#include "yva_osc.h"
#include "yva_partials.h"
#include "yva_serialize.h"
#include "yva_state.h"
#include "yva_synths.h"
#include "yva_wire.h"

namespace {

// Keeps the maps between voices and oscillators, stores patches as delta lists and loads patches
// into synths. load_patch chooses voices, finds a run of free oscillators for them, records the
// run in both maps, registers the synth and then replays the recipe for the voices with oscillator
// numbers shifted to their base. The recipe is a captured voice, a memory patch, a built-in text
// or nothing but a count of oscillators. store_patch goes the other way and parses text into a
// list numbered from oscillator 0. yva_patch_alloc has to run first, since the slots and both maps
// live in its block.
constexpr uint16_t kFree = 0xFFFF;

struct MemoryPatch {
    yva_delta_list list;
    uint16_t oscs;  // 0 = empty
    // Set when store_patch picked the slot itself. load_patch empties such a slot after one load,
    // which makes it available again.
    uint8_t automatic;
};

// This pointer owns the single block that also holds the two maps below.
MemoryPatch* memory;   // max_memory_patches slots
// A voice owns the unbroken run of oscillators that starts at its base and carries its number in
// osc_voice. The length is not stored but counted from that run, so both maps must change
// together.
uint16_t* voice_base;  // per voice: first oscillator, kFree = free
uint16_t* osc_voice;   // per oscillator: owning voice, kFree = none
int high_water;

int slots() { return (int)yva_global.config.max_memory_patches; }
int max_voices() { return (int)yva_global.config.max_voices; }
int max_oscs() { return yva_global.config.max_oscs; }

// Number 1024 is slot 0; with 32 slots the last one is 1055. Gives null outside that range and
// before allocation.
MemoryPatch* slot_of(int number) {
    if (!memory || number < YVA_MEMORY_PATCH_FIRST || number >= YVA_MEMORY_PATCH_FIRST + slots()) return nullptr;
    return &memory[number - YVA_MEMORY_PATCH_FIRST];
}

// Written by message threads, read by the audio thread.
void set_owner(int osc, uint16_t voice) { std::atomic_ref<uint16_t>(osc_voice[osc]).store(voice); }
void set_base(int voice, uint16_t base) { std::atomic_ref<uint16_t>(voice_base[voice]).store(base); }

void empty_slot(MemoryPatch& m) {
    yva_list_free(&m.list);
    m.oscs = 0;
    m.automatic = 0;
}

void queue_int(uint32_t parameter, uint16_t osc, int32_t value, uint32_t time, yva_delta_list* queue) {
    delta d{};
    d.value.i = value;
    d.parameter = parameter;
    d.time = time;
    d.osc = osc;
    yva_queue_insert(d, queue);
}

// Parameters whose value is an oscillator number.
bool value_is_osc(uint32_t p) { return p == 207 || (p >= 61 && p <= 63) || (p >= 100 && p <= 105); }

// Adapts the call to the callback signature that yva_run_on_audio takes.
void apply_due(void*) { yva_apply_due_deltas(); }

// The last oscillator of the voice that owns slot (-1 outside any voice).
int voice_end(int slot) {
    // Handed to the partials code to keep a parent's partials inside its voice. A voice with base
    // 8 and 4 oscillators ends at 11.
    const uint16_t v = yva_osc_voice(slot);
    if (v == kFree) return -1;
    return yva_voice_base(v) + yva_voice_osc_count(v) - 1;
}

// First run of count free oscillators for a voice: odd voices search from oscillator 0,
// even voices from the middle of the array.
int find_run(int voice, unsigned count) {
    const int n = max_oscs();
    for (int j = 0; j < n; j++) {
        // With 120 oscillators an even voice tries 60 to 119 and then 0 to 59, so odd and even
        // voices start filling different halves.
        const int start = voice % 2 ? j : (j + n / 2) % n;
        // A run must be contiguous and may not wrap past the end of the array.
        if (start + (int)count > n) continue;
        bool free = true;
        for (unsigned k = 0; k < count && free; k++) free = osc_voice[start + k] == kFree;
        if (free) return start;
    }
    return -1;
}

}  // namespace

void yva_patch_alloc() {
    const size_t s = (size_t)slots(), v = (size_t)max_voices(), o = (size_t)max_oscs();
    // One block holds the slots first, then the two uint16_t maps. The slots need the stricter
    // alignment, so they have to stay in front.
    const size_t bytes = s * sizeof(MemoryPatch) + (v + o) * sizeof(uint16_t);
    char* mem = (char*)yva_malloc(bytes ? bytes : 1, yva_global.config.memory_kinds[YVA_MEM_OTHER]);
    if (!mem) {
        yva_warn_once("yva_patch_alloc: out of memory\n");
        return;
    }
    // The lists must be empty before the reset below, which frees them. Zero is a real voice
    // number, so the reset is also needed to fill both maps with kFree.
    std::memset(mem, 0, bytes);
    memory = (MemoryPatch*)mem;
    voice_base = (uint16_t*)(mem + s * sizeof(MemoryPatch));
    osc_voice = voice_base + v;
    yva_patches_reset_all();
    // Installed last, once the maps it reads are ready.
    yva_set_voice_end(voice_end);
}

void yva_default_synths() {
    // A -1 leaves that field of the event unset: synth 10 names patch 384 but no voice count, and
    // synth 0 names a wave but no patch.
    struct {
        int synth, voices, oscs, patch, wave;
    } defaults[] = {{0, 1, 1, -1, YVA_WAVE_SINE}, {10, -1, -1, 384, -1}, {2, 6, -1, 128, -1}, {1, 6, -1, 0, -1}};
    for (const auto& d : defaults) {
        yva_event e;
        yva_reset_event(&e);
        e.synth = (uint8_t)d.synth;
        if (d.voices > 0) e.num_voices = (uint16_t)d.voices;
        if (d.oscs > 0) e.oscs_per_voice = (uint8_t)d.oscs;
        if (d.patch >= 0) e.patch_number = (uint16_t)d.patch;
        if (d.wave >= 0) e.wave = (uint16_t)d.wave;
        add_event(&e);
    }
    yva_set_hook(yva_global.config.midi_in_hook, yva_default_cc_hook);
}

void yva_patch_free() {
    // The list heads are inside the block, so the lists have to be freed before it.
    if (memory)
        for (int i = 0; i < slots(); i++) yva_list_free(&memory[i].list);
    std::free(memory);
    memory = nullptr;
    // Both maps were part of the block just freed. Once null, they make the lookups answer kFree.
    voice_base = osc_voice = nullptr;
}

// Clears the maps directly and queues nothing for the oscillators, unlike yva_voice_free.
void yva_patches_reset_all() {
    if (!memory) return;
    for (int v = 0; v < max_voices(); v++) set_base(v, kFree);
    for (int o = 0; o < max_oscs(); o++) set_owner(o, kFree);
    for (int i = 0; i < slots(); i++) empty_slot(memory[i]);
    high_water = 0;
}

void yva_patch_reset(int number) {
    MemoryPatch* m = slot_of(number);
    if (!m) {
        std::fprintf(stderr, "reset patch number %d is out of range (%d .. %d)\n", number, YVA_MEMORY_PATCH_FIRST,
                     YVA_MEMORY_PATCH_FIRST + slots());
        return;
    }
    empty_slot(*m);
}

// Returns the slot's own list for the caller to add to. yva_patch_recount has to follow, because
// load_patch refuses a slot whose oscillator count is still 0.
yva_delta_list* yva_patch_queue(int number) {
    MemoryPatch* m = slot_of(number);
    if (!m) {
        std::fprintf(stderr, "queue for patch number %d is out of range (%d .. %d)\n", number, YVA_MEMORY_PATCH_FIRST,
                     YVA_MEMORY_PATCH_FIRST + slots());
        return nullptr;
    }
    return &m->list;
}

void yva_patch_recount(int number) {
    MemoryPatch* m = slot_of(number);
    if (!m) {
        std::fprintf(stderr, "queue for patch number %d is out of range (%d .. %d)\n", number, YVA_MEMORY_PATCH_FIRST,
                     YVA_MEMORY_PATCH_FIRST + slots());
        return;
    }
    // The count is the highest oscillator number plus one, so gaps are included: deltas for 0 and
    // 3 give 4. An empty list gives 0, which marks the slot empty.
    int highest = -1;
    for (const delta* d = m->list.head; d; d = d->next) highest = d->osc > highest ? d->osc : highest;
    m->oscs = (uint16_t)(highest + 1);
    if (number - YVA_MEMORY_PATCH_FIRST + 1 > high_water) high_water = number - YVA_MEMORY_PATCH_FIRST + 1;
}

int yva_patch_osc_count(int number) {
    MemoryPatch* m = slot_of(number);
    return m ? m->oscs : -1;
}

void yva_voices_release() {
    yva_note_output_release_all();
    if (!osc_voice) return;
    for (int o = 0; o < max_oscs(); o++) {
        if (osc_voice[o] == kFree) continue;
        // Only oscillators that are on and belong to a voice are told to stop; the maps keep their
        // owners.
        if (yva_osc* osc = yva_osc_at(o); osc && osc->status == YVA_ON) osc->status = YVA_STOPPING;
    }
}

int yva_voice_osc_count(int voice) {
    if (!voice_base || voice < 0 || voice >= max_voices() || voice_base[voice] == kFree) return 0;
    int n = 0;
    // The run ends at the first oscillator with another owner, which separates neighbouring
    // voices.
    for (int o = voice_base[voice]; o < max_oscs() && osc_voice[o] == voice; o++) n++;
    return n;
}

void yva_voice_free(int voice, uint32_t time) {
    if (!voice_base || voice < 0 || voice >= max_voices() || voice_base[voice] == kFree) return;
    // The base is cleared after the loop, because the run is found from it. Ownership ends at
    // once, while the change for the oscillator itself is queued for the given time.
    for (int o = voice_base[voice]; o < max_oscs() && osc_voice[o] == voice; o++) {
        set_owner(o, kFree);
        queue_int(208, (uint16_t)o, 0, time, nullptr);
    }
    set_base(voice, kFree);
}

// An invalid voice number, or a call before allocation, looks like a free voice, so callers need
// to test for kFree alone.
uint16_t yva_voice_base(int voice) {
    return voice_base && voice >= 0 && voice < max_voices() ? std::atomic_ref<uint16_t>(voice_base[voice]).load()
                                                            : kFree;
}

uint16_t yva_osc_voice(int osc) {
    return osc_voice && osc >= 0 && osc < max_oscs() ? std::atomic_ref<uint16_t>(osc_voice[osc]).load() : kFree;
}

float yva_osc_voice_level(int osc) {
    const uint16_t v = yva_osc_voice(osc);
    return v == kFree ? 1.0f : yva_voice_level(v);
}

void yva_patch_apply_list(const yva_delta_list* list, uint16_t base, unsigned count, yva_delta_list* queue,
                          uint32_t time) {
    for (const delta* d = list ? list->head : nullptr; d; d = d->next) {
        // A stored delta beyond the voice's oscillators is dropped, as it would otherwise land in
        // a neighbouring voice.
        if (!yva_voice_osc_check(d->osc, count, "stored")) continue;
        delta c = *d;
        c.osc = (uint16_t)(d->osc + base);
        c.time = time;
        // Values that name an oscillator move with the voice: with base 40, oscillator 2 referring
        // to 3 becomes 42 referring to 43. The markers 0x7FFF and -1 stay as they are.
        if (value_is_osc(d->parameter) && d->value.i != 0x7FFF && d->value.i != -1) {
            // For parameter 207, values from yva_osc_slots() upwards are flags rather than
            // oscillator numbers and must not be shifted.
            const bool reset_flags = d->parameter == 207 && d->value.i >= yva_osc_slots();
            if (!reset_flags) {
                // A reference outside the voice drops the whole delta, so no voice is wired to
                // another's oscillators.
                if (d->parameter != 207 && !yva_voice_osc_check(d->value.i, count, "stored reference")) continue;
                c.value.i = d->value.i + base;
            }
        }
        yva_queue_insert(c, queue);
    }
}

void yva_patch_apply_text(const char* text, uint16_t base, unsigned count, yva_delta_list* queue, int synth,
                          uint32_t time, bool all_messages) {
    const size_t len = std::strlen(text);
    size_t pos = 0;
    while (pos < len) {
        yva_event e;
        yva_reset_event(&e);
        e.synth = (uint8_t)synth;  // the text's MIDI mappings belong to the synth being loaded
        const size_t used = parse_message(text + pos, &e);
        // No progress ends the loop; otherwise the same text would be parsed forever.
        if (used == 0) break;
        pos += used;
        e.time = time;
        // The new count stays in force for the messages after this one, too.
        if (e.oscs_per_voice != YVA_UNSET_U8) count = e.oscs_per_voice;
        // Synth-level settings of the text apply to the synth being loaded; the rest of
        // the message goes to this voice's oscillators.
        if (e.synth != YVA_UNSET_U8 || text[pos - used] == 'i') {
            if (e.synth_flags != YVA_UNSET_U32) set_flags(synth, e.synth_flags);
            if (yva_is_set(e.synth_level)) set_level(synth, e.synth_level);
            if (e.synth_delay_ms != YVA_UNSET_U16) set_noteon_delay(synth, e.synth_delay_ms);
            if (e.grab_midi_notes != YVA_UNSET_U8) set_grab(synth, e.grab_midi_notes);
            // With its settings applied, the synth number is cleared so that the rest is handled
            // as plain oscillator changes.
            e.synth = YVA_UNSET_U8;
        }
        if (yva_event_is_bus_level(&e) && e.bus == YVA_UNSET_U16) {
            const int bus = get_bus(synth);
            e.bus = (uint16_t)(bus > 0 ? bus : 0);
        }
        // Messages that are not about oscillators get through just with all_messages. load_patch
        // sets it for the first voice, so they are queued once per load and not once per voice.
        if (yva_event_is_osc_level(&e) || all_messages) yva_event_to_deltas(&e, base, count, queue);
    }
}

void load_patch(const yva_event* event) {
    if (!memory) return;
    yva_event e = *event;
    const int n = e.synth;
    const uint32_t time = e.time;
    yva_run_on_audio(apply_due, nullptr);  // changes already due land before the voices move
    instrument* s = yva_synth_quiet(n);
    // A synth that is loaded again stays on its bus unless the event names another.
    if (e.bus == YVA_UNSET_U16 && s && s->bus > 0) e.bus = s->bus;

    // A voice count alone: the first voice's settings are copied onto the new voices.
    yva_delta_list captured{};
    bool have_capture = false;
    unsigned count = 0;
    // The capture has to happen before the voices are freed below, since the base and length of
    // the first voice come from the maps.
    if (e.patch_number == YVA_UNSET_U16 && e.oscs_per_voice == YVA_UNSET_U8 && e.num_voices != YVA_UNSET_U16 && s) {
        const uint16_t base = yva_voice_base(s->voices[0]);
        const int oscs = yva_voice_osc_count(s->voices[0]);
        if (base != kFree && oscs > 0) {
            yva_capture_voice(base, (unsigned)oscs, &captured);
            have_capture = true;
            count = (unsigned)oscs;
        }
    }

    // Voice allocation.
    int requested = s ? s->num_voices : 1;
    if (e.num_voices != YVA_UNSET_U16) {
        requested = e.num_voices;
        // The limit is also the size of the voices array below.
        if (requested > YVA_MAX_VOICES_PER_INSTRUMENT) {
            std::fprintf(stderr, "synth %d: num_voices %u clamped to %d\n", n, e.num_voices,
                         YVA_MAX_VOICES_PER_INSTRUMENT);
            requested = YVA_MAX_VOICES_PER_INSTRUMENT;
        }
    }
    uint16_t voices[YVA_MAX_VOICES_PER_INSTRUMENT];
    bool kept = false;
    // With an unchanged count the synth keeps its voice numbers, though its oscillators are still
    // assigned anew further down.
    if (s && requested == s->num_voices) {
        for (int v = 0; v < requested; v++) voices[v] = s->voices[v];
        kept = true;
    } else {
        if (s)
            for (int v = 0; v < s->num_voices; v++) yva_voice_free(s->voices[v], time);
        // Zero voices means removal: the mappings and the synth go, and no recipe is loaded.
        if (requested == 0) {
            yva_mapping_remove(n, -1, 255);
            yva_synth_free(n);
            yva_list_free(&captured);
            return;
        }
        int found = 0;
        // Takes the lowest free voice numbers. The synth's former voices were freed just above, so
        // they can be chosen again.
        for (int v = 0; v < max_voices() && found < requested; v++) {
            bool taken = voice_base[v] != kFree;
            for (int k = 0; k < found && !taken; k++) taken = voices[k] == v;
            if (!taken) voices[found++] = (uint16_t)v;
        }
        if (found < requested) {
            std::fprintf(stderr, "ran out of voices allocating %d voices to synth %d, ignoring.", requested, n);
            yva_patch_debug();
            yva_list_free(&captured);
            return;
        }
    }
    // Kept voices queue parameter 207 for the oscillators they hold now, before that run is given
    // up. The new run may not cover the same ones.
    if (kept)
        for (int v = 0; v < requested; v++) {
            const uint16_t base = yva_voice_base(voices[v]);
            for (int o = base, k = yva_voice_osc_count(voices[v]); k > 0; o++, k--)
                queue_int(207, (uint16_t)o, o, time, nullptr);
        }

    // The recipe.
    uint16_t patch = e.patch_number != YVA_UNSET_U16 ? e.patch_number : s ? s->patch_number : 0;
    const char* text = nullptr;
    MemoryPatch* mp = nullptr;
    // An explicit oscillator count wins over a patch. Both text and mp stay null, so the
    // oscillators are assigned but no settings are replayed onto them.
    if (e.oscs_per_voice != YVA_UNSET_U8) {
        if (e.patch_number != YVA_UNSET_U16)
            std::fprintf(stderr, "WARN: synth %d: oscs_per_voice %u made me ignore patch number %u\n", n,
                         e.oscs_per_voice, e.patch_number);
        count = e.oscs_per_voice;
        have_capture = false;
    } else if (have_capture) {
        patch = s->patch_number;
    } else if (patch >= YVA_MEMORY_PATCH_FIRST) {
        mp = slot_of(patch);
        if (!mp) {
            std::fprintf(stderr, "load patch_number %u is out of range (%d .. %d) (synth %d), ignored\n", patch,
                         YVA_MEMORY_PATCH_FIRST, YVA_MEMORY_PATCH_FIRST + slots() - 1, n);
            return;
        }
        // A slot without oscillators has nothing to load, so the load ends here.
        if (mp->oscs == 0) {
            std::fprintf(stderr, "patch_number %u has %u num_deltas %i (synth %d num_voices %d), ignored\n", patch,
                         mp->oscs, (int)mp->list.count, n, requested);
            return;
        }
        count = mp->oscs;
    } else if (patch < YVA_BUILTIN_PATCHES && yva_builtin_patches[patch].text) {
        text = yva_builtin_patches[patch].text;
        count = yva_builtin_patches[patch].oscs;
    } else {
        std::fprintf(stderr, "patch_number %u is not a defined built-in patch (synth %d), ignored\n", patch, n);
        return;
    }

    // Every voice gets its run of oscillators.
    for (int v = 0; v < requested; v++) {
        // Frees the old run first so that the search can reuse it. A newly chosen voice is already
        // free, and the call does nothing.
        yva_voice_free(voices[v], time);
        const int start = find_run(voices[v], count);
        // The voice is left without a base, and the replay below passes over it.
        if (start < 0) {
            std::fprintf(stderr, "cannot find %u oscs for patch %u for voice %u. not setting this voice\n", count,
                         patch, voices[v]);
            continue;
        }
        for (unsigned k = 0; k < count; k++) {
            set_owner(start + (int)k, voices[v]);
            queue_int(207, (uint16_t)(start + k), start + (int)k, time, nullptr);
        }
        // The base is set after the owners, so a reader that sees it finds the run already marked.
        set_base(voices[v], (uint16_t)start);
    }
    const bool automatic = mp && mp->automatic;
    // An automatic slot is about to be emptied, so the synth gets 0xFFFF in place of its number.
    // The oscillator count is capped at 255 to fit a byte.
    add_new(n, requested, voices, automatic ? 0xFFFF : patch, (uint8_t)(count > 255 ? 255 : count),
            e.bus != YVA_UNSET_U16 ? e.bus : 0, e.synth_flags != YVA_UNSET_U32 ? e.synth_flags : 0);

    // Replay comes after add_new because a text may set flags, level or bus of synth n by number.
    // At most one of the three recipes applies.
    for (int v = 0; v < requested; v++) {
        const uint16_t base = yva_voice_base(voices[v]);
        if (base == kFree) continue;
        if (have_capture)
            yva_patch_apply_list(&captured, base, count, nullptr, time);
        else if (mp)
            yva_patch_apply_list(&mp->list, base, count, nullptr, time);
        else if (text)
            yva_patch_apply_text(text, base, count, nullptr, n, time, v == 0);
    }
    yva_list_free(&captured);
    // Done after the loop, since the voices copy their deltas from this slot's list.
    if (automatic) empty_slot(*mp);
}

int store_patch(const yva_event* e, const char* text) {
    if (!memory) return -1;
    int number = e->patch_number;
    bool automatic = false;
    if (e->patch_number == YVA_UNSET_U16) {
        // Starts one past the last slot. If no slot is empty this number stays, fails the range
        // check below and is returned to the caller; with 32 slots it is 1056.
        number = YVA_MEMORY_PATCH_FIRST + slots();
        // A slot counts as taken if it has deltas or an oscillator count, which protects a list
        // still being filled through yva_patch_queue.
        for (int i = 0; i < slots(); i++)
            if (!memory[i].list.head && memory[i].oscs == 0) {
                number = YVA_MEMORY_PATCH_FIRST + i;
                break;
            }
        automatic = true;
    }
    MemoryPatch* m = slot_of(number);
    if (!m) {
        std::fprintf(stderr, "patch number %d is out of range (%d .. %d)\n", number, YVA_MEMORY_PATCH_FIRST,
                     YVA_MEMORY_PATCH_FIRST + slots() - 1);
        return number;
    }
    if (number - YVA_MEMORY_PATCH_FIRST + 1 > high_water) high_water = number - YVA_MEMORY_PATCH_FIRST + 1;
    // Storing replaces the old contents. The flag is set afterwards because empty_slot clears it.
    empty_slot(*m);
    m->automatic = automatic ? 1 : 0;
    const size_t len = std::strlen(text);
    size_t pos = 0;
    while (pos < len) {
        yva_event ev;
        yva_reset_event(&ev);
        const size_t used = parse_message(text + pos, &ev);
        if (used == 0) break;
        pos += used;
        // This time is a placeholder: yva_patch_apply_list puts the load's own time on the copies.
        ev.time = e->time != YVA_UNSET_U32 ? e->time : 0;
        ev.patch_number = YVA_UNSET_U16;
        // Stored changes are relative to a voice: synth-level parts are not kept.
        ev.synth = YVA_UNSET_U8;
        // Numbered from base 0, so a load can shift the list to the base of its voice.
        yva_event_to_deltas(&ev, 0, 0, &m->list);
    }
    // Sets the oscillator count, without which load_patch would treat the slot as empty.
    yva_patch_recount(number);
    return number;
}

void yva_patch_debug() {
    if (!memory) return;
    for (int v = 0; v < max_voices(); v++)
        if (voice_base[v] != kFree) std::fprintf(stderr, "voice %u base osc %u\n", v, voice_base[v]);
    std::fprintf(stderr, "osc_to_voice:\n");
    for (int o = 0; o < max_oscs(); o += 16) {
        std::fprintf(stderr, "%u: ", o);
        for (int k = o; k < o + 16 && k < max_oscs(); k++) std::fprintf(stderr, "%u ", osc_voice[k]);
        std::fprintf(stderr, "\n");
    }
    // Also lists slots that have deltas but no oscillator count yet.
    for (int i = 0; i < slots(); i++)
        if (memory[i].oscs || memory[i].list.head)
            std::fprintf(stderr, "memory_patch %u oscs %u #deltas %i\n", YVA_MEMORY_PATCH_FIRST + i, memory[i].oscs,
                         (int)memory[i].list.count);
    for (int n = 0; n < 32; n++) {
        instrument* s = yva_synth_quiet(n);
        if (!s) continue;
        std::fprintf(stderr, "synth %u num_voices %d patch_num %d flags %u voice #s", n, s->num_voices, s->patch_number,
                     s->flags);
        for (int v = 0; v < s->num_voices; v++) std::fprintf(stderr, " %u", s->voices[v]);
        std::fprintf(stderr, "\n");
    }
}
