// The APU on a live machine whose CPU idles in a loop: pitches of the rendered
// samples, silent cases, length and envelope timing, the DMC's end with its flag
// and IRQ, $4011 steps, the frame IRQ, the channel mask, expansion sound.
#include <cmath>
#include <vector>

#include "cart_image.h"
#include "nes_apu_fixture.h"
#include "nes_audio_ring.h"
#include "nes_host.h"

namespace {

TEST_F(NesApu, PitchOfPulsesAndTriangle) {
    struct Case {
        const char* what;
        int channel;  // 0, 1 pulses, 2 triangle
        int period;
        double hz;
    } cases[] = {
        {"pulse 1 A4", 0, 253, CLOCK / (16 * 254.0)},    {"pulse 2 high", 1, 100, CLOCK / (16 * 101.0)},
        {"pulse 1 low", 0, 1000, CLOCK / (16 * 1001.0)}, {"triangle A3", 2, 253, CLOCK / (32 * 254.0)},
        {"triangle high", 2, 50, CLOCK / (32 * 51.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w(0x4015, 0);
        if (c.channel == 2)
            triangle(c.period);
        else
            pulse(0x4000 + 4 * c.channel, c.period);
        const std::vector<int16_t> s = render(40);
        EXPECT_NEAR(frequency(s), c.hz, c.hz * 0.005);
        EXPECT_GT(spread(s), 4000);
    }
}

TEST_F(NesApu, SilentPulsesAndTheStatusOfAllChannels) {
    struct Case {
        const char* what;
        int period, sweep;
        bool heard;
    } cases[] = {
        {"period 8", 8, 0x08, true},
        {"period 7", 7, 0x08, false},
        {"past the sweep limit of shift 0", 1024, 0x00, false},
        {"at the sweep limit of shift 0", 1023, 0x00, true},
        {"past the limit but negated", 1500, 0x08, true},
        {"shift 7 limit 2032", 2033, 0x07, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w(0x4015, 0);
        render(10);
        pulse(0x4000, c.period, 0xBF, c.sweep);
        EXPECT_EQ(spread(render(12), 2000) > 1000, c.heard);
    }

    pulse(0x4000, 300);
    pulse(0x4004, 400);
    triangle(300);
    w(0x400C, 0x3F);
    w(0x400F, 0x08);
    w(0x4013, 0x10);
    w(0x4015, 0x1F);
    EXPECT_EQ(status() & 0x1F, 0x1F);
    w(0x4015, 0);
    EXPECT_EQ(status() & 0x1F, 0) << "$4015 = 0 stops them all at once";
    render(4);
    EXPECT_LT(spread(render(10), 0), 300) << "silent";
    EXPECT_EQ(nes_apu_read(0x4000), 0x40);
}

// Length loads last table / 120 s (the half-frame rate); halt stops the count.
TEST_F(NesApu, LengthCounterTiming) {
    struct Case {
        int index;
        int frames;  // table value / 2
    } cases[] = {{0, 5}, {3, 1}, {4, 20}, {2, 10}, {9, 4}, {13, 6}};
    for (const auto& c : cases) {
        for (uint32_t base : {0x4000u, 0x4004u, 0x4008u, 0x400Cu}) {
            SCOPED_TRACE(testing::Message() << "index " << c.index << " at $" << std::hex << base);
            const int bit = 1 << ((base - 0x4000) / 4);
            w(0x4015, 0x0F);
            w(base, base == 0x4008 ? 0x7F : 0x10);
            w(base + 3, c.index << 3);
            int n = 0;
            while ((status() & bit) && n < 100) frames(1), ++n;
            EXPECT_NEAR(n, c.frames, 1);
        }
    }
    w(0x4000, 0x30);  // halted
    w(0x4003, 0x00);
    frames(30);
    EXPECT_EQ(status() & 1, 1);
    w(0x4015, 0);
    w(0x4003, 0x00);
    EXPECT_EQ(status() & 1, 0) << "a disabled channel takes no length";
}

// The envelope steps every (n + 1) quarter frames, (n + 1) / 240 s.
TEST_F(NesApu, EnvelopeStepTimes) {
    nes_apu_state s;
    for (int n : {0, 3, 7}) {
        SCOPED_TRACE(n);
        pulse(0x4000, 300, 0x80 | n);  // envelope, no loop
        frames(1);
        nes_apu_state_get(&s);
        const int first = s.pulse_volume[0];
        frames(4);
        nes_apu_state_get(&s);
        // Four frames hold 15.97 quarter frames.
        EXPECT_NEAR(first - s.pulse_volume[0], std::min(first, 16 / (n + 1)), 1);
        frames(40);
        nes_apu_state_get(&s);
        EXPECT_EQ(s.pulse_volume[0], 0) << "stays at 0 without loop";
    }
    pulse(0x4000, 300, 0xA0);  // loop: 15 follows 0
    int wraps = 0, last = 15;
    for (int i = 0; i < 40; ++i) {
        frames(1);
        nes_apu_state_get(&s);
        wraps += s.pulse_volume[0] > last;
        last = s.pulse_volume[0];
    }
    EXPECT_GE(wraps, 8);
}

TEST_F(NesApu, HaltedTriangleSustainsAndTheLinearCounterEndsIt) {
    nes_apu_state s;
    triangle(200, 0xFF);
    frames(90);
    nes_apu_state_get(&s);
    EXPECT_NEAR(s.triangle_hz, CLOCK / (32 * 201.0), 0.01);
    EXPECT_EQ(s.triangle_volume, 15);

    triangle(200, 0x7F);  // 127 quarter frames: 0.53 s
    frames(30);
    nes_apu_state_get(&s);
    EXPECT_GT(s.triangle_hz, 0);
    frames(4);
    nes_apu_state_get(&s);
    EXPECT_EQ(s.triangle_hz, 0);
    EXPECT_EQ(status() & 4, 4) << "the length counter still runs";
}

TEST_F(NesApu, StateValues) {
    pulse(0x4000, 253, 0x7A);  // duty 1, constant volume 10
    pulse(0x4004, 99, 0xBF);   // duty 2, volume 15
    triangle(126);
    w(0x400C, 0x35);
    w(0x400E, 0x84);  // short mode, period 64
    w(0x400F, 0x08);
    frames(1);
    nes_apu_state s;
    nes_apu_state_get(&s);
    EXPECT_FLOAT_EQ(s.pulse_hz[0], float(CLOCK / (16 * 254.0)));
    EXPECT_EQ(s.pulse_volume[0], 10);
    EXPECT_EQ(s.pulse_duty[0], 4);
    EXPECT_FLOAT_EQ(s.pulse_hz[1], float(CLOCK / 1600.0));
    EXPECT_EQ(s.pulse_duty[1], 8);
    EXPECT_FLOAT_EQ(s.triangle_hz, float(CLOCK / (32 * 127.0)));
    EXPECT_FLOAT_EQ(s.noise_hz, float(CLOCK / 64));
    EXPECT_EQ(s.noise_volume, 5);
    EXPECT_EQ(s.noise_mode, 1);
    EXPECT_EQ(s.dmc_active, 0);
    w(0x4013, 1);  // 17 bytes
    w(0x4015, 0x10);
    nes_apu_state_get(&s);
    EXPECT_EQ(s.dmc_active, 1);
}

// A one-byte sample fetched at once: the status bit drops, the IRQ flag rises and
// the CPU takes the IRQ; the byte still plays its eight bits.
TEST_F(NesApu, DmcEndsWithItsFlagAndIrq) {
    nes_frame_irq_write(0x40);  // no frame IRQs
    mem(0xC000) = 0xFF;
    w(0x4011, 0);
    w(0x4012, 0);
    w(0x4013, 0);
    w(0x4010, 0x8F);  // IRQ on, fastest rate
    w(0x4015, 0x10);
    EXPECT_EQ(status() & 0x90, 0x80) << "fetched, ended, flagged";
    EXPECT_EQ(status() & 0x80, 0x80) << "reading does not clear it";
    set_regs(0x8000, 0, 0, 0, 0x20);  // interrupts on
    frames(2);
    EXPECT_EQ(ram()[0x11], 1) << "one IRQ, acknowledged by the handler";
    EXPECT_EQ(status() & 0x80, 0);
    EXPECT_EQ(nes_apu_live()->dmc.counter, 16) << "eight 1 bits, then silence";

    // A looping sample plays on and never raises the flag.
    set_regs(0x8000, 0, 0, 0, 0x24);
    mem(0xC000) = 0x0F;
    w(0x4010, 0xCF);
    w(0x4015, 0x10);
    frames(10);
    EXPECT_EQ(status() & 0x90, 0x10);
    EXPECT_EQ(ram()[0x11], 1);
    w(0x4015, 0x00);
    EXPECT_EQ(status() & 0x10, 0);
}

TEST_F(NesApu, DirectLoadStepsTheOutputAtOnce) {
    w(0x4011, 0);
    render(20);  // settled
    w(0x4011, 64);
    const std::vector<int16_t> s = render(1);
    ASSERT_GT(s.size(), 4u);
    // Within the first sample span after the write (which the filter's
    // (3 x new + old) / 4 stretches over one more), then AC coupled.
    EXPECT_GT(s[0], 500);
    EXPECT_NEAR(s[2], 64 * 192, 200);
    EXPECT_EQ(nes_apu_live()->dmc.counter, 64);
    EXPECT_LT(s.back(), s[1]) << "the step decays";
}

TEST_F(NesApu, AcknowledgedFrameIrqIsNotTakenAfterCli) {
    poke(0x8000, {0x58, 0x4C, 0x01, 0x80});  // CLI; JMP $8001
    poke(0xA000, {0xE6, 0x11, 0x40});        // IRQ: INC $11; RTI (leaves the flag)
    struct Case {
        const char* what;
        void (*acknowledge)();
        int irqs;
    } cases[] = {
        {"not acknowledged", [] {}, 1},
        {"$4017 with bit 6", [] { nes_frame_irq_write(0x40); }, 0},
        {"status read", [] { nes_apu_read(0x4015); }, 0},
    };
    poke(0x8200, {0x4C, 0x00, 0x82});  // JMP $8200
    for (const auto& c : cases) {
        set_regs(0x8200, 0, 0, 0, 0x24);  // interrupts off
        nes_frame_irq_write(0);
        frames(2);
        ASSERT_EQ(nes_apu_live()->frame_irq, 1);
        ASSERT_NE(regs().irq_pending, 0) << "the request waits for CLI";
        ram()[0x11] = 0;
        c.acknowledge();
        nes_cpu c_regs = regs();
        c_regs.pc = 0x8000;
        nes_cpu_context_set(&c_regs);
        nes_cpu_execute(50);
        EXPECT_EQ(ram()[0x11], c.irqs) << c.what;
    }
    for (int mode : {0x40, 0x80, 0xC0}) {
        nes_frame_irq_write(uint32_t(mode));
        frames(3);
        EXPECT_EQ(status() & 0x40, 0) << "mode " << mode;
    }
}

TEST_F(NesApu, ChannelMaskAndExpansionSound) {
    pulse(0x4000, 253);
    nes_apu_channel_enable(0, 0);
    EXPECT_LT(spread(render(12), 2000), 100);
    nes_apu_channel_enable(0, 1);
    EXPECT_GT(spread(render(12), 2000), 4000);
    w(0x4015, 0);
    render(20);

    static int resets, calls;
    static const nes_ext_sound ext = {nullptr,
                                      nullptr,
                                      [] { ++resets; },
                                      [] {
                                          ++calls;
                                          return 8000;
                                      },
                                      nullptr,
                                      nullptr};
    resets = calls = 0;
    nes_apu_ext_attach(nes_apu_live(), &ext);
    const std::vector<int16_t> s = render(1);
    EXPECT_EQ(calls, int(s.size())) << "one call per sample";
    EXPECT_NEAR(s[1], 8000, 100) << "added to the mix";
    nes_apu_channel_enable(5, 0);
    const int before = calls;
    render(1);
    EXPECT_EQ(calls, before) << "mask bit 5 takes it out";
    nes_apu_channel_enable(5, 1);
    nes_apu_reset(0);
    EXPECT_EQ(resets, 1);
    nes_apu_ext_attach(nes_apu_live(), nullptr);
}

}  // namespace

namespace {

// Through the host and the ring, block by block as the hook drains it: the
// stream is the APU's own output, sample for sample, with no seam at frame or
// block edges. The program holds a triangle, whose smooth ramp shows any seam.
TEST(NesApuStream, RingBlocksCarryTheFramesSamplesWithoutSeams) {
    cart_desc desc;
    desc.program = {0xA9, 0x0F, 0x8D, 0x15, 0x40,  // LDA #$0F; STA $4015
                    0xA9, 0xFF, 0x8D, 0x08, 0x40,  // LDA #$FF; STA $4008
                    0xA9, 0xC8, 0x8D, 0x0A, 0x40,  // LDA #200; STA $400A
                    0xA9, 0x08, 0x8D, 0x0B, 0x40,  // LDA #$08; STA $400B
                    0x4C, 0x14, 0x80};             // JMP self
    const std::vector<uint8_t> image = cart_build(desc);
    console_capture quiet;
    std::vector<int16_t> direct, drained;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint8_t> copy = image;
        ASSERT_EQ(nes_start(copy.data(), copy.size(), 44100, 1), nullptr);
        nes_ring_reset();
        int16_t pulled[NES_PULL_MAX];
        int16_t block[NES_RING_BLOCK][2];
        for (int f = 0; f < 40; ++f) {
            nes_frame_step(nullptr, 512);
            const int n = nes_audio_pull(pulled, NES_PULL_MAX);
            ASSERT_NEAR(n, f == 0 ? 60 : 734, 2) << "frame " << f;
            if (pass == 0) {
                direct.insert(direct.end(), pulled, pulled + n);
                continue;
            }
            ASSERT_EQ(nes_ring_push(pulled, n), n);
            while (nes_ring_level() >= NES_RING_TARGET) {
                nes_ring_hook_fill(block);
                for (auto& frame : block) {
                    ASSERT_EQ(frame[0], frame[1]);
                    drained.push_back(frame[0]);
                }
            }
        }
        nes_stop();
    }
    ASSERT_GT(drained.size(), 20000u);
    for (size_t i = 0; i < drained.size(); ++i) ASSERT_EQ(drained[i], direct[i]) << "sample " << i;
    // One triangle step of 640, which the sample span and the filter share out.
    int biggest = 0;
    for (size_t i = 1; i < direct.size(); ++i) biggest = std::max(biggest, std::abs(direct[i] - direct[i - 1]));
    EXPECT_LT(biggest, 640);
    nes_ring_reset();
}

}  // namespace

namespace {

// The frame IRQ flag rises 29831 (NTSC) or 33255 (PAL) cycles after a $4017
// write, give or take the write's cycle parity; the noise and DMC periods follow
// the TV system.
TEST_F(NesApu, FrameIrqTimingAndPeriodsByTvSystem) {
    struct Case {
        double clock;
        int first;  // earliest cycle after the write that shows the flag
        int noise_period, dmc_period;
    } cases[] = {{0, 29831, 4068, 54}, {1662607.03, 33255, 3778, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        nes_apu_destroy(&m->apu);
        m->apu = nes_apu_create(44100, c.clock);
        nes_machine_set(m);
        nes_reset(1);
        auto idle = [](int cycles) {
            nes_cpu_burn(cycles);
            nes_cpu_execute(cycles);
        };
        nes_cpu_execute(regs().burn);  // the reset's own cycles
        for (int parity = 0; parity < 2; ++parity) {
            idle(1 + parity);
            const uint32_t written = nes_cpu_cycles(0) + 3;  // the access cycle of an absolute store
            nes_frame_irq_write(0);
            nes_apu_read(0x4015);  // takes a flag left from before
            idle(c.first - 4);     // the next read lands on cycle written + first - 4
            int seen = -1;
            for (int n = 0; n < 8 && seen < 0; ++n) {
                if (nes_apu_read(0x4015) & 0x40) seen = int(nes_cpu_cycles(0) + 3 - written);
                idle(1);
            }
            EXPECT_GE(seen, c.first);
            EXPECT_LE(seen, c.first + 1);
        }
        w(0x400E, 0x0F);
        w(0x4010, 0x0F);
        EXPECT_EQ(nes_apu_live()->noise.period, c.noise_period);
        EXPECT_EQ(nes_apu_live()->dmc.period, c.dmc_period);
    }
}

}  // namespace

namespace {

uint32_t irq_entered;  // CPU cycle of the handler's first store

// The CPU takes the frame and DMC interrupts within an instruction or two of
// their cycle, not at the end of the scanline's slice.
TEST_F(NesApu, InterruptsAreTakenOnTime) {
    static const nes_handler marker[] = {{0x5000, 0x5000, nullptr,
                                          [](uint32_t, uint32_t) {
                                              if (!irq_entered) irq_entered = nes_cpu_cycles(0) + 3;
                                          }},
                                         {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};
    const nes_handler* writes[] = {marker};
    ASSERT_EQ(nes_handlers_build(m, nullptr, 0, writes, 1), 0);
    // IRQ: STA $5000; LDA $4015; LDA #0; STA $4010; RTI. Main: CLI; JMP self.
    poke(0xA000, {0x8D, 0x00, 0x50, 0xAD, 0x15, 0x40, 0xA9, 0x00, 0x8D, 0x10, 0x40, 0x40});
    poke(0x8300, {0x58, 0x4C, 0x01, 0x83});
    for (bool dmc : {false, true}) {
        SCOPED_TRACE(dmc ? "DMC" : "frame");
        set_regs(0x8300);
        status();  // no flag left from before
        irq_entered = 0;
        const uint32_t written = nes_cpu_cycles(0) + 3;
        int expected = 29831;  // cycles from the write to the flag
        if (dmc) {
            nes_frame_irq_write(0x40);
            w(0x4013, 1);  // 17 bytes, the first fetched at once
            w(0x4010, 0x8F);
            w(0x4015, 0x10);
            // The last byte is fetched when the output takes the 16th buffer.
            const nes_apu_dmc& d = nes_apu_live()->dmc;
            expected = d.countdown + (d.bits - 1) * 54 + 15 * 8 * 54;
        } else {
            nes_frame_irq_write(0);
        }
        frames(3);
        ASSERT_NE(irq_entered, 0u);
        // The interrupt entry (7) and the store's access (3 after its start)
        // follow the end of the instruction under way (up to 2 cycles) and the
        // 4 cycles the last sample fetch took from the CPU.
        const int late = int(irq_entered - written) - expected;
        EXPECT_GE(late, 7 + 3);
        EXPECT_LE(late, 7 + 3 + 2 + (dmc ? 4 : 0));
        nes_frame_irq_write(0x40);
    }
}

}  // namespace
