// Cartridge sound chips, as expansion-sound descriptors for the APU: MMC5's two
// pulses, raw PCM and 8 x 8 multiplier, and Konami VRC6's two pulses and
// sawtooth. A board's descriptor points at one of them; the machine puts the
// chip's handler lists ahead of the board's. The write handlers first bring the
// APU up to the CPU, so that a change is heard from its own sample on.
#pragma once

#include <cstdint>

#include "nes_apu.h"

extern const nes_ext_sound nes_mmc5_sound;
extern const nes_ext_sound nes_vrc6_sound;

// MMC5.
struct nes_mmc5_pulse {
    uint8_t regs[4];
    uint8_t enabled;
    uint8_t halt;      // length halt, envelope loop
    uint8_t constant;  // constant-volume flag
    uint8_t volume;    // constant volume
    uint8_t env_counter;
    uint8_t step;            // 0-15
    uint8_t duty_threshold;  // 2, 4, 8 or 12 of 16 steps high
    int32_t env_phase;
    int32_t env_period;
    int32_t length;  // in samples
    int32_t period;  // timer period + 1, CPU cycles
    int32_t output;
    float phase;
};

struct nes_mmc5_state {
    nes_mmc5_pulse pulse[2];
    uint8_t pcm_read_mode;  // $5010 bit 0: samples come from CPU reads, not $5011
    int32_t pcm;            // signed level of the last $5011 value
    uint8_t factor_a, factor_b;
    int32_t decay[16];
    int32_t length[32];
    float cycles_per_sample;
};

void nes_mmc5_sound_init();
void nes_mmc5_sound_reset();
int nes_mmc5_sound_process();
int nes_mmc5_sound_read(uint32_t address);
void nes_mmc5_sound_write(uint32_t address, uint32_t value);
nes_mmc5_state* nes_mmc5_sound_live();

// VRC6 (the register layout of mapper 24).
struct nes_vrc6_pulse {
    uint8_t regs[3];
    uint8_t enabled;
    uint8_t step;      // 0-15
    uint8_t duty;      // steps 0 to duty - 1 are the low part, 1-8
    uint8_t constant;  // mode bit: a constant level
    int32_t period;    // timer period + 1, CPU cycles
    int32_t volume;    // x 256
    float phase;
};

struct nes_vrc6_saw {
    uint8_t regs[3];
    uint8_t enabled;
    uint8_t rate;  // 6 bits
    uint8_t count;
    uint8_t accumulator;
    int32_t period;  // 2 x (timer period + 1), CPU cycles
    float phase;
};

struct nes_vrc6_state {
    nes_vrc6_pulse pulse[2];
    nes_vrc6_saw saw;
    float cycles_per_sample;
};

void nes_vrc6_sound_reset();
int nes_vrc6_sound_process();
void nes_vrc6_sound_write(uint32_t address, uint32_t value);
nes_vrc6_state* nes_vrc6_sound_live();
