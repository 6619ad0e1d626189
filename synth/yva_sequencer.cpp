// Sequencer slots, the active list sorted by tag, firing and timing.
#include "yva_sequencer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yva_hooks.h"
#include "yva_midi.h"
#include "yva_render.h"
#include "yva_state.h"
#include "yva_wire.h"

namespace {

// Indices below tagged_slots hold tagged entries; the YVA_SEQ_ANON after them form the ring for
// untagged ones. A non-null message marks a slot as taken, and taken slots are chained from head
// through next in tag order.
yva_sequence_entry* slots = nullptr;
uint32_t tagged_slots = 0;  // max_sequences when the slots were made
int32_t head = -1;
int anon_pos = 0;

// Flags and timing are shared by the audio thread (catch-up), the MIDI thread (clock)
// and senders (start, stop, tempo).
std::atomic<bool> running{true};
std::atomic<bool> clock_seen{false};
// Makes catch-up return at once while a tick is running, so a message fired by that tick cannot
// start further ticks through it.
std::atomic<bool> in_tick{false};
std::atomic<uint64_t> next_tick_us{0};
std::atomic<uint32_t> period_us{0};

uint32_t total_slots() { return tagged_slots + YVA_SEQ_ANON; }

uint64_t now_us() { return (uint64_t)yva_sysclock() * 1000; }

uint32_t& tick_counter() { return yva_global.seq_tick; }
uint32_t load_tick() { return std::atomic_ref<uint32_t>(yva_global.seq_tick).load(std::memory_order_relaxed); }

// Under the engine mutex.
void unlink(int32_t index) {
    for (int32_t* link = &head; *link >= 0; link = &slots[*link].next) {
        if (*link == index) {
            *link = slots[index].next;
            break;
        }
    }
    slots[index].next = -1;
}

void free_slot(int32_t index) {
    if (!slots[index].message) return;
    unlink(index);
    std::free(slots[index].message);
    slots[index].message = nullptr;
}

// Equal tags are passed over, so entries sharing a tag keep the order they were added in: a new 3
// in the list 1, 3, 5 goes between the old 3 and the 5.
void link_sorted(int32_t index) {
    int32_t* link = &head;
    while (*link >= 0 && slots[*link].tag <= slots[index].tag) link = &slots[*link].next;
    slots[index].next = *link;
    *link = index;
}

bool clock_followed() { return clock_seen.load() && yva_midi_clock_mode() == YVA_CLOCK_FOLLOW; }

// Plays outside the mutex on text that no other thread can free: a one-shot hands over its own
// string and leaves the list, a repeating entry plays a copy since its slot may be cleared
// meanwhile. The message is checked again because the lock was released after the tick looked at
// the slot.
void fire(int32_t index) {
    yva_engine_lock();
    yva_sequence_entry& s = slots[index];
    if (!s.message) {
        yva_engine_unlock();
        return;
    }
    char* text;
    if (s.period == 0) {
        text = s.message;
        s.message = nullptr;
        unlink(index);
        yva_engine_unlock();
    } else {
        const size_t n = std::strlen(s.message) + 1;
        text = (char*)std::malloc(n);
        if (text) std::memcpy(text, s.message, n);
        yva_engine_unlock();
        if (!text) {
            yva_warn_once("sequencer fire");
            return;
        }
    }
    play_message(text);
    std::free(text);
}

}  // namespace

// At 120 beats per minute 60000000 / (120 * 48) is 10416.67, cut to 10416 microseconds. The
// negated comparison also turns NaN away.
uint32_t yva_sequencer_period_for(float tempo) {
    if (!(tempo > 0)) return 0;
    const float p = 60000000.0f / (tempo * 48.0f);
    // Limited while still a float, because converting a value too large for uint32_t is undefined.
    if (!(p < (float)YVA_SEQ_MAX_PERIOD_US)) return YVA_SEQ_MAX_PERIOD_US;
    const uint32_t us = (uint32_t)p;
    return us < YVA_SEQ_MIN_PERIOD_US ? YVA_SEQ_MIN_PERIOD_US : us;
}

void yva_sequencer_alloc() {
    yva_sequencer_free();
    tagged_slots = yva_global.config.max_sequences;
    slots = (yva_sequence_entry*)std::calloc(total_slots(), sizeof *slots);
    if (!slots) {
        std::fprintf(stderr, "unable to alloc %u sequencer slots\n", total_slots());
        tagged_slots = 0;
    } else {
        for (uint32_t i = 0; i < total_slots(); i++) slots[i].next = -1;
    }
    head = -1;
    anon_pos = 0;
    running.store(true);
    clock_seen.store(false);
    in_tick.store(false);
    yva_sequencer_retime();
}

