// Boards of other makers: Bandai, Jaleco, Namco, Irem, Taito and the SMB 2j
// pirate board.
#include "nes_mapper.h"
#include "nes_ppu.h"
#include "nes_rom.h"

// --- 16 Bandai: a 16-bit counter of CPU cycles ---

static int bandai_counter, bandai_enable;
// CPU time at which the cycles were last taken; nes_mmc_cycles_since gets its address so that each
// call measures from the one before.
static uint32_t bandai_stamp;

static void map16_write(uint32_t address, uint32_t value) {
    // Only the low four address bits matter, so the same registers answer at $6000, $7FF0 and
    // $8000.
    const uint32_t reg = address & 0xF;
    if (reg < 8) {
        nes_mmc_chr_bank(1, reg * 0x400, int(value));
        return;
    }
    switch (reg) {
        case 8: nes_mmc_prg_bank(16, 0x8000, int(value)); break;
        case 9: {
            static constexpr int kinds[4] = {NES_MIRROR_HORIZONTAL, NES_MIRROR_VERTICAL, NES_MIRROR_SCREEN0,
                                             NES_MIRROR_SCREEN1};
            nes_mmc_mirror(kinds[value & 3]);
            break;
        }
        case 10:
            nes_mmc_cycles_since(&bandai_stamp);  // counting starts now
            bandai_enable = value & 1;
            // Any write here drops a pending IRQ, whether it enables or disables the counter.
            nes_mmc_irq_ack();
            break;
        // The counter itself is written in halves, with no latch behind it: $34 here and $12 to
        // the next register give $1234 cycles.
        case 11: bandai_counter = (bandai_counter & 0xFF00) | int(value); break;
        case 12: bandai_counter = (bandai_counter & 0x00FF) | int(value << 8); break;
        default: break;
    }
}

// Every line, vertical blank included: the cycles since the last line count
// down; reaching 0 raises the IRQ and the counter stays there.
static void map16_hblank(int) {
    // The cycles are taken before the enable test, so time spent disabled or at 0 is used up and
    // not charged to the counter later.
    const int elapsed = int(nes_mmc_cycles_since(&bandai_stamp));
    if (!bandai_enable || bandai_counter == 0) return;
    // A line is about 114 CPU cycles, so the IRQ lands on a line boundary: a counter of 200 falls
    // to about 86 on the first line and runs out on the second.
    bandai_counter -= elapsed;
    if (bandai_counter <= 0) {
        // Stopping at 0 makes the IRQ a single shot, because the test above then returns until the
        // game writes a new count.
        bandai_counter = 0;
        nes_mmc_irq();
    }
}

static void map16_init() {
    nes_mmc_prg_bank(16, 0x8000, 0);
    nes_mmc_prg_bank(16, 0xC000, -1);
    bandai_counter = bandai_enable = 0;
    bandai_stamp = 0;
}

static void map16_state_get(nes_mapper_snapshot* s) {
    nes_snapshot_put16(s, 0, bandai_counter);
    s->board[2] = uint8_t(bandai_enable);
}
static void map16_state_set(const nes_mapper_snapshot* s) {
    // Read back at its full 16 bits, since this counter is in cycles and uses the whole range.
    bandai_counter = nes_snapshot_get16(s, 0);
    bandai_enable = s->board[2] & 1;
}

// Each range ends at register 13, so offsets 14 and 15 never reach map16_write.
static const nes_handler map16_writes[] = {{0x6000, 0x600D, nullptr, map16_write},
                                           {0x7FF0, 0x7FFD, nullptr, map16_write},
                                           {0x8000, 0x800D, nullptr, map16_write},
                                           NES_HANDLERS_END};
const nes_mapper nes_map_bandai = {
    16, "Bandai", map16_init, nullptr, map16_hblank, map16_state_get, map16_state_set, nullptr, map16_writes, nullptr};

// --- 18 Jaleco SS8806: banks from nibble pairs; the IRQ counts lines down ---

