// Konami's boards: VRC1, the VRC2 / VRC4 family, VRC6 and VRC7. The VRC IRQ
// counters count lines up from a latch and raise the IRQ when they pass 255.
#include "nes_apu_expansion.h"
#include "nes_mapper.h"

// Turns CPU writes at $8000-$FFFF into bank, mirroring and IRQ changes, with one write function
// for each register layout. Each nes_mapper table ties a board number to its start function, line
// hook and write list, and two tables may share the same functions. The boards with an IRQ keep
// its latch, counter and enable bits in one shared set of statics, so only one of them can use the
// counter at a time. Register writes load the latch and arm the counter; the line hook then calls
// irq_line, which counts and raises the IRQ until a control or acknowledge write clears it.
static constexpr int vrc_mirroring[4] = {NES_MIRROR_VERTICAL, NES_MIRROR_HORIZONTAL, NES_MIRROR_SCREEN0,
                                         NES_MIRROR_SCREEN1};

// --- the VRC IRQ counter, shared by VRC4 / VRC2 B, VRC6 and VRC7 ---

static int irq_latch, irq_counter, irq_enable, irq_enable_after_ack;

// Zeroes all four values, so a counter left over from an earlier board neither runs nor starts
// from an old latch.
static void irq_reset() { irq_latch = irq_counter = irq_enable = irq_enable_after_ack = 0; }

// Control write: enable and enable-after-acknowledge; reload when asked.
static void irq_control(uint32_t value, bool reload_always) {
    // Bit 0 is only stored here; it becomes the enable bit at the next acknowledge, or in irq_line
    // when the IRQ fires. A value of 3 therefore keeps the counter running after the IRQ, while 2
    // gives a single shot.
    irq_enable_after_ack = value & 1;
    irq_enable = (value >> 1) & 1;
    // VRC6 and VRC7 pass false, so switching the counter off leaves its count as it was; the VRC4
    // and VRC2 B callers pass true and reload on any control write.
    if (reload_always || irq_enable) irq_counter = irq_latch;
    // A control write also drops an IRQ that is still pending, whether or not it enables the
    // counter.
    nes_mmc_irq_ack();
}

// The counter keeps its value here; only the enable bit changes, and the pending IRQ is dropped.
static void irq_acknowledge() {
    irq_enable = irq_enable_after_ack;
    nes_mmc_irq_ack();
}

// One line: a counter at 255 reloads and raises the IRQ; the VRC2/4/6 ones then
// take the enable-after-acknowledge value.
static void irq_line(bool enable_follows) {
    // A disabled counter holds its count, so it goes on from there if it is enabled without a
    // reload.
    if (!irq_enable) return;
    // The IRQ comes 256 - latch lines after a reload: with a latch of 240, fifteen lines bring the
    // counter to 255 and the sixteenth reloads it and raises the IRQ.
    if (irq_counter < 255) {
        ++irq_counter;
        return;
    }
    irq_counter = irq_latch;
    nes_mmc_irq();
    if (enable_follows) irq_enable = irq_enable_after_ack;
}

static void irq_state_get(nes_mapper_snapshot* s) {
    // The 16-bit counter takes bytes 0 and 1 of the board area, which is why the enable bit goes
    // in byte 2.
    nes_snapshot_put16(s, 0, irq_counter);
    s->board[2] = uint8_t(irq_enable);
}
static void irq_state_set(const nes_mapper_snapshot* s) {
    // The mask keeps the counter within 0-255, the range irq_line compares against.
    irq_counter = nes_snapshot_get16(s, 0) & 0xFF;
    irq_enable = s->board[2] & 1;
}

// --- 21, 22, 23, 25: VRC2 and VRC4 ---

static uint8_t chr_low[8], chr_high[8];
static int prg_swap;

// A CHR bank number arrives as two 4-bit writes, so both halves are kept and the window is
// remapped after either one. With 5 in the low half and 1 in the high half of slot 3, bank $15
// goes to $0C00.
static void chr_nibble(int slot, bool high, uint32_t value) {
    (high ? chr_high : chr_low)[slot] = uint8_t(value & 0xF);
    nes_mmc_chr_bank(1, uint32_t(slot) * 0x400, (chr_high[slot] << 4) | chr_low[slot]);
}

static void map21_init() {
    irq_reset();
    prg_swap = 0;
}

