// The delta pool, the time-sorted change queue and the split of events into changes.
#include "yva_queue.h"
#include "yva_cv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "yva_apply.h"
#include "yva_osc.h"
#include "yva_patches.h"
#include "yva_render.h"
#include "yva_state.h"
#include "yva_synths.h"
#include "yva_voices.h"

namespace {

// Splits an event into single-parameter changes, holds them in time order and applies those that
// have come due. An event first yields its bus-level changes; the rest goes to a synth's voices, a
// stored patch, a given list or the main queue. Each change is copied into an entry from a pool
// that grows block by block. yva_apply_due_deltas cuts the due front off the queue, applies it and
// returns its entries to the pool. The engine lock guards the pool and the queue, and inserts are
// dropped until yva_delta_pool_reset has run.
constexpr uint32_t kFreeTime = 0xFFFFFFFEu;  // -2 marks a free entry's time

// Main queue tail, so that changes stamped at or after the last one append at once.
delta* main_tail = nullptr;
// Length of the free list; it has to change together with delta_free under the engine lock.
uint32_t free_count = 0;
// False while the pool has no valid blocks. Inserts are then dropped, and chains are not returned
// to a list whose memory is gone.
bool pool_ready = false;

// Leaves next untouched, so callers can mark a chain while walking it and splice it in whole
// afterwards.
void mark_free(delta* d) {
    d->parameter = YVA_DELTA_FREE;
    d->time = kFreeTime;
    d->osc = 0;
    d->value.i = 0;
}

// Links a marked chain first..last onto the free list (engine mutex held).
void give_back(delta* first, delta* last, uint32_t n) {
    // Only the two ends are touched, so the time spent under the lock does not grow with the
    // chain.
    last->next = yva_global.delta_free;
    yva_global.delta_free = first;
    free_count += n;
}

// True when t is at or after than. The signed difference survives the wrap of the 32-bit clock: t
// = 5 against 0xFFFFFFF0 gives 21, so t counts as later. It holds while the two times are less
// than 2^31 apart.
inline bool not_later(uint32_t t, uint32_t than) { return (int32_t)(t - than) >= 0; }

void link_sorted(delta*& head, delta*& tail, delta* d) {
    d->next = nullptr;
    if (!head) {
        head = tail = d;
        return;
    }
    // The usual case, appended without a walk. Equal times go behind the existing entry, and
    // osc_part depends on that to have its changes applied in the order it emits them.
    if (not_later(d->time, tail->time)) {
        tail->next = d;
        tail = d;
        return;
    }
    delta* prev = nullptr;
    delta* cur = head;
    // Walks past entries of the same time as well, so the insert keeps arrival order here too.
    while (cur && not_later(d->time, cur->time)) {
        prev = cur;
        cur = cur->next;
    }
    d->next = cur;
    if (prev)
        prev->next = d;
    else
        head = d;
    if (!cur) tail = d;
}

// Collects the changes of one event and inserts them.
struct Emitter {
    uint32_t time;
    // Null sends the changes to the main queue.
    yva_delta_list* list;
    void put_entry(uint32_t parameter, uint16_t target, delta d) const {
        d.parameter = parameter;
        d.time = time;
        d.osc = target;
        yva_queue_insert(d, list);
    }
    // Writes the float member of the value while put_int writes the integer one. The parameter
    // number has to imply which of them is read later.
    void put(uint32_t parameter, uint16_t target, float v) const {
        delta d{};
        d.value.f = v;
        put_entry(parameter, target, d);
    }
    void put_int(uint32_t parameter, uint16_t target, int32_t v) const {
        delta d{};
        d.value.i = v;
        put_entry(parameter, target, d);
    }
    void coefs(uint32_t first, uint16_t target, const float* c) const {
        // Coefficient i goes to parameter first + i, and unset ones are left out so that the
        // target keeps its current values.
        for (int i = 0; i < YVA_EVENT_COEFS; i++)
            if (yva_is_set(c[i])) put(first + (uint32_t)i, target, c[i]);
    }
};

bool any_set(const float* c, int n) {
    for (int i = 0; i < n; i++)
        if (yva_is_set(c[i])) return true;
    return false;
}

bool has_bus_effects(const yva_event* e) {
    // Has to name the same fields as the effects table in bus_part. One missing here would be lost
    // whenever it is the only bus field of an event, because bus_part returns early.
    const float v[] = {e->volume,       e->eq_l,        e->eq_m,         e->eq_h,         e->echo_level,
                       e->echo_delay,   e->echo_max,    e->echo_fb,      e->echo_filt,    e->chorus_level,
                       e->chorus_delay, e->chorus_lfo,  e->chorus_depth, e->reverb_level, e->reverb_live,
                       e->reverb_damp,  e->reverb_xover};
    return any_set(v, (int)(sizeof v / sizeof v[0]));
}

bool has_distortion(const yva_event* e) {
    return e->dist_clip != YVA_UNSET_U8 || e->dist_fold != YVA_UNSET_U8 || e->dist_crush != YVA_UNSET_U8 ||
           e->dist_bits != YVA_UNSET_U8 || e->dist_rate != YVA_UNSET_U16 ||
           any_set(e->dist_drive_coefs, YVA_EVENT_COEFS) || any_set(e->dist_mix_coefs, YVA_EVENT_COEFS);
}

// NAN marks a float field as unset, like the all-ones values of the integer fields.
void clear_distortion(yva_event* e) {
    e->dist_clip = e->dist_fold = e->dist_crush = e->dist_bits = YVA_UNSET_U8;
    e->dist_rate = YVA_UNSET_U16;
    for (int i = 0; i < YVA_EVENT_COEFS; i++) e->dist_drive_coefs[i] = e->dist_mix_coefs[i] = NAN;
}

// Bus-level part of an event: volume, EQ, echo, chorus, reverb and, without an
// oscillator, the bus distortion (which the oscillator part then no longer sees).
void bus_part(yva_event* e, const Emitter& q) {
    // Distortion fields belong to the bus only if the event names no oscillator; otherwise
    // osc_part sends them as oscillator parameters.
    const bool dist = e->osc == YVA_UNSET_U16 && has_distortion(e);
    if (!has_bus_effects(e) && !dist) return;
    // Without a bus, an event of a synth goes to the synth's bus.
    int synth_bus = 0;
    if (e->bus == YVA_UNSET_U16 && e->synth != YVA_UNSET_U8)
        if (const instrument* s = yva_synth_quiet(e->synth)) synth_bus = s->bus;
    const int bus = yva_bus_check(e->bus != YVA_UNSET_U16 ? e->bus : synth_bus);
    const uint16_t t = (uint16_t)bus;
    // Entries with equal times keep their order, so these are applied from left to right, echo_max
    // (212) before the echo level and delay, and chorus_delay (216) before the chorus level.
    const struct {
        uint32_t parameter;
        float value;
    } effects[] = {{71, e->volume},        {65, e->eq_l},          {66, e->eq_m},          {67, e->eq_h},
                   {212, e->echo_max},     {210, e->echo_level},   {211, e->echo_delay},   {213, e->echo_fb},
                   {214, e->echo_filt},    {216, e->chorus_delay}, {215, e->chorus_level}, {217, e->chorus_lfo},
                   {218, e->chorus_depth}, {219, e->reverb_level}, {220, e->reverb_live},  {221, e->reverb_damp},
                   {222, e->reverb_xover}};
    for (const auto& fx : effects)
        if (yva_is_set(fx.value)) q.put(fx.parameter, t, fx.value);
    if (!dist) return;
    if (e->dist_clip != YVA_UNSET_U8) q.put_int(223, t, e->dist_clip);
    if (e->dist_fold != YVA_UNSET_U8) q.put_int(224, t, e->dist_fold);
    if (e->dist_crush != YVA_UNSET_U8) q.put_int(225, t, e->dist_crush);
    // A bus has a single drive and a single mix value, taken from coefficient 0; the other
    // coefficients are not sent.
    if (yva_is_set(e->dist_drive_coefs[0])) q.put(226, t, e->dist_drive_coefs[0]);
    if (e->dist_bits != YVA_UNSET_U8) q.put_int(227, t, e->dist_bits);
    if (e->dist_rate != YVA_UNSET_U16) q.put_int(228, t, e->dist_rate);
    if (yva_is_set(e->dist_mix_coefs[0])) q.put(229, t, e->dist_mix_coefs[0]);
    // Works on the copy made in yva_event_to_deltas, so the sender's event keeps its fields.
    clear_distortion(e);
}

void breakpoints(const yva_event* e, int k, uint16_t target, const Emitter& q) {
    // Nothing was given for this set: no set flag, and the first pair has neither a time nor a
    // value.
    if (e->bp_is_set[k] == YVA_UNSET_U16 && e->eg_times[k][0] < 0 && !yva_is_set(e->eg_values[k][0])) return;
    int n = 0;
    // Finds the last pair with a time or value. Gaps before it are skipped below, so a partly
    // given set changes only the pairs it names.
    for (int j = 0; j < YVA_EVENT_BPS; j++)
        if (e->eg_times[k][j] >= 0 || yva_is_set(e->eg_values[k][j])) n = j + 1;
    for (int j = 0; j < n; j++) {
        // Each set spans 48 parameters, two per pair with the time first. Pair 3 of set 1 is 107 +
        // 48 + 6 = 161 for the time and 162 for the value.
        const uint32_t p = 107 + 48 * (uint32_t)k + 2 * (uint32_t)j;
        if (e->eg_times[k][j] >= 0) q.put_int(p, target, (int32_t)yva_ms_to_samples(e->eg_times[k][j]));
        if (yva_is_set(e->eg_values[k][j])) q.put(p + 1, target, e->eg_values[k][j]);
    }
}

// The oscillator part, in the order in which the changes must be applied: the
// velocity goes last so that a note-on sees everything else of its event.
void osc_part(const yva_event* e, uint16_t offset, unsigned count, const Emitter& q) {
    const uint16_t osc = e->osc != YVA_UNSET_U16 ? e->osc : 0;
    // Numbers in an event count from the voice's first oscillator: offset 12 and oscillator 2
    // address 14.
    const uint16_t t = (uint16_t)(offset + osc);
    // Without an explicit oscillator the changes go to number 0 of the voice, but bus and
    // distortion fields are not sent to it.
    const bool addressed = e->osc != YVA_UNSET_U16;
    // An oscillator number given relative to the voice, or dropped outside it.
    auto voice_osc = [&](uint32_t v, const char* label, int32_t* out) {
        // A number outside the voice's count drops just that one change; with offset 12, number 3
        // becomes 15.
        if (!yva_voice_osc_check((int)v, count, label)) return false;
        *out = (int32_t)(offset + v);
        return true;
    };

    // With an oscillator given, the bus field also routes that oscillator; without one it only
    // selects the target of bus_part.
    if (e->bus != YVA_UNSET_U16 && addressed) {
        const int bus = yva_bus_check(e->bus);
        q.put_int(230, t, bus);
    }
    if (e->wave != YVA_UNSET_U16) q.put_int(0, t, e->wave);
    if (e->preset != YVA_UNSET_I16) q.put_int(1, t, e->preset);
    if (e->mode != YVA_UNSET_U16) q.put_int(99, t, e->mode);
    if (yva_is_set(e->midi_note)) q.put(2, t, e->midi_note);
    q.coefs(3, t, e->amp_coefs);
    for (int i = 0; i < YVA_EVENT_COEFS; i++) {
        float v = e->freq_coefs[i];
        if (!yva_is_set(v)) continue;
        // Coefficient 0 is a frequency and is stored as a logarithm. The remaining coefficients
        // scale other inputs and pass unchanged.
        q.put(24 + (uint32_t)i, t, i == 0 ? yva_logfreq_of_freq(v) : v);
    }
    for (int i = 0; i < YVA_EVENT_COEFS; i++) {
        float v = e->filter_freq_coefs[i];
        if (!yva_is_set(v)) continue;
        q.put(48 + (uint32_t)i, t, i == 0 ? yva_logfreq_of_freq(v) : v);
    }
    q.coefs(13, t, e->duty_coefs);
    q.coefs(38, t, e->pan_coefs);
    if (yva_is_set(e->feedback)) q.put(23, t, e->feedback);
    if (yva_is_set(e->phase)) q.put(35, t, e->phase);
    if (e->sample_offset != YVA_UNSET_U16) q.put_int(231, t, e->sample_offset);
    if (yva_is_set(e->fit)) q.put(232, t, e->fit);
    if (e->fit_search != YVA_UNSET_U16) q.put_int(233, t, e->fit_search);
    if (yva_is_set(e->pitch_bend)) q.put(37, t, e->pitch_bend);
    if (e->latency_ms != YVA_UNSET_U16) q.put_int(69, t, e->latency_ms);
    if (yva_is_set(e->tempo)) q.put(70, t, e->tempo);
    // A ratio becomes octaves, so 2 is sent as 1 and 0.5 as -1.
    if (yva_is_set(e->ratio)) q.put(58, t, std::log2(e->ratio));
    if (yva_is_set(e->resonance)) q.put(59, t, e->resonance);
    if (e->portamento_ms != YVA_UNSET_U16) q.put_int(60, t, e->portamento_ms);
    int32_t v;
    if (e->chained_osc != YVA_UNSET_U16 && voice_osc(e->chained_osc, "chained_osc", &v)) q.put_int(61, t, v);
    if (e->reset_osc != YVA_UNSET_U32) {
        const uint32_t slots = (uint32_t)yva_osc_slots();
        // Values at or above the slot count cannot be oscillator numbers, so they pass as given,
        // without the voice offset or its range check.
        if (e->reset_osc >= slots)
            q.put_int(207, t, (int32_t)e->reset_osc);
        else if (voice_osc(e->reset_osc, "reset", &v))
            q.put_int(207, t, v);
    }
    for (int k = 0; k < 2; k++)
        if (e->mod_source[k] != YVA_UNSET_U16 && voice_osc(e->mod_source[k], "mod_source", &v))
            q.put_int(62 + (uint32_t)k, t, v);
    if (e->note_source_channel != YVA_UNSET_U8) q.put_int(209, t, e->note_source_channel);
    if (e->filter_type != YVA_UNSET_U8) q.put_int(64, t, e->filter_type);
    if (addressed) {
        if (e->dist_clip != YVA_UNSET_U8) q.put_int(72, t, e->dist_clip);
        if (e->dist_fold != YVA_UNSET_U8) q.put_int(73, t, e->dist_fold);
        if (e->dist_crush != YVA_UNSET_U8) q.put_int(74, t, e->dist_crush);
        if (e->dist_bits != YVA_UNSET_U8) q.put_int(75, t, e->dist_bits);
        if (e->dist_rate != YVA_UNSET_U16) q.put_int(76, t, e->dist_rate);
        for (int i = 0; i < YVA_EVENT_COEFS; i++) {
            float c = e->dist_drive_coefs[i];
            // The base drive is sent as a clamped logarithm, while the bus version in bus_part
            // sends it as given.
            if (yva_is_set(c)) q.put(77 + (uint32_t)i, t, i == 0 ? yva_clamped_log2(c) : c);
        }
        q.coefs(87, t, e->dist_mix_coefs);
    }
    if (e->algorithm != YVA_UNSET_U8) q.put_int(68, t, e->algorithm);
    if (e->eg_type[0] != YVA_UNSET_U8) q.put_int(204, t, e->eg_type[0]);
    if (e->eg_type[1] != YVA_UNSET_U8) q.put_int(205, t, e->eg_type[1]);
    bool any_source = false;
    for (int16_t s : e->algo_source) any_source |= s != YVA_UNSET_I16;
    // One given source makes all six count: unset places are sent as unset, so they replace older
    // sources. A number outside the voice is the exception and leaves its place unchanged.
    if (any_source) {
        for (int i = 0; i < 6; i++) {
            int16_t s = e->algo_source[i];
            if (s == YVA_UNSET_I16)
                q.put_int(100 + (uint32_t)i, t, YVA_UNSET_I16);
            else if (s >= 0 && voice_osc((uint32_t)s, "algo_source", &v))
                q.put_int(100 + (uint32_t)i, t, v);
            else if (s < 0)
                q.put_int(100 + (uint32_t)i, t, s);  // refused where it is applied
        }
    }
    breakpoints(e, 0, t, q);
    breakpoints(e, 1, t, q);
    if (yva_is_set(e->velocity)) q.put(34, t, e->velocity);
}

}  // namespace

