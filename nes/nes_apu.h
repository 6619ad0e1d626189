// The console's sound unit: two pulses, a triangle, noise and the sample channel
// (DMC), the frame counter ($4017) with its IRQ, and an optional expansion-sound
// source from the cartridge. It runs in CPU cycles, caught up to the CPU on every
// register access and at the end of every CPU slice, so the frame counter, the
// length counters and the DMC are exact to the cycle; the mix is averaged over
// each output sample into a buffer that the host drains after every frame.
#pragma once

#include <cstdint>

#include "nes_types.h"

// A cartridge's extra sound channels. process() gives the channels' sum for one
// output sample, at the level scale of the console's own channels (a pulse at full
// volume swings +-3840). Every slot may be NULL.
struct nes_ext_sound {
    void (*init)();
    void (*shutdown)();
    void (*reset)();
    int (*process)();
    const nes_handler* reads;
    const nes_handler* writes;
};

constexpr int NES_APU_BUFFER = 4096;  // samples held between two pulls
constexpr double NES_APU_NTSC_CLOCK = 1789772.7272727273;

struct nes_apu_pulse {
    uint8_t regs[4];
    uint8_t enabled;
    uint8_t length;     // length counter
    uint8_t halt;       // length halt, envelope loop
    uint8_t constant;   // constant-volume flag
    uint8_t volume;     // constant volume, also the envelope period
    uint8_t env_start;  // set by the fourth register: restart on the next quarter frame
    uint8_t env_divider;
    uint8_t env_level;  // 15 down to 0
    uint8_t sweep_on;
    uint8_t sweep_period;  // divider reload
    uint8_t sweep_negate;
    uint8_t sweep_shift;
    uint8_t sweep_reload;
    uint8_t sweep_divider;
    uint8_t duty;       // 0-3
    uint8_t step;       // 0-7 of the duty sequence
    uint16_t period;    // 11-bit timer period
    int32_t countdown;  // CPU cycles to the next sequence step
};

struct nes_apu_triangle {
    uint8_t regs[4];
    uint8_t enabled;
    uint8_t length;
    uint8_t control;  // length halt and linear-counter control
    uint8_t linear;   // linear counter
    uint8_t reload;   // linear-counter reload flag
    uint8_t step;     // 0-31
    uint16_t period;
    int32_t countdown;
};

struct nes_apu_noise {
    uint8_t regs[4];
    uint8_t enabled;
    uint8_t length;
    uint8_t halt;
    uint8_t constant;
    uint8_t volume;
    uint8_t env_start;
    uint8_t env_divider;
    uint8_t env_level;
    uint8_t tap;      // 1 (long sequence) or 6 (short): the bit XORed with bit 0
    uint16_t period;  // CPU cycles
    uint16_t shift;   // 15-bit feedback register
    int32_t countdown;
};

struct nes_apu_dmc {
    uint8_t regs[4];
    uint8_t irq_enable;
    uint8_t irq_flag;
    uint8_t loop;
    uint8_t counter;  // output level 0-127
    uint8_t buffer;   // the one-byte sample buffer
    uint8_t buffer_full;
    uint8_t shift;  // output shift register
    uint8_t bits;   // bits left in the output cycle, 1-8
    uint8_t silence;
    uint16_t address;    // next byte to fetch
    uint16_t remaining;  // bytes still to fetch
    uint16_t period;     // CPU cycles per bit
    int32_t countdown;
};

struct nes_apu {
    nes_apu_pulse pulse[2];
    nes_apu_triangle triangle;
    nes_apu_noise noise;
    nes_apu_dmc dmc;
    // Frame counter.
    uint8_t frame_mode;       // last $4017 value
    uint8_t frame_irq;        // frame IRQ flag
    uint8_t frame_step;       // next entry of the sequence
    int32_t frame_countdown;  // CPU cycles to that entry
    int32_t frame_reset;      // CPU cycles to a pending $4017 reset, or 0
    const int32_t* sequence;  // NTSC or PAL step times
    const uint16_t* noise_periods;
    const uint16_t* dmc_periods;
    // Time and output.
    uint32_t now;    // CPU cycle the APU has run to
    uint8_t mask;    // bit n on: channel n in the mix (0-3 the four tones, 4 DMC, 5 expansion)
    uint8_t filter;  // 0 none, 1 or 2 low-pass strength
    int32_t sample_rate;
    double clock;
    double cycles_per_sample;
    int32_t short_window;      // whole cycles of cycles_per_sample
    double short_inverse;      // its reciprocal
    double sample_fraction;    // where the next sample boundary falls, in cycles past the last
    int32_t sample_countdown;  // CPU cycles to the next sample boundary
    int32_t sample_window;     // cycles the running sample spans
    int32_t out[5];            // each channel's present level in the mix, 0 when masked
    int32_t gain[3];           // the level of a high step: pulse 1, pulse 2, noise
    int32_t level;             // the sum of out
    int64_t accumulated;       // mix x cycles over the running sample
    int32_t previous;          // last low-pass input
    int32_t dc_in;             // the DC blocker's last input
    int32_t dc_out;            // and its output, x 256
    int32_t samples;           // samples in the buffer
    uint32_t dropped;          // samples lost to a full buffer
    const nes_ext_sound* ext;
    int16_t buffer[NES_APU_BUFFER];
};

// The 12 values c_nes.apu_state() reports; frequencies are 0 for silent channels.
struct nes_apu_state {
    float pulse_hz[2];
    int32_t pulse_volume[2];
    int32_t pulse_duty[2];  // sixteenths high: 2, 4, 8 or 12
    float triangle_hz;
    int32_t triangle_volume;
    float noise_hz;
    int32_t noise_volume;
    int32_t noise_mode;  // bit 7 of $400E
    int32_t dmc_active;
};

// clock 0 means NTSC. NULL when out of memory. The record is made live.
nes_apu* nes_apu_create(int sample_rate, double clock);
void nes_apu_destroy(nes_apu** apu);
void nes_apu_context_set(const nes_apu* apu);
void nes_apu_context_get(nes_apu* apu);
nes_apu* nes_apu_live();
// Power-on (hard) or reset-button state of the live APU; calls the expansion's reset.
void nes_apu_reset(int hard);
void nes_apu_ext_attach(nes_apu* apu, const nes_ext_sound* ext);
void nes_apu_channel_enable(int channel, int on);

int nes_apu_read(uint32_t address);
void nes_apu_write(uint32_t address, uint32_t value);
void nes_apu_frame_write(uint32_t value);  // $4017
// Runs the APU up to the CPU's present cycle and raises the IRQ while its
// line is asserted. Called between CPU slices.
void nes_apu_sync();
// CPU cycles until the APU next raises its IRQ line (a large number when
// nothing is due), so that the machine can end a CPU slice there.
int nes_apu_cycles_to_irq();
// Runs the APU up to the CPU cycle of the access in progress; for the write
// handlers of expansion sound, so that their changes land at the right sample.
void nes_apu_catch_up();
// Takes up to count rendered samples, oldest first; returns how many.
int nes_apu_take(int16_t* out, int count);
void nes_apu_state_get(nes_apu_state* state);
// Output samples per 1/60 s (NTSC) or 1/50 s (PAL) tick, truncated.
int nes_apu_samples_per_tick();
// The console's length-counter loads, in half frames, by register value >> 3.
extern const uint8_t nes_apu_length_table[32];
