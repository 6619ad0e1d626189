// Synths and voice allocation.
#include "yva_synths.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "yva_state.h"

namespace {

// Keeps the table of synths and decides which voice plays or releases a note. Each synth record
// has two FIFOs of voice indexes, released and active, and a voice moves from one to the other as
// notes start and end; when none is free, the oldest active voice is stolen. Note-ons that lost
// their voice or hit a key already sounding are counted in a small pool, so that their note-offs
// are absorbed and do not cut a newer note. Synth code runs on one message thread, while the voice
// levels and channel marks are atomics that other threads may read. The tables must be allocated
// before synths are added.
constexpr int kFifoSlots = YVA_MAX_VOICES_PER_INSTRUMENT + 1;
// Indexes 0 to 16. Synth numbers double as channel numbers, and a synth numbered 17 or above
// simply has no mark.
constexpr int kChannels = 17;

// Owns its records; nullptr marks a number with no synth.
instrument** synths;  // max_synths entries
float* voice_levels;  // max_voices entries, read by the audio thread
uint8_t channel_active[kChannels];
// Held while a record is replaced, moved or freed, and by readers on other threads that
// copy one (the serializer); synth operations themselves run on one message thread.
std::mutex records;

int max_synths() { return (int)yva_global.config.max_synths; }

// Takes an engine-wide voice number, not the index within a synth. Numbers outside the table are
// dropped.
void store_level(int voice, float level) {
    if (voice_levels && voice >= 0 && (uint32_t)voice < yva_global.config.max_voices)
        std::atomic_ref<float>(voice_levels[voice]).store(level, std::memory_order_relaxed);
}

bool quiet(const instrument* s) { return (s->flags & YVA_SYNTH_QUIET) != 0; }

// --- voice FIFOs --------------------------------------------------------------------

void fifo_init(voice_fifo& f, const char* name) {
    f.name = name;
    f.head = f.tail = 0;
}

// head is the next slot to write and tail the oldest entry. Equal means empty, so one slot always
// stays unused, which is why there is one slot more than the largest voice count.
bool fifo_empty(const voice_fifo& f) { return f.head == f.tail; }
// Adding kFifoSlots keeps the difference from going negative after head wraps: with 9 slots, head
// 1 and tail 7 give (1 - 7 + 9) % 9 = 3.
int fifo_count(const voice_fifo& f) { return (f.head - f.tail + kFifoSlots) % kFifoSlots; }

void fifo_put(voice_fifo& f, uint8_t v) {
    f.slots[f.head] = v;
    f.head = (uint8_t)((f.head + 1) % kFifoSlots);
    // head catching up with tail would read as empty, so the oldest entry is given up. This does
    // not happen while a voice index sits in just one FIFO.
    if (f.head == f.tail) {
        std::fprintf(stderr, "**fifo %s: overflow\n", f.name);
        f.tail = (uint8_t)((f.tail + 1) % kFifoSlots);
    }
}

uint8_t fifo_get(voice_fifo& f) {
    if (fifo_empty(f)) {
        std::fprintf(stderr, "**fifo %s: get on empty\n", f.name);
        // 0 is also a valid voice index, so callers have to make sure that the FIFO has an entry.
        return 0;
    }
    uint8_t v = f.slots[f.tail];
    f.tail = (uint8_t)((f.tail + 1) % kFifoSlots);
    return v;
}

// Takes v out of the middle and keeps the order of the rest: removing 5 from 3, 5, 7 leaves 3, 7,
// with head one slot back. The order matters, as it decides which voice is stolen or reused next.
void fifo_remove(voice_fifo& f, uint8_t v) {
    for (int i = f.tail; i != f.head; i = (i + 1) % kFifoSlots) {
        if (f.slots[i] != v) continue;
        for (int j = i; (j + 1) % kFifoSlots != f.head; j = (j + 1) % kFifoSlots)
            f.slots[j] = f.slots[(j + 1) % kFifoSlots];
        f.head = (uint8_t)((f.head + kFifoSlots - 1) % kFifoSlots);
        return;
    }
    std::fprintf(stderr, "**fifo %s: remove did not find %d (#entries=%d)\n", f.name, v, fifo_count(f));
}

// --- forgotten-note pool -----------------------------------------------------------

void clear_forgotten(instrument* s) {
    for (int i = 0; i < YVA_FORGOTTEN_POOL; i++) s->forgotten_keys[i] = YVA_NO_KEY, s->forgotten_counts[i] = 0;
}

// Remembers that one more note-off is due for a key which no longer needs it to release a voice.
// With YVA_SYNTH_IGNORE_NOTE_OFF set, nothing is counted.
void push_forgotten(instrument* s, uint16_t key) {
    if (s->flags & YVA_SYNTH_IGNORE_NOTE_OFF) return;
    // The whole pool is searched for the key before a free slot is taken, so a key has at most one
    // entry and its repeats raise the count.
    for (int i = 0; i < YVA_FORGOTTEN_POOL; i++)
        if (s->forgotten_keys[i] == key) {
            s->forgotten_counts[i]++;
            return;
        }
    for (int i = 0; i < YVA_FORGOTTEN_POOL; i++)
        if (s->forgotten_keys[i] == YVA_NO_KEY) {
            s->forgotten_keys[i] = key;
            s->forgotten_counts[i] = 1;
            return;
        }
    if (!quiet(s))
        std::fprintf(stderr, "**_instrument_push_forgotten_note: forgotten pool overflow synth %d note %d/%d\n",
                     s->number, (key >> 7) & 0x1FF, key & 0x7F);
}

// True when the key was in the pool (its count lowered).
bool pop_forgotten(instrument* s, uint16_t key) {
    for (int i = 0; i < YVA_FORGOTTEN_POOL; i++)
        if (s->forgotten_keys[i] == key) {
            // A count of 0 frees the slot for another key.
            if (--s->forgotten_counts[i] == 0) s->forgotten_keys[i] = YVA_NO_KEY;
            return true;
        }
    return false;
}

// Releases voice index v of the synth: key free, held clear, back to the released FIFO.
void release_voice(instrument* s, int v) {
    // A voice has a key exactly while it is in the active FIFO; both sides change here together.
    // The index joins the end of the released FIFO, so the voice released longest ago is reused
    // first.
    s->keys[v] = YVA_NO_KEY;
    s->held[v] = 0;
    fifo_remove(s->active, (uint8_t)v);
    fifo_put(s->released, (uint8_t)v);
}

// The caller must hold records. An empty slot is accepted.
void free_record(int n) {
    instrument* s = synths[n];
    if (!s) return;
    // Levels belong to voice numbers, which can be given to another synth later, so they go back
    // to unity and do not carry over.
    for (int v = 0; v < s->num_voices; v++) store_level(s->voices[v], 1.0f);
    synths[n] = nullptr;
    std::free(s);
    yva_set_channel_active(n, false);  // kept only for MIDI mappings, which their layer marks again
}

}  // namespace