// Expects the engine lock to be held, as in both callers. Returns false at the block limit or
// without memory, and the callers then warn that events are dropped.
bool deltas_add_pool_block() {
    if (yva_global.delta_block_count >= YVA_DELTA_MAX_BLOCKS) return false;
    delta* block =
        (delta*)yva_malloc(sizeof(delta) * YVA_DELTA_BLOCK_ENTRIES, yva_global.config.memory_kinds[YVA_MEM_OTHER]);
    if (!block) return false;
    for (int i = 0; i < YVA_DELTA_BLOCK_ENTRIES; i++) {
        mark_free(&block[i]);
        // The block is chained in address order and its last entry ends the chain, so it can be
        // spliced in as a whole.
        block[i].next = i + 1 < YVA_DELTA_BLOCK_ENTRIES ? &block[i + 1] : nullptr;
    }
    yva_global.delta_blocks[yva_global.delta_block_count++] = block;
    give_back(block, &block[YVA_DELTA_BLOCK_ENTRIES - 1], YVA_DELTA_BLOCK_ENTRIES);
    return true;
}

// Frees the entries by their blocks, so any list that still holds some, a stored patch included,
// must not be walked afterwards.
void yva_delta_pool_free() {
    yva_engine_lock();
    for (int i = 0; i < yva_global.delta_block_count; i++) {
        std::free(yva_global.delta_blocks[i]);
        yva_global.delta_blocks[i] = nullptr;
    }
    yva_global.delta_block_count = 0;
    yva_global.delta_free = nullptr;
    yva_global.deltas_queue = nullptr;
    yva_global.deltas_count = 0;
    main_tail = nullptr;
    free_count = 0;
    pool_ready = false;
    yva_engine_unlock();
}