static uint8_t jaleco_prg[3][2], jaleco_chr[8][2];
// jaleco_reload holds the 16-bit value as written, in cycles, while jaleco_counter holds the lines
// worked out from it.
static int jaleco_reload, jaleco_counter, jaleco_enable;

static void map18_write(uint32_t address, uint32_t value) {
    // Address bit 0 chooses the half of a bank number and bit 1 the bank within the page. Both
    // halves are stored, and the window is remapped after either write.
    const int high = address & 1;
    const uint8_t nibble = uint8_t(value & 0xF);
    // The mask lets only offsets 0-3 of a page through. $8000-$8003 set the windows at $8000 and
    // $A000, and $9000-$9001 the one at $C000.
    if (address >= 0x8000 && address <= 0x9001 && (address & 0x0FFC) == 0) {
        const int i = address >= 0x9000 ? 2 : int((address >> 1) & 1);
        jaleco_prg[i][high] = nibble;
        nes_mmc_prg_bank(8, 0x8000 + 0x2000 * uint32_t(i), (jaleco_prg[i][1] << 4) | jaleco_prg[i][0]);
        return;
    }
    if (address >= 0xA000 && address <= 0xD003 && (address & 0x0FFC) == 0) {
        // Each page holds two CHR slots: $B003 gives 1 * 2 + 1 = 3, the window at $0C00, and sets
        // its high half.
        const int slot = int((address - 0xA000) >> 12) * 2 + int((address >> 1) & 1);
        jaleco_chr[slot][high] = nibble;
        nes_mmc_chr_bank(1, uint32_t(slot) * 0x400, (jaleco_chr[slot][1] << 4) | jaleco_chr[slot][0]);
        return;
    }
    switch (address) {
        case 0xE000:
        case 0xE001:
        case 0xE002:
        case 0xE003: {
            // The four addresses each carry four bits of the reload value, lowest first: $E002
            // shifts by 8 and replaces bits 8-11.
            const int shift = int(address & 3) * 4;
            jaleco_reload = (jaleco_reload & ~(0xF << shift)) | (nibble << shift);
            // 114 is the length of a line in CPU cycles, rounded up. The counter is set again
            // after each of the four writes, so the last one decides the final count.
            const int lines = jaleco_reload / 114;
            // Sixteen lines are taken off when any of bits 4-7 of the line count is set. A reload
            // of $1000 is 4096 / 114 = 35 lines, which leaves 19; a count of 16 becomes 0, which
            // map18_hblank treats as stopped.
            jaleco_counter = (lines & 0xF0) ? lines - 16 : lines;
            break;
        }
        case 0xF000:
            if (value & 1) jaleco_enable = 1;
            nes_mmc_irq_ack();
            break;
        case 0xF001:
            jaleco_enable = value & 1;
            nes_mmc_irq_ack();
            break;
        case 0xF002: {
            static constexpr int kinds[4] = {NES_MIRROR_HORIZONTAL, NES_MIRROR_VERTICAL, NES_MIRROR_SCREEN1,
                                             NES_MIRROR_SCREEN1};
            nes_mmc_mirror(kinds[value & 3]);
            break;
        }
        default: break;
    }
}

// The reload value is kept in lines; each line counts one down, and reaching 0
// raises the IRQ once.
static void map18_hblank(int) {
    // A counter at 0 stays there until a reload register is written, so each load raises at most
    // one IRQ.
    if (!jaleco_enable || jaleco_counter <= 0) return;
    if (--jaleco_counter == 0) nes_mmc_irq();
}

static void map18_init() { jaleco_counter = jaleco_enable = 0; }

static void map18_state_get(nes_mapper_snapshot* s) {
    nes_snapshot_put16(s, 0, jaleco_counter);
    s->board[2] = uint8_t(jaleco_enable);
}
static void map18_state_set(const nes_mapper_snapshot* s) {
    jaleco_counter = nes_snapshot_get16(s, 0);
    jaleco_enable = s->board[2] & 1;
}

