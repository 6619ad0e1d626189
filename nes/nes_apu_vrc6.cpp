// VRC6 sound: two pulses with 16-step duty and a mode bit for a constant level,
// and a sawtooth whose accumulator adds its rate six times, then clears; point
// sampled once per output sample.
#include "nes_apu_expansion.h"

#include <initializer_list>

namespace {

nes_vrc6_state vrc6;

void pulse_write(nes_vrc6_pulse& p, int reg, uint8_t v) {
    p.regs[reg] = v;
    switch (reg) {
        case 0:
            p.volume = (v & 15) * 256;
            p.duty = uint8_t(((v >> 4) & 7) + 1);
            p.constant = v >> 7;
            break;
        case 1: p.period = ((p.regs[2] & 15) << 8 | v) + 1; break;
        default:
            p.enabled = v >> 7;
            p.period = ((v & 15) << 8 | p.regs[1]) + 1;
            break;
    }
}

void saw_write(nes_vrc6_saw& s, int reg, uint8_t v) {
    s.regs[reg] = v;
    switch (reg) {
        case 0: s.rate = v & 63; break;
        case 1: s.period = (((s.regs[2] & 15) << 8 | v) + 1) * 2; break;
        default:
            s.enabled = v >> 7;
            s.period = (((v & 15) << 8 | s.regs[1]) + 1) * 2;
            break;
    }
}

// The low part of the period (steps below the duty) and the constant level are
// negative.
int pulse_process(nes_vrc6_pulse& p) {
    if (p.period > 0) {
        p.phase -= vrc6.cycles_per_sample;
        while (p.phase < 0) {
            p.step = (p.step + 1) & 15;
            p.phase += float(p.period);
        }
    }
    if (!p.enabled) return 0;
    return (p.constant || p.step < p.duty) ? -p.volume : p.volume;
}

int saw_process(nes_vrc6_saw& s) {
    if (s.period > 0) {
        s.phase -= vrc6.cycles_per_sample;
        while (s.phase < 0) {
            s.accumulator = uint8_t(s.accumulator + s.rate);
            if (++s.count == 7) s.count = s.accumulator = 0;
            s.phase += float(s.period);
        }
    }
    return s.enabled ? (s.accumulator >> 3) * 512 : 0;
}

// A register write as it lands, decoded by A0, A1 and A12-A15 ($xxx3 is not a
// sound register); the reset's own writes take this path too, with no CPU
// access to catch up to.
void register_write(uint32_t address, uint8_t v) {
    const uint32_t a = address & 0xB003;
    const int reg = int(a & 3);
    if (reg == 3) return;
    if (a >> 12 == 0x9)
        pulse_write(vrc6.pulse[0], reg, v);
    else if (a >> 12 == 0xA)
        pulse_write(vrc6.pulse[1], reg, v);
    else if (a >> 12 == 0xB)
        saw_write(vrc6.saw, reg, v);
}

constexpr nes_handler writes[] = {{0x9000, 0x9002, nullptr, nes_vrc6_sound_write},
                                  {0xA000, 0xA002, nullptr, nes_vrc6_sound_write},
                                  {0xB000, 0xB002, nullptr, nes_vrc6_sound_write},
                                  {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};

}  // namespace

const nes_ext_sound nes_vrc6_sound = {nullptr, nullptr, nes_vrc6_sound_reset, nes_vrc6_sound_process, nullptr, writes};

nes_vrc6_state* nes_vrc6_sound_live() { return &vrc6; }

void nes_vrc6_sound_reset() {
    vrc6 = nes_vrc6_state{};
    vrc6.cycles_per_sample = float(nes_apu_live()->cycles_per_sample);
    for (uint32_t base : {0x9000u, 0xA000u, 0xB000u})
        for (uint32_t r = 0; r < 3; ++r) register_write(base + r, 0);
}

int nes_vrc6_sound_process() {
    return pulse_process(vrc6.pulse[0]) + pulse_process(vrc6.pulse[1]) + saw_process(vrc6.saw);
}

void nes_vrc6_sound_write(uint32_t address, uint32_t value) {
    nes_apu_catch_up();
    register_write(address, uint8_t(value));
}
