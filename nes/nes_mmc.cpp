// The mapper framework: the board list, the current mapper, PRG and CHR banking,
// the power-on banking every reset restores, and the services the boards share.
#include <cstdlib>

#include "nes_cpu.h"
#include "nes_machine.h"
#include "nes_mapper.h"
#include "nes_ppu.h"
#include "nes_print.h"
#include "nes_rom.h"

const nes_mapper* const nes_mappers[] = {
    &nes_map_none,   &nes_map_mmc1,   &nes_map_unrom,    &nes_map_cnrom,  &nes_map_mmc3,         &nes_map_mmc5,
    &nes_map_aorom,  &nes_map_ffe,    &nes_map_mmc2,     &nes_map_mmc4,   &nes_map_color_dreams, &nes_map_contra,
    &nes_map_bandai, &nes_map_jaleco, &nes_map_namco106, &nes_map_vrc4a,  &nes_map_vrc2a,        &nes_map_vrc2b,
    &nes_map_vrc6,   &nes_map_vrc4b,  &nes_map_g101,     &nes_map_tc0190, &nes_map_nina1,        &nes_map_smb2j,
    &nes_map_rambo1, &nes_map_h3001,  &nes_map_gnrom,    &nes_map_70,     &nes_map_vrc1,         &nes_map_78,
    &nes_map_nina3,  &nes_map_vrc7,   &nes_map_94,       &nes_map_vs,     &nes_map_nina7,        nullptr};

// The bank counts, bank switches and reset below all work through this one record, which may be
// null. nes_mmc_create and nes_mmc_set point it at a record; nes_mmc_destroy clears it.
static nes_mmc* current;

static const nes_mapper* find(int number) {
    for (const nes_mapper* const* d = nes_mappers; *d; ++d)
        if ((*d)->number == number) return *d;
    return nullptr;
}

bool nes_mmc_supported(int number) { return find(number) != nullptr; }

// The record keeps the rom pointer without copying the rominfo, which therefore has to outlive it.
// Becoming current maps no banks yet; nes_mmc_reset does that.
nes_mmc* nes_mmc_create(rominfo* rom) {
    const nes_mapper* descriptor = rom ? find(rom->mapper) : nullptr;
    if (!descriptor) return nullptr;
    auto* mmc = static_cast<nes_mmc*>(std::calloc(1, sizeof(nes_mmc)));
    if (!mmc) return nullptr;
    mmc->descriptor = descriptor;
    mmc->rom = rom;
    current = mmc;
    nes_log("created memory mapper: %s\n", descriptor->name);
    return mmc;
}

void nes_mmc_destroy(nes_mmc** mmc) {
    if (!mmc || !*mmc) return;
    // Clearing current keeps nes_mmc_rominfo and the bank switches from following a freed record.
    if (current == *mmc) current = nullptr;
    std::free(*mmc);
    *mmc = nullptr;
}

void nes_mmc_set(nes_mmc* mmc) { current = mmc; }
rominfo* nes_mmc_rominfo() { return current ? current->rom : nullptr; }
const nes_mapper* nes_mmc_descriptor() { return current ? current->descriptor : nullptr; }

// Bank number in 0 .. count - 1: -1 is the last, the rest wrap non-negatively.
static long bank_index(int bank, long count) {
    if (count < 1) count = 1;
    if (bank == -1) return count - 1;
    // The C++ remainder keeps the sign of the dividend: with 8 banks, 10 gives 2, while -3 stays
    // -3 and becomes 5.
    const long b = bank % count;
    return b < 0 ? b + count : b;
}

int nes_mmc_prg_count(int size) {
    const rominfo* rom = nes_mmc_rominfo();
    // PRG units are 16 KB: 2 units make 4 banks of 8 KB, while 1 unit at size 32 divides to 0 and
    // is lifted to 1.
    const long n = rom && size > 0 ? long(rom->prg_units) * 16 / size : 0;
    return n < 1 ? 1 : int(n);
}

// CHR memory: the ROM, or the CHR RAM when the cartridge has none.
static uint8_t* chr_memory(const rominfo* rom, long* units) {
    if (rom->chr && rom->chr_units > 0) {
        *units = rom->chr_units;
        return rom->chr;
    }
    *units = rom->chr_ram ? rom->chr_ram_units : 0;
    return rom->chr_ram;
}

int nes_mmc_chr_count(int size) {
    const rominfo* rom = nes_mmc_rominfo();
    long units = 0;
    if (rom && size > 0) chr_memory(rom, &units);
    // CHR units are 8 KB. units stays 0 without a cartridge or CHR memory, and the lift to 1 lets
    // a caller divide by the result.
    const long n = units * 8 / (size > 0 ? size : 1);
    return n < 1 ? 1 : int(n);
}

