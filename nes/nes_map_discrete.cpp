// Boards built from discrete logic: one latch register (sometimes two) that
// selects PRG and CHR banks and, on some, the mirroring.
#include "nes_mapper.h"
#include "nes_ppu.h"
#include "nes_print.h"
#include "nes_rom.h"

// False when no ROM is present. Mappers 70 and 78 use the flag to choose between two kinds of
// mirroring, not to ask for four-screen memory.
static bool four_screen_flag() {
    const rominfo* rom = nes_mmc_rominfo();
    return rom && (rom->flags & NES_ROM_FOUR_SCREEN);
}

// --- 0 None: the framework's reset banking stays ---

const nes_mapper nes_map_none = {0, "None", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// --- 2 UNROM ---

static void map2_init() {
    nes_printf("map2_init. last_bank=%d\n", nes_mmc_prg_count(16) - 1);
    // The upper 16 KB stay on the last bank, which keeps the CPU vectors at $FFFA-$FFFF in place
    // while map2_write switches only the lower half.
    nes_mmc_prg_bank(16, 0xC000, -1);
    nes_mmc_prg_bank(16, 0x8000, 0);
}
static void map2_write(uint32_t, uint32_t value) { nes_mmc_prg_bank(16, 0x8000, int(value)); }
static const nes_handler map2_writes[] = {{0x8000, 0xFFFF, nullptr, map2_write}, NES_HANDLERS_END};
const nes_mapper nes_map_unrom = {2,       "UNROM", map2_init, nullptr,     nullptr,
                                  nullptr, nullptr, nullptr,   map2_writes, nullptr};

// --- 3 CNROM ---

static void map3_write(uint32_t, uint32_t value) { nes_mmc_chr_bank(8, 0, int(value)); }
static const nes_handler map3_writes[] = {{0x8000, 0xFFFF, nullptr, map3_write}, NES_HANDLERS_END};
const nes_mapper nes_map_cnrom = {3,       "CNROM", nullptr, nullptr,     nullptr,
                                  nullptr, nullptr, nullptr, map3_writes, nullptr};

// --- 7 AOROM ---

static void map7_init() { nes_mmc_prg_bank(32, 0x8000, 0); }
static void map7_write(uint32_t, uint32_t value) {
    nes_mmc_prg_bank(32, 0x8000, int(value));
    // The & binds before the ?:, so bit 4 alone picks the one-screen page: 0x10 gives SCREEN1 and
    // 0x02 gives SCREEN0.
    nes_mmc_mirror((value >> 4) & 1 ? NES_MIRROR_SCREEN1 : NES_MIRROR_SCREEN0);
}
static const nes_handler map7_writes[] = {{0x8000, 0xFFFF, nullptr, map7_write}, NES_HANDLERS_END};
const nes_mapper nes_map_aorom = {7,       "AOROM", map7_init, nullptr,     nullptr,
                                  nullptr, nullptr, nullptr,   map7_writes, nullptr};

// --- 8 FFE F3xxx ---

static void map8_init() {
    nes_mmc_prg_bank(16, 0x8000, 0);
    nes_mmc_prg_bank(16, 0xC000, 1);
    nes_mmc_chr_bank(8, 0, 0);
}
// PRG comes from bits 3-7 and CHR from bits 0-2: 0x2B selects 16 KB bank 5 and 8 KB bank 3. $C000
// stays on bank 1 from the init routine.
static void map8_write(uint32_t, uint32_t value) {
    nes_mmc_prg_bank(16, 0x8000, int((value >> 3) & 0x1F));
    nes_mmc_chr_bank(8, 0, int(value & 7));
}
static const nes_handler map8_writes[] = {{0x8000, 0xFFFF, nullptr, map8_write}, NES_HANDLERS_END};
const nes_mapper nes_map_ffe = {8,       "FFE F3xxx", map8_init, nullptr,     nullptr,
                                nullptr, nullptr,     nullptr,   map8_writes, nullptr};

// --- 11 Color Dreams ---

static void map11_init() {
    nes_mmc_prg_bank(32, 0x8000, 0);
    nes_mmc_chr_bank(8, 0, 0);
}
// The low half of the byte is the PRG bank and the high half the CHR bank: 0x52 selects PRG 2 and
// CHR 5.
static void map11_write(uint32_t, uint32_t value) {
    nes_mmc_prg_bank(32, 0x8000, int(value & 0xF));
    nes_mmc_chr_bank(8, 0, int((value >> 4) & 0xF));
}
static const nes_handler map11_writes[] = {{0x8000, 0xFFFF, nullptr, map11_write}, NES_HANDLERS_END};
const nes_mapper nes_map_color_dreams = {11,      "Color Dreams", map11_init, nullptr,      nullptr,
                                         nullptr, nullptr,        nullptr,    map11_writes, nullptr};

// --- 15 Contra 100-in-1: 8 KB halves 2B + h and 2B + 1 - h ---

static void map15_init() { nes_mmc_prg_bank(32, 0x8000, 0); }
// Address bits 0-1 choose the layout; the value gives the 16 KB bank b (bits 0-5), the mirroring
// (bit 6) and the swap h (bit 7).
static void map15_write(uint32_t address, uint32_t value) {
    const int b = int(value & 0x3F), h = int((value >> 7) & 1);
    // h exchanges the two 8 KB halves of the 16 KB bank: 0x03 gives 6 and 7, while 0x83 gives 7
    // and 6.
    const int even = 2 * b + h, odd = 2 * b + 1 - h;
    switch (address & 3) {
        case 0:
            nes_mmc_prg_bank(8, 0x8000, even);
            nes_mmc_prg_bank(8, 0xA000, odd);
            // Adding 2 moves on to the next 16 KB bank with the same swap: 0x03 maps 6, 7, 8, 9
            // and 0x83 maps 7, 6, 9, 8.
            nes_mmc_prg_bank(8, 0xC000, even + 2);
            nes_mmc_prg_bank(8, 0xE000, odd + 2);
            break;
        case 2:
            // One 8 KB bank appears in all four slots, and the return leaves the mirroring as it
            // was.
            for (uint32_t slot = 0x8000; slot <= 0xE000; slot += 0x2000) nes_mmc_prg_bank(8, slot, even);
            return;
        default:  // 1 and 3
            // Only the upper 16 KB change, so $8000-$BFFF keep what an earlier write put there.
            // Layout 3 goes on to set the mirroring; layout 1 does not.
            nes_mmc_prg_bank(8, 0xC000, even);
            nes_mmc_prg_bank(8, 0xE000, odd);
            if ((address & 3) == 1) return;
            break;
    }
    nes_mmc_mirror((value & 0x40) ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL);
}
static const nes_handler map15_writes[] = {{0x8000, 0xFFFF, nullptr, map15_write}, NES_HANDLERS_END};
const nes_mapper nes_map_contra = {15,      "Contra 100-in-1", map15_init, nullptr,      nullptr,
                                   nullptr, nullptr,           nullptr,    map15_writes, nullptr};

// --- 34 Nina-1 and BNROM ---
// BNROM (CHR RAM) has only the $8000 register. NINA-001 (CHR ROM) adds three
// registers at $7FFD-$7FFF, which sit in its work RAM and are written through.

static void map34_init() { nes_mmc_prg_bank(32, 0x8000, -1); }
static void map34_write(uint32_t address, uint32_t value) {
    rominfo* rom = nes_mmc_rominfo();
    if (address >= 0x8000) {
        nes_mmc_prg_bank(32, 0x8000, int(value));
        return;
    }
    if (!rom) return;
    // The handler range takes these writes instead of plain memory, so the byte is stored here for
    // later reads: $7FFD goes to offset 0x1FFD, which needs 8 KB of work RAM.
    if (rom->work_ram) rom->work_ram[address - 0x6000] = uint8_t(value);
    if (!rom->chr) return;  // BNROM: plain work RAM
    // With CHR ROM, $7FFD switches the same 32 KB as $8000 and up, and the two addresses after it
    // each switch one 4 KB half of the pattern memory.
    if (address == 0x7FFD) nes_mmc_prg_bank(32, 0x8000, int(value));
    if (address == 0x7FFE) nes_mmc_chr_bank(4, 0x0000, int(value));
    if (address == 0x7FFF) nes_mmc_chr_bank(4, 0x1000, int(value));
}
// One range covers the three low registers and the whole of $8000-$FFFF; map34_write tells them
// apart by address.
static const nes_handler map34_writes[] = {{0x7FFD, 0xFFFF, nullptr, map34_write}, NES_HANDLERS_END};
const nes_mapper nes_map_nina1 = {34,      "Nina-1", map34_init, nullptr,      nullptr,
                                  nullptr, nullptr,  nullptr,    map34_writes, nullptr};

// --- 66 GNROM ---

static void map66_init() {
    nes_mmc_prg_bank(32, 0x8000, 0);
    nes_mmc_chr_bank(8, 0, 0);
}
// Two bits each: 0x21 selects 32 KB PRG bank 2 and CHR bank 1; bits 2, 3, 6 and 7 are ignored.
static void map66_write(uint32_t, uint32_t value) {
    nes_mmc_prg_bank(32, 0x8000, int((value >> 4) & 3));
    nes_mmc_chr_bank(8, 0, int(value & 3));
}
static const nes_handler map66_writes[] = {{0x8000, 0xFFFF, nullptr, map66_write}, NES_HANDLERS_END};
const nes_mapper nes_map_gnrom = {66,      "GNROM", map66_init, nullptr,      nullptr,
                                  nullptr, nullptr, nullptr,    map66_writes, nullptr};

// --- 70 ---

static void map70_write(uint32_t, uint32_t value) {
    nes_mmc_prg_bank(16, 0x8000, int((value >> 4) & 7));
    nes_mmc_chr_bank(8, 0, int(value & 0xF));
    const bool bit7 = value & 0x80;
    if (four_screen_flag())
        nes_mmc_mirror(bit7 ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL);
    else
        nes_mmc_mirror(bit7 ? NES_MIRROR_SCREEN1 : NES_MIRROR_SCREEN0);
}
static const nes_handler map70_writes[] = {{0x8000, 0xFFFF, nullptr, map70_write}, NES_HANDLERS_END};
const nes_mapper nes_map_70 = {70,      "Mapper 70", nullptr, nullptr,      nullptr,
                               nullptr, nullptr,     nullptr, map70_writes, nullptr};

// --- 78: one-screen (Cosmo Carrier), or horizontal/vertical on the board that
// the four-screen flag or NES 2.0 submapper 3 names (Holy Diver) ---

static void map78_write(uint32_t, uint32_t value) {
    nes_mmc_prg_bank(16, 0x8000, int(value & 7));
    nes_mmc_chr_bank(8, 0, int(value >> 4));
    const rominfo* rom = nes_mmc_rominfo();
    const bool bit3 = value & 8;
    if (four_screen_flag() || (rom && rom->submapper == 3))
        nes_mmc_mirror(bit3 ? NES_MIRROR_VERTICAL : NES_MIRROR_HORIZONTAL);
    else
        nes_mmc_mirror(bit3 ? NES_MIRROR_SCREEN1 : NES_MIRROR_SCREEN0);
}
static const nes_handler map78_writes[] = {{0x8000, 0xFFFF, nullptr, map78_write}, NES_HANDLERS_END};
const nes_mapper nes_map_78 = {78,      "Mapper 78", nullptr, nullptr,      nullptr,
                               nullptr, nullptr,     nullptr, map78_writes, nullptr};

// --- 79 NINA-03/06 ---

static void map79_init() {
    nes_mmc_prg_bank(32, 0x8000, 0);
    nes_mmc_chr_bank(8, 0, 0);
}
static void map79_write(uint32_t address, uint32_t value) {
    // The handler range is wider than the register. Address bits 14 and 8 must be set and bit 12
    // clear, so $4100 and $4300 pass while $4200 and $5100 are ignored.
    if ((address & 0x5100) != 0x4100) return;
    nes_mmc_prg_bank(32, 0x8000, int((value >> 3) & 1));
    nes_mmc_chr_bank(8, 0, int(value & 7));
}
static const nes_handler map79_writes[] = {{0x4100, 0x5FFF, nullptr, map79_write}, NES_HANDLERS_END};
const nes_mapper nes_map_nina3 = {79,      "NINA-03/06", map79_init, nullptr,      nullptr,
                                  nullptr, nullptr,      nullptr,    map79_writes, nullptr};

// --- 94 ---

static void map94_write(uint32_t, uint32_t value) { nes_mmc_prg_bank(16, 0x8000, int((value >> 2) & 0x3F)); }
static const nes_handler map94_writes[] = {{0x8000, 0xFFFF, nullptr, map94_write}, NES_HANDLERS_END};
const nes_mapper nes_map_94 = {94,      "Mapper 94", nullptr, nullptr,      nullptr,
                               nullptr, nullptr,     nullptr, map94_writes, nullptr};

// --- 99 VS. System: the $4016 strobe selects the CHR bank ---

static void map99_strobe(uint32_t value) { nes_mmc_chr_bank(8, 0, int((value >> 2) & 1)); }
static void map99_init() {
    nes_mmc_mirror(NES_MIRROR_FOUR);
    // $4016 already belongs to the fixed handlers, which are listed ahead of a board's, so this
    // board listens through the hook and has no write list.
    nes_strobe_hook_set(map99_strobe);
}
const nes_mapper nes_map_vs = {99,      "VS. System", map99_init, nullptr, nullptr,
                               nullptr, nullptr,      nullptr,    nullptr, nullptr};

// --- 231 NINA-07 ---

static void map231_init() { nes_mmc_prg_bank(32, 0x8000, -1); }
static void map231_write(uint32_t, uint32_t value) {
    // Bit 7 serves as the third bit of the PRG bank: 0x92 gives 2 | 4 = 6, and its bits 4-6 select
    // CHR bank 1.
    nes_mmc_prg_bank(32, 0x8000, int((value & 3) | ((value & 0x80) ? 4 : 0)));
    nes_mmc_chr_bank(8, 0, int((value >> 4) & 7));
}
static const nes_handler map231_writes[] = {{0x8000, 0xFFFF, nullptr, map231_write}, NES_HANDLERS_END};
const nes_mapper nes_map_nina7 = {231,     "NINA-07", map231_init, nullptr,       nullptr,
                                  nullptr, nullptr,   nullptr,     map231_writes, nullptr};