void yva_delta_pool_reset() {
    yva_delta_pool_free();
    yva_engine_lock();
    // Set even if the first block fails, so that later inserts try again to add one.
    pool_ready = true;
    if (!deltas_add_pool_block()) yva_warn_once("deltas_add_pool_block: out of memory - events will be dropped\n");
    yva_engine_unlock();
}

// Copies the fields of entry into a pool entry, so the caller may pass a temporary. The same lock
// covers private lists and the main queue, because both take from one pool.
void yva_queue_insert(const delta& entry, yva_delta_list* list) {
    yva_engine_lock();
    if (!pool_ready) {
        yva_engine_unlock();
        return;
    }
    if (!yva_global.delta_free && !deltas_add_pool_block()) {
        yva_engine_unlock();
        // The warning is given after the lock is released, so printing does not hold up other
        // threads.
        yva_warn_once("deltas_add_pool_block: out of memory - events will be dropped\n");
        return;
    }
    delta* d = yva_global.delta_free;
    yva_global.delta_free = d->next;
    free_count--;
    d->value = entry.value;
    d->parameter = entry.parameter;
    d->time = entry.time;
    d->osc = entry.osc;
    if (list) {
        link_sorted(list->head, list->tail, d);
        list->count++;
    } else {
        link_sorted(yva_global.deltas_queue, main_tail, d);
        yva_global.deltas_count++;
    }
    yva_engine_unlock();
}

