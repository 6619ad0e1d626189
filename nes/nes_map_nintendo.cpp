// Nintendo's banking ASICs without an IRQ counter: MMC1 (serially loaded
// registers) and MMC2 / MMC4 (CHR banks latched by the tiles the PPU fetches).
#include <cstring>

#include "nes_mapper.h"
#include "nes_ppu.h"
#include "nes_rom.h"

// --- 1 MMC1 ---

static int mmc1_count;       // bits loaded so far
static uint8_t mmc1_shift;   // the bits, first in bit 0
static uint8_t mmc1_index;   // register being loaded
static uint8_t mmc1_reg[4];  // control, CHR 0, CHR 1, PRG
static int mmc1_offset;      // 16 KB banks before the selected 256 KB of PRG

// The 256 KB half (or quarter of 1 MB) of PRG the CHR registers select.
static int mmc1_prg_offset() {
    // Up to 256 KB the four bank bits of the PRG register are enough and the offset is 0. With 512
    // KB, bit 4 of the CHR 0 register adds the missing bit, moving the offset by 16 banks.
    const int banks = nes_mmc_prg_count(16);
    if (banks == 32) return (mmc1_reg[1] & 0x10) ? 16 : 0;
    if (banks == 64) {
        // With 4 KB CHR banks both CHR registers add a bit: set in both, they give 16 + 32 = 48,
        // the last 256 KB.
        if (mmc1_reg[0] & 0x10) return ((mmc1_reg[1] & 0x10) ? 16 : 0) + ((mmc1_reg[2] & 0x10) ? 32 : 0);
        return (mmc1_reg[1] & 0x10) ? 32 : 0;
    }
    return 0;
}

// PRG windows from the control and PRG registers: in 16 KB mode the other
// window holds the first (or last) bank of the selected 256 KB.
static void mmc1_apply_prg() {
    // Worked out anew on each call, because a CHR register write can move the selected 256 KB
    // without touching the PRG register.
    mmc1_offset = mmc1_prg_offset();
    const int bank = mmc1_reg[3] & 0xF;
    // On large cartridges the fixed bank is the last of the selected 256 KB, not of the whole ROM:
    // offset 16 gives bank 31.
    const int last = nes_mmc_prg_count(16) > 16 ? mmc1_offset + 15 : -1;
    // Control bit 3 chooses 16 KB windows, and bit 2 then says which one switches: set, $8000
    // switches and $C000 holds the last bank; clear, $C000 switches and $8000 holds the first.
    if (mmc1_reg[0] & 0x08) {
        if (mmc1_reg[0] & 0x04) {
            nes_mmc_prg_bank(16, 0x8000, mmc1_offset + bank);
            nes_mmc_prg_bank(16, 0xC000, last);
        } else {
            nes_mmc_prg_bank(16, 0x8000, mmc1_offset);
            nes_mmc_prg_bank(16, 0xC000, mmc1_offset + bank);
        }
    } else {
        // Both numbers count 16 KB banks and are halved for a 32 KB window: offset 16 and bank 5
        // give 8 + 2 = 10.
        nes_mmc_prg_bank(32, 0x8000, mmc1_offset / 2 + bank / 2);
    }
}

static void mmc1_apply_chr() {
    if (mmc1_reg[0] & 0x10) {
        nes_mmc_chr_bank(4, 0x0000, mmc1_reg[1]);
        nes_mmc_chr_bank(4, 0x1000, mmc1_reg[2]);
    } else {
        // The register counts 4 KB banks, so its lowest bit drops out when one 8 KB bank is
        // mapped.
        nes_mmc_chr_bank(8, 0, mmc1_reg[1] >> 1);
    }
}

static void mmc1_apply_mirroring() {
    static constexpr int kinds[4] = {NES_MIRROR_SCREEN0, NES_MIRROR_SCREEN1, NES_MIRROR_VERTICAL,
                                     NES_MIRROR_HORIZONTAL};
    nes_mmc_mirror(kinds[mmc1_reg[0] & 3]);
}

static void map1_write(uint32_t address, uint32_t value) {
    // Bit 7 abandons a partial load and sets control bits 2 and 3, which puts the last bank back
    // at $C000. The CHR and PRG registers keep their values.
    if (value & 0x80) {
        mmc1_count = 0;
        mmc1_shift = 0;
        mmc1_reg[0] |= 0x0C;
        mmc1_apply_prg();
        return;
    }
    // Address bits 13 and 14 name the register: $8000 gives 0, $A000 1, $C000 2 and $E000 3.
    const uint8_t index = uint8_t((address >> 13) - 4);
    // Bits meant for one register must not end up in another, so a change of target starts the
    // load over with this write as its first bit.
    if (index != mmc1_index) {
        mmc1_count = 0;
        mmc1_shift = 0;
        mmc1_index = index;
    }
    // Bits arrive lowest first: five writes of 1, 0, 1, 0, 0 load the value 5.
    mmc1_shift = uint8_t(mmc1_shift | ((value & 1) << mmc1_count));
    if (++mmc1_count < 5) return;
    mmc1_reg[index & 3] = mmc1_shift & 0x1F;
    mmc1_count = 0;
    mmc1_shift = 0;
    if (index == 0) mmc1_apply_mirroring();
    // All windows are set after any load, since the control register changes the bank sizes and
    // the CHR registers can move the PRG offset.
    mmc1_apply_chr();
    mmc1_apply_prg();
}

static void map1_init() {
    mmc1_count = 0;
    mmc1_shift = 0;
    mmc1_index = 0;
    std::memset(mmc1_reg, 0, sizeof mmc1_reg);
    // Goes through the normal reset path, so the board starts in 16 KB mode with the last bank at
    // $C000. The registers must be cleared first, as the reset only adds bits to control.
    map1_write(0x8000, 0x80);
}

