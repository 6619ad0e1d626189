// Synthesizer engine: configuration, hook slots and the global engine state.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixed audio format of the engine.
inline constexpr int YVA_SAMPLE_RATE = 44100;
inline constexpr int YVA_BLOCK = 64;                  // frames per block
inline constexpr int32_t YVA_ONE = 0x800000;          // 1.0 in Q23
inline constexpr float YVA_BLOCK_US = 1451.0f;        // one block in microseconds
inline constexpr uint32_t YVA_NO_TIME = 0xFFFFFFFFu;  // unset sample time

// Feature bits of yva_config::features.
enum : uint16_t {
    YVA_FEATURE_CHORUS = 0x01,
    YVA_FEATURE_REVERB = 0x02,
    YVA_FEATURE_ECHO = 0x04,
    YVA_FEATURE_AUDIO_IN = 0x08,
    YVA_FEATURE_DEFAULT_SYNTHS = 0x10,
    YVA_FEATURE_PARTIALS = 0x20,
    YVA_FEATURE_CUSTOM = 0x40,
    YVA_FEATURE_BLEEP = 0x80,
};

// Indexes of yva_config::memory_kinds: the allocation kind passed to yva_malloc by purpose.
enum yva_mem_kind_index : int {
    YVA_MEM_MESSAGE = 0,
    YVA_MEM_TRANSFER,
    YVA_MEM_TABLES,
    YVA_MEM_DEVICE,
    YVA_MEM_DSP,
    YVA_MEM_DELAY_LINES,
    YVA_MEM_SAMPLES,
    YVA_MEM_OTHER,
    YVA_MEM_KINDS
};

// File handles of the file hooks: wide enough for a host pointer; 0 = failure / closed.
using yva_file_handle = uintptr_t;

using yva_osc_hook_fn = uint8_t (*)(uint16_t osc, int32_t* block, int count);
using yva_bus_hook_fn = void (*)(uint16_t bus, int32_t* block, int count);
using yva_cv_in_hook_fn = float (*)(int channel);
using yva_cv_out_hook_fn = void (*)(int channel, float volts);
using yva_block_hook_fn = void (*)();
using yva_midi_in_hook_fn = void (*)(const uint8_t* bytes, uint16_t length, uint8_t sysex);
using yva_midi_out_hook_fn = void (*)(const uint8_t* bytes, uint16_t length);
using yva_seq_tick_hook_fn = void (*)(uint32_t tick);
using yva_file_open_hook_fn = yva_file_handle (*)(const char* path, const char* mode);
using yva_file_write_hook_fn = uint32_t (*)(yva_file_handle h, const uint8_t* bytes, uint32_t length);
using yva_file_read_hook_fn = uint32_t (*)(yva_file_handle h, uint8_t* buffer, uint32_t length);
using yva_file_seek_hook_fn = void (*)(yva_file_handle h, uint32_t position);
using yva_file_close_hook_fn = void (*)(yva_file_handle h);
using yva_transfer_done_hook_fn = void (*)(const char* name);
using yva_path_hook_fn = void (*)(const char* path);
using yva_sysex_hook_fn = void (*)(uint8_t digit);
using yva_overload_hook_fn = void (*)(float load);

struct yva_config {
    uint16_t features;
    uint8_t dump_enable;
    uint8_t audio_mode;  // 4 = live audio through the host; otherwise blocks render only on request
    uint16_t max_oscs;
    uint16_t max_buses;  // 0 is taken as 4
    uint8_t ks_buffers;  // 0 disables the Karplus-Strong wave
    uint32_t max_sequences;
    uint32_t max_voices;
    uint32_t max_synths;
    uint32_t max_memory_patches;
    // Hook slots, in this order; nullptr = not installed.
    yva_osc_hook_fn osc_hook;
    yva_bus_hook_fn bus_hook;
    yva_cv_in_hook_fn cv_in_hook;
    yva_cv_out_hook_fn cv_out_hook;
    yva_block_hook_fn block_hook;
    yva_midi_in_hook_fn midi_in_hook;
    yva_midi_out_hook_fn midi_out_hook;
    yva_seq_tick_hook_fn seq_tick_hook;
    yva_file_open_hook_fn file_open_hook;
    yva_file_write_hook_fn file_write_hook;
    yva_file_read_hook_fn file_read_hook;
    yva_file_seek_hook_fn file_seek_hook;
    yva_file_close_hook_fn file_close_hook;
    yva_transfer_done_hook_fn transfer_done_hook;
    yva_path_hook_fn path_hook;
    yva_sysex_hook_fn sysex_hook;
    yva_overload_hook_fn overload_hook;
    float render_load_threshold;
    uint32_t memory_kinds[YVA_MEM_KINDS];
    int8_t capture_device;   // -1 = default
    int8_t playback_device;  // -1 = default
};

