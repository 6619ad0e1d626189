#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cart_image.h"
#include "nes_fixture.h"

using NesCpu = NesMachineTest;
using NesCpuNestest = NesMachineTest;

// Runs one instruction and returns its cycles.
static int step() { return nes_cpu_execute(1); }

// nestest's one 16 KB PRG bank, mirrored at $8000 and $C000, run from $C000.
TEST_F(NesCpuNestest, MatchesEveryLogLine) {
    const std::string dir = NES_TESTDATA;
    const std::vector<uint8_t> file = file_bytes(dir + "/nestest.nes");
    std::ifstream log(dir + "/nestest.log");
    if (!log || file.size() < 16) GTEST_SKIP() << "nestest data not found in " << dir;
    ASSERT_EQ(file[4], 1) << "one 16 KB PRG bank";
    ASSERT_GE(file.size(), 16u + 16384u);
    std::copy_n(file.begin() + 16, 16384, prg.begin());
    std::copy_n(file.begin() + 16, 16384, prg.begin() + 16384);
    nes_reset(1);
    nes_cpu c;
    nes_cpu_context_get(&c);
    c.pc = 0xC000;
    c.a = c.x = c.y = 0;
    c.p = 0x24;
    c.s = 0xFD;
    c.total = 7;
    c.burn = 0;
    nes_cpu_context_set(&c);

    std::string line;
    int n = 0;
    while (std::getline(log, line)) {
        if (line.size() < 20) continue;
        ++n;
        unsigned pc, a, x, y, p, sp;
        unsigned long cyc;
        ASSERT_EQ(std::sscanf(line.c_str(), "%4x", &pc), 1);
        const auto at = [&](const char* key) { return line.c_str() + line.find(key) + std::strlen(key); };
        ASSERT_EQ(std::sscanf(at("A:"), "%x", &a), 1);
        ASSERT_EQ(std::sscanf(at("X:"), "%x", &x), 1);
        ASSERT_EQ(std::sscanf(at("Y:"), "%x", &y), 1);
        ASSERT_EQ(std::sscanf(at("P:"), "%x", &p), 1);
        ASSERT_EQ(std::sscanf(at("SP:"), "%x", &sp), 1);
        ASSERT_EQ(std::sscanf(at("CYC:"), "%lu", &cyc), 1);
        nes_cpu_context_get(&c);
        ASSERT_EQ(c.pc, pc) << "line " << n << ": " << line;
        ASSERT_EQ(c.a, a) << "line " << n << ": " << line;
        ASSERT_EQ(c.x, x) << "line " << n << ": " << line;
        ASSERT_EQ(c.y, y) << "line " << n << ": " << line;
        ASSERT_EQ(c.p, p) << "line " << n << ": " << line;
        ASSERT_EQ(c.s, sp) << "line " << n << ": " << line;
        ASSERT_EQ(c.total, cyc) << "line " << n << ": " << line;
        if (m->cpu->pages[0][2] || m->cpu->pages[0][3]) {
            ADD_FAILURE() << "error code before line " << n << ": " << line;
            break;
        }
        step();
    }
    EXPECT_GT(n, 8000);
    EXPECT_EQ(m->cpu->pages[0][2], 0) << "official opcode failure code";
    EXPECT_EQ(m->cpu->pages[0][3], 0) << "unofficial opcode failure code";
}

struct CycleCase {
    const char* what;
    uint32_t at;
    std::vector<int> code;
    uint8_t x, y;
    int cycles;
};