void yva_apply_due_deltas() {
    const uint32_t now = yva_sysclock();
    yva_engine_lock();
    delta* first = yva_global.deltas_queue;
    delta* last = nullptr;
    uint32_t n = 0;
    // The queue is sorted, so the first entry that is not yet due ends the search.
    for (delta* d = first; d && not_later(now, d->time); d = d->next) {
        last = d;
        n++;
    }
    if (n == 0) {
        yva_engine_unlock();
        return;
    }
    // The due entries leave the queue before they are applied. A change queued during that time
    // joins the remaining queue and waits for the next call, even if it is due already.
    yva_global.deltas_queue = last->next;
    // If the queue is empty, the tail would still point into the detached chain.
    if (!yva_global.deltas_queue) main_tail = nullptr;
    yva_global.deltas_count = (uint16_t)(yva_global.deltas_count - n);
    last->next = nullptr;
    yva_engine_unlock();

    // Applied without the lock: a change may itself take it (a reset clearing the
    // sequencer) or queue further changes.
    for (delta* d = first; d; d = d->next) yva_apply_delta(d);
    // A second pass, so that entries stay intact until all changes have been applied. No lock is
    // needed while the chain is in no shared list.
    for (delta* d = first; d; d = d->next) mark_free(d);

    yva_engine_lock();
    give_back(first, last, n);
    yva_engine_unlock();
}