static const nes_handler map18_writes[] = {{0x8000, 0xFFFF, nullptr, map18_write}, NES_HANDLERS_END};
const nes_mapper nes_map_jaleco = {18,           "Jaleco SS8806", map18_init,      nullptr,
                                   map18_hblank, map18_state_get, map18_state_set, nullptr,
                                   map18_writes, nullptr};

// --- 19 Namcot 106: 1 KB CHR banks, name tables from CHR memory or the
// console's RAM, and a 15-bit counter of CPU cycles up to $7FFF ---

static int namco_counter, namco_enable;
// The point from which the next span of CPU cycles is measured, as with bandai_stamp.
static uint32_t namco_stamp;

// Values $E0 and up take the console's name-table RAM; the others a 1 KB page of
// CHR ROM (read-only), or of CHR RAM on a cartridge without CHR ROM.
static void namco_nametable(int page, uint32_t value) {
    rominfo* rom = nes_mmc_rominfo();
    nes_ppu* ppu = nes_ppu_live();
    // Without ROM information there is no CHR memory to point at, so the console's RAM is used
    // whatever the value.
    if (value >= 0xE0 || !rom) {
        nes_ppu_nametable_set(page, ppu->nametable_ram + 1024 * (value & 1), false);
    } else if (rom->chr && rom->chr_units > 0) {
        // A CHR unit is 8 KB, or eight pages of 1 KB, and the remainder keeps the pointer inside
        // the ROM: with 16 units there are 128 pages, and value $90 takes page 144 - 128 = 16.
        nes_ppu_nametable_set(page, rom->chr + 1024 * (value % (uint32_t(rom->chr_units) * 8)), true);
    } else if (rom->chr_ram) {
        // A unit count of 0 is taken as one, which also keeps the remainder below from dividing by
        // zero.
        const uint32_t pages = uint32_t(rom->chr_ram_units > 0 ? rom->chr_ram_units : 1) * 8;
        nes_ppu_nametable_set(page, rom->chr_ram + 1024 * (value % pages), false);
    }
}

static void map19_write(uint32_t address, uint32_t value) {
    // Registers are 2 KB apart, so dropping eleven address bits leaves one number for each
    // register.
    switch (address >> 11) {
        case 0x5000 >> 11:
            // Called for its effect on the stamp alone: the cycles before this write must not be
            // added to the new count.
            nes_mmc_cycles_since(&namco_stamp);
            namco_counter = (namco_counter & 0x7F00) | int(value);
            nes_mmc_irq_ack();
            break;
        case 0x5800 >> 11:
            nes_mmc_cycles_since(&namco_stamp);
            // The upper half takes seven bits, since bit 7 of the same value is the enable bit.
            // Writing $FF sets $7F00 and starts the counter.
            namco_counter = (namco_counter & 0xFF) | int((value & 0x7F) << 8);
            namco_enable = (value >> 7) & 1;
            nes_mmc_irq_ack();
            break;
        // Bits 6 and 7 are not part of the bank number; six bits reach 64 banks of 8 KB.
        case 0xE000 >> 11: nes_mmc_prg_bank(8, 0x8000, int(value & 0x3F)); break;
        case 0xE800 >> 11: nes_mmc_prg_bank(8, 0xA000, int(value & 0x3F)); break;
        case 0xF000 >> 11: nes_mmc_prg_bank(8, 0xC000, int(value & 0x3F)); break;
        default:
            // Eight registers, eight windows: $9800 gives number 3, the window at $0C00. The four
            // registers from $C000 pick the name tables in the same way.
            if (address >= 0x8000 && address <= 0xBFFF)
                nes_mmc_chr_bank(1, ((address >> 11) & 7) * 0x400, int(value));
            else if (address >= 0xC000 && address <= 0xDFFF)
                namco_nametable(int((address >> 11) & 3), value);
            break;  // $F800-$FFFF: not decoded here
    }
}

