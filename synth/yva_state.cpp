// Engine configuration, start, reset and stop, the allocator and warn-once.
#include "yva_state.h"
#include "yva_cv.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "yva_bus.h"
#include "yva_control.h"
#include "yva_custom.h"
#include "yva_fm.h"
#include "yva_fx.h"
#include "yva_hooks.h"
#include "yva_mappings.h"
#include "yva_midi.h"
#include "yva_osc.h"
#include "yva_patches.h"
#include "yva_pcm.h"
#include "yva_sequencer.h"
#include "yva_synths.h"
#include "yva_waves.h"

// Owns the life cycle of the engine's one global record, yva_global. A start copies the
// configuration, builds the bus tables from it, allocates the oscillator, block and mix buffers,
// and puts all of it into a known state through the same reset that callers can use later. A stop
// halts live audio and MIDI before it frees memory, walking the tables by the sizes in the stored
// configuration, so max_oscs and max_buses must not change while the engine runs. The allocator,
// the warning counter, the render load figures and the engine lock used by the other modules also
// live here.
yva_global_state yva_global;

namespace {

// Not recursive: a thread that holds it must not call yva_engine_lock() again, and the unlock must
// come from the thread that locked.
std::mutex engine_mutex;
// Seeds both random generators in yva_reset(), so their sequences start at the same point after
// every reset.
constexpr uint32_t kSeed = 517730;

// Takes an index into memory_kinds, not the kind itself, so yva_global.config must be filled in
// before the first call. Returns nullptr on failure, which callers have to check.
template <typename T>
T* alloc_zeroed(size_t count, int kind_index) {
    size_t bytes = count * sizeof(T);
    // malloc(0) may return nullptr, so a count of 0 asks for one byte; nullptr then means failure
    // and nothing else.
    T* p = (T*)yva_malloc(bytes ? bytes : 1, yva_global.config.memory_kinds[kind_index]);
    if (p) std::memset((void*)p, 0, bytes);
    return p;
}

// Clears the caller's pointer as well as freeing, so a second release of the same slot does
// nothing, and later null tests see that the buffer is gone.
template <typename T>
void release(T*& p) {
    std::free((void*)p);
    p = nullptr;
}

// Copies the configuration and sets up the bus tables.
void apply_config(const yva_config* config) {
    // Comes first, because alloc_zeroed() and the bus count below read the stored copy.
    yva_global.config = *config;
    if (yva_global.config.max_buses == 0) yva_global.config.max_buses = 4;
    // Goes through the setter so that the limit in microseconds is derived too: 0.98 of a 1451 us
    // block is about 1422 us.
    yva_set_render_load_threshold(yva_global.config.render_load_threshold);
    // Rearms yva_warn_once(), so each start can print one warning again.
    yva_global.warn_count = 0;
    yva_global.render_time_us = 0;
    yva_global.deltas_queue = nullptr;
    yva_global.deltas_count = 0;
    yva_global.latency_ms = 0;
    yva_global.pitch_bend = 0;
    yva_global.debug_once = 0;
    yva_global.highest_bus = 0;
    yva_global.transfer_mode = YVA_TRANSFER_IDLE;
    yva_global.transfer_buffer = nullptr;
    yva_global.transfer_capacity = yva_global.transfer_length = 0;
    yva_global.transfer_source = 0;
    yva_global.transfer_name[0] = 0;
    yva_global.seq_tick = 0;
    yva_global.rebase_request = 0;
    yva_global.tempo = 108.0f;

    const int buses = yva_global.config.max_buses;
    yva_global.bus_volume = alloc_zeroed<float>(buses, YVA_MEM_TABLES);
    yva_global.mix_gain = alloc_zeroed<int32_t>(buses, YVA_MEM_TABLES);
    yva_global.bus_states = alloc_zeroed<yva_bus_state*>(buses, YVA_MEM_TABLES);
    if (!yva_global.bus_volume || !yva_global.mix_gain || !yva_global.bus_states) {
        std::fprintf(stderr, "unable to alloc %d buses\n", buses);
        return;
    }
    // Zeroed memory would mean volume 0, so unity has to be written out for each bus.
    for (int b = 0; b < buses; b++) yva_global.bus_volume[b] = 1.0f;
    for (int b = 0; b < buses; b++) {
        yva_global.bus_states[b] = alloc_zeroed<yva_bus_state>(1, YVA_MEM_DSP);
        if (!yva_global.bus_states[b]) {
            std::fprintf(stderr, "unable to alloc %d bus states\n", buses);
            return;
        }
    }
    for (int b = 0; b < buses; b++) yva_reset_bus(b);
    yva_mappings_rebuild();
}

void engine_init() {
    yva_global.block_counter = 0;
    yva_global.sample_clock = 0;
    yva_global.seconds = 0;
    yva_ks_alloc();
    yva_fm_alloc();
    yva_patch_alloc();
    yva_synths_alloc();
    yva_sequencer_alloc();
    yva_pcm_init();
    yva_custom_init();
    // One slot per oscillator plus one per bus for the chorus LFOs; the defaults give 250 + 4 =
    // 254.
    const int slots = yva_osc_slots();
    yva_global.oscs = alloc_zeroed<yva_osc*>(slots, YVA_MEM_TABLES);
    yva_global.controls = alloc_zeroed<yva_osc_control*>(slots, YVA_MEM_TABLES);
    for (auto& b : yva_global.out_blocks) b = alloc_zeroed<int16_t>(2 * YVA_BLOCK, YVA_MEM_DEVICE);
    yva_global.out_current = 0;
    yva_global.last_out = yva_global.out_blocks[0];
    yva_global.audio_in = alloc_zeroed<int16_t>(2 * YVA_BLOCK, YVA_MEM_DEVICE);
    yva_global.external_in = alloc_zeroed<int16_t>(2 * YVA_BLOCK, YVA_MEM_DEVICE);
    if (!yva_global.oscs || !yva_global.controls) {
        yva_warn_once("unable to alloc %d oscs\n", slots);
        // The two tables exist together or not at all, so a test of oscs alone, as in yva_reset()
        // and yva_stop(), also answers for controls.
        release(yva_global.oscs);
        release(yva_global.controls);
    }
    // Runs after the modules above have allocated their stores, since it resets synths, patches
    // and samples as well as oscillators.
    yva_reset();

    const int buses = yva_global.config.max_buses;
    yva_global.bus_buffers = alloc_zeroed<int32_t*>(buses, YVA_MEM_TABLES);
    yva_global.scratch_buffers = alloc_zeroed<int32_t*>(buses, YVA_MEM_TABLES);
    if (!yva_global.bus_buffers || !yva_global.scratch_buffers) {
        std::fprintf(stderr, "unable to alloc mix buffers for %d buses\n", buses);
        release(yva_global.bus_buffers);
        release(yva_global.scratch_buffers);
        return;
    }
    for (int b = 0; b < buses; b++) {
        yva_global.bus_buffers[b] = alloc_zeroed<int32_t>(2 * YVA_BLOCK, YVA_MEM_DSP);
        yva_global.scratch_buffers[b] = alloc_zeroed<int32_t>(YVA_BLOCK, YVA_MEM_DSP);
        if (!yva_global.bus_buffers[b] || !yva_global.scratch_buffers[b]) {
            std::fprintf(stderr, "unable to alloc mix buffers for %d buses\n", buses);
            // k <= b takes in the bus that failed, because one of its two buffers may have been
            // allocated; releasing the null one is harmless. With both tables then null,
            // yva_stop() skips its loop over them.
            for (int k = 0; k <= b; k++) {
                release(yva_global.bus_buffers[k]);
                release(yva_global.scratch_buffers[k]);
            }
            release(yva_global.bus_buffers);
            release(yva_global.scratch_buffers);
            return;
        }
    }
}

}  // namespace