void yva_synths_alloc() {
    const size_t n = yva_global.config.max_synths, v = yva_global.config.max_voices;
    synths = (instrument**)yva_malloc((n ? n : 1) * sizeof(instrument*), yva_global.config.memory_kinds[YVA_MEM_OTHER]);
    voice_levels = (float*)yva_malloc((v ? v : 1) * sizeof(float), yva_global.config.memory_kinds[YVA_MEM_OTHER]);
    if (synths) std::memset(synths, 0, (n ? n : 1) * sizeof(instrument*));
    // Unity, so a voice that belongs to no synth plays unscaled.
    if (voice_levels)
        for (size_t i = 0; i < v; i++) voice_levels[i] = 1.0f;
    for (int c = 0; c < kChannels; c++) yva_set_channel_active(c, false);
}

void yva_synths_reset() {
    std::lock_guard<std::mutex> hold(records);
    if (synths)
        for (int n = 0; n < max_synths(); n++) free_record(n);
    for (int c = 0; c < kChannels; c++) yva_set_channel_active(c, false);
}

void yva_synths_free() {
    // Must come before the frees: freeing the records goes through the synth table and writes
    // voice_levels.
    yva_synths_reset();
    std::free(synths);
    std::free(voice_levels);
    synths = nullptr;
    voice_levels = nullptr;
}

// The lock keeps the record from being replaced or freed during the copy. out is left untouched
// when the result is false.
bool yva_synth_copy(int n, instrument* out) {
    std::lock_guard<std::mutex> hold(records);
    const instrument* s = yva_synth_quiet(n);
    if (s) *out = *s;
    return s != nullptr;
}

// Takes no lock and prints nothing. The pointer is good only until the synth is replaced or freed,
// so other threads should use yva_synth_copy().
instrument* yva_synth_quiet(int n) { return synths && n >= 0 && n < max_synths() ? synths[n] : nullptr; }

