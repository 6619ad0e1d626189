#include <cstring>
#include <vector>

#include "cart_image.h"
#include "nes_fixture.h"
#include "nes_host.h"
#include "nes_mapper.h"
#include "nes_rom.h"

namespace {

// A cartridge record over test memory, current in a live machine; every 1 KB of
// PRG and CHR starts with its own index plus 1.
class NesMmc : public NesMachineTest {
protected:
    rominfo rom{};
    nes_mmc* mmc = nullptr;
    std::vector<uint8_t> prg_rom, chr_rom, chr_ram = std::vector<uint8_t>(8192);

    void cartridge(int prg_units, int chr_units, uint8_t flags = 0, int mirroring = 0) {
        prg_rom.assign(size_t(prg_units) * 16384, 0);
        chr_rom.assign(size_t(chr_units) * 8192, 0);
        for (size_t k = 0; k < prg_rom.size() / 1024; ++k) prg_rom[k * 1024] = uint8_t(k + 1);
        for (size_t k = 0; k < chr_rom.size() / 1024; ++k) chr_rom[k * 1024] = uint8_t(k + 1);
        rom.prg = prg_rom.data();
        rom.chr = chr_units ? chr_rom.data() : nullptr;
        rom.chr_ram = chr_units ? nullptr : chr_ram.data();
        rom.prg_units = prg_units;
        rom.chr_units = chr_units;
        rom.chr_ram_units = 1;
        rom.flags = flags;
        rom.mirroring = mirroring;
        nes_mmc_destroy(&mmc);
        mmc = nes_mmc_create(&rom);
        ASSERT_NE(mmc, nullptr);
    }
    void TearDown() override {
        nes_mmc_destroy(&mmc);
        NesMachineTest::TearDown();
    }
    // Points $8000-$FFFF back at the fixture's blank memory.
    void blank_prg() {
        nes_cpu c;
        nes_cpu_context_get(&c);
        for (int i = 0; i < 8; ++i) c.pages[8 + i] = prg.data() + 0x1000 * i;
        nes_cpu_context_set(&c);
    }
    // KB index + 1 of the PRG memory seen at a CPU address, of the CHR memory at a PPU address.
    static int prg_at(uint32_t a) { return nes_cpu_peek(a); }
    static int chr_at(uint32_t a) { return nes_ppu_live()->pages[a >> 10][0]; }
};

TEST_F(NesMmc, PrgBanksWrapAndMirror) {
    struct Case {
        int prg_units, size;
        uint32_t address;
        int bank;
        int kb_at[8];  // KB index + 1 at $8000, $9000 ... $F000; 0 = untouched
    } cases[] = {
        {2, 8, 0xA000, 5, {0, 0, 9, 13, 0, 0, 0, 0}},    // 4 banks of 8 KB: 5 wraps to 1
        {2, 8, 0xA000, -1, {0, 0, 25, 29, 0, 0, 0, 0}},  // -1 is the last
        {2, 8, 0xA000, -2, {0, 0, 17, 21, 0, 0, 0, 0}},  // other negatives wrap upwards
        {2, 8, 0xB000, 1, {0, 0, 9, 13, 0, 0, 0, 0}},    // an unaligned address takes its bank's slot
        {4, 16, 0xC000, 9, {0, 0, 0, 0, 17, 21, 25, 29}}, {4, 32, 0x1234, -1, {33, 37, 41, 45, 49, 53, 57, 61}},
        {1, 32, 0x8000, 3, {1, 5, 9, 13, 1, 5, 9, 13}},  // 32 KB on a 16 KB ROM mirrors it
    };
    for (const auto& c : cases) {
        cartridge(c.prg_units, 1);
        blank_prg();
        nes_mmc_prg_bank(c.size, c.address, c.bank);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(prg_at(0x8000 + 0x1000 * uint32_t(i)), c.kb_at[i])
                << "size " << c.size << " bank " << c.bank << " page " << i;
    }
}

TEST_F(NesMmc, ChrBanksWrapInRomAndRam) {
    cartridge(1, 2);                  // 16 KB of CHR
    nes_mmc_chr_bank(1, 0x0400, 17);  // 16 banks: 17 wraps to 1
    EXPECT_EQ(chr_at(0x0400), 2);
    nes_mmc_chr_bank(2, 0x1800, -1);
    EXPECT_EQ(chr_at(0x1800), 15);
    EXPECT_EQ(chr_at(0x1C00), 16);
    nes_mmc_chr_bank(4, 0x1000, -3);  // 4 banks: -3 is bank 1
    EXPECT_EQ(chr_at(0x1000), 5);
    nes_mmc_chr_bank(8, 0x1234, 1);
    EXPECT_EQ(chr_at(0x0000), 9);
    EXPECT_EQ(chr_at(0x1C00), 16);

    console_capture console;
    nes_mmc_chr_bank(3, 0, 0);
    nes_mmc_prg_bank(3, 0x8000, 0);
    EXPECT_EQ(console.text, "invalid VROM bank size 3\ninvalid ROM bank size 3\n");
    EXPECT_EQ(chr_at(0x0000), 9);

    // CHR RAM is banked as ROM is: 8 KB of it hold 8 banks of 1 KB, 2 of 4 KB.
    cartridge(1, 0);
    nes_mmc_reset();
    EXPECT_EQ(nes_ppu_live()->pages[1], chr_ram.data() + 1024);
    nes_mmc_chr_bank(1, 0x0400, 13);
    EXPECT_EQ(nes_ppu_live()->pages[1], chr_ram.data() + 5 * 1024);
    nes_mmc_chr_bank(4, 0x1000, 2);
    EXPECT_EQ(nes_ppu_live()->pages[4], chr_ram.data());
    nes_mmc_chr_bank(8, 0, 1);
    EXPECT_EQ(nes_ppu_live()->pages[7], chr_ram.data() + 7 * 1024);
}

TEST_F(NesMmc, ResetBankingAndMirroring) {
    struct Case {
        uint8_t flags;
        int mirroring;
        int nametables[4];
    } cases[] = {{0, 0, {0, 0, 1, 1}}, {0, 1, {0, 1, 0, 1}}, {NES_ROM_FOUR_SCREEN, 1, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        cartridge(8, 1, c.flags, c.mirroring);
        console_capture console;
        nes_ppu_latch_hook_set([](uint32_t, uint32_t) {});
        nes_mmc_reset();
        EXPECT_EQ(console.text, "setting up mapper 0\n");
        EXPECT_EQ(prg_at(0x8000), 1);
        EXPECT_EQ(prg_at(0xC000), 7 * 16 + 1) << "the last 16 KB bank";
        EXPECT_EQ(chr_at(0x0000), 1);
        EXPECT_EQ(nes_ppu_live()->latch_hook, nullptr);
        nes_ppu* ppu = nes_ppu_live();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ppu->pages[8 + i], ppu->nametable_ram + 1024 * c.nametables[i]);
            EXPECT_EQ(ppu->pages[12 + i], ppu->pages[8 + i]);
        }
    }
}

// A real 16 KB cartridge through the host: $C000 mirrors $8000, work RAM at $6000.
TEST(NesCart, InsertedCartridgeLayout) {
    console_capture console;
    auto image = cart_build({.chr_units = 0});
    ASSERT_EQ(nes_start(image.data(), image.size(), 0, 0), nullptr);
    nes_machine* m = nes_machine_get();
    EXPECT_EQ(nes_cpu_peek(0xC000), 0x4C);
    EXPECT_EQ(nes_cpu_peek(0xFFFC), 0x00);
    EXPECT_EQ(nes_cpu_peek(0xFFFD), 0x80);
    EXPECT_EQ(m->cpu->pages[6], m->rom->work_ram);
    EXPECT_TRUE(nes_ppu_live()->chr_is_ram);
    EXPECT_EQ(nes_ppu_live()->pages[0], m->rom->chr_ram);
    nes_stop();
}

}  // namespace