// Value initialisation clears what is not set below: the hook slots are nullptr and the memory
// kinds 0. Of the named feature bits, 0x367 sets chorus, reverb, echo, partials and custom, and
// leaves audio in, the default synths and the bleep off.
yva_config yva_default_config() {
    yva_config c{};
    c.features = 0x367;
    c.dump_enable = 0;
    c.audio_mode = 0;
    c.max_oscs = 250;
    c.max_buses = 4;
    c.ks_buffers = 1;
    c.max_sequences = 256;
    c.max_voices = 64;
    c.max_synths = 64;
    c.max_memory_patches = 32;
    c.render_load_threshold = 0.98f;
    c.capture_device = -1;
    c.playback_device = -1;
    return c;
}

void yva_start(const yva_config* config) {
    yva_config copy = *config;  // the caller's record may be the one in yva_global
    // The old engine has to go before apply_config() overwrites the table pointers and the bus
    // count that yva_stop() needs to free it.
    if (yva_global.running) yva_stop();
    yva_global.running = 1;
    apply_config(&copy);
    engine_init();
    // MIDI, then the change queue, the file hooks, the default synths (bit 4) with their
    // controller hook, the start-up bleep (bit 7) and live audio (audio_mode 4).
    yva_midi_host_start();
    yva_start_finish();
}