void yva_clear_queue() {
    yva_engine_lock();
    delta* first = yva_global.deltas_queue;
    delta* last = main_tail;
    const uint32_t n = yva_global.deltas_count;
    yva_global.deltas_queue = nullptr;
    main_tail = nullptr;
    yva_global.deltas_count = 0;
    yva_engine_unlock();
    if (!first) return;
    for (delta* d = first; d; d = d->next) mark_free(d);
    yva_engine_lock();
    // The pool may have been freed since the queue was detached; the entries then no longer exist
    // and must not be linked back.
    if (pool_ready) give_back(first, last, n);
    yva_engine_unlock();
}

uint32_t yva_delta_free_count() {
    yva_engine_lock();
    uint32_t n = free_count;
    yva_engine_unlock();
    return n;
}

int yva_delta_block_count() {
    yva_engine_lock();
    int n = yva_global.delta_block_count;
    yva_engine_unlock();
    return n;
}

// Copies at most max entries in time order, while length receives the full count, so a caller can
// tell that the copy was cut short. The next pointers in the copies still lead into the pool and
// should not be followed.
int yva_queue_snapshot(delta* out, int max, uint32_t* length) {
    yva_engine_lock();
    int n = 0;
    for (delta* d = yva_global.deltas_queue; d && n < max; d = d->next) out[n++] = *d;
    if (length) *length = yva_global.deltas_count;
    yva_engine_unlock();
    return n;
}