static void map19_hblank(int) {
    // Taken even while the counter is stopped, so that idle time is not added once it runs again.
    const uint32_t elapsed = nes_mmc_cycles_since(&namco_stamp);
    // $7FFF means the counter has finished, and it stays there until a write gives it a new count.
    if (!namco_enable || namco_counter >= 0x7FFF) return;
    namco_counter += int(elapsed);
    // The distance to $7FFF sets the delay: a count of $7F00 has 255 cycles left, which the third
    // line of about 114 cycles passes.
    if (namco_counter >= 0x7FFF) {
        namco_counter = 0x7FFF;
        nes_mmc_irq();
    }
}

static void map19_init() {
    namco_counter = namco_enable = 0;
    namco_stamp = 0;
}

static void map19_state_get(nes_mapper_snapshot* s) {
    nes_snapshot_put16(s, 0, namco_counter);
    s->board[2] = uint8_t(namco_enable);
}
static void map19_state_set(const nes_mapper_snapshot* s) {
    // The mask keeps the counter to 15 bits, so a restored value cannot lie beyond the end point.
    namco_counter = nes_snapshot_get16(s, 0) & 0x7FFF;
    namco_enable = s->board[2] & 1;
}

static const nes_handler map19_writes[] = {
    {0x5000, 0x5FFF, nullptr, map19_write}, {0x8000, 0xFFFF, nullptr, map19_write}, NES_HANDLERS_END};
const nes_mapper nes_map_namco106 = {19,           "Namcot 106",    map19_init,      nullptr,
                                     map19_hblank, map19_state_get, map19_state_set, nullptr,
                                     map19_writes, nullptr};

// --- 32 Irem G-101 ---

static int g101_prg_mode;

// The top four address bits choose the register. The mode bit from $9000 decides whether the $8000
// register fills the window at $8000 or at $C000.
static void map32_write(uint32_t address, uint32_t value) {
    switch (address >> 12) {
        case 0x8: nes_mmc_prg_bank(8, g101_prg_mode ? 0xC000 : 0x8000, int(value)); break;
        case 0x9:
            nes_mmc_mirror((value & 1) ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL);
            g101_prg_mode = (value >> 1) & 1;
            break;
        case 0xA: nes_mmc_prg_bank(8, 0xA000, int(value)); break;
        // The low three address bits choose the 1 KB window: $B005 fills $1400.
        case 0xB: nes_mmc_chr_bank(1, (address & 7) * 0x400, int(value)); break;
        default: break;
    }
}

static const nes_handler map32_writes[] = {{0x8000, 0xBFFF, nullptr, map32_write}, NES_HANDLERS_END};
const nes_mapper nes_map_g101 = {32,      "Irem G-101", nullptr, nullptr,      nullptr,
                                 nullptr, nullptr,      nullptr, map32_writes, nullptr};

// --- 33 Taito TC0190 ---

static void map33_write(uint32_t address, uint32_t value) {
    const uint32_t r = address & 3;
    // Below $A000 the first two registers set 8 KB PRG windows and the other two 2 KB CHR windows,
    // so $8003 fills $0800-$0FFF.
    if (address < 0xA000) {
        if (r < 2)
            nes_mmc_prg_bank(8, 0x8000 + 0x2000 * r, int(value));
        else
            nes_mmc_chr_bank(2, (r - 2) * 0x800, int(value));
    } else if (address < 0xC000) {
        // The upper half of CHR is cut finer: four 1 KB windows, with $A002 filling $1800.
        nes_mmc_chr_bank(1, 0x1000 + r * 0x400, int(value));
    } else if (!(address & 2)) {
        nes_mmc_mirror((value & 1) ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL);
    }
}

static const nes_handler map33_writes[] = {{0x8000, 0xFFFF, nullptr, map33_write}, NES_HANDLERS_END};
const nes_mapper nes_map_tc0190 = {33,      "Taito TC0190", nullptr, nullptr,      nullptr,
                                   nullptr, nullptr,        nullptr, map33_writes, nullptr};

// --- 40 SMB 2j (pirate): PRG ROM at $6000 and a 36-line IRQ ---

static int smb2j_enable, smb2j_counter;

