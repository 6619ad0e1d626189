// Patches: the built-in patch texts, memory patches (stored delta lists), the voice and
// oscillator maps, and loading a patch into a synth's voices.
#pragma once

#include <cstdint>

#include "yva_event.h"
#include "yva_queue.h"

inline constexpr int YVA_BUILTIN_PATCHES = 391;
inline constexpr int YVA_MEMORY_PATCH_FIRST = 1024;

struct yva_builtin_patch {
    const char* text;  // nullptr = undefined
    uint16_t oscs;     // oscillators per voice
};
extern const yva_builtin_patch yva_builtin_patches[YVA_BUILTIN_PATCHES];

void yva_patch_alloc();
// The default synths: 0 a single sine, 10 the drum kit 384, 2 the FM patch 128 and 1
// the analog patch 0, six voices each.
void yva_default_synths();
void yva_patch_free();
void yva_patches_reset_all();
void yva_patch_reset(int number);
yva_delta_list* yva_patch_queue(int number);
void yva_patch_recount(int number);
// Oscillators a memory patch uses (0 = empty), -1 out of range.
int yva_patch_osc_count(int number);

void yva_voices_release();
int yva_voice_osc_count(int voice);
void yva_voice_free(int voice, uint32_t time);
// Base oscillator of a voice (0xFFFF = free) and the voice an oscillator belongs to.
uint16_t yva_voice_base(int voice);
uint16_t yva_osc_voice(int osc);
// The level the renderer applies to an oscillator: its voice's level, else 1.0.
float yva_osc_voice_level(int osc);

void yva_patch_apply_text(const char* text, uint16_t base, unsigned count, yva_delta_list* queue, int synth,
                          uint32_t time, bool all_messages);
void yva_patch_apply_list(const yva_delta_list* list, uint16_t base, unsigned count, yva_delta_list* queue,
                          uint32_t time);

void load_patch(const yva_event* e);
int store_patch(const yva_event* e, const char* text);
void yva_patch_debug();
