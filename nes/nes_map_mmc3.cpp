// ASICs that count scanlines: MMC3 and Tengen's RAMBO-1 (eight bank registers
// behind a command register, a counter clocked by PPU A12) and MMC5.
#include <cstring>

#include "nes_apu_expansion.h"
#include "nes_cpu.h"
#include "nes_machine.h"
#include "nes_mapper.h"
#include "nes_ppu.h"
#include "nes_rom.h"

// --- 4 MMC3 ---

static uint8_t mmc3_command;
static uint8_t mmc3_reg[8];
static int mmc3_counter, mmc3_latch, mmc3_enable, mmc3_reload;
static uint8_t mmc3_prg_mode;  // last PRG-mode bit (command bit 6)
static uint32_t mmc3_chr_invert;

// Every window from the stored registers, so that a mode change moves them all.
static void mmc3_apply() {
    const uint32_t x = mmc3_chr_invert;
    nes_mmc_chr_bank(1, x, mmc3_reg[0] & ~1);
    nes_mmc_chr_bank(1, x ^ 0x400, mmc3_reg[0] | 1);
    nes_mmc_chr_bank(1, x ^ 0x800, mmc3_reg[1] & ~1);
    nes_mmc_chr_bank(1, x ^ 0xC00, mmc3_reg[1] | 1);
    for (int i = 0; i < 4; ++i) nes_mmc_chr_bank(1, x ^ (0x1000 + 0x400 * uint32_t(i)), mmc3_reg[2 + i]);
    const int second_last = 2 * nes_mmc_prg_count(16) - 2;
    nes_mmc_prg_bank(8, mmc3_prg_mode ? 0xC000 : 0x8000, mmc3_reg[6]);
    nes_mmc_prg_bank(8, mmc3_prg_mode ? 0x8000 : 0xC000, second_last);
    nes_mmc_prg_bank(8, 0xA000, mmc3_reg[7]);
    nes_mmc_prg_bank(8, 0xE000, -1);
}

// One counter clock (a rise of PPU A12): a counter at 0, or one marked for
// reload, takes the latch, else it counts down; reaching 0 with the IRQ enabled raises it.
static void mmc3_clock() {
    if (mmc3_counter == 0 || mmc3_reload) {
        mmc3_counter = mmc3_latch;
        mmc3_reload = 0;
    } else {
        --mmc3_counter;
    }
    if (mmc3_counter == 0 && mmc3_enable) nes_mmc_irq();
}

static void map4_write(uint32_t address, uint32_t value) {
    const rominfo* rom = nes_mmc_rominfo();
    switch (address & 0xE001) {
        case 0x8000: {
            const uint8_t mode = uint8_t((value >> 6) & 1);
            const uint32_t invert = (value & 0x80) ? 0x1000 : 0;
            mmc3_command = uint8_t(value);
            if (mode != mmc3_prg_mode || invert != mmc3_chr_invert) {
                mmc3_prg_mode = mode;
                mmc3_chr_invert = invert;
                mmc3_apply();
            }
            break;
        }
        case 0x8001: {
            const int r = mmc3_command & 7;
            mmc3_reg[r] = uint8_t(value);
            const uint32_t x = mmc3_chr_invert;
            if (r < 2) {
                nes_mmc_chr_bank(1, x ^ (0x800 * uint32_t(r)), int(value & ~1u));
                nes_mmc_chr_bank(1, x ^ (0x800 * uint32_t(r) + 0x400), int(value | 1));
            } else if (r < 6) {
                nes_mmc_chr_bank(1, x ^ (0x1000 + 0x400 * uint32_t(r - 2)), int(value));
            } else if (r == 6) {
                nes_mmc_prg_bank(8, mmc3_prg_mode ? 0xC000 : 0x8000, int(value));
            } else {
                nes_mmc_prg_bank(8, 0xA000, int(value));
            }
            break;
        }
        case 0xA000:
            if (!(rom && (rom->flags & NES_ROM_FOUR_SCREEN)))
                nes_mmc_mirror((value & 1) ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL);
            break;
        case 0xC000: mmc3_latch = int(value); break;
        case 0xC001:
            mmc3_counter = 0;
            mmc3_reload = 1;
            break;
        case 0xE000:
            mmc3_enable = 0;
            nes_mmc_irq_ack();
            break;
        case 0xE001: mmc3_enable = 1; break;
        default: break;  // $A001: work RAM protection, not decoded
    }
}

// A rendered line (0-239 and the pre-render line) raises A12 once when the
// sprites or the background take their patterns from $1000 (8 x 16 sprites
// always fetch there for the empty slots). The sprite fetches raise it at dot
// 260 of the line; the background's fetches of the next line's first tiles at
// the end of the previous one, so that clock comes at the start of the slice.
static constexpr float sprite_fetch_cycles = 260.0f / 3;