static void map40_write(uint32_t address, uint32_t value) {
    // Decodes 8 KB regions, and in the first two the value is ignored: the address alone stops or
    // starts the counter.
    switch (address >> 13) {
        case 0x8000 >> 13:
            smb2j_enable = 0;
            // Stopping also rewinds the counter, so a write to $8000 followed by one to $A000
            // always gives a full 36 lines.
            smb2j_counter = 36;
            nes_mmc_irq_ack();
            break;
        case 0xA000 >> 13: smb2j_enable = 1; break;
        // Three bits cover the eight 8 KB banks of a 64 KB ROM; $C000 is the only window a
        // register moves.
        case 0xE000 >> 13: nes_mmc_prg_bank(8, 0xC000, int(value & 7)); break;
        default: break;  // $6000-$7FFF is ROM here, $C000-$DFFF not decoded
    }
}

static void map40_hblank(int) {
    if (!smb2j_enable || smb2j_counter == 0) return;
    if (--smb2j_counter == 0) {
        nes_mmc_irq();
        // The counter is now at 0, so another IRQ needs a write to $8000 to rewind it and one to
        // $A000 to enable it.
        smb2j_enable = 0;
    }
}

static void map40_init() {
    // Banks 6, 4, 5 and 7 are fixed in their windows, with no register to change them, so they
    // have to be mapped here.
    nes_mmc_prg_bank(8, 0x6000, 6);
    nes_mmc_prg_bank(8, 0x8000, 4);
    nes_mmc_prg_bank(8, 0xA000, 5);
    nes_mmc_prg_bank(8, 0xE000, 7);
    smb2j_enable = 0;
    smb2j_counter = 36;
}

static void map40_state_get(nes_mapper_snapshot* s) {
    nes_snapshot_put16(s, 0, smb2j_counter);
    s->board[2] = uint8_t(smb2j_enable);
}
static void map40_state_set(const nes_mapper_snapshot* s) {
    smb2j_counter = nes_snapshot_get16(s, 0);
    smb2j_enable = s->board[2] & 1;
}

// The range starts at $6000 because PRG ROM is mapped there; writes to it reach the default case
// and change nothing.
static const nes_handler map40_writes[] = {{0x6000, 0xFFFF, nullptr, map40_write}, NES_HANDLERS_END};
const nes_mapper nes_map_smb2j = {
    40,      "SMB 2j (pirate)", map40_init, nullptr, map40_hblank, map40_state_get, map40_state_set,
    nullptr, map40_writes,      nullptr};

// --- 65 Irem H-3001: its IRQ registers are kept, not counted ---

static int h3001_reload, h3001_counter, h3001_flag;

static void map65_write(uint32_t address, uint32_t value) {
    switch (address & 0xF000) {
        case 0x8000:
        case 0xA000:
        // The page address is also the window address, so one line serves all three PRG registers.
        case 0xC000: nes_mmc_prg_bank(8, address & 0xF000, int(value)); break;
        case 0xB000: nes_mmc_chr_bank(1, (address & 7) * 0x400, int(value)); break;
        case 0x9000:
            switch (address & 7) {
                case 4: h3001_flag = !(value & 1); break;
                case 5: h3001_reload = (h3001_reload & 0x00FF) | int(value << 8); break;
                case 6: h3001_reload = (h3001_reload & 0xFF00) | int(value); break;
                // Returns at once, so other offsets in this page do not touch the counter.
                default: return;
            }
            // Derived again after either half changes, from bits 7-14 of the reload value: $1000
            // gives 32.
            if ((address & 7) != 4) h3001_counter = (h3001_reload >> 7) & 0xFF;
            break;
        default: break;
    }
}

static void map65_init() { h3001_reload = h3001_counter = h3001_flag = 0; }

static const nes_handler map65_writes[] = {{0x8000, 0xFFFF, nullptr, map65_write}, NES_HANDLERS_END};
const nes_mapper nes_map_h3001 = {65,      "Irem H-3001", map65_init, nullptr,      nullptr,
                                  nullptr, nullptr,       nullptr,    map65_writes, nullptr};