void yva_event_to_deltas(const yva_event* event, uint16_t offset, unsigned count, yva_delta_list* list) {
    // A private copy, since bus_part clears fields in it and the synth path passes it on by
    // pointer.
    yva_event e = *event;
    Emitter q{e.time, list};
    // Runs before the oscillator check, so bus changes go through even if the oscillator number is
    // then refused.
    bus_part(&e, q);
    const uint16_t osc = e.osc != YVA_UNSET_U16 ? e.osc : 0;
    if (!yva_voice_osc_check(osc, count, "addressed")) return;
    // Events of a synth load its patch when they name one (or a voice count) and are
    // spread over its voices.
    if (e.synth != YVA_UNSET_U8) {
        // Held across loading and playing, so another sender cannot change the synth in between.
        // It is recursive, so calls made from here may take it again on the same thread.
        std::lock_guard<std::recursive_mutex> one_sender(yva_synths_mutex());
        if (yva_note_output_event(&e)) return;  // sent out instead of played
        if (e.patch_number != YVA_UNSET_U16 || e.num_voices != YVA_UNSET_U16 || e.oscs_per_voice != YVA_UNSET_U8)
            load_patch(&e);
        has_voices(&e, list);
        return;
    }
    // A patch number without a synth: the changes go into that memory patch. Its count
    // follows what it holds, so an event without changes (the store message's own)
    // leaves it as stored.
    if (e.patch_number != YVA_UNSET_U16 && !list) {
        yva_delta_list* patch = yva_patch_queue(e.patch_number);
        if (!patch) {
            std::fprintf(stderr, "event ignored\n");
            return;
        }
        const uint32_t before = patch->count;
        // A separate emitter is needed because q still points to the main queue.
        osc_part(&e, offset, count, Emitter{e.time, patch});
        if (patch->count != before) yva_patch_recount(e.patch_number);
        return;
    }
    // Reached without a synth, and without a patch number or with a list given; a given list takes
    // the changes even if the event names a patch.
    osc_part(&e, offset, count, q);
}

// Empties the list and returns its entries, but does not free the list object, which can be filled
// again. The list has to belong to the caller alone, as it is walked without the lock.
void yva_list_free(yva_delta_list* list) {
    if (!list || !list->head) return;
    delta* last = list->head;
    // Counted during the walk, so free_count matches the entries really returned.
    uint32_t n = 0;
    for (delta* d = list->head; d; d = d->next) {
        mark_free(d);
        last = d;
        n++;
    }
    yva_engine_lock();
    if (pool_ready) give_back(list->head, last, n);
    yva_engine_unlock();
    list->head = list->tail = nullptr;
    list->count = 0;
}