// VRC4 A / B: the CHR register group at $B000, $C000, $D000 or $E000 by offset.
static void map21_write(uint32_t address, uint32_t value) {
    // The offset keeps all twelve low bits, so an address that matches none of the listed offsets
    // is ignored.
    const uint32_t group = address & 0xF000, offset = address & 0x0FFF;
    if (group >= 0xB000 && group <= 0xE000) {
        // Each 4 KB group serves two neighbouring 1 KB slots: $B000 gives slots 0 and 1, $E000
        // slots 6 and 7. A write of 7 to $C004 sets the low half of slot 3.
        const int even = int((group - 0xB000) >> 12) * 2;
        // Several offsets name the same register because boards 21 and 25 share this function and
        // reach it through different address lines.
        switch (offset) {
            case 0x000: chr_nibble(even, false, value); break;
            case 0x001:
            case 0x004:
            case 0x080: chr_nibble(even + 1, false, value); break;
            case 0x002:
            case 0x040: chr_nibble(even, true, value); break;
            case 0x003:
            case 0x006:
            case 0x0C0: chr_nibble(even + 1, true, value); break;
            default: break;
        }
        return;
    }
    switch (address) {
        // With the swap bit set, this register fills $C000 instead of $8000.
        case 0x8000: nes_mmc_prg_bank(8, prg_swap ? 0xC000 : 0x8000, int(value)); break;
        case 0xA000: nes_mmc_prg_bank(8, 0xA000, int(value)); break;
        case 0x9000: nes_mmc_mirror(vrc_mirroring[value & 3]); break;
        case 0x9002: prg_swap = (value >> 1) & 1; break;
        // The latch is written in halves, and each write must keep the other four bits. The
        // running counter does not see the new latch until its next reload.
        case 0xF000: irq_latch = (irq_latch & 0xF0) | int(value & 0xF); break;
        case 0xF002:
        case 0xF040: irq_latch = (irq_latch & 0x0F) | int((value & 0xF) << 4); break;
        case 0xF001:
        case 0xF004:
        case 0xF080: irq_control(value, true); break;
        case 0xF003:
        case 0xF006:
        case 0xF0C0: irq_acknowledge(); break;
        default: break;
    }
}

// VRC2 A: whole-byte CHR banks, halved.
static void map22_write(uint32_t address, uint32_t value) {
    const uint32_t reg = address >> 12;
    if (reg == 0x8)
        nes_mmc_prg_bank(8, 0x8000, int(value));
    else if (reg == 0xA)
        nes_mmc_prg_bank(8, 0xA000, int(value));
    else if (reg == 0x9) {
        static constexpr int kinds[4] = {NES_MIRROR_VERTICAL, NES_MIRROR_HORIZONTAL, NES_MIRROR_SCREEN1,
                                         NES_MIRROR_SCREEN0};
        nes_mmc_mirror(kinds[value & 3]);
    } else if (reg >= 0xB && reg <= 0xE) {
        // Address bit 0 picks the odd slot of the pair: $D001 gives (13 - 11) * 2 + 1 = 5, the
        // window at $1400.
        const uint32_t slot = (reg - 0xB) * 2 + (address & 1);
        // The lowest bit of the value is dropped, so writing $0A or $0B selects bank 5.
        nes_mmc_chr_bank(1, slot * 0x400, int(value >> 1));
    }
}

static void map23_write(uint32_t address, uint32_t value) {
    const uint32_t group = address & 0xF000, offset = address & 0x0FFF;
    if (group >= 0xB000 && group <= 0xE000) {
        const int even = int((group - 0xB000) >> 12) * 2;
        // The offsets run in another order than in map21_write: offset 1 is the high half of the
        // even slot here but the low half of the odd slot there, so the two switches cannot be
        // merged.
        switch (offset) {
            case 0x0: chr_nibble(even, false, value); break;
            case 0x1:
            case 0x4: chr_nibble(even, true, value); break;
            case 0x2:
            case 0x8: chr_nibble(even + 1, false, value); break;
            case 0x3:
            case 0xC: chr_nibble(even + 1, true, value); break;
            default: break;
        }
        return;
    }
    // Here the IRQ registers sit four bytes apart, at $F000, $F004, $F008 and $F00C, in the order
    // latch low, latch high, control, acknowledge.
    switch (address) {
        case 0x8000:
        case 0x8FFF: nes_mmc_prg_bank(8, 0x8000, int(value)); break;
        case 0xA000:
        case 0xAFFF: nes_mmc_prg_bank(8, 0xA000, int(value)); break;
        case 0x9000:
        case 0x9004:
        case 0x9008: nes_mmc_mirror(vrc_mirroring[value & 3]); break;
        case 0xF000: irq_latch = (irq_latch & 0xF0) | int(value & 0xF); break;
        case 0xF004: irq_latch = (irq_latch & 0x0F) | int((value & 0xF) << 4); break;
        case 0xF008: irq_control(value, true); break;
        case 0xF00C: irq_acknowledge(); break;
        default: break;
    }
}