// label selects the error output: nullptr prints nothing, an empty string prints the message
// alone, and other text is appended in brackets. The result is nullptr in each error case.
instrument* yva_synth(int n, const char* label) {
    const bool labelled = label && *label;
    if (!synths || n < 0 || n >= max_synths()) {
        if (label) {
            if (labelled)
                std::fprintf(stderr, "instrument_number %d is out of range 0..%d (%s)\n", n, max_synths() - 1, label);
            else
                std::fprintf(stderr, "instrument_number %d is out of range 0..%d\n", n, max_synths() - 1);
        }
        return nullptr;
    }
    if (!synths[n] && label) {
        if (labelled)
            std::fprintf(stderr, "synth %d not defined (%s)\n", n, label);
        else
            std::fprintf(stderr, "synth %d not defined\n", n);
    }
    return synths[n];
}

// Builds the new record completely before touching the table, so a failure leaves an existing
// synth n as it was. voice_numbers must hold at least voices entries.
bool add_new(int n, int voices, const uint16_t* voice_numbers, uint16_t patch, uint8_t oscs_per_voice, uint16_t bus,
             uint32_t flags) {
    if (!synths || n < 0 || n >= max_synths()) {
        std::fprintf(stderr, "instrument_number %d is out of range 0..%d (add_new)\n", n, max_synths() - 1);
        return false;
    }
    if (voices < 1 || voices > YVA_MAX_VOICES_PER_INSTRUMENT) {
        std::fprintf(stderr, "init_voice_fifo: size %d value error (max size is %d)\n", voices,
                     YVA_MAX_VOICES_PER_INSTRUMENT);
        return false;
    }
    instrument* s = (instrument*)yva_malloc(sizeof(instrument), yva_global.config.memory_kinds[YVA_MEM_OTHER]);
    if (!s) {
        yva_warn_once("instrument_init: out of memory for synth %d\n", n);
        return false;
    }
    std::memset((void*)s, 0, sizeof *s);
    fifo_init(s->released, "released");
    fifo_init(s->active, "active");
    s->num_voices = (uint8_t)voices;
    s->oscs_per_voice = oscs_per_voice;
    s->number = (uint8_t)n;
    // A bus out of range becomes bus 0 without a message, unlike in set_bus().
    s->bus = (uint16_t)(bus < yva_global.config.max_buses ? bus : 0);
    s->patch_number = patch;
    s->bank = -1;
    s->flags = flags;
    s->level = 1.0f;
    s->grab_midi = 1;
    for (int v = 0; v < voices; v++) {
        s->voices[v] = voice_numbers[v];
        s->keys[v] = YVA_NO_KEY;
        // Indexes go in ascending order, so the first notes take voices 0, 1, 2 and so on.
        fifo_put(s->released, (uint8_t)v);
        store_level(voice_numbers[v], 1.0f);
    }
    clear_forgotten(s);
    std::lock_guard<std::mutex> hold(records);
    // Clears the channel mark of n along with the old synth, so the mark has to be set after this.
    free_record(n);
    synths[n] = s;
    yva_set_channel_active(n, true);
    return true;
}

void yva_synth_free(int n) {
    std::lock_guard<std::mutex> hold(records);
    if (yva_synth_quiet(n)) free_record(n);
}

void yva_change_synth_number(int from, int to) {
    // from == to must leave here: free_record(to) below would otherwise free the very record being
    // moved.
    if (from == to || !yva_synth(from, "change")) return;
    if (!synths || to < 0 || to >= max_synths()) {
        // Called just for its out of range message.
        yva_synth(to, "change:new");
        return;
    }
    std::lock_guard<std::mutex> hold(records);
    // A synth already at the target number is discarded.
    free_record(to);
    synths[to] = synths[from];
    synths[from] = nullptr;
    // The channels follow the synth: its new channel is handled, its old one no longer.
    yva_set_channel_active(to, true);
    yva_set_channel_active(from, false);
}

// Pass nullptr to learn the count alone; otherwise list needs room for that many engine voice
// numbers.
int get_num_voices(int n, uint16_t* list) {
    instrument* s = yva_synth(n, "get_num_voices");
    if (!s) return 0;
    if (list)
        for (int v = 0; v < s->num_voices; v++) list[v] = s->voices[v];
    return s->num_voices;
}