// Operations of the custom wave, installed by another module.
struct yva_custom_osc {
    void (*init)();
    void (*deinit)();
    void (*note_on)(uint16_t osc, float hz);
    void (*note_off)(uint16_t osc);
    void (*mod_trigger)(uint16_t osc);
    int32_t (*render)(int32_t* block, uint16_t osc);
    int32_t (*mod_value)(uint16_t osc);
};

struct delta;
struct yva_osc;
struct yva_osc_control;
struct yva_bus_state;

// Lookup of a sample's frames by preset (installed by the sample layer); nullptr = no data.
using yva_sample_lookup_fn = const int16_t* (*)(int preset, uint32_t* length);

enum yva_transfer_mode : uint8_t {
    YVA_TRANSFER_IDLE = 0,
    YVA_TRANSFER_MEMORY = 1,
    YVA_TRANSFER_FILE = 2,
    YVA_TRANSFER_CAPTURE = 3,
};

struct yva_global_state {
    yva_config config;

    uint8_t running;
    uint8_t live_audio;
    float* bus_volume;  // one per bus
    float pitch_bend;
    int16_t latency_ms;
    float tempo;

    // Change queue (time-sorted list) and its entry pool.
    delta* deltas_queue;
    uint16_t deltas_count;
    delta* delta_blocks[16];
    uint8_t delta_block_count;
    delta* delta_free;

    // Clock.
    uint32_t block_counter;
    uint32_t sample_clock;  // samples rendered = block_counter * 64
    float seconds;

    uint8_t debug_once;
    uint16_t highest_bus;  // buses 0..highest_bus are cleared, processed and mixed
    uint8_t rebase_request;

    // Transfer state.
    uint8_t transfer_mode;
    uint8_t* transfer_buffer;
    uint32_t transfer_capacity;
    uint32_t transfer_length;
    uintptr_t transfer_source;  // capture source (1 output, 2 audio in) or file handle
    char transfer_name[128];
    uint32_t seq_tick;

    // Bus tables.
    yva_bus_state** bus_states;
    int32_t* mix_gain;
    int32_t** bus_buffers;      // 64 left then 64 right, Q23
    int32_t** scratch_buffers;  // 64 mono, Q23

    // Oscillator tables: max_oscs + max_buses slots (the last max_buses are the chorus LFOs).
    yva_osc** oscs;
    yva_osc_control** controls;
    const yva_custom_osc* custom_osc;
    yva_sample_lookup_fn sample_lookup;

    // Block buffers.
    int16_t* out_blocks[2];
    uint8_t out_current;
    int16_t* last_out;
    int16_t* audio_in;     // 128 interleaved
    int16_t* external_in;  // 128 interleaved

    // Karplus-Strong store.
    int32_t* ks_store;  // ks_buffers * YVA_KS_LEN
    uint8_t ks_next;

    uint32_t render_time_us;
    float render_load_threshold_us;
    uint32_t warn_count;
    float cv_in[3];  // CV inputs as last sampled
};

extern yva_global_state yva_global;

yva_config yva_default_config();
void yva_start(const yva_config* config);
void yva_stop();
void yva_reset();
void* yva_malloc(size_t size, uint32_t kind);
void yva_warn_once(const char* format, ...) __attribute__((format(printf, 1, 2)));
float yva_render_load();
void yva_set_render_load_threshold(float fraction);
void yva_engine_lock();
void yva_engine_unlock();

// The one milliseconds -> samples rule of the engine (truncating).
inline uint32_t yva_ms_to_samples(double ms) {
    if (!(ms > 0)) return 0;
    if (ms > 97000000.0) return 0xFFFFFFFFu;  // beyond 32 bits of samples
    return (uint32_t)((int64_t)ms * 441 / 10);
}

// Saturating float -> int32 (NaN -> 0).
inline int32_t yva_sat_i32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}
inline int32_t yva_q23(float v) { return yva_sat_i32((double)v * 8388608.0); }
inline uint32_t yva_sat_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return (uint32_t)v;
}
inline int32_t yva_sat_i64(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

// Current sample time of the block being rendered.
inline uint32_t yva_now_samples() { return yva_global.block_counter * (uint32_t)YVA_BLOCK; }
