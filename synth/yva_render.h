// Block rendering, pan-mixing, the mix of the buses and the engine clock.
#pragma once

#include <cstdint>

#include "yva_filter.h"  // yva_fast_sqrt, yva_block_peak

int16_t* yva_render_block();
// The block-start steps (due sequencer steps, CV triggers, due changes) run now, from a
// thread other than the audio thread, for a command that must see their results.
void yva_run_block_start_steps();
int32_t yva_render_osc(int slot, int32_t* scratch);
void yva_pan_mix(int32_t* bus, const int32_t* scratch, float prev_pan, float pan, float level);
uint32_t yva_sysclock();
void yva_set_external_input(const int16_t* samples);

// Soft clip of a mix sum to a 16-bit sample.
int16_t yva_soft_clip(int32_t sum);