void nes_mmc_prg_bank(int size, uint32_t address, int bank) {
    rominfo* rom = nes_mmc_rominfo();
    if (size != 8 && size != 16 && size != 32) {
        nes_printf("invalid ROM bank size %d\n", size);
        return;
    }
    if (!rom || rom->prg_units < 1) return;
    const size_t total = size_t(rom->prg_units) * NES_PRG_UNIT;
    const int pages = size / 4;
    // The CPU map has 4 KB pages. The address is rounded down to the bank size: 0xB000 with size 8
    // gives 11 & ~1 = 10, so the bank lands at 0xA000. A 32 KB bank covers pages 8-15 whatever the
    // address.
    int first = size == 32 ? 8 : int((address >> 12) & 15) & ~(pages - 1);
    const long index = bank_index(bank, long(rom->prg_units) * 16 / size);
    // The pages are part of a larger CPU context, so it is read, patched and written back; without
    // the read the rest of it would be lost.
    nes_cpu context;
    nes_cpu_context_get(&context);
    // The remainder keeps a large bank inside the ROM: with 16 KB and size 32, pages 4-7 of the
    // bank wrap to offset 0 and repeat pages 0-3.
    for (int i = 0; i < pages; ++i)
        context.pages[first + i] = rom->prg + (size_t(index) * size_t(size) * 1024 + size_t(i) * 4096) % total;
    nes_cpu_context_set(&context);
}

void nes_mmc_chr_bank(int size, uint32_t address, int bank) {
    rominfo* rom = nes_mmc_rominfo();
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        nes_printf("invalid VROM bank size %d\n", size);
        return;
    }
    long units = 0;
    uint8_t* memory = rom ? chr_memory(rom, &units) : nullptr;
    if (!memory || units < 1) return;
    const size_t total = size_t(units) * NES_CHR_UNIT;
    // PPU pages are 1 KB: address 0x1400 with size 2 gives 5 & ~1 = 4, so the bank starts at
    // 0x1000.
    const int first = size == 8 ? 0 : int((address & 0x1FFF) >> 10) & ~(size - 1);
    const long index = bank_index(bank, units * 8 / size);
    // A bank larger than the memory (8 KB on less) mirrors it page by page.
    for (int i = 0; i < size; ++i)
        nes_ppu_page_set(1, first + i, memory + (size_t(index) * size_t(size) * 1024 + size_t(i) * 1024) % total);
}

void nes_mmc_mirror(int kind) {
    switch (kind) {
        case NES_MIRROR_HORIZONTAL: nes_ppu_mirror_set(0, 0, 1, 1); break;
        case NES_MIRROR_VERTICAL: nes_ppu_mirror_set(0, 1, 0, 1); break;
        case NES_MIRROR_SCREEN0: nes_ppu_mirror_set(0, 0, 0, 0); break;
        case NES_MIRROR_SCREEN1: nes_ppu_mirror_set(1, 1, 1, 1); break;
        default: nes_ppu_mirror_set(0, 1, 2, 3); break;
    }
}

uint32_t nes_mmc_cycles_since(uint32_t* stamp) {
    const uint32_t now = nes_cpu_cycles(0);
    // Unsigned subtraction stays right when the cycle counter wraps between calls: stamp
    // 0xFFFFFFF0 and now 0x10 give 32.
    const uint32_t elapsed = *stamp ? now - *stamp : 0;
    *stamp = now ? now : 1;  // 0 stays the mark of a fresh start
    return elapsed;
}

void nes_mmc_irq() { nes_irq_raise(); }
void nes_mmc_irq_ack() { nes_cpu_irq_ack(NES_IRQ_MAPPER); }
int nes_mmc_scanline() { return nes_machine_get()->scanline; }

// The defaults come first and the board's init last, so whatever init maps or hooks replaces them.
void nes_mmc_reset() {
    if (!current || !current->rom) return;
    rominfo* rom = current->rom;
    nes_printf("setting up mapper %d\n", rom->mapper);
    nes_mmc_prg_bank(16, 0x8000, 0);
    // With a single 16 KB unit, bank 0 and the last bank are the same, so both halves show it.
    nes_mmc_prg_bank(16, 0xC000, -1);
    // Work RAM at $6000, in case a board had put PRG ROM there.
    if (rom->work_ram) {
        nes_cpu context;
        nes_cpu_context_get(&context);
        context.pages[6] = rom->work_ram;
        context.pages[7] = rom->work_ram + 0x1000;
        nes_cpu_context_set(&context);
    }
    nes_mmc_chr_bank(8, 0x0000, 0);
    if (rom->flags & NES_ROM_FOUR_SCREEN)
        nes_mmc_mirror(NES_MIRROR_FOUR);
    else if (rom->mirroring == 1)
        nes_mmc_mirror(NES_MIRROR_VERTICAL);
    else
        nes_mmc_mirror(NES_MIRROR_HORIZONTAL);
    if (!rom->chr) nes_ppu_nametable_mirror();
    // Hooks left by the previous board would still be called, so they are dropped before init can
    // install its own.
    nes_ppu_latch_hook_set(nullptr);
    nes_strobe_hook_set(nullptr);
    nes_ppu_a12_hook_set(nullptr);
    if (current->descriptor->init) current->descriptor->init();
    nes_log("reset memory mapper\n");
}
