// MMC5 sound: two pulses like the console's (no sweep), clocked per output
// sample with envelope and length countdowns derived from the frame rate; an
// 8-bit PCM level written to $5011; the 8 x 8 unsigned multiplier at $5205/$5206.
#include "nes_apu_expansion.h"

namespace {

nes_mmc5_state mmc5;

constexpr int32_t duty_thresholds[4] = {2, 4, 8, 12};

void pulse_write(nes_mmc5_pulse& p, int reg, uint8_t v) {
    p.regs[reg] = v;
    switch (reg) {
        case 0:
            p.env_period = mmc5.decay[v & 15];
            p.halt = (v >> 5) & 1;
            p.constant = (v >> 4) & 1;
            p.volume = v & 15;
            p.duty_threshold = uint8_t(duty_thresholds[v >> 6]);
            break;
        case 2:
            if (p.enabled) p.period = ((p.regs[3] & 7) << 8 | v) + 1;
            break;
        case 3:
            if (!p.enabled) break;
            p.env_counter = 0;
            p.step = 0;
            p.length = mmc5.length[v >> 3];
            p.period = ((v & 7) << 8 | p.regs[2]) + 1;
            break;
        default: break;  // no sweep unit
    }
}

int pulse_process(nes_mmc5_pulse& p) {
    p.output -= p.output >> 7;
    if (!p.enabled || p.length <= 0) return p.output;
    if (!p.halt) --p.length;
    if (p.env_period > 0) {
        p.env_phase -= 4;
        while (p.env_phase < 0) {
            p.env_phase += p.env_period;
            if (p.halt)
                p.env_counter = (p.env_counter + 1) & 15;
            else if (p.env_counter < 15)
                ++p.env_counter;
        }
    }
    if (p.period <= 3) return p.output;
    p.phase -= mmc5.cycles_per_sample;
    if (p.phase >= 0) return p.output;
    const int32_t level = (p.constant ? p.volume : 15 - p.env_counter) * 256;
    int32_t sum = 0, steps = 0;
    while (p.phase < 0) {
        p.step = (p.step + 1) & 15;
        sum += p.step < p.duty_threshold ? level : -level;
        ++steps;
        p.phase += float(p.period);
    }
    p.output = sum / steps;
    return p.output;
}

// A register write as it lands; the reset's own writes take this path too, with
// no CPU access to catch up to.
void register_write(uint32_t address, uint8_t v) {
    if (address <= 0x5007) {
        pulse_write(mmc5.pulse[(address >> 2) & 1], int(address & 3), v);
    } else if (address == 0x5010) {
        mmc5.pcm_read_mode = v & 1;
    } else if (address == 0x5011) {
        // Heard in write mode; in read mode the level comes from program reads,
        // which this board does not feed, so it holds.
        if (!mmc5.pcm_read_mode) mmc5.pcm = (int32_t(v) - 128) * 256;
    } else if (address == 0x5015) {
        for (int i = 0; i < 2; ++i) {
            nes_mmc5_pulse& p = mmc5.pulse[i];
            p.enabled = (v >> i) & 1;
            if (!p.enabled) p.length = 0;
        }
    } else if (address == 0x5205) {
        mmc5.factor_a = v;
    } else if (address == 0x5206) {
        mmc5.factor_b = v;
    }
}

constexpr nes_handler reads[] = {{0x5205, 0x5206, nes_mmc5_sound_read, nullptr},
                                 {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};
constexpr nes_handler writes[] = {{0x5000, 0x5015, nullptr, nes_mmc5_sound_write},
                                  {0x5205, 0x5206, nullptr, nes_mmc5_sound_write},
                                  {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};

}  // namespace

const nes_ext_sound nes_mmc5_sound = {nes_mmc5_sound_init,    nullptr, nes_mmc5_sound_reset,
                                      nes_mmc5_sound_process, reads,   writes};

nes_mmc5_state* nes_mmc5_sound_live() { return &mmc5; }

void nes_mmc5_sound_init() {
    const int32_t s = nes_apu_samples_per_tick();
    for (int i = 0; i < 16; ++i) mmc5.decay[i] = (i + 1) * s;
    // The console's length table counts half frames; these count samples.
    for (int i = 0; i < 32; ++i) mmc5.length[i] = nes_apu_length_table[i] * s / 2;
}

void nes_mmc5_sound_reset() {
    mmc5.cycles_per_sample = float(nes_apu_live()->cycles_per_sample);
    for (auto& p : mmc5.pulse) p = nes_mmc5_pulse{};
    for (uint32_t a = 0x5000; a <= 0x5007; ++a) register_write(a, 0);
    mmc5.pcm_read_mode = 0;
    mmc5.pcm = 0;
}

int nes_mmc5_sound_process() { return pulse_process(mmc5.pulse[0]) + pulse_process(mmc5.pulse[1]) + mmc5.pcm; }

int nes_mmc5_sound_read(uint32_t address) {
    const unsigned product = unsigned(mmc5.factor_a) * mmc5.factor_b;
    if (address == 0x5205) return int(product & 0xFF);
    if (address == 0x5206) return int(product >> 8);
    return 0xFF;
}

void nes_mmc5_sound_write(uint32_t address, uint32_t value) {
    // The multiplier makes no sound: only the channels' writes bring the APU up
    // to the CPU first.
    if (address != 0x5205 && address != 0x5206) nes_apu_catch_up();
    register_write(address, uint8_t(value));
}