TEST_F(NesCpu, CycleCountsWithPageCrossings) {
    const CycleCase cases[] = {
        {"LDA abs,X crossing", 0x8000, {0xBD, 0xFF, 0x10}, 1, 0, 5},
        {"LDA abs,X same page", 0x8000, {0xBD, 0xFE, 0x10}, 1, 0, 4},
        {"LDA abs,Y crossing", 0x8000, {0xB9, 0xFF, 0x10}, 0, 1, 5},
        {"STA abs,X crossing", 0x8000, {0x9D, 0xFF, 0x10}, 1, 0, 5},
        {"STA abs,X same page", 0x8000, {0x9D, 0x00, 0x10}, 1, 0, 5},
        {"NOP abs,X crossing", 0x8000, {0x1C, 0xFF, 0x10}, 1, 0, 5},
        {"NOP abs,X same page", 0x8000, {0x1C, 0xFE, 0x10}, 1, 0, 4},
        {"LDA (zp),Y crossing", 0x8000, {0xB1, 0x40}, 0, 1, 6},
        {"LDA (zp),Y same page", 0x8000, {0xB1, 0x42}, 0, 1, 5},
        {"STA (zp),Y crossing", 0x8000, {0x91, 0x40}, 0, 1, 6},
        {"ASL abs,X crossing", 0x8000, {0x1E, 0xFF, 0x10}, 1, 0, 7},
        {"SLO abs,Y crossing", 0x8000, {0x1B, 0xFF, 0x10}, 0, 1, 7},
        {"LAX abs,Y crossing", 0x8000, {0xBF, 0xFF, 0x10}, 0, 1, 5},
        {"LAS abs,Y crossing", 0x8000, {0xBB, 0xFF, 0x10}, 0, 1, 5},
        {"LDA abs,X wraps past $FFFF", 0x8000, {0xBD, 0xFF, 0xFF}, 1, 0, 5},
        {"BNE taken into the next page", 0x80FD, {0xD0, 0x02}, 0, 0, 4},
        {"BNE taken, same page", 0x80FD, {0xD0, 0x00}, 0, 0, 3},
        {"BNE backwards into the previous page", 0x8100, {0xD0, 0xF0}, 0, 0, 4},
        {"BEQ not taken", 0x80FD, {0xF0, 0x02}, 0, 0, 2},
        {"JSR", 0x8000, {0x20, 0x00, 0x90}, 0, 0, 6},
        {"BRK", 0x8000, {0x00, 0x00}, 0, 0, 7},
        {"JMP (ind)", 0x8000, {0x6C, 0x00, 0x02}, 0, 0, 5},
    };
    for (const auto& c : cases) {
        poke(0x40, {0xFF, 0x10, 0x00, 0x10});
        for (size_t i = 0; i < c.code.size(); ++i) mem(c.at + uint32_t(i)) = uint8_t(c.code[i]);
        set_regs(c.at, 0, c.x, c.y, 0x24);  // Z clear: BNE taken, BEQ not
        const uint32_t before = regs().total;
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(regs().total - before, uint32_t(c.cycles)) << c.what;
    }
    // Branch targets.
    poke(0x80FD, {0xD0, 0x02});
    set_regs(0x80FD);
    step();
    EXPECT_EQ(regs().pc, 0x8101u);
}

// Zero-page pointer and indirect-jump wrap-arounds.
TEST_F(NesCpu, PointerWrapAround) {
    // JMP ($02FF): low byte from $02FF, high byte from $0200.
    poke(0x02FF, {0x34});
    poke(0x0200, {0x92});
    poke(0x0300, {0x55});
    poke(0x8000, {0x6C, 0xFF, 0x02});
    set_regs(0x8000);
    step();
    EXPECT_EQ(regs().pc, 0x9234u);

    // LDA ($FF),Y: pointer from $00FF and $0000, as the console wraps in zero page.
    poke(0x00FF, {0x00});
    poke(0x0000, {0x62});
    poke(0x0100, {0x03});
    wram[0x0205] = 0x5A;  // $6205
    poke(0x8000, {0xB1, 0xFF});
    set_regs(0x8000, 0, 0, 0x05);
    step();
    EXPECT_EQ(regs().a, 0x5A);

    // LDA ($FE,X) with X = 1: pointer at $FF/$00.
    poke(0x8000, {0xA1, 0xFE});
    set_regs(0x8000, 0, 1, 0);
    poke(0x00FF, {0x05});
    step();
    EXPECT_EQ(regs().a, 0x5A);

    // zp,X wraps within page zero.
    poke(0x0010, {0x77});
    poke(0x8000, {0xB5, 0xF0});
    set_regs(0x8000, 0, 0x20);
    step();
    EXPECT_EQ(regs().a, 0x77);
}

struct OpCase {
    const char* what;
    std::vector<int> code;  // at $8000; operands at $10 (zp) or $12F0 (abs)
    uint8_t a, x, y, p, s, m;
    uint8_t want_a, want_x, want_p;
    uint32_t store_at;  // where the result byte lands, or 0
    uint8_t want_m;
    uint8_t want_s = 0;
};

