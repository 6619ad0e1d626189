/*
 * Drives the host layer with cartridge images built in memory: nes_start loads one, nes_frame_step
 * runs undrawn frames, and the tests read back counters, sound samples or the work RAM that the
 * cartridge program wrote. The fixture stops the machine and removes the test clock afterwards,
 * because both would carry over into the next test.
 */
#include <cstring>

#include "cart_image.h"
#include "nes_apu.h"
#include "nes_host.h"
#include "nes_machine.h"
#include "nes_rom.h"

namespace {

struct NesHost : ::testing::Test {
    console_capture console;
    void TearDown() override {
        nes_stop();
        nes_clock_set(nullptr);
    }
};

uint32_t fake_now;
// Each reading is 10 later than the last, so any timed stretch is above zero however fast the test
// runs.
uint32_t fake_clock() { return fake_now += 10; }

TEST_F(NesHost, CountersProfileAndSkippedFrames) {
    auto image = cart_build({});
    EXPECT_EQ(nes_frame_step(nullptr, 0), 0) << "not running";
    ASSERT_EQ(nes_start(image.data(), image.size(), 44100, 0), nullptr);
    nes_clock_set(fake_clock);
    // 44100 / 60.0988 is 733.8 and the fraction is dropped; PAL below gives 881.9 and reads 881.
    EXPECT_EQ(nes_samples_per_frame(), 733);
    EXPECT_EQ(nes_frame_step(nullptr, 0), 1);
    EXPECT_EQ(nes_frame_step(nullptr, 0), 1);
    EXPECT_EQ(nes_frames_get(), 2u);
    // The frames' samples wait in the APU: lines 241-261 of the first frame, then
    // a whole frame (44100 / 60.0988 = 733.8 samples).
    int16_t buffer[NES_APU_BUFFER];
    EXPECT_EQ(nes_audio_pull(buffer, 16), 16);
    // About 58.8 samples for 21 of 262 lines plus 733.8, less the 16 already pulled, is about
    // 776.6.
    EXPECT_NEAR(nes_audio_pull(buffer, NES_APU_BUFFER), 21 * 44100 / 60.0988 / 262 + 733.8 - 16, 3);
    EXPECT_EQ(nes_audio_pull(buffer, NES_APU_BUFFER), 0) << "all taken";
    EXPECT_NEAR(nes_samples_get(), 21 * 44100 / 60.0988 / 262 + 733.8, 3);
    // blit starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t emulate = 0, blit = 1, pull = 1;
    nes_profile_get(&emulate, &blit, &pull);
    EXPECT_GT(emulate, 0u);
    EXPECT_EQ(blit, 0u) << "undrawn frames convert nothing";
    nes_profile_get(&emulate, nullptr, nullptr);
    EXPECT_EQ(emulate, 0u) << "reading clears";

    image[9] = 1;  // PAL
    ASSERT_EQ(nes_start(image.data(), image.size(), 44100, 0), nullptr);
    EXPECT_EQ(nes_frames_get(), 0u);
    EXPECT_TRUE(nes_is_pal());
    EXPECT_DOUBLE_EQ(nes_fps(), 50.007);
    EXPECT_EQ(nes_samples_per_frame(), 881);
    // The image still has its PAL byte set, but a last argument of 1 runs it as NTSC.
    ASSERT_EQ(nes_start(image.data(), image.size(), 0, 1), nullptr);
    EXPECT_FALSE(nes_is_pal());
    EXPECT_DOUBLE_EQ(nes_fps(), 60.0988);
    EXPECT_EQ(nes_samples_per_frame(), 0);
    int rate = 0, bits = 0;
    nes_sound_info(&rate, &bits);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(bits, 16);
}

// The pad through $4016: the program strobes, reads nine bits into work RAM and counts its boots.
TEST_F(NesHost, PadBitsThroughTheControllerPort) {
    cart_desc desc;
    // The closing JMP goes to $8003, past the INC, so $6000 changes once per boot while the pad is
    // polled over and over.
    desc.program = {0xEE, 0x00, 0x60,                                                  // INC $6000
                    0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40,        // strobe 1, 0
                    0xA2, 0x00,                                                        // LDX #0
                    0xAD, 0x16, 0x40, 0x9D, 0x01, 0x60, 0xE8, 0xE0, 0x09, 0xD0, 0xF5,  // 9 reads to $6001
                    0x4C, 0x03, 0x80};
    auto image = cart_build(desc);
    ASSERT_EQ(nes_start(image.data(), image.size(), 0, 0), nullptr);
    uint8_t* wram = nes_machine_get()->rom->work_ram;
    EXPECT_EQ(wram[0], 1) << "the power-on frames ran the boot once";
    nes_pad_set(0x109);  // A and START; bits above 8 dropped
    nes_frame_step(nullptr, 0);
    EXPECT_EQ(wram[0], 2) << "and again after the soft reset";
    // 0x109 is cut to 0x09, so the first read (A) and the fourth (START) have bit 0 set, and the
    // ninth stays 0x40.
    const uint8_t expected[9] = {0x41, 0x40, 0x40, 0x41, 0x40, 0x40, 0x40, 0x40, 0x40};
    EXPECT_EQ(std::memcmp(wram + 1, expected, 9), 0);
    nes_soft_reset();
    nes_frame_step(nullptr, 0);
    EXPECT_EQ(wram[0], 3);
}

}  // namespace