// Returns sound state to its defaults and keeps the engine's tables allocated. The block counter,
// sample clock and tempo are not set here; engine_init() and apply_config() do that at start.
void yva_reset() {
    srand48(kSeed);
    if (yva_global.oscs) {
        const int slots = yva_osc_slots();
        for (int i = 0; i < slots; i++) yva_osc_free(i);
    }
    if (yva_global.bus_volume)
        for (int b = 0; b < yva_global.config.max_buses; b++) yva_global.bus_volume[b] = 1.0f;
    yva_lcg_seed(kSeed);
    for (int b = 0; b < yva_global.config.max_buses; b++) yva_reset_bus(b);
    yva_pcm_free_all();
    yva_patches_reset_all();
    yva_synths_reset();
    // Follows yva_synths_reset(), which clears the active mark of every channel, including those
    // kept for MIDI mappings; the rebuild marks these again.
    yva_mappings_rebuild();
    yva_cv_trigger_clear();
    yva_note_output_free_all();
}

void yva_stop() {
    // Makes a repeated stop, or a stop before any start, do nothing.
    if (!yva_global.running) return;
    yva_stop_begin();      // live audio stops first, so the audio thread is idle from here
    yva_midi_host_stop();  // then the MIDI thread, which reads the engine as it plays
    yva_global.running = 0;
    yva_mappings_free();
    const int buses = yva_global.config.max_buses;
    if (yva_global.bus_buffers) {
        for (int b = 0; b < buses; b++) {
            release(yva_global.bus_buffers[b]);
            release(yva_global.scratch_buffers[b]);
        }
    }
    release(yva_global.bus_buffers);
    release(yva_global.scratch_buffers);
    // Oscillators are freed through the table, so this precedes the release of oscs and controls
    // below.
    if (yva_global.oscs) {
        const int slots = yva_osc_slots();
        for (int i = 0; i < slots; i++) yva_osc_free(i);
    }
    for (auto& b : yva_global.out_blocks) release(b);
    // Only an alias of one of the out_blocks just released, so it is cleared and not freed.
    yva_global.last_out = nullptr;
    release(yva_global.audio_in);
    release(yva_global.external_in);
    release(yva_global.oscs);
    release(yva_global.controls);
    yva_custom_deinit();
    yva_pcm_free_all();
    yva_sequencer_free();
    yva_synths_free();
    yva_cv_trigger_clear();
    yva_note_output_free_all();
    yva_patch_free();
    yva_fm_free();
    yva_ks_free();
    if (yva_global.bus_states) {
        for (int b = 0; b < buses; b++) {
            yva_bus_state* s = yva_global.bus_states[b];
            // The effects memory hangs off the bus record and has to go before the record does.
            yva_bus_fx_free(s);
            release(yva_global.bus_states[b]);
        }
    }
    release(yva_global.bus_states);
    release(yva_global.bus_volume);
    release(yva_global.mix_gain);
    yva_stop_finish();
}

// Blocks from here are given back with std::free(). The memory is not cleared.
void* yva_malloc(size_t size, uint32_t kind) {
    (void)kind;  // one heap for every kind
    return std::malloc(size);
}

// One counter serves all messages: after the first warning of a run, a different one stays silent
// too. Relaxed order is enough, as fetch_add alone decides which caller saw 0.
void yva_warn_once(const char* format, ...) {
    // Senders and the audio thread both warn: the first to count prints.
    if (std::atomic_ref<uint32_t>(yva_global.warn_count).fetch_add(1, std::memory_order_relaxed) != 0) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

// Share of a block's real time spent rendering it: 725 us of 1451 us is about 0.5, and above 1
// rendering is slower than playback.
float yva_render_load() { return (float)yva_global.render_time_us / YVA_BLOCK_US; }

// Keeps the fraction and its microsecond form in step; set the threshold here and not in the
// config field directly.
void yva_set_render_load_threshold(float fraction) {
    yva_global.config.render_load_threshold = fraction;
    yva_global.render_load_threshold_us = fraction * YVA_BLOCK_US;
}

void yva_engine_lock() { engine_mutex.lock(); }
void yva_engine_unlock() { engine_mutex.unlock(); }