TEST_F(NesCpu, DocumentedAndUndocumentedOperations) {
    const OpCase cases[] = {
        {"ADC ignores D", {0x69, 0x01}, 0x09, 0, 0, 0x2C, 0xFD, 0, 0x0A, 0, 0x2C, 0, 0},
        {"ADC overflow and carry", {0x69, 0x80}, 0x80, 0, 0, 0x24, 0xFD, 0, 0x00, 0, 0x67, 0, 0},
        {"SBC borrow", {0xE9, 0x01}, 0x00, 0, 0, 0x25, 0xFD, 0, 0xFF, 0, 0xA4, 0, 0},
        {"SBC $EB", {0xEB, 0x10}, 0x50, 0, 0, 0x25, 0xFD, 0, 0x40, 0, 0x25, 0, 0},
        {"BIT sets N, V and Z together", {0x24, 0x10}, 0x00, 0, 0, 0x24, 0xFD, 0xC0, 0x00, 0, 0xE6, 0, 0},
        {"CMP equal", {0xC9, 0x40}, 0x40, 0, 0, 0x24, 0xFD, 0, 0x40, 0, 0x27, 0, 0},
        {"ANC #$80", {0x0B, 0x80}, 0xFF, 0, 0, 0x24, 0xFD, 0, 0x80, 0, 0xA5, 0, 0},
        {"ANC #$7F", {0x2B, 0x7F}, 0xFF, 0, 0, 0x25, 0xFD, 0, 0x7F, 0, 0x24, 0, 0},
        {"ALR", {0x4B, 0x03}, 0xFF, 0, 0, 0x24, 0xFD, 0, 0x01, 0, 0x25, 0, 0},
        {"ARR sets C and V", {0x6B, 0x80}, 0xFF, 0, 0, 0x24, 0xFD, 0, 0x40, 0, 0x65, 0, 0},
        {"ARR rotates C in", {0x6B, 0xFF}, 0xFF, 0, 0, 0x25, 0xFD, 0, 0xFF, 0, 0xA5, 0, 0},
        {"XAA", {0x8B, 0xFF}, 0x00, 0xFF, 0, 0x24, 0xFD, 0, 0xEE, 0xFF, 0xA4, 0, 0},
        {"LXA", {0xAB, 0x0F}, 0x00, 0x55, 0, 0x24, 0xFD, 0, 0x0E, 0x0E, 0x24, 0, 0},
        {"AXS borrow", {0xCB, 0x05}, 0x0F, 0xF3, 0, 0x25, 0xFD, 0, 0x0F, 0xFE, 0xA4, 0, 0},
        {"AXS no borrow", {0xCB, 0x01}, 0x0F, 0xF3, 0, 0x24, 0xFD, 0, 0x0F, 0x02, 0x25, 0, 0},
        {"LAX zp", {0xA7, 0x10}, 0x00, 0x00, 0, 0x24, 0xFD, 0x80, 0x80, 0x80, 0xA4, 0, 0},
        {"SAX zp", {0x87, 0x10}, 0xF0, 0x3C, 0, 0x24, 0xFD, 0, 0xF0, 0x3C, 0x24, 0x10, 0x30},
        {"SLO zp", {0x07, 0x10}, 0x10, 0, 0, 0x24, 0xFD, 0x81, 0x12, 0, 0x25, 0x10, 0x02},
        {"RLA zp", {0x27, 0x10}, 0xFF, 0, 0, 0x25, 0xFD, 0x80, 0x01, 0, 0x25, 0x10, 0x01},
        {"SRE zp", {0x47, 0x10}, 0x03, 0, 0, 0x24, 0xFD, 0x03, 0x02, 0, 0x25, 0x10, 0x01},
        {"RRA zp", {0x67, 0x10}, 0x10, 0, 0, 0x25, 0xFD, 0x02, 0x91, 0, 0xA4, 0x10, 0x81},
        {"DCP zp", {0xC7, 0x10}, 0x10, 0, 0, 0x24, 0xFD, 0x11, 0x10, 0, 0x27, 0x10, 0x10},
        {"ISC zp", {0xE7, 0x10}, 0x10, 0, 0, 0x25, 0xFD, 0xFF, 0x10, 0, 0x25, 0x10, 0x00},
        {"SHX abs,Y", {0x9E, 0xF0, 0x12}, 0, 0xFF, 0x20, 0x24, 0xFD, 0, 0, 0xFF, 0x24, 0x1310, 0x14},
        {"SHY abs,X", {0x9C, 0xF0, 0x12}, 0, 0x20, 0xFF, 0x24, 0xFD, 0, 0, 0x20, 0x24, 0x1310, 0x14},
        {"SHA abs,Y", {0x9F, 0xF0, 0x12}, 0xFF, 0x0F, 0x20, 0x24, 0xFD, 0, 0xFF, 0x0F, 0x24, 0x1310, 0x04},
        {"TAS abs,Y", {0x9B, 0xF0, 0x12}, 0xF0, 0x3C, 0x20, 0x24, 0xFD, 0, 0xF0, 0x3C, 0x24, 0x1310, 0x10, 0x30},
        {"LAS abs,Y", {0xBB, 0xF0, 0x12}, 0, 0, 0x20, 0x24, 0x3F, 0xF5, 0x35, 0x35, 0x24, 0, 0, 0x35},
        {"NOP zp touches nothing", {0x04, 0x10}, 0x11, 0x22, 0x33, 0xE7, 0xFD, 0x99, 0x11, 0x22, 0xE7, 0x10, 0x99},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.code.size(); ++i) mem(0x8000 + uint32_t(i)) = uint8_t(c.code[i]);
        mem(0x10) = c.m;
        mem(0x1310) = c.m;
        set_regs(0x8000, c.a, c.x, c.y, c.p, c.s);
        step();
        const nes_cpu r = regs();
        EXPECT_EQ(r.a, c.want_a) << c.what;
        EXPECT_EQ(r.x, c.want_x) << c.what;
        EXPECT_EQ(r.p, c.want_p) << c.what;
        EXPECT_EQ(r.pc, 0x8000 + c.code.size()) << c.what;
        if (c.store_at) {
            EXPECT_EQ(mem(c.store_at), c.want_m) << c.what;
        }
        if (c.want_s) {
            EXPECT_EQ(r.s, c.want_s) << c.what;
        }
    }
}