// Returns the engine voice number the event applies to, or YVA_NO_VOICE when the caller has
// nothing to play or release. The low 7 bits of key are the note and the bits above tell equal
// notes apart: 444 is 3 * 128 + 60 and prints as 3/60. stolen is set only when a sounding voice
// was taken for a new note.
uint16_t voice_for_event(int n, uint16_t key, bool note_off, bool* stolen) {
    if (stolen) *stolen = false;
    instrument* s = yva_synth(n, "voice_for_event");
    if (!s) return YVA_NO_VOICE;
    // With one voice there is nothing to choose: note-ons and note-offs alike go to it, and keys,
    // pedal and the forgotten pool play no part.
    if (s->num_voices == 1) return s->voices[0];
    if (!note_off) {
        // Tests the note bits alone, so key 128 is ignored too; the all-off case for note-offs
        // needs the whole key to be 0.
        if ((key & 0x7F) == 0) {
            if (!quiet(s)) std::fprintf(stderr, "note-on for note 0: ignored.\n");
            return YVA_NO_VOICE;
        }
        for (int v = 0; v < s->num_voices; v++)
            if (s->keys[v] == key) {
                // The key keeps its voice, and the extra note-on is counted: after two note-ons
                // for 60 the first note-off is absorbed and the second releases the voice. The
                // voice also keeps its place in the active FIFO.
                push_forgotten(s, key);
                s->held[v] = 0;
                return s->voices[v];
            }
        int v;
        if (!fifo_empty(s->released)) {
            v = fifo_get(s->released);
        } else {
            // No released voice means that all are active, so this FIFO cannot be empty. With two
            // voices, notes 60 and 62 take voices 0 and 1; note 64 then takes voice 0, and the
            // later note-off for 60 is absorbed.
            v = fifo_get(s->active);
            if (stolen) *stolen = true;
            // Has to precede the assignment below, which overwrites the key of the stolen note.
            push_forgotten(s, s->keys[v]);
        }
        // Joins at the end as the newest note and is thus the last in line to be stolen.
        fifo_put(s->active, (uint8_t)v);
        s->keys[v] = key;
        s->held[v] = 0;
        return s->voices[v];
    }
    if (key == 0) {
        // The null list means that the released voices are not reported to the caller.
        all_off(n, nullptr);
        return YVA_NO_VOICE;
    }
    // A forgotten note-on of this key (stolen, or retriggered on the voice that still
    // plays it) takes its note-off first; the last note-off releases the voice.
    if (!(s->flags & YVA_SYNTH_IGNORE_NOTE_OFF) && pop_forgotten(s, key)) return YVA_NO_VOICE;
    for (int v = 0; v < s->num_voices; v++) {
        if (s->keys[v] != key) continue;
        // With the pedal down the voice is only marked. It keeps its key and stays active until
        // sustain() releases it, and the caller gets no voice to turn off.
        if (s->pedal) {
            s->held[v] = 1;
            return YVA_NO_VOICE;
        }
        // YVA_SYNTH_IGNORE_NOTE_OFF does not stop this: a note-off that matches a sounding key
        // still releases its voice. The flag bypasses the pool and silences the message below.
        release_voice(s, v);
        return s->voices[v];
    }
    if (!(s->flags & YVA_SYNTH_IGNORE_NOTE_OFF) && !quiet(s))
        std::fprintf(stderr, "note off for %d/%d does not match note on\n", (key >> 7) & 0x1FF, key & 0x7F);
    return YVA_NO_VOICE;
}

// Releases every voice that has a key, held ones included, and returns how many; list, if given,
// gets their engine numbers and needs room for num_voices entries. The pedal state is unchanged.
int all_off(int n, uint16_t* list) {
    instrument* s = yva_synth(n, "all_off");
    if (!s) return 0;
    int count = 0;
    for (int v = 0; v < s->num_voices; v++) {
        if (s->keys[v] == YVA_NO_KEY) continue;
        release_voice(s, v);
        if (list) list[count] = s->voices[v];
        count++;
    }
    // Counts left over would absorb the note-offs of notes played after this.
    clear_forgotten(s);
    return count;
}

// Pressing only sets the pedal state and returns 0. Lifting releases the voices whose note-off
// came meanwhile; keys still down are not marked held and play on.
int sustain(int n, bool down, uint16_t* list) {
    instrument* s = yva_synth(n, "sustain");
    if (!s) return 0;
    if (down) {
        s->pedal = 1;
        return 0;
    }
    s->pedal = 0;
    int count = 0;
    for (int v = 0; v < s->num_voices; v++) {
        if (!s->held[v]) continue;
        release_voice(s, v);
        if (list) list[count] = s->voices[v];
        count++;
    }
    return count;
}

int get_bus(int n) {
    instrument* s = yva_synth(n, "get_bus");
    return s ? s->bus : -1;
}

