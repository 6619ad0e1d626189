/*
 * Checks how held buttons turn into serial bits at $4016 and $4017. The fixture registers a pad by
 * address, so a test only changes pad.state, strobes to restart the sequence and reads one button
 * per read, A first. The device list outlives a test, so it is emptied on both sides of each one.
 */
#include <gtest/gtest.h>

#include "nes_fixture.h"
#include "nes_input.h"

class NesInput : public NesMachineTest {
protected:
    nes_input_device pad{NES_INPUT_PAD1, 0};
    void SetUp() override {
        NesMachineTest::SetUp();
        nes_input_clear();
        nes_input_add(&pad);
    }
    // Runs while pad still exists, so the list lets go of its pointer before the fixture is
    // destroyed.
    void TearDown() override {
        nes_input_clear();
        NesMachineTest::TearDown();
    }
    // Reads a register through the CPU's data path.
    static uint8_t reg(uint32_t a) { return nes_cpu_read(a); }
    static void strobe() {
        nes_io_write(0x4016, 1);
        nes_io_write(0x4016, 0);
    }
};

TEST_F(NesInput, SerialReadOfHeldButtons) {
    pad.state = NES_PAD_A | NES_PAD_START;
    strobe();
    // Ten reads go past the eight buttons: the last two show that bit 0 stays 0 after the sequence
    // ends.
    const uint8_t want[] = {0x41, 0x40, 0x40, 0x41, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
    for (uint8_t w : want) EXPECT_EQ(reg(0x4016), w);
    // Port 2 has no device.
    EXPECT_EQ(reg(0x4017), 0x40);
}

TEST_F(NesInput, OppositeDirectionsCancel) {
    struct Case {
        uint32_t held, reads_as;
    } cases[] = {
        {NES_PAD_UP | NES_PAD_DOWN | NES_PAD_B, NES_PAD_B},
        {NES_PAD_LEFT | NES_PAD_RIGHT | NES_PAD_UP, NES_PAD_UP},
        {0xFF, NES_PAD_A | NES_PAD_B | NES_PAD_SELECT | NES_PAD_START},
        {NES_PAD_DOWN | NES_PAD_RIGHT, NES_PAD_DOWN | NES_PAD_RIGHT},
    };
    for (const auto& c : cases) {
        pad.state = c.held;
        strobe();
        uint32_t got = 0;
        // Read i returns button bit i, so shifting it back rebuilds the mask.
        for (int i = 0; i < 8; ++i) got |= uint32_t(reg(0x4016) & 1) << i;
        EXPECT_EQ(got, c.reads_as) << "held " << c.held;
    }
}

TEST_F(NesInput, StrobeNeedsOneThenZero) {
    pad.state = NES_PAD_A | NES_PAD_B;
    strobe();
    EXPECT_EQ(reg(0x4016), 0x41);
    // Two writes of 1 do not reset the counter, and reads while it stays 1 still advance.
    nes_io_write(0x4016, 1);
    nes_io_write(0x4016, 1);
    EXPECT_EQ(reg(0x4016), 0x41);  // B
    EXPECT_EQ(reg(0x4016), 0x40);  // SELECT
    nes_io_write(0x4016, 0);
    EXPECT_EQ(reg(0x4016), 0x41) << "1 then 0 restarts at A";
    // The strobe reaches the counters through a CPU store as well.
    poke(0x8000, {0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40});
    set_regs(0x8000);
    // 12 cycles cover exactly the two LDA # (2 each) and two STA abs (4 each).
    nes_cpu_execute(12);
    EXPECT_EQ(reg(0x4016), 0x41);
}

TEST_F(NesInput, DevicesRegisterOnceAndCombine) {
    nes_input_add(&pad);
    nes_input_add(nullptr);
    pad.state = 0x81;
    EXPECT_EQ(nes_input_state(NES_INPUT_PAD1), 0x81u);
    nes_input_device second{NES_INPUT_PAD2, NES_PAD_SELECT};
    // $04 is not shifted out like a button; it shows in every $4017 read, so SELECT on the third
    // read gives 0x45.
    nes_input_device extra{NES_INPUT_EXTRA, 0x04};
    nes_input_add(&second);
    nes_input_add(&extra);
    strobe();
    EXPECT_EQ(reg(0x4017), 0x44) << "pad 2 bit A is 0; the extra device ORs in $04";
    EXPECT_EQ(reg(0x4017), 0x44);
    EXPECT_EQ(reg(0x4017), 0x45) << "SELECT";
}
