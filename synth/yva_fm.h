// Six-operator FM voices (wave 8): the algorithm table, the scratch buses and the
// operator renders with phase modulation and feedback.
#pragma once

#include <cstdint>

inline constexpr int YVA_ALGO_ROWS = 33;
inline constexpr int YVA_ALGO_OPS = 6;

enum : uint8_t {
    YVA_ALGO_OUT_BUS1 = 0x01,
    YVA_ALGO_OUT_BUS2 = 0x02,
    YVA_ALGO_ADD = 0x04,
    YVA_ALGO_IN_BUS1 = 0x10,
    YVA_ALGO_IN_BUS2 = 0x20,
    YVA_ALGO_FEEDBACK = 0x40,
    YVA_ALGO_CLOSES_LOOP = 0x80,
};

extern const uint8_t yva_algorithms[YVA_ALGO_ROWS][YVA_ALGO_OPS];

// The row an algorithm number plays: numbers past the table play algorithm 1.
const uint8_t* yva_algo_row(int algorithm);

void yva_fm_alloc();
void yva_fm_free();

void yva_algo_note_on(int slot, float hz);
void yva_algo_note_off(int slot);
int32_t yva_algo_render(int32_t* block, int slot);
// Renders one operator into out (added), phase-modulated by mod when given, with the
// feedback amount fb (Q23); amp_scale is the carrier scale or 1.0 for modulators.
int32_t yva_fm_op_render(const int32_t* mod, int32_t* out, int op, int32_t fb, int fm_slot, int32_t amp_scale);

// Sine renders with phase modulation (mod: Q23 per sample, 1.0 = one cycle) and / or
// feedback from the operator's last two raw outputs (history, updated).
uint32_t yva_render_sine_pm(int32_t* block, const int32_t* mod, uint32_t phase, uint32_t step, int32_t amp0,
                            int32_t amp1, const int16_t* table, int32_t fb, int32_t* history, int32_t* peak);