// Used by the VRC6 table too, since that counter also takes the enable-after-acknowledge value
// when it fires.
static void map21_hblank(int) { irq_line(true); }

// One write handler covers the whole range, and the function decodes the address itself; the null
// entry is the read handler.
static const nes_handler map21_writes[] = {{0x8000, 0xFFFF, nullptr, map21_write}, NES_HANDLERS_END};
static const nes_handler map22_writes[] = {{0x8000, 0xFFFF, nullptr, map22_write}, NES_HANDLERS_END};
static const nes_handler map23_writes[] = {{0x8000, 0xFFFF, nullptr, map23_write}, NES_HANDLERS_END};
const nes_mapper nes_map_vrc4a = {21,           "Konami VRC4 A", map21_init,    nullptr,
                                  map21_hblank, irq_state_get,   irq_state_set, nullptr,
                                  map21_writes, nullptr};
const nes_mapper nes_map_vrc2a = {22,      "Konami VRC2 A", map21_init, nullptr,      nullptr,
                                  nullptr, nullptr,         nullptr,    map22_writes, nullptr};
const nes_mapper nes_map_vrc2b = {23,      "Konami VRC2 B", map21_init, nullptr,      map21_hblank,
                                  nullptr, nullptr,         nullptr,    map23_writes, nullptr};
const nes_mapper nes_map_vrc4b = {25,      "Konami VRC4 B", nullptr, nullptr,      map21_hblank,
                                  nullptr, nullptr,         nullptr, map21_writes, nullptr};

// --- 24 VRC6 ---

static void map24_write(uint32_t address, uint32_t value) {
    // Only the page and the two lowest address bits count, so $9010 acts as $9000 and each
    // register repeats through its page.
    const uint32_t a = address & 0xF003;
    switch (a & 0xF000) {
        case 0x8000: nes_mmc_prg_bank(16, 0x8000, int(value)); return;
        case 0xC000: nes_mmc_prg_bank(8, 0xC000, int(value)); return;
        case 0xD000: nes_mmc_chr_bank(1, (a & 3) * 0x400, int(value)); return;
        // The second four CHR windows: $E002 maps 1 KB at $1000 + 2 * $400 = $1800.
        case 0xE000: nes_mmc_chr_bank(1, 0x1000 + (a & 3) * 0x400, int(value)); return;
        case 0x9000:
        case 0xA000:
        case 0xB000:
            // The sound's registers answer all through their pages; the first of
            // each come straight from the sound's own list.
            if ((a & 3) != 3) {
                nes_vrc6_sound_write(address, value);
                return;
            }
            // Only offset 3 of the sound pages gets here; $B003 is the mirroring register below,
            // while $9003 and $A003 match nothing.
            break;
        default: break;
    }
    switch (a) {
        case 0xB003: {
            static constexpr int kinds[4] = {NES_MIRROR_VERTICAL, NES_MIRROR_HORIZONTAL, NES_MIRROR_SCREEN0,
                                             NES_MIRROR_SCREEN1};
            // The mirroring choice sits in bits 2 and 3, so a value of $04 gives entry 1,
            // horizontal.
            nes_mmc_mirror(kinds[(value >> 2) & 3]);
            break;
        }
        // The latch takes the whole value in one write, with no halves to join.
        case 0xF000: irq_latch = int(value); break;
        case 0xF001: irq_control(value, false); break;
        case 0xF002: irq_acknowledge(); break;
        default: break;
    }
}

static void map24_init() { irq_reset(); }

