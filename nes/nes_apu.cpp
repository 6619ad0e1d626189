// The APU, run in CPU cycles from event to event: between two events (a channel's
// timer step, a frame-counter step, a sample boundary, a pending $4017 reset or
// the target cycle) the mix is constant, so each output sample is the exact
// average of the mix over its span. Timers of silent tone channels are parked, so
// an idle APU costs little more than its sample boundaries.
#include "nes_apu.h"

#include <cstdlib>
#include <cstring>

#include "nes_cpu.h"

// Length-counter loads in half frames.
const uint8_t nes_apu_length_table[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                          12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

namespace {

nes_apu apu;  // the live record

constexpr int32_t IDLE = 1 << 30;  // countdown of a parked timer
// The access of an absolute-addressed load or store falls on its fourth cycle;
// the CPU accounts an instruction's cycles after its body.
constexpr uint32_t ACCESS_CYCLE = 3;
constexpr int DMC_FETCH_STALL = 4;  // CPU cycles a sample fetch takes from the CPU

// Mix levels: a full pulse swings 7680, the triangle 9600, noise 5760, the DMC
// 192 per counter step.
constexpr int32_t PULSE_UNIT = 512, TRIANGLE_UNIT = 640, NOISE_UNIT = 384, DMC_UNIT = 192;

// Bit s is the pulse's output at sequence step s, by duty 12.5, 25, 50, 75 %.
constexpr uint8_t duty_table[4] = {0x02, 0x06, 0x1E, 0xF9};
constexpr uint8_t triangle_table[32] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,  4,  3,  2,  1,  0,
                                        0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint16_t noise_ntsc[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
constexpr uint16_t noise_pal[16] = {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778};
constexpr uint16_t dmc_ntsc[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
constexpr uint16_t dmc_pal[16] = {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50};

// Frame-counter sequences: cycle after the reset and what happens there. Four-step
// mode sets the IRQ flag on three cycles in a row; the last entry restarts the
// sequence, its cycle being cycle 0 of the next round.
enum : int32_t { QUARTER = 1, HALF = 2, IRQ = 4, WRAP = 8 };
constexpr int32_t SEQ_ENTRIES = 6;
// [pal][mode] = {cycle, actions} x 6
constexpr int32_t sequences[2][2][SEQ_ENTRIES][2] = {
    {{{7457, QUARTER},
      {14913, QUARTER | HALF},
      {22371, QUARTER},
      {29828, IRQ},
      {29829, QUARTER | HALF | IRQ},
      {29830, IRQ | WRAP}},
     {{7457, QUARTER},
      {14913, QUARTER | HALF},
      {22371, QUARTER},
      {37281, QUARTER | HALF},
      {37282, WRAP},
      {37282, WRAP}}},
    {{{8313, QUARTER},
      {16627, QUARTER | HALF},
      {24939, QUARTER},
      {33252, IRQ},
      {33253, QUARTER | HALF | IRQ},
      {33254, IRQ | WRAP}},
     {{8313, QUARTER},
      {16627, QUARTER | HALF},
      {24939, QUARTER},
      {41565, QUARTER | HALF},
      {41566, WRAP},
      {41566, WRAP}}},
};

bool is_pal() { return apu.noise_periods == noise_pal; }
const int32_t (*sequence())[2] { return sequences[is_pal()][apu.frame_mode >> 7]; }

// --- tone channels ---

int32_t sweep_target(const nes_apu_pulse& p, int index) {
    const int32_t change = p.period >> p.sweep_shift;
    return p.sweep_negate ? p.period - change - (index == 0 ? 1 : 0) : p.period + change;
}

// A period below 8 or a sweep target past 11 bits silences the pulse, whether or
// not the sweep is on.
bool pulse_muted(const nes_apu_pulse& p, int index) { return p.period < 8 || sweep_target(p, index) > 0x7FF; }

bool pulse_audible(const nes_apu_pulse& p, int index) { return p.length && !pulse_muted(p, index); }

int pulse_volume(const nes_apu_pulse& p) { return p.constant ? p.volume : p.env_level; }

bool triangle_running(const nes_apu_triangle& t) { return t.length && t.linear && t.period >= 3; }

int noise_volume(const nes_apu_noise& n) { return n.constant ? n.volume : n.env_level; }

// Parks a silent channel's timer and restarts a parked one that can be heard.
void schedule(int32_t& countdown, bool running, int32_t cycles) {
    if (!running)
        countdown = IDLE;
    else if (countdown > IDLE / 2)  // parked: it counts down from IDLE
        countdown = cycles;
}

void schedule_all() {
    for (int i = 0; i < 2; ++i)
        schedule(apu.pulse[i].countdown, pulse_audible(apu.pulse[i], i), 2 * (apu.pulse[i].period + 1));
    schedule(apu.triangle.countdown, triangle_running(apu.triangle), apu.triangle.period + 1);
    schedule(apu.noise.countdown, apu.noise.length != 0, apu.noise.period);
}

template <typename Channel>
void envelope_clock(Channel& c) {
    if (c.env_start) {
        c.env_start = 0;
        c.env_level = 15;
        c.env_divider = c.volume;
    } else if (c.env_divider) {
        --c.env_divider;
    } else {
        c.env_divider = c.volume;
        if (c.env_level)
            --c.env_level;
        else if (c.halt)
            c.env_level = 15;
    }
}

void sweep_clock(nes_apu_pulse& p, int index) {
    if (!p.sweep_divider && p.sweep_on && p.sweep_shift && !pulse_muted(p, index))
        p.period = uint16_t(sweep_target(p, index));
    if (!p.sweep_divider || p.sweep_reload) {
        p.sweep_divider = p.sweep_period;
        p.sweep_reload = 0;
    } else {
        --p.sweep_divider;
    }
}

void quarter_frame() {
    envelope_clock(apu.pulse[0]);
    envelope_clock(apu.pulse[1]);
    envelope_clock(apu.noise);
    nes_apu_triangle& t = apu.triangle;
    if (t.reload)
        t.linear = t.regs[0] & 0x7F;
    else if (t.linear)
        --t.linear;
    if (!t.control) t.reload = 0;  // with control set the counter is reloaded every time
}

void half_frame() {
    for (int i = 0; i < 2; ++i) {
        nes_apu_pulse& p = apu.pulse[i];
        if (p.length && !p.halt) --p.length;
        sweep_clock(p, i);
    }
    if (apu.triangle.length && !apu.triangle.control) --apu.triangle.length;
    if (apu.noise.length && !apu.noise.halt) --apu.noise.length;
}

// --- DMC ---

void dmc_restart() {
    apu.dmc.address = uint16_t(0xC000 + apu.dmc.regs[2] * 64);
    apu.dmc.remaining = uint16_t(apu.dmc.regs[3] * 16 + 1);
}

// Fills the empty sample buffer from memory; the IRQ flag rises when the last
// byte of a sample that does not loop has been fetched.
void dmc_fetch() {
    nes_apu_dmc& d = apu.dmc;
    if (d.buffer_full || !d.remaining) return;
    d.buffer = nes_cpu_peek(d.address);
    d.buffer_full = 1;
    nes_cpu_burn(DMC_FETCH_STALL);
    d.address = d.address == 0xFFFF ? 0x8000 : uint16_t(d.address + 1);
    if (--d.remaining == 0) {
        if (d.loop)
            dmc_restart();
        else if (d.irq_enable)
            d.irq_flag = 1;
    }
}

void dmc_step() {
    nes_apu_dmc& d = apu.dmc;
    if (!d.silence) {
        if (d.shift & 1) {
            if (d.counter <= 125) d.counter = uint8_t(d.counter + 2);
        } else if (d.counter >= 2) {
            d.counter = uint8_t(d.counter - 2);
        }
    }
    d.shift >>= 1;
    if (--d.bits == 0) {
        d.bits = 8;
        d.silence = !d.buffer_full;
        if (d.buffer_full) {
            d.shift = d.buffer;
            d.buffer_full = 0;
            dmc_fetch();
        }
    }
    d.countdown = d.period;
}

// --- frame counter ---

void frame_restart() {
    apu.frame_step = 0;
    apu.frame_countdown = sequence()[0][0];
    if (apu.frame_mode & 0x80) {  // five-step mode clocks everything at once
        quarter_frame();
        half_frame();
    }
}

void frame_step() {
    const int32_t(*seq)[2] = sequence();
    const int32_t at = seq[apu.frame_step][0], what = seq[apu.frame_step][1];
    if (what & QUARTER) quarter_frame();
    if (what & HALF) half_frame();
    if ((what & IRQ) && !(apu.frame_mode & 0x40)) apu.frame_irq = 1;
    if (what & WRAP) {
        apu.frame_step = 0;
        apu.frame_countdown = seq[0][0];
    } else {
        ++apu.frame_step;
        apu.frame_countdown = seq[apu.frame_step][0] - at;
    }
}

// --- mix and samples ---

// Recomputes every channel's level after a change of state; the timer steps
// in run_to update their own channel's level alone.
void refresh() {
    for (int i = 0; i < 2; ++i) {
        const nes_apu_pulse& p = apu.pulse[i];
        apu.gain[i] = ((apu.mask >> i & 1) && pulse_audible(p, i)) ? pulse_volume(p) * PULSE_UNIT : 0;
        apu.out[i] = (duty_table[p.duty] >> p.step & 1) ? apu.gain[i] : 0;
    }
    apu.out[2] = (apu.mask & 4) ? triangle_table[apu.triangle.step] * TRIANGLE_UNIT : 0;
    apu.gain[2] = ((apu.mask & 8) && apu.noise.length) ? noise_volume(apu.noise) * NOISE_UNIT : 0;
    apu.out[3] = (apu.noise.shift & 1) ? 0 : apu.gain[2];
    apu.out[4] = (apu.mask & 16) ? apu.dmc.counter * DMC_UNIT : 0;
    apu.level = apu.out[0] + apu.out[1] + apu.out[2] + apu.out[3] + apu.out[4];
}

void set_out(int channel, int32_t value) {
    apu.level += value - apu.out[channel];
    apu.out[channel] = value;
}

void sample_end() {
    // Spans are whole cycles, the two nearest to cycles_per_sample.
    const double inverse = apu.sample_window == apu.short_window ? apu.short_inverse : 1.0 / (apu.short_window + 1);
    int32_t s = int32_t(double(apu.accumulated) * inverse);
    apu.accumulated = 0;
    if (apu.ext && apu.ext->process && (apu.mask & 32)) s += apu.ext->process();
    int32_t filtered = s;
    if (apu.filter == 1)
        filtered = (s + apu.previous) >> 1;
    else if (apu.filter == 2)
        filtered = (3 * s + apu.previous) >> 2;
    apu.previous = s;
    // DC blocker (about 14 Hz at 44100 Hz): the console's output is AC coupled.
    apu.dc_out += (filtered - apu.dc_in) * 256 - (apu.dc_out >> 9);
    apu.dc_in = filtered;
    int32_t out = apu.dc_out >> 8;
    out = out < -32768 ? -32768 : out > 32767 ? 32767 : out;
    if (apu.samples < NES_APU_BUFFER)
        apu.buffer[apu.samples++] = int16_t(out);
    else
        ++apu.dropped;

    apu.sample_fraction += apu.cycles_per_sample;
    const int32_t n = int32_t(apu.sample_fraction);
    apu.sample_fraction -= n;
    apu.sample_countdown = apu.sample_window = n;
}

int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

void run_to(uint32_t target) {
    int32_t left = int32_t(target - apu.now);
    while (left > 0) {
        int32_t step = min32(left, apu.sample_countdown);
        step = min32(step, apu.frame_countdown);
        if (apu.frame_reset > 0) step = min32(step, apu.frame_reset);
        step = min32(step, apu.pulse[0].countdown);
        step = min32(step, apu.pulse[1].countdown);
        step = min32(step, apu.triangle.countdown);
        step = min32(step, apu.noise.countdown);
        step = min32(step, apu.dmc.countdown);

        apu.accumulated += int64_t(apu.level) * step;
        left -= step;
        apu.now += uint32_t(step);
        apu.sample_countdown -= step;
        apu.frame_countdown -= step;
        apu.pulse[0].countdown -= step;
        apu.pulse[1].countdown -= step;
        apu.triangle.countdown -= step;
        apu.noise.countdown -= step;
        apu.dmc.countdown -= step;

        bool changed = false;
        if (apu.frame_reset > 0 && (apu.frame_reset -= step) == 0) {
            frame_restart();
            changed = true;
        }
        if (apu.frame_countdown == 0) {
            frame_step();
            changed = true;
        }
        for (int i = 0; i < 2; ++i) {
            nes_apu_pulse& p = apu.pulse[i];
            if (p.countdown) continue;
            p.step = (p.step + 1) & 7;
            p.countdown = 2 * (p.period + 1);
            set_out(i, (duty_table[p.duty] >> p.step & 1) ? apu.gain[i] : 0);
        }
        nes_apu_triangle& t = apu.triangle;
        if (!t.countdown) {
            t.step = (t.step + 1) & 31;
            t.countdown = t.period + 1;
            if (apu.mask & 4) set_out(2, triangle_table[t.step] * TRIANGLE_UNIT);
        }
        nes_apu_noise& n = apu.noise;
        if (!n.countdown) {
            const unsigned feedback = (n.shift ^ (n.shift >> n.tap)) & 1;
            n.shift = uint16_t((n.shift >> 1) | (feedback << 14));
            n.countdown = n.period;
            set_out(3, (n.shift & 1) ? 0 : apu.gain[2]);
        }
        if (!apu.dmc.countdown) {
            dmc_step();
            if (apu.mask & 16) set_out(4, apu.dmc.counter * DMC_UNIT);
        }
        if (changed) {
            schedule_all();
            refresh();
        }
        if (!apu.sample_countdown) sample_end();
    }
}

uint32_t access_time() { return nes_cpu_cycles(0) + ACCESS_CYCLE; }

// --- register writes ---

void pulse_write(int index, int reg, uint8_t v) {
    nes_apu_pulse& p = apu.pulse[index];
    p.regs[reg] = v;
    switch (reg) {
        case 0:
            p.duty = v >> 6;
            p.halt = (v >> 5) & 1;
            p.constant = (v >> 4) & 1;
            p.volume = v & 15;
            break;
        case 1:
            p.sweep_on = v >> 7;
            p.sweep_period = (v >> 4) & 7;
            p.sweep_negate = (v >> 3) & 1;
            p.sweep_shift = v & 7;
            p.sweep_reload = 1;
            break;
        case 2: p.period = uint16_t((p.period & 0x700) | v); break;
        default:
            p.period = uint16_t((p.period & 0xFF) | (v & 7) << 8);
            if (p.enabled) p.length = nes_apu_length_table[v >> 3];
            p.step = 0;
            p.env_start = 1;
            break;
    }
}

void triangle_write(int reg, uint8_t v) {
    nes_apu_triangle& t = apu.triangle;
    t.regs[reg] = v;
    switch (reg) {
        case 0: t.control = v >> 7; break;
        case 2: t.period = uint16_t((t.period & 0x700) | v); break;
        case 3:
            t.period = uint16_t((t.period & 0xFF) | (v & 7) << 8);
            if (t.enabled) t.length = nes_apu_length_table[v >> 3];
            t.reload = 1;
            break;
        default: break;
    }
}

void noise_write(int reg, uint8_t v) {
    nes_apu_noise& n = apu.noise;
    n.regs[reg] = v;
    switch (reg) {
        case 0:
            n.halt = (v >> 5) & 1;
            n.constant = (v >> 4) & 1;
            n.volume = v & 15;
            break;
        case 2:
            n.period = apu.noise_periods[v & 15];
            n.tap = (v & 0x80) ? 6 : 1;
            break;
        case 3:
            if (n.enabled) n.length = nes_apu_length_table[v >> 3];
            n.env_start = 1;
            break;
        default: break;
    }
}

void dmc_write(int reg, uint8_t v) {
    nes_apu_dmc& d = apu.dmc;
    d.regs[reg] = v;
    switch (reg) {
        case 0:
            d.irq_enable = v >> 7;
            d.loop = (v >> 6) & 1;
            d.period = apu.dmc_periods[v & 15];
            if (!d.irq_enable) {
                d.irq_flag = 0;
                nes_cpu_irq_ack(NES_IRQ_DMC);
            }
            break;
        case 1: d.counter = v & 0x7F; break;
        default: break;  // $4012 and $4013 take effect at the next start
    }
}

void status_write(uint8_t v) {
    nes_apu_pulse* p = apu.pulse;
    p[0].enabled = v & 1;
    p[1].enabled = (v >> 1) & 1;
    apu.triangle.enabled = (v >> 2) & 1;
    apu.noise.enabled = (v >> 3) & 1;
    if (!p[0].enabled) p[0].length = 0;
    if (!p[1].enabled) p[1].length = 0;
    if (!apu.triangle.enabled) apu.triangle.length = 0;
    if (!apu.noise.enabled) apu.noise.length = 0;
    nes_apu_dmc& d = apu.dmc;
    d.irq_flag = 0;
    nes_cpu_irq_ack(NES_IRQ_DMC);
    if (!(v & 0x10)) {
        d.remaining = 0;
    } else if (!d.remaining) {
        dmc_restart();
        dmc_fetch();
    }
}

void write_at(uint32_t address, uint8_t v) {
    if (address < 0x4004)
        pulse_write(0, int(address & 3), v);
    else if (address < 0x4008)
        pulse_write(1, int(address & 3), v);
    else if (address < 0x400C)
        triangle_write(int(address & 3), v);
    else if (address < 0x4010)
        noise_write(int(address & 3), v);
    else if (address < 0x4014)
        dmc_write(int(address & 3), v);
    else if (address == 0x4015)
        status_write(v);
    schedule_all();
    refresh();
}

void frame_write(uint8_t v, uint32_t when) {
    apu.frame_mode = v;
    if (v & 0x40) {
        apu.frame_irq = 0;
        nes_cpu_irq_ack(NES_IRQ_FRAME);
    }
    // The sequence restarts on the APU's next whole cycle after the write: 3 or 4
    // CPU cycles later, by the cycle's parity.
    apu.frame_reset = (when & 1) ? 4 : 3;
}

void params_set(int sample_rate, double clock) {
    apu.clock = clock > 0 ? clock : NES_APU_NTSC_CLOCK;
    const bool pal = clock > 0 && clock < 1.7e6;
    apu.noise_periods = pal ? noise_pal : noise_ntsc;
    apu.dmc_periods = pal ? dmc_pal : dmc_ntsc;
    apu.sample_rate = sample_rate > 0 ? sample_rate : 22050;
    apu.cycles_per_sample = apu.clock / apu.sample_rate;
    apu.short_window = int32_t(apu.cycles_per_sample);
    apu.short_inverse = 1.0 / apu.short_window;
}

}  // namespace

nes_apu* nes_apu_create(int sample_rate, double clock) {
    auto* record = static_cast<nes_apu*>(std::calloc(1, sizeof(nes_apu)));
    if (!record) return nullptr;
    apu = nes_apu{};
    params_set(sample_rate, clock);
    apu.mask = 0x3F;
    apu.filter = 2;
    nes_apu_reset(1);
    apu.now = 0;  // the new machine's CPU starts at cycle 0
    *record = apu;
    return record;
}

void nes_apu_destroy(nes_apu** record) {
    if (!record || !*record) return;
    if ((*record)->ext && (*record)->ext->shutdown) (*record)->ext->shutdown();
    std::free(*record);
    *record = nullptr;
}

void nes_apu_context_set(const nes_apu* record) {
    if (record != &apu) apu = *record;
}
void nes_apu_context_get(nes_apu* record) {
    if (record != &apu) *record = apu;
}
nes_apu* nes_apu_live() { return &apu; }

void nes_apu_reset(int hard) {
    const uint8_t mode = hard ? 0 : apu.frame_mode;
    if (hard) {
        const nes_apu keep = apu;
        apu = nes_apu{};
        apu.clock = keep.clock;
        apu.sample_rate = keep.sample_rate;
        apu.cycles_per_sample = keep.cycles_per_sample;
        apu.short_window = keep.short_window;
        apu.short_inverse = keep.short_inverse;
        apu.noise_periods = keep.noise_periods;
        apu.dmc_periods = keep.dmc_periods;
        apu.mask = keep.mask;
        apu.filter = keep.filter;
        apu.ext = keep.ext;
        apu.noise.shift = 1;
        apu.dmc.bits = 8;
        apu.dmc.silence = 1;
        for (uint32_t a = 0x4000; a <= 0x4013; ++a) write_at(a, 0);
    } else {
        apu.dmc.counter &= 1;
    }
    status_write(0);
    apu.dmc.countdown = apu.dmc.period;
    apu.now = nes_cpu_cycles(0);
    apu.frame_irq = 0;
    apu.frame_mode = mode;
    apu.frame_reset = 0;
    frame_restart();
    apu.samples = 0;
    apu.accumulated = 0;
    apu.sample_fraction = 0;
    apu.sample_countdown = apu.sample_window = int32_t(apu.cycles_per_sample);
    apu.sample_fraction = apu.cycles_per_sample - apu.sample_window;
    schedule_all();
    refresh();
    nes_cpu_irq_ack(NES_IRQ_FRAME | NES_IRQ_DMC);
    if (apu.ext && apu.ext->reset) apu.ext->reset();
}

void nes_apu_ext_attach(nes_apu* record, const nes_ext_sound* ext) {
    record->ext = ext;  // a heap record reaches the live one at its context set
    if (ext && ext->init) ext->init();
}

void nes_apu_channel_enable(int channel, int on) {
    if (channel < 0 || channel > 5) return;
    const uint8_t bit = uint8_t(1 << channel);
    apu.mask = on ? uint8_t(apu.mask | bit) : uint8_t(apu.mask & ~bit);
    refresh();
}

int nes_apu_read(uint32_t address) {
    if (address != 0x4015) return 0x40;  // open bus: the high byte of the address
    run_to(access_time());
    const int r = (apu.pulse[0].length ? 1 : 0) | (apu.pulse[1].length ? 2 : 0) | (apu.triangle.length ? 4 : 0) |
                  (apu.noise.length ? 8 : 0) | (apu.dmc.remaining ? 0x10 : 0) | (apu.frame_irq ? 0x40 : 0) |
                  (apu.dmc.irq_flag ? 0x80 : 0);
    apu.frame_irq = 0;  // the read takes the frame IRQ flag
    nes_cpu_irq_ack(NES_IRQ_FRAME);
    return r;
}

void nes_apu_write(uint32_t address, uint32_t value) {
    run_to(access_time());
    write_at(address, uint8_t(value));
}

void nes_apu_frame_write(uint32_t value) {
    const uint32_t when = access_time();
    run_to(when);
    frame_write(uint8_t(value), when);
}

void nes_apu_catch_up() { run_to(access_time()); }

void nes_apu_sync() {
    run_to(nes_cpu_cycles(0));
    if (apu.frame_irq) nes_cpu_irq(NES_IRQ_FRAME);
    if (apu.dmc.irq_flag) nes_cpu_irq(NES_IRQ_DMC);
}

int nes_apu_cycles_to_irq() {
    int32_t due = IDLE;
    // The frame counter's first IRQ entry is the fourth of its sequence.
    if (!(apu.frame_mode & 0xC0) && !apu.frame_irq) {
        const int32_t(*seq)[2] = sequence();
        if (apu.frame_reset > 0)
            due = apu.frame_reset + seq[3][0];
        else if (apu.frame_step <= 3)
            due = apu.frame_countdown + seq[3][0] - seq[apu.frame_step][0];
        else
            due = apu.frame_countdown;
    }
    // The DMC raises it when it fetches the last byte, which happens as each
    // output cycle of 8 bits takes the buffer.
    const nes_apu_dmc& d = apu.dmc;
    if (d.irq_enable && !d.loop && !d.irq_flag && d.remaining) {
        const int32_t cycle = 8 * d.period;
        const int32_t next_take = d.countdown + (d.bits - 1) * d.period;
        const int32_t last = next_take + (d.remaining - 1) * cycle;
        if (last < due) due = last;
    }
    return due < 1 ? 1 : due;
}

int nes_apu_take(int16_t* out, int count) {
    if (!out || count <= 0) return 0;
    const int n = count < apu.samples ? count : apu.samples;
    std::memcpy(out, apu.buffer, size_t(n) * sizeof(int16_t));
    apu.samples -= n;
    if (apu.samples) std::memmove(apu.buffer, apu.buffer + n, size_t(apu.samples) * sizeof(int16_t));
    return n;
}

int nes_apu_samples_per_tick() { return apu.sample_rate / (is_pal() ? 50 : 60); }

void nes_apu_state_get(nes_apu_state* s) {
    *s = nes_apu_state{};
    static constexpr int32_t duty_sixteenths[4] = {2, 4, 8, 12};
    for (int i = 0; i < 2; ++i) {
        const nes_apu_pulse& p = apu.pulse[i];
        s->pulse_duty[i] = duty_sixteenths[p.duty];
        if (!pulse_audible(p, i)) continue;
        s->pulse_hz[i] = float(apu.clock / (16.0 * (p.period + 1)));
        s->pulse_volume[i] = pulse_volume(p);
    }
    if (triangle_running(apu.triangle)) {
        s->triangle_hz = float(apu.clock / (32.0 * (apu.triangle.period + 1)));
        s->triangle_volume = 15;
    }
    if (apu.noise.length) {
        s->noise_hz = float(apu.clock / apu.noise.period);
        s->noise_volume = noise_volume(apu.noise);
    }
    s->noise_mode = apu.noise.regs[2] >> 7;
    s->dmc_active = apu.dmc.remaining ? 1 : 0;
}
