#include <cmath>
#include <string>

#include "cart_image.h"
#include "nes_fixture.h"
#include "nes_print.h"

class NesMachine : public NesMachineTest {
protected:
    // The programs are in place before the reset, and the text is cleared just ahead of it so that
    // only this reset's message remains.
    void SetUp() override {
        NesMachineTest::SetUp();
        poke(0x8000, {0x4C, 0x00, 0x80});  // JMP $8000
        poke(0x9000, {0xE6, 0x10, 0x40});  // NMI: INC $10; RTI
        poke(0xA000, {0xE6, 0x11, 0x40});  // IRQ: INC $11; RTI
        console.text.clear();
        nes_reset(1);
    }
    // The PAL setting would otherwise stay on for later tests.
    void TearDown() override {
        nes_pal_set(0);
        NesMachineTest::TearDown();
    }
    console_capture console;
};

TEST_F(NesMachine, FramesAfterResetAndCycleBudget) {
    EXPECT_EQ(console.text, "NES powered on\n");
    EXPECT_EQ(nes_machine_get()->scanline, 241);
    nes_ppu_write(0x2000, 0x80);  // NMI on
    uint32_t t0 = nes_cpu_cycles(0);
    nes_frame_skip();
    // The first frame covers lines 241-261 only, and raised the NMI.
    EXPECT_NEAR(double(nes_cpu_cycles(0) - t0), 21 * 113.66605, 8.0);
    EXPECT_EQ(ram()[0x10], 1);
    EXPECT_EQ(nes_machine_get()->scanline, 0);
    t0 = nes_cpu_cycles(0);
    for (int i = 0; i < 60; ++i) nes_frame_draw();
    // Dropping the 0.666 of a cycle on each of 262 lines would lose about 174 cycles a frame, far
    // outside the margin of 8.
    EXPECT_NEAR(double(nes_cpu_cycles(0) - t0), 60 * 29780.5, 8.0) << "fractions carry from line to line";
    EXPECT_EQ(ram()[0x10], 61);

    nes_pal_set(1);
    t0 = nes_cpu_cycles(0);
    for (int i = 0; i < 10; ++i) nes_frame_skip();
    // 33247.5 is 312 lines of 106.5625 cycles.
    EXPECT_NEAR(double(nes_cpu_cycles(0) - t0), 10 * 33247.5, 8.0);
    EXPECT_DOUBLE_EQ(nes_frame_rate(), 50.007);
}

TEST_F(NesMachine, ResetKindsAndMessages) {
    ram()[0x300] = 0x55;
    console.text.clear();
    nes_reset(0);
    EXPECT_EQ(console.text, "NES reset\n");
    EXPECT_EQ(ram()[0x300], 0x55) << "soft reset keeps RAM";
    nes_reset(1);
    EXPECT_EQ(ram()[0x300], 0x00);
    EXPECT_EQ(regs().pc, 0x8000u);
    EXPECT_EQ(nes_machine_get()->scanline, 241);
}

TEST_F(NesMachine, HandlerListsOrderAndCapacity) {
    // Static because the handlers are plain function pointers, and a lambda that captures cannot
    // become one.
    static uint8_t seen;
    static const nes_handler first[] = {{0x5000, 0x50FF, [](uint32_t a) { return int(a & 0xFF); }, nullptr},
                                        {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};
    static const nes_handler second[] = {{0x5000, 0x5FFF, [](uint32_t) { return 0x77; }, nullptr},
                                         {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};
    static const nes_handler board_writes[] = {
        {0x8000, 0xFFFF, nullptr, [](uint32_t, uint32_t v) { seen = uint8_t(v); }},
        {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr}};
    // The null entry in the middle must be skipped without ending the merge, or $5312 would not
    // reach the second list.
    const nes_handler* reads[] = {first, nullptr, second};
    const nes_handler* writes[] = {board_writes};
    ASSERT_EQ(nes_handlers_build(m, reads, 3, writes, 1), 0);
    EXPECT_EQ(nes_cpu_read(0x5012), 0x12) << "first match wins";
    EXPECT_EQ(nes_cpu_read(0x5312), 0x77);
    EXPECT_EQ(nes_cpu_read(0x4800), 0xFF) << "open bus";
    EXPECT_EQ(nes_cpu_read(0x8000), 0x4C) << "ROM reads never reach the list";
    poke(0x8100, {0xA9, 0x5A, 0x8D, 0x00, 0xC0});
    set_regs(0x8100);
    // LDA # (2) and STA abs (4) use up the 6 cycles; the store to $C000 lands in the board handler
    // and leaves the ROM byte at 0.
    nes_cpu_execute(6);
    EXPECT_EQ(seen, 0x5A);
    EXPECT_EQ(mem(0xC000), 0x00);
    // Work RAM at $6000-$7FFF is reached through the page table.
    poke(0x8100, {0x8D, 0x34, 0x72, 0xAE, 0x34, 0x72});
    set_regs(0x8100, 0x66);
    nes_cpu_execute(8);
    EXPECT_EQ(wram[0x1234], 0x66);
    EXPECT_EQ(regs().x, 0x66);

    // Lists that would overflow are refused.
    std::vector<nes_handler> many(40, nes_handler{0x5000, 0x5000, nes_read_open, nullptr});
    many.push_back({NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr});
    const nes_handler* big[] = {many.data()};
    EXPECT_EQ(nes_handlers_build(m, big, 1, nullptr, 0), -1);
    // A refused build leaves an empty read list, not a partly filled one.
    EXPECT_EQ(m->reads[0].first, NES_HANDLER_END);
    EXPECT_EQ(nes_handlers_build(m, nullptr, 0, nullptr, 0), 0);
}

TEST_F(NesMachine, JammedCpuKeepsFramesRunning) {
    poke(0x8000, {0x02});
    nes_ppu_write(0x2000, 0x80);
    // A jammed slice uses only 2 cycles, so about 111 would be left over on every line; the bound
    // below shows that this does not pile up over 2000 frames.
    for (int i = 0; i < 2000; ++i) nes_frame_skip();
    nes_machine* live = nes_machine_get();
    EXPECT_TRUE(std::isfinite(live->fraction));
    EXPECT_LE(live->fraction, 2 * 113.7f);
    EXPECT_EQ(ram()[0x10], 0) << "NMIs are ignored while jammed";
    EXPECT_EQ(regs().pc, 0x8000u);
    // A reset brings it back with ordinary line budgets.
    poke(0x8000, {0x4C, 0x00, 0x80});
    nes_reset(0);
    // Uses up the short frame that follows a reset, so the next one measures all 262 lines.
    nes_frame_skip();
    const uint32_t t0 = nes_cpu_cycles(0);
    nes_frame_skip();
    EXPECT_NEAR(double(nes_cpu_cycles(0) - t0), 29780.5, 8.0);
}