void yva_sequencer_free() {
    yva_engine_lock();
    if (slots)
        for (uint32_t i = 0; i < total_slots(); i++) std::free(slots[i].message);
    std::free(slots);
    slots = nullptr;
    tagged_slots = 0;
    head = -1;
    yva_engine_unlock();
}

// A one-shot whose tick has already come is played at once on the calling thread; other entries
// that pass the checks are stored for the tick to fire.
int yva_sequencer_add(uint32_t tick, uint32_t period, uint32_t tag, bool tagged, char* message) {
    if (!message) return 0;
    if (!slots) {
        std::free(message);
        return 0;
    }
    if (tagged) {
        if (tag >= tagged_slots) {
            std::fprintf(stderr, "sequencer tag %u (with tick %u, period %u) is greater than or eq max_sequences %i\n",
                         tag, tick, period, (int)tagged_slots);
            std::free(message);
            return 0;
        }
        // Tick 0 with period 0 is the clear command: H0,0,5 drops the entries tagged 5, and its
        // own text is freed unplayed.
        if (tick == 0 && period == 0) {
            yva_sequencer_clear_tag(tag);
            std::free(message);
            return 0;
        }
    } else if (tick == 0 && period == 0) {
        std::free(message);
        return 0;
    }
    // For a repeating entry tick is a phase within the period, not a time, so it is not compared
    // with the counter.
    if (period == 0 && load_tick() >= tick) {
        play_message(message);
        std::free(message);
        return 1;
    }
    yva_engine_lock();
    int32_t index = -1;
    if (tagged) {
        // Tag and slot number are independent: a tag already in use takes a further slot and does
        // not replace the earlier entry.
        for (uint32_t i = 0; i < tagged_slots; i++)
            if (!slots[i].message) {
                index = (int32_t)i;
                break;
            }
        if (index < 0) {
            yva_engine_unlock();
            std::fprintf(stderr, "sequencer full (%i events), dropping tag %u\n", (int)tagged_slots, tag);
            std::free(message);
            return 0;
        }
    } else {
        // With 64 tagged slots the ring is 64 to 319; the 257th untagged entry comes back to 64
        // and frees whatever still waits there.
        index = (int32_t)tagged_slots + anon_pos;
        anon_pos = (anon_pos + 1) % YVA_SEQ_ANON;
        free_slot(index);
        // Lies above the range of valid tags, so untagged entries sort after tagged ones and
        // cannot be cleared by tag.
        tag = (uint32_t)index;
    }
    yva_sequence_entry& s = slots[index];
    s.tick = tick;
    s.period = period;
    s.tag = tag;
    s.message = message;
    link_sorted(index);
    yva_engine_unlock();
    return 1;
}