static const nes_handler map24_writes[] = {{0x8000, 0xFFFF, nullptr, map24_write}, NES_HANDLERS_END};
const nes_mapper nes_map_vrc6 = {24,           "Konami VRC6",  map24_init,    nullptr,
                                 map21_hblank, irq_state_get,  irq_state_set, nullptr,
                                 map24_writes, &nes_vrc6_sound};

// --- 75 VRC1 ---

static uint8_t vrc1_high, vrc1_low[2];

// Each 4 KB bank number has five bits held in two registers: bit 4 comes from vrc1_high and the
// rest from vrc1_low. With vrc1_high at 2 and vrc1_low[0] at 5, bank $15 goes to $0000. A write to
// any of these registers must call this again.
static void vrc1_chr() {
    nes_mmc_chr_bank(4, 0x0000, ((vrc1_high & 2) ? 0x10 : 0) | vrc1_low[0]);
    nes_mmc_chr_bank(4, 0x1000, ((vrc1_high & 4) ? 0x10 : 0) | vrc1_low[1]);
}

static void map75_write(uint32_t address, uint32_t value) {
    switch (address >> 12) {
        case 0x8: nes_mmc_prg_bank(8, 0x8000, int(value)); break;
        case 0xA: nes_mmc_prg_bank(8, 0xA000, int(value)); break;
        case 0xC: nes_mmc_prg_bank(8, 0xC000, int(value)); break;
        case 0x9:
            // Bits 1 and 2 are kept in place, as vrc1_chr tests them there; bit 0 belongs to the
            // mirroring.
            vrc1_high = uint8_t(value & 6);
            vrc1_chr();
            nes_mmc_mirror((value & 1) ? NES_MIRROR_VERTICAL : NES_MIRROR_HORIZONTAL);
            break;
        case 0xE:
            vrc1_low[0] = uint8_t(value & 0xF);
            vrc1_chr();
            break;
        case 0xF:
            vrc1_low[1] = uint8_t(value & 0xF);
            vrc1_chr();
            break;
        default: break;
    }
}

static const nes_handler map75_writes[] = {{0x8000, 0xFFFF, nullptr, map75_write}, NES_HANDLERS_END};
const nes_mapper nes_map_vrc1 = {75,      "Konami VRC1", nullptr, nullptr,      nullptr,
                                 nullptr, nullptr,       nullptr, map75_writes, nullptr};

// --- 85 VRC7 (its FM sound is not part of this build) ---

static void map85_write(uint32_t address, uint32_t value) {
    // Each page holds two registers, and the second answers when either address bit 3 or bit 4 is
    // set, so $8008 and $8010 both reach $A000.
    const bool low = (address & 0x18) == 0;
    switch (address >> 12) {
        case 0x8: nes_mmc_prg_bank(8, low ? 0x8000 : 0xA000, int(value)); break;
        case 0x9: nes_mmc_prg_bank(8, 0xC000, int(value)); break;
        case 0xA:
        case 0xB:
        case 0xC:
        case 0xD: {
            // Each page covers 2 KB of CHR in two windows: $B008 gives $0800 + $0400 = $0C00.
            const uint32_t pair = ((address >> 12) - 0xA) * 0x800;
            nes_mmc_chr_bank(1, pair + (low ? 0 : 0x400), int(value));
            break;
        }
        case 0xE:
            if (low)
                nes_mmc_mirror(vrc_mirroring[value & 3]);
            else
                irq_latch = int(value);
            break;
        case 0xF:
            if (low)
                irq_control(value, false);
            else
                irq_acknowledge();
            break;
        default: break;
    }
}

// Passing false leaves the enable bit set after an IRQ, so the counter keeps going from the latch
// until a control or acknowledge write stops it.
static void map85_hblank(int) { irq_line(false); }

static void map85_init() {
    nes_mmc_prg_bank(16, 0x8000, 0);
    // Bank -1 is the last one; the 16 KB it fills at $C000 includes the CPU's vectors at the top
    // of memory.
    nes_mmc_prg_bank(16, 0xC000, -1);
    nes_mmc_chr_bank(8, 0, 0);
    irq_reset();
}

static const nes_handler map85_writes[] = {{0x8000, 0xFFFF, nullptr, map85_write}, NES_HANDLERS_END};
const nes_mapper nes_map_vrc7 = {85,      "Konami VRC7", map85_init, nullptr,      map85_hblank,
                                 nullptr, nullptr,       nullptr,    map85_writes, nullptr};