static void map1_state_get(nes_mapper_snapshot* s) {
    std::memcpy(s->board, mmc1_reg, 4);
    s->board[4] = mmc1_shift;
    s->board[5] = uint8_t(mmc1_count);
}
static void map1_state_set(const nes_mapper_snapshot* s) {
    std::memcpy(mmc1_reg, s->board, 4);
    mmc1_shift = s->board[4];
    // Keeps the count in 0-4, so the shift in map1_write stays within five bits and a load can
    // still finish.
    mmc1_count = s->board[5] % 5;
}

static const nes_handler map1_writes[] = {{0x8000, 0xFFFF, nullptr, map1_write}, NES_HANDLERS_END};
const nes_mapper nes_map_mmc1 = {1,       "MMC1",      map1_init, nullptr, nullptr, map1_state_get, map1_state_set,
                                 nullptr, map1_writes, nullptr};

// --- 9 MMC2 and 10 MMC4: two latches, one per pattern table, each $FD or $FE ---

static uint8_t latch[2];
static uint8_t chr_reg[4];  // $0000 for $FD, $0000 for $FE, $1000 for $FD, $1000 for $FE

// Each table owns two registers, the one for $FD first: table 1 with its latch at $FE takes
// chr_reg[3].
static void latch_apply(int table) {
    nes_mmc_chr_bank(4, uint32_t(table) * 0x1000, chr_reg[2 * table + (latch[table] == 0xFE ? 1 : 0)]);
}

static void mmc2_latch(uint32_t base, uint32_t tile) {
    if (tile != 0xFD && tile != 0xFE) return;
    const int table = base & 0x1000 ? 1 : 0;
    // The same tile is often fetched many times in a row, and the bank only needs mapping when the
    // latch flips.
    if (latch[table] == tile) return;
    latch[table] = uint8_t(tile);
    latch_apply(table);
}

static void mmc2_write(uint32_t address, uint32_t value, bool mmc4) {
    const uint32_t reg = address >> 12;
    if (reg == 0xA) {
        if (mmc4)
            nes_mmc_prg_bank(16, 0x8000, int(value));
        else
            nes_mmc_prg_bank(8, 0x8000, int(value));
    } else if (reg >= 0xB && reg <= 0xE) {
        const int i = int(reg - 0xB);
        chr_reg[i] = uint8_t(value);
        const int table = i / 2;
        // A register takes effect at once only if its table's latch selects it; otherwise the
        // value waits in chr_reg until mmc2_latch flips. A write to $C000 sets entry 1 and remaps
        // $0000 only while latch[0] is $FE.
        if (latch[table] == (i & 1 ? 0xFE : 0xFD)) latch_apply(table);
    } else if (reg == 0xF) {
        nes_mmc_mirror((value & 1) ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL);
    }
}
static void map9_write(uint32_t address, uint32_t value) { mmc2_write(address, value, false); }
static void map10_write(uint32_t address, uint32_t value) { mmc2_write(address, value, true); }
static void map9_latch(uint32_t base, uint32_t tile) { mmc2_latch(base, tile); }
static void map10_latch(uint32_t base, uint32_t tile) { mmc2_latch(base, tile); }

static void mmc2_init_latches(nes_latch_hook hook) {
    std::memset(chr_reg, 0, sizeof chr_reg);
    // With both latches at $FE, the first $FD tile fetched from a table switches its bank.
    latch[0] = latch[1] = 0xFE;
    nes_ppu_latch_hook_set(hook);
}

static void map9_init() {
    mmc2_init_latches(map9_latch);
    const int count = nes_mmc_prg_count(16);
    nes_mmc_prg_bank(8, 0x8000, 0);
    // The count is in 16 KB banks and these windows are 8 KB, hence the doubling. With 128 KB the
    // count is 8, and banks 13, 14 and 15 stay fixed above the switchable window at $8000.
    nes_mmc_prg_bank(8, 0xA000, 2 * count - 3);
    nes_mmc_prg_bank(8, 0xC000, 2 * count - 2);
    nes_mmc_prg_bank(8, 0xE000, 2 * count - 1);
}
static void map10_init() {
    mmc2_init_latches(map10_latch);
    nes_mmc_prg_bank(16, 0x8000, 0);
    nes_mmc_prg_bank(16, 0xC000, -1);
}

// Bytes 0-1 hold the latches and 2-5 the CHR registers; mmc2_state_set must read the same layout.
static void mmc2_state_get(nes_mapper_snapshot* s) {
    std::memcpy(s->board, latch, 2);
    std::memcpy(s->board + 2, chr_reg, 4);
}
static void mmc2_state_set(const nes_mapper_snapshot* s) {
    std::memcpy(latch, s->board, 2);
    std::memcpy(chr_reg, s->board + 2, 4);
}

static const nes_handler map9_writes[] = {{0x8000, 0xFFFF, nullptr, map9_write}, NES_HANDLERS_END};
static const nes_handler map10_writes[] = {{0x8000, 0xFFFF, nullptr, map10_write}, NES_HANDLERS_END};
const nes_mapper nes_map_mmc2 = {9,       "MMC2",      map9_init, nullptr, nullptr, mmc2_state_get, mmc2_state_set,
                                 nullptr, map9_writes, nullptr};
const nes_mapper nes_map_mmc4 = {10,      "MMC4",       map10_init, nullptr, nullptr, mmc2_state_get, mmc2_state_set,
                                 nullptr, map10_writes, nullptr};
