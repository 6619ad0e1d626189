// PCM samples: lookup by preset (loaded samples, the external bank, the built-in set),
// playback with pitch, play modes, loops, retrigger and time-stretch, and the loaded
// sample list (memory and streamed WAV files).
#pragma once

#include <cstdint>

#include "yva_state.h"

enum : uint8_t { YVA_PCM_BUILTIN = 0, YVA_PCM_STREAMED = 1, YVA_PCM_MEMORY = 2, YVA_PCM_BANK = 3 };
enum : uint16_t { YVA_PCM_RETRIGGER = 5 };  // internal play state: finishing before a restart

struct yva_pcm_sample {
    uint8_t kind;
    char name[127];  // kind 1: the file
    uint8_t channels;
    yva_file_handle handle;  // kind 1; 0 = closed
    uint32_t bytes_left;     // kind 1: data bytes of the file
    int16_t* data;           // kind 1: a buffer of 512 frames
    uint32_t length;         // frames
    uint32_t loop_start;
    uint32_t loop_end;
    float base_note;
    uint32_t rate;
    float log2_rate;       // log2(rate / 440)
    uint32_t data_offset;  // kind 1: file position of the first frame
};

inline constexpr uint32_t YVA_PCM_STREAM_FRAMES = 512;

void yva_pcm_init();
void yva_pcm_free_all();
void yva_set_pcm_bank(const int16_t* bank);

// The sample a preset plays, filled into scratch for built-in and bank entries; nullptr
// when there is none.
const yva_pcm_sample* yva_pcm_find_sample(int preset, yva_pcm_sample* scratch);
// In-memory mono frames of a preset (nullptr and 0 when none).
const int16_t* yva_pcm_preset_data(int preset, uint32_t* length);
// Length in frames of the sample a preset plays, 0 when none.
uint32_t yva_pcm_length(int preset);

void yva_pcm_note_on(int slot);
void yva_pcm_note_off(int slot);
int32_t yva_pcm_render(int32_t* block, int slot);
int32_t yva_pcm_mod_value(int slot);
// Whether a mode (parameter 99) or preset (parameter 1) change of a wave-7 oscillator
// may apply.
bool yva_pcm_check_mode(int slot, int mode, int preset, bool mode_change);

void yva_pcm_remove(int preset);
bool yva_pcm_load_wav(const char* path, int preset, int base_note);
// A memory sample filled before the audio thread can see it: prepare gives its frames,
// link puts it in place of the preset's sample, discard frees it unlinked.
struct yva_pcm_pending;
yva_pcm_pending* yva_pcm_prepare_sample(int preset, uint32_t frames, uint32_t rate, int channels, uint32_t loop_start,
                                        uint32_t loop_end, float base_note, int16_t** data);
void yva_pcm_link_sample(yva_pcm_pending* pending);
void yva_pcm_discard_sample(yva_pcm_pending* pending);
int16_t* yva_pcm_new_sample(int preset, uint32_t frames, uint32_t rate, int channels, uint32_t loop_start,
                            uint32_t loop_end, float base_note);