static void map4_hblank(int) {
    const int line = nes_mmc_scanline();
    if ((line > 239 && line != 261) || !nes_ppu_enabled()) return;
    const nes_ppu* ppu = nes_ppu_live();
    if (ppu->sprite_base == 0x1000 || ppu->sprite_height == 16)
        // The line began `fraction` cycles before its slice (less when the CPU ran over).
        nes_cpu_event_set(int(sprite_fetch_cycles + nes_machine_get()->fraction + 0.5f), mmc3_clock);
    else if (ppu->background_base == 0x1000)
        mmc3_clock();
}

static void map4_a12() { mmc3_clock(); }

static void map4_init() {
    mmc3_counter = mmc3_latch = mmc3_enable = mmc3_reload = 0;
    mmc3_command = 0;
    mmc3_prg_mode = 0;
    mmc3_chr_invert = 0;
    std::memset(mmc3_reg, 0, sizeof mmc3_reg);
    mmc3_reg[1] = 2;
    mmc3_reg[2] = 4, mmc3_reg[3] = 5, mmc3_reg[4] = 6, mmc3_reg[5] = 7;
    mmc3_reg[7] = 1;
    mmc3_apply();
    nes_ppu_a12_hook_set(map4_a12);
}

static void map4_state_get(nes_mapper_snapshot* s) {
    nes_snapshot_put16(s, 0, mmc3_counter);
    nes_snapshot_put16(s, 2, mmc3_latch);
    s->board[4] = uint8_t(mmc3_enable);
    s->board[5] = mmc3_command;
}
static void map4_state_set(const nes_mapper_snapshot* s) {
    mmc3_counter = nes_snapshot_get16(s, 0) & 0xFF;
    mmc3_latch = nes_snapshot_get16(s, 2) & 0xFF;
    mmc3_enable = s->board[4] & 1;
    mmc3_command = s->board[5];
}

static const nes_handler map4_writes[] = {{0x8000, 0xFFFF, nullptr, map4_write}, NES_HANDLERS_END};
const nes_mapper nes_map_mmc3 = {4,       "MMC3",      map4_init, nullptr, map4_hblank, map4_state_get, map4_state_set,
                                 nullptr, map4_writes, nullptr};

// --- 64 Tengen RAMBO-1 ---

static uint8_t rambo_command;
static uint8_t rambo_reg[16];
static uint32_t rambo_chr_invert;
static int rambo_counter, rambo_latch, rambo_enable, rambo_reload;

// Every window from the registers: command bit 5 splits the 2 KB windows of R0
// and R1 into 1 KB ones taken by R8 and R9; bit 6 rotates the PRG windows.
static void rambo_apply() {
    const uint32_t x = rambo_chr_invert;
    if (rambo_command & 0x20) {
        nes_mmc_chr_bank(1, x, rambo_reg[0]);
        nes_mmc_chr_bank(1, x ^ 0x400, rambo_reg[8]);
        nes_mmc_chr_bank(1, x ^ 0x800, rambo_reg[1]);
        nes_mmc_chr_bank(1, x ^ 0xC00, rambo_reg[9]);
    } else {
        nes_mmc_chr_bank(1, x, rambo_reg[0] & ~1);
        nes_mmc_chr_bank(1, x ^ 0x400, rambo_reg[0] | 1);
        nes_mmc_chr_bank(1, x ^ 0x800, rambo_reg[1] & ~1);
        nes_mmc_chr_bank(1, x ^ 0xC00, rambo_reg[1] | 1);
    }
    for (int i = 0; i < 4; ++i) nes_mmc_chr_bank(1, x ^ (0x1000 + 0x400 * uint32_t(i)), rambo_reg[2 + i]);
    const bool rotated = rambo_command & 0x40;
    nes_mmc_prg_bank(8, 0x8000, rotated ? rambo_reg[15] : rambo_reg[6]);
    nes_mmc_prg_bank(8, 0xA000, rotated ? rambo_reg[6] : rambo_reg[7]);
    nes_mmc_prg_bank(8, 0xC000, rotated ? rambo_reg[7] : rambo_reg[15]);
    nes_mmc_prg_bank(8, 0xE000, -1);
}

static void map64_write(uint32_t address, uint32_t value) {
    switch (address & 0xE001) {
        case 0x8000: {
            const uint8_t old = rambo_command;
            rambo_command = uint8_t(value);
            rambo_chr_invert = (value & 0x80) ? 0x1000 : 0;
            if ((old ^ rambo_command) & 0xE0) rambo_apply();
            break;
        }
        case 0x8001: {
            const int r = rambo_command & 0xF;
            if (r >= 10 && r <= 14) break;
            rambo_reg[r] = uint8_t(value);
            rambo_apply();
            break;
        }
        case 0xA000: nes_mmc_mirror((value & 1) ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL); break;
        case 0xC000: rambo_latch = int(value); break;
        case 0xC001: rambo_reload = 1; break;
        case 0xE000:
            rambo_enable = 0;
            nes_mmc_irq_ack();
            break;
        case 0xE001: rambo_enable = 1; break;
        default: break;
    }
    if (rambo_reload) rambo_counter = rambo_latch;
}