// Returns the bus really used, which is 0 when the request was out of range, or -1 for an
// undefined synth.
int set_bus(int n, int bus) {
    instrument* s = yva_synth(n, "set_bus");
    if (!s) return -1;
    if (bus < 0 || bus >= yva_global.config.max_buses) {
        std::fprintf(stderr, "bus %d out of range 0..%d, using bus %d\n", bus, yva_global.config.max_buses - 1, 0);
        bus = 0;
    }
    s->bus = (uint16_t)bus;
    return bus;
}

void set_level(int n, float level) {
    instrument* s = yva_synth(n, "set_level");
    if (!s) return;
    // level == level fails only for NaN, which becomes 0 like a negative level. There is no upper
    // limit.
    s->level = level < 0 || !(level == level) ? 0.0f : level;
    for (int v = 0; v < s->num_voices; v++) store_level(s->voices[v], s->level);
}

// An undefined synth counts as unity, so callers can multiply without a check.
float synth_level(int n) {
    instrument* s = yva_synth(n, "");
    return s ? s->level : 1.0f;
}

int get_patch(int n) {
    instrument* s = yva_synth(n, "get_patch");
    return s ? s->patch_number : -1;
}

int yva_get_oscs_per_voice(int n) {
    instrument* s = yva_synth(n, "get_patch");
    return s ? s->oscs_per_voice : -1;
}

// 64 bits wide so that -1 for an undefined synth differs from all 32-bit flag values.
int64_t get_flags(int n) {
    instrument* s = yva_synth(n, "get_flags");
    return s ? (int64_t)s->flags : -1;
}

int64_t set_flags(int n, uint32_t flags) {
    instrument* s = yva_synth(n, "set_flags");
    if (!s) return -1;
    // While the flag is set the pool is neither filled nor consulted. Old counts would survive
    // that time and absorb note-offs once the flag is cleared, so they go now.
    if ((flags & YVA_SYNTH_IGNORE_NOTE_OFF) && !(s->flags & YVA_SYNTH_IGNORE_NOTE_OFF)) clear_forgotten(s);
    s->flags = flags;
    return flags;
}

int noteon_delay(int n) {
    instrument* s = yva_synth(n, "noteon_delay");
    return s ? s->noteon_delay : 0;
}

int set_noteon_delay(int n, int ms) {
    instrument* s = yva_synth(n, "set_noteon_delay");
    if (!s) return 0;
    // Clamped to the 16-bit field: 70000 is stored as 65535 and -5 as 0. The stored value is
    // returned.
    s->noteon_delay = (uint16_t)(ms < 0 ? 0 : ms > 0xFFFF ? 0xFFFF : ms);
    return s->noteon_delay;
}

int grab_midi(int n) {
    instrument* s = yva_synth(n, "grab_midi");
    return s ? s->grab_midi : 0;
}

int set_grab(int n, int grab) {
    instrument* s = yva_synth(n, "set_grab");
    if (!s) return 0;
    s->grab_midi = grab ? 1 : 0;
    return s->grab_midi;
}

// -1 stands both for an undefined synth and for one whose bank has not been set since add_new().
int bank_number(int n) {
    instrument* s = yva_synth(n, "bank_number");
    return s ? s->bank : -1;
}

int set_bank_number(int n, int bank) {
    instrument* s = yva_synth(n, "set_bank_number");
    if (!s) return -1;
    s->bank = (int16_t)bank;
    return s->bank;
}

float yva_voice_level(int voice) {
    // Unity for unknown voices, so a reader needs no check of its own, also when the table is not
    // allocated.
    if (!voice_levels || voice < 0 || (uint32_t)voice >= yva_global.config.max_voices) return 1.0f;
    return std::atomic_ref<float>(voice_levels[voice]).load(std::memory_order_relaxed);
}

// The MIDI thread reads the table while senders change it.
std::recursive_mutex& yva_synths_mutex() {
    // Built on first use. Being recursive, it lets a holder call code that locks it again. It is
    // separate from records, which guards the lifetime of the synth records.
    static std::recursive_mutex m;
    return m;
}

bool yva_channel_active(int channel) {
    return channel >= 0 && channel < kChannels &&
           std::atomic_ref<uint8_t>(channel_active[channel]).load(std::memory_order_relaxed);
}

void yva_set_channel_active(int channel, bool on) {
    if (channel >= 0 && channel < kChannels)
        std::atomic_ref<uint8_t>(channel_active[channel]).store(on ? 1 : 0, std::memory_order_relaxed);
}
