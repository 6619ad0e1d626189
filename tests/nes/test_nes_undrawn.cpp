// Frames that run without being drawn must look the same to the game: a ROM that
// logs, every frame, its sprite-0 hit time and the CHR bank an MMC2 latch left at
// $0000 writes the same log with every frame drawn and with every fourth drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cart_image.h"
#include "nes_cpu.h"
#include "nes_host.h"
#include "nes_machine.h"
#include "nes_ppu.h"

namespace {

// Each frame: in vertical blank, log the tag of the CHR bank at $0000 (read at
// $0100 through $2007), reset latch 0 to $FE (a read of $0FE8), scroll to 0,0;
// then count loop rounds from the pre-render line to the sprite-0 hit. Log at
// $0300 + 4 * frame: tag, count low, count high.
const std::vector<uint8_t> logger = {
    0x2C, 0x02, 0x20,        // vb: BIT $2002
    0x10, 0xFB,              // BPL vb
    0xA9, 0x01,              // LDA #$01
    0x8D, 0x06, 0x20,        // STA $2006
    0xA9, 0x00,              // LDA #$00
    0x8D, 0x06, 0x20,        // STA $2006
    0xAD, 0x07, 0x20,        // LDA $2007 (the buffer)
    0xAD, 0x07, 0x20,        // LDA $2007 (the tag)
    0xA6, 0x10,              // LDX $10
    0x9D, 0x00, 0x03,        // STA $0300,X
    0xA9, 0x0F,              // LDA #$0F
    0x8D, 0x06, 0x20,        // STA $2006
    0xA9, 0xE8,              // LDA #$E8
    0x8D, 0x06, 0x20,        // STA $2006
    0xAD, 0x07, 0x20,        // LDA $2007: latch 0 = $FE
    0xA9, 0x00,              // LDA #$00
    0x8D, 0x06, 0x20,        // STA $2006
    0x8D, 0x06, 0x20,        // STA $2006
    0x8D, 0x05, 0x20,        // STA $2005
    0x8D, 0x05, 0x20,        // STA $2005
    0x2C, 0x02, 0x20,        // s0: BIT $2002
    0x70, 0xFB,              // BVS s0 (until the pre-render line clears it)
    0xA2, 0x00,              // LDX #0
    0xA0, 0x00,              // LDY #0
    0xE8,                    // count: INX
    0xD0, 0x01,              // BNE +1
    0xC8,                    // INY
    0x2C, 0x02, 0x20,        // BIT $2002
    0x50, 0xF7,              // BVC count
    0x8A,                    // TXA
    0xA6, 0x10,              // LDX $10
    0x9D, 0x01, 0x03,        // STA $0301,X
    0x98,                    // TYA
    0x9D, 0x02, 0x03,        // STA $0302,X
    0xE8, 0xE8, 0xE8, 0xE8,  // INX x 4
    0x86, 0x10,              // STX $10
    0x4C, 0x00, 0x80,        // JMP vb
};

constexpr int frames = 48;

// Runs the logger on a mapper-9 (MMC2) or mapper-0 cartridge and returns its log.
std::vector<uint8_t> run_logger(int mapper, int draw_every) {
    temp_cwd cwd;
    console_capture quiet;
    const int chr_units = mapper == 9 ? 2 : 1;
    auto image = cart_build(
        {.prg_units = mapper == 9 ? 8 : 2, .chr_units = chr_units, .flags6 = uint8_t(mapper << 4), .program = logger});
    // CHR: tile $01 opaque in every 4 KB bank, the bank's tag at $0100, sprite tile 2 opaque.
    const size_t chr = image.size() - size_t(chr_units) * 8192;
    for (size_t bank = 0; bank < size_t(chr_units) * 2; ++bank) {
        uint8_t* b = image.data() + chr + bank * 4096;
        for (int r = 0; r < 8; ++r) b[0x10 + r] = b[0x20 + r] = 0xFF;
        b[0x100] = uint8_t(0xB0 + bank);
    }
    if (nes_start(image.data(), image.size(), 0, 0) != nullptr) return {};
    nes_machine* m = nes_machine_get();
    auto board_write = [&](uint32_t a, uint32_t v) {
        for (const nes_handler* h = m->writes; h->first != NES_HANDLER_END; ++h)
            if (a >= h->first && a <= h->last) return h->write(a, v);
    };
    if (mapper == 9) {
        board_write(0xB000, 1);  // $0000 for $FD: bank 1
        board_write(0xC000, 2);  // $0000 for $FE: bank 2
        board_write(0xF000, 1);  // horizontal
    }
    nes_ppu* ppu = nes_ppu_live();
    std::memset(ppu->nametable_ram, 0, sizeof ppu->nametable_ram);
    ppu->nametable_ram[32 * 13 + 6] = ppu->nametable_ram[32 * 13 + 7] = 0x01;  // lines 104-111, x 48-63
    ppu->nametable_ram[32 * 20 + 0] = 0xFD;                                    // latch 0 to $FD from line 160
    for (int j = 0; j < 64; ++j) ppu->oam[4 * j] = 0xF0;
    // Sprite 0 on lines 101-108 at x 50: its first rows cover transparent background.
    ppu->oam[0] = 100, ppu->oam[1] = 2, ppu->oam[2] = 0, ppu->oam[3] = 50;
    nes_ppu_write(0x2000, 0x08);
    nes_ppu_write(0x2001, 0x1E);
    std::vector<uint16_t> pixels(256 * 224);
    for (int f = 0; f < frames + 2; ++f) nes_frame_step(f % draw_every == 0 ? pixels.data() : nullptr, 512);
    std::vector<uint8_t> log;
    for (uint32_t a = 0x0300; a < 0x0300 + 4 * frames; ++a) log.push_back(nes_cpu_peek(a));
    nes_stop();
    return log;
}

TEST(NesUndrawn, SpriteZeroAndLatchesSeeTheSameFramesDrawnOrNot) {
    for (int mapper : {0, 9}) {
        const auto every = run_logger(mapper, 1);
        const auto fourth = run_logger(mapper, 4);
        ASSERT_EQ(every.size(), size_t(4 * frames)) << mapper;
        EXPECT_EQ(every, fourth) << "mapper " << mapper;
        for (int f = 2; f < frames; ++f) {
            const int count = every[size_t(4 * f + 1)] | (every[size_t(4 * f + 2)] << 8);
            // 12 cycles a round from the pre-render line: the hit is on line 104 (about
            // 11,950 cycles), where the background turns opaque, not on line 101 (11,610).
            EXPECT_GT(count * 12, 11780) << "mapper " << mapper << " frame " << f;
            EXPECT_LT(count * 12, 12100) << "mapper " << mapper << " frame " << f;
            if (mapper == 9) {
                EXPECT_EQ(every[size_t(4 * f)], 0xB1) << "the $FD bank, latched while drawing";
            }
        }
    }
}

}  // namespace