static void map64_hblank(int in_vblank) {
    if (in_vblank) return;
    rambo_reload = 0;
    if (!nes_ppu_enabled()) return;
    if (rambo_counter-- == 0) {
        rambo_counter = rambo_latch;
        if (rambo_enable) nes_mmc_irq();
        rambo_reload = 1;
    }
}

static void map64_init() {
    rambo_command = 0;
    rambo_chr_invert = 0;
    std::memset(rambo_reg, 0, sizeof rambo_reg);
    // CHR as the framework's 8 KB bank 0; all four PRG windows the last bank.
    rambo_reg[1] = 2, rambo_reg[8] = 1, rambo_reg[9] = 3;
    for (int i = 0; i < 4; ++i) rambo_reg[2 + i] = uint8_t(4 + i);
    rambo_reg[6] = rambo_reg[7] = rambo_reg[15] = 0xFF;
    rambo_counter = rambo_latch = rambo_enable = rambo_reload = 0;
    rambo_apply();
    for (uint32_t slot = 0x8000; slot <= 0xE000; slot += 0x2000) nes_mmc_prg_bank(8, slot, -1);
}

static const nes_handler map64_writes[] = {{0x8000, 0xFFFF, nullptr, map64_write}, NES_HANDLERS_END};
const nes_mapper nes_map_rambo1 = {64,      "Tengen RAMBO-1", map64_init, nullptr,      map64_hblank,
                                   nullptr, nullptr,          nullptr,    map64_writes, nullptr};

// --- 5 MMC5: fixed 8 KB PRG and 1 KB CHR windows, a scanline-compare IRQ ---

static int mmc5_line, mmc5_line_copy, mmc5_enable, mmc5_status;

static void map5_write(uint32_t address, uint32_t value) {
    switch (address) {
        case 0x5105: {
            nes_ppu* ppu = nes_ppu_live();
            for (int i = 0; i < 4; ++i)
                nes_ppu_nametable_set(i, ppu->nametable_ram + 1024 * ((value >> (2 * i)) & 3), false);
            break;
        }
        case 0x5114: nes_mmc_prg_bank(8, 0x8000, int(value)); break;
        case 0x5115:
            nes_mmc_prg_bank(8, 0x8000, int(value));
            nes_mmc_prg_bank(8, 0xA000, int(value) + 1);
            break;
        case 0x5116: nes_mmc_prg_bank(8, 0xC000, int(value)); break;
        case 0x5203: mmc5_line = mmc5_line_copy = int(value); break;
        case 0x5204: mmc5_enable = (value >> 7) & 1; break;
        default:
            if (address >= 0x5120 && address <= 0x5123)
                nes_mmc_chr_bank(1, (address - 0x5120) * 0x400, int(value));
            else if (address >= 0x5128 && address <= 0x512B)
                nes_mmc_chr_bank(1, 0x1000 + (address - 0x5128) * 0x400, int(value));
            break;  // everything else, $8000-$FFFF included, is not decoded
    }
}

static int map5_read(uint32_t address) {
    if (address == 0x5204) return mmc5_status ? 0x40 : 0;
    return 0xFF;
}

static void map5_hblank(int) {
    if (mmc5_line != nes_mmc_scanline()) return;
    if (mmc5_enable) {
        nes_mmc_irq();
        mmc5_status = 1;
    }
    mmc5_line = mmc5_line_copy;
}

static void map5_init() {
    for (uint32_t slot = 0x8000; slot <= 0xE000; slot += 0x2000) nes_mmc_prg_bank(8, slot, -1);
    mmc5_line = mmc5_line_copy = mmc5_enable = mmc5_status = 0;
}

static void map5_state_get(nes_mapper_snapshot* s) { s->board[0] = 0; }
static void map5_state_set(const nes_mapper_snapshot*) {}

// The expansion sound's own lists ($5000-$5015 and the $5205/$5206 multiplier)
// come ahead of these, so those addresses never reach the board.
static const nes_handler map5_reads[] = {{0x5000, 0x5FFF, map5_read, nullptr}, NES_HANDLERS_END};
static const nes_handler map5_writes[] = {
    {0x5016, 0x5FFF, nullptr, map5_write}, {0x8000, 0xFFFF, nullptr, map5_write}, NES_HANDLERS_END};
const nes_mapper nes_map_mmc5 = {5,           "MMC5",         map5_init,      nullptr,
                                 map5_hblank, map5_state_get, map5_state_set, map5_reads,
                                 map5_writes, &nes_mmc5_sound};
