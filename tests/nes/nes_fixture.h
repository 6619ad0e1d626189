// A machine with 32 KB of writable program memory at $8000 and work RAM at $6000,
// made live for each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>

#include "nes_cpu.h"
#include "nes_machine.h"
#include "nes_ppu.h"

class NesMachineTest : public ::testing::Test {
protected:
    nes_machine* m = nullptr;
    std::array<uint8_t, 0x8000> prg{};
    std::array<uint8_t, 0x2000> wram{};

    void SetUp() override {
        m = nes_create();
        ASSERT_NE(m, nullptr);
        m->cpu->pages[6] = wram.data();
        m->cpu->pages[7] = wram.data() + 0x1000;
        for (int i = 0; i < 8; ++i) m->cpu->pages[8 + i] = prg.data() + 0x1000 * i;
        ASSERT_EQ(nes_handlers_build(m, nullptr, 0, nullptr, 0), 0);
        nes_machine_set(m);
        std::memset(ram(), 0, 0x800);
        nes_ppu_mirror_set(0, 0, 1, 1);
        nes_ppu_page_set(8, 0, chr.data());
        nes_ppu_live()->chr_is_ram = 1;
        vector(0xFFFC, 0x8000);
        vector(0xFFFA, 0x9000);
        vector(0xFFFE, 0xA000);
    }
    void TearDown() override { nes_destroy(&m); }

    std::array<uint8_t, 0x2000> chr{};

    uint8_t* ram() { return m->cpu->pages[0]; }
    // Byte at a CPU address in RAM, work RAM or program memory.
    uint8_t& mem(uint32_t a) {
        if (a < 0x2000) return ram()[a & 0x7FF];
        if (a >= 0x8000) return prg[a - 0x8000];
        return wram[(a - 0x6000) & 0x1FFF];
    }
    void poke(uint32_t a, std::initializer_list<int> bytes) {
        for (int b : bytes) mem(a++) = uint8_t(b);
    }
    void vector(uint32_t at, uint32_t target) {
        mem(at) = uint8_t(target);
        mem(at + 1) = uint8_t(target >> 8);
    }
    nes_cpu regs() {
        nes_cpu c;
        nes_cpu_context_get(&c);
        return c;
    }
    // Sets the registers for the next slice; no cycles are owed.
    void set_regs(uint32_t pc, uint8_t a = 0, uint8_t x = 0, uint8_t y = 0, uint8_t p = 0x24, uint8_t s = 0xFD) {
        nes_cpu c = regs();
        c.pc = pc;
        c.a = a;
        c.x = x;
        c.y = y;
        c.p = p;
        c.s = s;
        c.burn = 0;
        c.jammed = 0;
        c.irq_pending = 0;
        nes_cpu_context_set(&c);
    }
};