// H48,96,3v0l1 gives tick 48, period 96, tag 3 and message v0l1. Without the third number count
// stays below 3 and the entry is untagged.
void ticks_message(const char* text) {
    const char* p = text + 1;
    uint32_t v[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        if (*p < '0' || *p > '9') break;
        uint64_t n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (uint64_t)(*p - '0');
            if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
            p++;
        }
        v[count++] = (uint32_t)n;
        if (*p != ',') break;
        p++;
    }
    while (*p && !((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) p++;
    const size_t n = std::strlen(p) + 1;
    char* copy = (char*)std::malloc(n);
    if (!copy) {
        yva_warn_once("ticks_message");
        return;
    }
    std::memcpy(copy, p, n);
    yva_sequencer_add(v[0], v[1], v[2], count >= 3, copy);
}

void yva_sequencer_tick() {
    uint32_t& counter = tick_counter();
    const uint32_t t = std::atomic_ref<uint32_t>(counter).load(std::memory_order_relaxed) + 1;
    std::atomic_ref<uint32_t>(counter).store(t, std::memory_order_relaxed);
    yva_midi_clock_step();
    const bool was_in_tick = in_tick.exchange(true);
    if (slots) {
        yva_engine_lock();
        int32_t index = head;
        yva_engine_unlock();
        // The lock is dropped between entries and the list may be relinked meanwhile, so the step
        // limit guarantees an end.
        for (uint32_t steps = 0; index >= 0 && steps < total_slots(); steps++) {
            yva_engine_lock();
            // next is copied before firing, since a one-shot's own next is reset to -1 when it is
            // unlinked.
            const yva_sequence_entry s = slots[index];
            yva_engine_unlock();
            // Period 96 with tick 48 fires at 48, 144, 240; a tick not below its period never
            // matches. A one-shot fires at the first tick at or past its own.
            const bool due = s.message && (s.period ? t % s.period == s.tick : t >= s.tick);
            if (due) fire(index);
            index = s.next;
        }
    }
    in_tick.store(was_in_tick);
    if (auto hook = yva_hook(yva_global.config.seq_tick_hook)) hook(t);
}

void yva_sequencer_catch_up() {
    if (!slots || clock_followed() || in_tick.load()) return;
    const bool run = running.load();
    // When stopped in send mode the loop below still runs, stepping the MIDI clock without a
    // sequencer tick.
    if (!run && yva_midi_clock_mode() != YVA_CLOCK_SEND) return;
    const uint64_t now = now_us();
    uint64_t next = next_tick_us.load();
    // More than a second behind, the missed ticks are dropped instead of being played in a burst.
    if (next + 1000000 < now) next = now;
    const uint32_t period = period_us.load();
    while (now >= next) {
        if (running.load())
            yva_sequencer_tick();
        else
            yva_midi_clock_step();
        next += period ? period : YVA_SEQ_MIN_PERIOD_US;
    }
    next_tick_us.store(next);
}

void yva_sequencer_clock() {
    clock_seen.store(true);
    if (running.load()) {
        // MIDI clock sends 24 pulses per quarter note and the grid has 48 ticks, so one pulse is
        // two ticks.
        yva_sequencer_tick();
        yva_sequencer_tick();
    }
}

void yva_sequencer_start() {
    // Once an external clock is being followed, a start counts from 0 again; otherwise the count
    // carries on where it stopped.
    if (clock_followed()) std::atomic_ref<uint32_t>(tick_counter()).store(0, std::memory_order_relaxed);
    next_tick_us.store(now_us());
    running.store(true);
    yva_midi_clock_start();
}

void yva_sequencer_stop() {
    running.store(false);
    yva_midi_clock_stop();
}

void yva_sequencer_clear_all() {
    yva_engine_lock();
    if (slots)
        for (uint32_t i = 0; i < total_slots(); i++) {
            std::free(slots[i].message);
            slots[i].message = nullptr;
            slots[i].next = -1;
        }
    head = -1;
    yva_engine_unlock();
}

void yva_sequencer_clear_tag(uint32_t tag) {
    if (tag >= tagged_slots) {
        std::fprintf(stderr, "sequencer clear tag %u is greater than or eq max_sequences %i\n", tag, (int)tagged_slots);
        return;
    }
    yva_engine_lock();
    for (uint32_t i = 0; i < tagged_slots; i++)
        if (slots[i].message && slots[i].tag == tag) free_slot((int32_t)i);
    yva_engine_unlock();
}

void yva_sequencer_retime() {
    const uint32_t p = yva_sequencer_period_for(yva_global.tempo);
    if (p) period_us.store(p);  // a tempo that is no tempo keeps the period it had
    next_tick_us.store(now_us() + period_us.load());
}

void yva_sequencer_retime_running() {
    clock_seen.store(false);
    running.store(true);
    next_tick_us.store(now_us());
}

uint32_t yva_sequencer_period() { return period_us.load(); }
bool yva_sequencer_running() { return running.load(); }

int yva_sequencer_active_count() {
    int n = 0;
    yva_engine_lock();
    for (int32_t i = head; i >= 0 && n <= (int)total_slots(); i = slots[i].next) n++;
    yva_engine_unlock();
    return n;
}

void yva_sequencer_debug() {
    // Counted before locking, as the count takes the engine mutex itself.
    const int active = yva_sequencer_active_count();
    std::fprintf(stderr, "sequencer: max_sequences %i active %i\n", (int)yva_global.config.max_sequences, active);
    yva_engine_lock();
    int n = 0;
    for (int32_t i = head; i >= 0 && n <= (int)total_slots(); i = slots[i].next, n++) {
        const yva_sequence_entry& s = slots[i];
        std::fprintf(stderr, "sequence slot %i tag %u%s tick %u period %u wire \"%s\"\n", (int)i, s.tag,
                     (uint32_t)i >= tagged_slots ? " (anon)" : "", s.tick, s.period, s.message);
    }
    yva_engine_unlock();
}
