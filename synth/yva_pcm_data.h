// Constant sample data: the built-in PCM set and the external drum bank, generated at
// build time (tools/yva_pcm_gen.cpp).
#pragma once

#include <cstdint>

struct yva_pcm_map_entry {
    uint32_t offset;  // in samples from the start of its bank
    uint32_t length;
    uint32_t loop_start;
    uint32_t loop_end;
    uint8_t base_note;  // MIDI note
};

inline constexpr int YVA_PCM_BUILTIN_COUNT = 24;
inline constexpr uint32_t YVA_PCM_BUILTIN_SAMPLES = 270278;
inline constexpr int YVA_PCM_BANK_FIRST = 256;
inline constexpr int YVA_PCM_BANK_COUNT = 136;
inline constexpr uint32_t YVA_PCM_BANK_SAMPLES = 1867894;
inline constexpr uint32_t YVA_PCM_DATA_RATE = 22050;

extern const yva_pcm_map_entry yva_pcm_builtin_map[YVA_PCM_BUILTIN_COUNT];
extern const yva_pcm_map_entry yva_pcm_bank_map[YVA_PCM_BANK_COUNT];
extern "C" const int16_t yva_pcm_builtin_data[YVA_PCM_BUILTIN_SAMPLES];
extern "C" const int16_t yva_pcm_bank_data[YVA_PCM_BANK_SAMPLES];