TEST_F(NesCpu, StackFlagsAndInterruptFrames) {
    // PLP of $FF: every flag but B, so N and Z together.
    poke(0x8000, {0x28});
    ram()[0x1FE] = 0xFF;
    set_regs(0x8000);
    step();
    EXPECT_EQ(regs().p, 0xEF);

    // PHP pushes B and bit 5.
    poke(0x8000, {0x08});
    set_regs(0x8000, 0, 0, 0, 0x00);
    step();
    EXPECT_EQ(ram()[0x1FD], 0x30);

    // BRK pushes the address after its padding byte and P with B set.
    poke(0x8000, {0x00, 0xEA});
    set_regs(0x8000, 0, 0, 0, 0x20);
    step();
    nes_cpu r = regs();
    EXPECT_EQ(r.pc, 0xA000u);
    EXPECT_EQ(r.s, 0xFA);
    EXPECT_EQ(ram()[0x1FD], 0x80);
    EXPECT_EQ(ram()[0x1FC], 0x02);
    EXPECT_EQ(ram()[0x1FB], 0x30);
    EXPECT_TRUE(r.p & NES_FLAG_I);

    // NMI pushes B clear and owes 7 cycles.
    set_regs(0x8123, 0, 0, 0, 0x20);
    nes_cpu_nmi();
    r = regs();
    EXPECT_EQ(r.pc, 0x9000u);
    EXPECT_EQ(ram()[0x1FD], 0x81);
    EXPECT_EQ(ram()[0x1FC], 0x23);
    EXPECT_EQ(ram()[0x1FB], 0x20);
    EXPECT_EQ(r.burn, 7);

    // RTI restores P and PC.
    poke(0x8000, {0x40});
    ram()[0x1FB] = 0xC3;
    set_regs(0x8000, 0, 0, 0, 0x24, 0xFA);
    step();
    r = regs();
    EXPECT_EQ(r.pc, 0x8123u);
    EXPECT_EQ(r.p, 0xE3);
}

