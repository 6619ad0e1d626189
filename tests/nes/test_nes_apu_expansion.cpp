// MMC5 and VRC6 sound attached to a live APU: register read-backs (the
// multiplier), the MMC5 pulses' loads and PCM levels, the VRC6 saw's accumulator
// steps and constant pulse level, and the pitches and volumes they render.
#include "cart_image.h"
#include "nes_apu_expansion.h"
#include "nes_apu_fixture.h"
#include "nes_host.h"
#include "nes_mapper.h"

namespace {

class NesExpansion : public NesApu {
protected:
    void attach(const nes_ext_sound* ext) {
        nes_apu_ext_attach(nes_apu_live(), ext);
        nes_apu_reset(0);
        render(20);  // settled
    }
    void TearDown() override {
        nes_apu_ext_attach(nes_apu_live(), nullptr);
        NesApu::TearDown();
    }
    // Peak-to-peak of the rendered signal and its frequency.
    void measure(double hz, double swing) {
        const std::vector<int16_t> s = render(40);
        EXPECT_NEAR(frequency(s), hz, hz * 0.005);
        EXPECT_NEAR(spread(s), swing, swing * 0.12);
    }
};

TEST_F(NesExpansion, Mmc5MultiplierReadsBack) {
    attach(&nes_mmc5_sound);
    struct Case {
        int a, b, low, high;
    } cases[] = {{200, 3, 88, 2}, {255, 255, 0x01, 0xFE}, {0, 77, 0, 0}, {16, 16, 0, 1}};
    for (const auto& c : cases) {
        nes_mmc5_sound_write(0x5205, uint32_t(c.a));
        nes_mmc5_sound_write(0x5206, uint32_t(c.b));
        EXPECT_EQ(nes_mmc5_sound_read(0x5205), c.low) << c.a << " x " << c.b;
        EXPECT_EQ(nes_mmc5_sound_read(0x5206), c.high) << c.a << " x " << c.b;
    }
    EXPECT_EQ(nes_mmc5_sound_read(0x5207), 0xFF);
    // Through the machine's lists, ahead of a board's own handler for the range.
    static const nes_handler board[] = {{0x5000, 0x5FFF, [](uint32_t) { return 0x11; }, nullptr},
                                        {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};
    const nes_handler* reads[] = {nes_mmc5_sound.reads, board};
    const nes_handler* writes[] = {nes_mmc5_sound.writes};
    ASSERT_EQ(nes_handlers_build(m, reads, 2, writes, 1), 0);
    poke(0x8100, {0xA9, 200, 0x8D, 0x05, 0x52, 0xA9, 3, 0x8D, 0x06, 0x52,  // A = 200, B = 3
                  0xAD, 0x05, 0x52, 0xAE, 0x06, 0x52, 0xAC, 0x07, 0x52});  // LDA $5205; LDX $5206; LDY $5207
    set_regs(0x8100);
    nes_cpu_execute(24);
    EXPECT_EQ(regs().a, 88);
    EXPECT_EQ(regs().x, 2);
    EXPECT_EQ(regs().y, 0x11) << "the board answers the rest";
}

TEST_F(NesExpansion, Mmc5PulseLoadsOnlyWhileEnabled) {
    attach(&nes_mmc5_sound);
    nes_mmc5_state* s = nes_mmc5_sound_live();
    nes_mmc5_sound_write(0x5015, 1);
    nes_mmc5_sound_write(0x5002, 0x40);
    nes_mmc5_sound_write(0x5003, 0x09);  // period $140, length index 1
    EXPECT_EQ(s->pulse[0].period, 0x141);
    EXPECT_EQ(s->pulse[0].length, 254 * 735 / 2);
    nes_mmc5_sound_write(0x5015, 0);
    EXPECT_EQ(s->pulse[0].length, 0);
    nes_mmc5_sound_write(0x5002, 0x10);
    nes_mmc5_sound_write(0x5003, 0x0A);
    EXPECT_EQ(s->pulse[0].period, 0x141) << "a disabled pulse loads no period";
    EXPECT_EQ(s->pulse[0].length, 0) << "nor a length";
    nes_mmc5_sound_write(0x5015, 1);
    EXPECT_EQ(s->pulse[0].period, 0x141) << "enabling keeps the old period";
}

TEST_F(NesExpansion, Mmc5PulsesPitchAndVolume) {
    attach(&nes_mmc5_sound);
    struct Case {
        uint32_t base;
        int period, ctrl;
        double swing;  // +- volume x 256, a little under it after the filters
    } cases[] = {{0x5000, 253, 0xBF, 2 * 15 * 256}, {0x5004, 120, 0xB8, 2 * 8 * 256}, {0x5000, 600, 0x74, 2 * 4 * 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        nes_mmc5_sound_write(0x5015, 3);
        nes_mmc5_sound_write(c.base, uint32_t(c.ctrl));
        nes_mmc5_sound_write(c.base + 2, uint32_t(c.period & 0xFF));
        nes_mmc5_sound_write(c.base + 3, uint32_t((c.period >> 8) | 0x08));
        measure(CLOCK / (16.0 * (c.period + 1)), c.swing);
        nes_mmc5_sound_write(0x5015, 0);
    }
}

TEST_F(NesExpansion, Mmc5PcmLevels) {
    attach(&nes_mmc5_sound);
    nes_mmc5_state* s = nes_mmc5_sound_live();
    EXPECT_EQ(s->pcm, 0) << "silent after a reset";
    EXPECT_EQ(nes_mmc5_sound_process() - s->pulse[0].output - s->pulse[1].output, 0);
    int last = -1 << 30;
    for (int v : {0, 1, 127, 128, 129, 255}) {
        nes_mmc5_sound_write(0x5011, uint32_t(v));
        EXPECT_EQ(s->pcm, (v - 128) * 256);
        EXPECT_GT(s->pcm, last) << "monotonic";
        last = s->pcm;
    }
    nes_mmc5_sound_write(0x5010, 1);  // read mode: $5011 no longer sets it
    nes_mmc5_sound_write(0x5011, 0);
    EXPECT_EQ(s->pcm, 127 * 256);
    nes_mmc5_sound_write(0x5010, 0);
    // Heard: a write-mode step of 64 levels shows in the output at once.
    nes_mmc5_sound_write(0x5011, 128);
    render(20);
    nes_mmc5_sound_write(0x5011, 192);
    const std::vector<int16_t> out = render(1);
    EXPECT_NEAR(out[2], 64 * 256, 300);
}

TEST_F(NesExpansion, Vrc6SawAccumulatorSteps) {
    attach(&nes_vrc6_sound);
    nes_vrc6_state* s = nes_vrc6_sound_live();
    struct Case {
        int rate;
        std::vector<int> values;
    } cases[] = {{42, {42, 84, 126, 168, 210, 252, 0}}, {63, {63, 126, 189, 252, 59, 122, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        nes_vrc6_sound_write(0xB000, uint32_t(c.rate));
        nes_vrc6_sound_write(0xB001, 99);  // 200 cycles a step, about 5 samples
        nes_vrc6_sound_write(0xB002, 0x80);
        std::vector<int> seen;
        for (int i = 0; i < 200 && seen.size() < 15; ++i) {
            const int out = nes_vrc6_sound_process();
            const int acc = s->saw.accumulator;
            EXPECT_EQ(out, (acc >> 3) * 512 + nes_vrc6_sound_live()->pulse[0].enabled * 0);
            if (seen.empty() || seen.back() != acc) seen.push_back(acc);
        }
        // From the first 0, the cycle repeats.
        const auto zero = std::find(seen.begin(), seen.end(), 0);
        ASSERT_LT(zero + 8, seen.end());
        EXPECT_EQ(std::vector<int>(zero + 1, zero + 8), c.values);
    }
    nes_vrc6_sound_write(0xB002, 0x00);
    EXPECT_EQ(nes_vrc6_sound_process(), 0) << "disabled";
}

TEST_F(NesExpansion, Vrc6PulseLevels) {
    attach(&nes_vrc6_sound);
    struct Case {
        int ctrl;
        int low, high;  // over the 16 steps
    } cases[] = {
        {0xF7, 16, 0},  // mode bit: constant -7 x 256
        {0x87, 16, 0},  // the mode bit whatever the duty bits
        {0x7F, 8, 8},   // duty 8 of 16
        {0x0A, 1, 15},  // duty 1 of 16
    };
    nes_vrc6_state* s = nes_vrc6_sound_live();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ctrl);
        nes_vrc6_sound_write(0x9000, uint32_t(c.ctrl));
        nes_vrc6_sound_write(0x9001, 0);
        nes_vrc6_sound_write(0x9002, 0x80);
        const int volume = (c.ctrl & 15) * 256;
        int low = 0, high = 0;
        for (int step = 0; step < 16; ++step) {
            s->pulse[0].step = uint8_t(step);
            s->pulse[0].phase = 1e9f;  // no timer step during the call
            const int out = nes_vrc6_sound_process() - (s->saw.accumulator >> 3) * 512 * s->saw.enabled;
            ASSERT_TRUE(out == volume || out == -volume) << out;
            (out < 0 ? low : high)++;
        }
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
    nes_vrc6_sound_write(0x9002, 0x00);
    EXPECT_EQ(nes_vrc6_sound_process(), 0) << "disabled";
}

// The board's own list takes the rest of each sound page: its mirrors of the nine
// registers (decoded by A0, A1 and A12-A15) go on to the sound, $xxx3 does not.
TEST_F(NesExpansion, Vrc6BoardPassesMirrorsOfTheSoundRegistersOn) {
    attach(&nes_vrc6_sound);
    nes_vrc6_state* s = nes_vrc6_sound_live();
    const nes_write_fn board = nes_map_vrc6.writes[0].write;
    uint8_t* regs[3] = {s->pulse[0].regs, s->pulse[1].regs, s->saw.regs};
    int value = 1;
    for (uint32_t page : {0x9000u, 0xA000u, 0xB000u})
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t mirror : {0x004u, 0x7F8u, 0xFFCu}) {
                board(page + mirror + r, uint32_t(value));
                EXPECT_EQ(regs[(page >> 12) - 9][r], value) << std::hex << page + mirror + r;
                ++value;
            }
    EXPECT_EQ(s->saw.period, (((27 & 15) << 8 | 24) + 1) * 2) << "the last writes, $BFFD = 24 and $BFFE = 27, count";
    board(0x9003, 0x55);
    board(0xAFFF, 0x55);
    EXPECT_NE(s->pulse[0].regs[2], 0x55);
    EXPECT_NE(s->pulse[1].regs[2], 0x55);
}

TEST_F(NesExpansion, Vrc6PitchesAndVolumes) {
    attach(&nes_vrc6_sound);
    struct Case {
        uint32_t base;
        int ctrl, period;
        double hz, swing;
    } cases[] = {
        {0x9000, 0x7F, 253, CLOCK / (16 * 254.0), 2 * 15 * 256},
        {0xA000, 0x79, 400, CLOCK / (16 * 401.0), 2 * 9 * 256},
        {0xB000, 0x2A, 200, CLOCK / (14 * 201.0), 31 * 512},  // saw, rate 42: 252 >> 3 = 31
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        nes_vrc6_sound_write(c.base, uint32_t(c.ctrl));
        nes_vrc6_sound_write(c.base + 1, uint32_t(c.period & 0xFF));
        nes_vrc6_sound_write(c.base + 2, uint32_t(0x80 | (c.period >> 8)));
        measure(c.hz, c.swing);
        nes_vrc6_sound_write(c.base + 2, 0);
    }
}

}  // namespace

namespace {

const nes_mapper* board_of(int number) {
    for (const nes_mapper* const* b = nes_mappers; *b; ++b)
        if ((*b)->number == number) return *b;
    return nullptr;
}

// A cartridge of the board with 32 KB of PRG: the program in the last 8 KB, where
// both boards keep it at power-on, reset at $E000, NMI and IRQ at an RTI.
std::vector<uint8_t> expansion_cart(int mapper, const std::vector<uint8_t>& program) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 2, 1, uint8_t((mapper & 15) << 4), uint8_t(mapper & 0xF0)};
    image.resize(16 + 0x8000 + 0x2000);
    uint8_t* last = image.data() + 16 + 0x6000;
    std::copy(program.begin(), program.end(), last);
    last[0x1FF0] = 0x40;
    for (int v : {0x1FFA, 0x1FFE}) last[v] = 0xF0, last[v + 1] = 0xFF;
    last[0x1FFC] = 0x00, last[0x1FFD] = 0xE0;
    return image;
}

// Each chip through its board, started like any cartridge: the host's pulls
// carry its channels at the pitch its registers give.
TEST(NesExpansionCart, ChipsSoundAtTheirPitchesThroughTheirBoards) {
    struct Case {
        int mapper;
        std::vector<uint8_t> program;
        double hz;
    } cases[] = {
        {24,  // VRC6 pulse 1, period 253, 50 %; then the saw, period 300, rate 42
         {0xA9, 0x7F, 0x8D, 0x00, 0x90, 0xA9, 253, 0x8D, 0x01, 0x90, 0xA9, 0x80, 0x8D, 0x02, 0x90, 0x4C, 0x0F, 0xE0},
         CLOCK / (16 * 254.0)},
        {24,
         {0xA9, 0x2A, 0x8D, 0x00, 0xB0, 0xA9, 0x2C, 0x8D, 0x01, 0xB0, 0xA9, 0x81, 0x8D, 0x02, 0xB0, 0x4C, 0x0F, 0xE0},
         CLOCK / (14 * 301.0)},
        {24,  // VRC6 pulse 2 through mirrors of its registers, which the board passes on
         {0xA9, 0x79, 0x8D, 0xFC, 0xA0, 0xA9, 200, 0x8D, 0xFD, 0xA0, 0xA9, 0x80, 0x8D, 0xFE, 0xA0, 0x4C, 0x0F, 0xE0},
         CLOCK / (16 * 201.0)},
        {5,  // MMC5 pulse 2, period 200, 50 %
         {0xA9, 0x02, 0x8D, 0x15, 0x50, 0xA9, 0xBF, 0x8D, 0x04, 0x50, 0xA9, 200,
          0x8D, 0x06, 0x50, 0xA9, 0x08, 0x8D, 0x07, 0x50, 0x4C, 0x14, 0xE0},
         CLOCK / (16 * 201.0)},
    };
    console_capture quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapper);
        const nes_mapper* board = board_of(c.mapper);
        ASSERT_TRUE(board && board->sound);
        std::vector<uint8_t> image = expansion_cart(c.mapper, c.program);
        ASSERT_EQ(nes_start(image.data(), image.size(), 44100, 1), nullptr);
        std::vector<int16_t> all;
        int16_t pulled[NES_APU_BUFFER];
        for (int f = 0; f < 40; ++f) {
            nes_frame_step(nullptr, 512);
            const int n = nes_audio_pull(pulled, NES_APU_BUFFER);
            all.insert(all.end(), pulled, pulled + n);
        }
        nes_stop();
        EXPECT_NEAR(NesApu::frequency(all), c.hz, c.hz * 0.005);
        EXPECT_GT(NesApu::spread(all), 3000);
    }
}

}  // namespace