TEST_F(NesCpu, SliceBudgetBurnAndJam) {
    // A request of 0 or less runs nothing.
    set_regs(0x8000);
    EXPECT_EQ(nes_cpu_execute(0), 0);
    EXPECT_EQ(nes_cpu_execute(-5), 0);
    EXPECT_EQ(regs().pc, 0x8000u);

    // 513 owed cycles: a 113-cycle slice only idles.
    nes_cpu_burn(513);
    EXPECT_EQ(nes_cpu_execute(113), 113);
    EXPECT_EQ(regs().burn, 400);
    EXPECT_EQ(regs().pc, 0x8000u);

    // A slice runs whole instructions and may overrun by the last one.
    set_regs(0x8000);
    for (int i = 0; i < 16; i += 3) poke(0x8000 + i, {0xAD, 0x00, 0x02});  // LDA abs, 4 cycles
    EXPECT_EQ(nes_cpu_execute(10), 12);
    EXPECT_EQ(regs().pc, 0x8009u);

    // Jam: PC stays, every later slice runs it again for 2 cycles, NMIs are ignored.
    poke(0x8000, {0x02});
    set_regs(0x8000);
    EXPECT_EQ(nes_cpu_execute(100), 2);
    EXPECT_EQ(regs().jammed, 1);
    EXPECT_EQ(nes_cpu_execute(100), 2);
    nes_cpu_nmi();
    nes_cpu_irq();
    EXPECT_EQ(regs().pc, 0x8000u);
    EXPECT_EQ(regs().burn, 0);
    // Reset leaves the jam: PC from $FFFC, P = $26, 6 owed cycles.
    nes_cpu_reset();
    nes_cpu r = regs();
    EXPECT_EQ(r.jammed, 0);
    EXPECT_EQ(r.pc, 0x8000u);
    EXPECT_EQ(r.p, 0x26);
    EXPECT_EQ(r.burn, 6);
}

TEST_F(NesCpu, PendingIrqTiming) {
    for (int i = 0; i < 0x100; ++i) mem(0x8100 + i) = 0xEA;  // NOPs
    // Taken right after CLI while budget remains.
    poke(0x8000, {0x58, 0xEA});
    set_regs(0x8000, 0, 0, 0, 0x24);
    nes_cpu_irq();
    EXPECT_EQ(regs().pc, 0x8000u) << "held off by I";
    EXPECT_EQ(nes_cpu_execute(3), 2 + 7);
    EXPECT_EQ(regs().pc, 0xA000u);
    EXPECT_EQ(ram()[0x1FC], 0x01) << "returns to the instruction after CLI";

    // CLI at the end of the budget: waits for the next slice start.
    set_regs(0x8000, 0, 0, 0, 0x24);
    nes_cpu_irq();
    EXPECT_EQ(nes_cpu_execute(2), 2);
    EXPECT_EQ(regs().pc, 0x8001u);
    EXPECT_EQ(nes_cpu_execute(1), 7) << "the entry uses up the slice";
    EXPECT_EQ(regs().pc, 0xA000u);

    // PLP that clears I does not take it within the slice.
    poke(0x8000, {0x28, 0xEA, 0xEA});
    ram()[0x1FE] = 0x00;
    set_regs(0x8000, 0, 0, 0, 0x24);
    nes_cpu_irq();
    EXPECT_EQ(nes_cpu_execute(6), 6);
    EXPECT_EQ(regs().pc, 0x8002u);
    nes_cpu_execute(1);
    EXPECT_EQ(regs().pc, 0xA000u);

    // An acknowledged source is forgotten: no interrupt after CLI.
    poke(0x8000, {0x58, 0xEA});
    set_regs(0x8000, 0, 0, 0, 0x24);
    nes_cpu_irq(NES_IRQ_FRAME);
    nes_cpu_irq_ack(NES_IRQ_FRAME);
    EXPECT_EQ(nes_cpu_execute(3), 4);
    EXPECT_EQ(regs().pc, 0x8002u);
}

TEST_F(NesCpu, MemoryPathsMirrorRamAndSkipHandlersForFetches) {
    // Opcodes fetched from $0800-$0FFF come from the RAM mirror.
    poke(0x0000, {0xA9, 0x42});
    set_regs(0x0800);
    step();
    EXPECT_EQ(regs().a, 0x42);
    // Data reads and writes of $0800-$1FFF reach RAM through the mirror handler.
    poke(0x8000, {0x8D, 0x05, 0x1A, 0xAD, 0x05, 0x0A});
    set_regs(0x8000, 0x99);
    step();
    EXPECT_EQ(ram()[0x205], 0x99);
    set_regs(0x8003);
    step();
    EXPECT_EQ(regs().a, 0x99);
    // Unmapped $5000: open bus reads $FF, writes are ignored; program memory ignores writes.
    poke(0x8000, {0x8D, 0x00, 0x50, 0xAD, 0x00, 0x50, 0x8D, 0x00, 0x90});
    set_regs(0x8000, 0x12);
    step();
    step();
    EXPECT_EQ(regs().a, 0xFF);
    step();
    EXPECT_EQ(mem(0x9000), 0x00);
    // Peek serves the RAM mirror too.
    EXPECT_EQ(nes_cpu_peek(0x0A05), 0x99);
}
