// The mapper framework: the board list, the current mapper, PRG and CHR banking
// and the power-on banking every reset restores.
#include <cstdlib>

#include "nes_cpu.h"
#include "nes_mapper.h"
#include "nes_ppu.h"
#include "nes_print.h"
#include "nes_rom.h"

// Boards without logic of their own: the fixed NROM layout the reset sets up.
static const nes_mapper mapper_none = {0,       "None",  nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr};

const nes_mapper* const nes_mappers[] = {&mapper_none, nullptr};

static nes_mmc* current;

static const nes_mapper* find(int number) {
    for (const nes_mapper* const* d = nes_mappers; *d; ++d)
        if ((*d)->number == number) return *d;
    return nullptr;
}

bool nes_mmc_supported(int number) { return find(number) != nullptr; }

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
    const long b = bank % count;
    return b < 0 ? b + count : b;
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
    int first = size == 32 ? 8 : int((address >> 12) & 15) & ~(pages - 1);
    const long index = bank_index(bank, long(rom->prg_units) * 16 / size);
    nes_cpu context;
    nes_cpu_context_get(&context);
    for (int i = 0; i < pages; ++i)
        context.pages[first + i] = rom->prg + (size_t(index) * size_t(size) * 1024 + size_t(i) * 4096) % total;
    nes_cpu_context_set(&context);
}

void nes_mmc_chr_bank(int size, uint32_t address, int bank) {
    rominfo* rom = nes_mmc_rominfo();
    if (!rom || rom->chr_units < 1 || !rom->chr) return;  // CHR RAM: fixed
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        nes_printf("invalid VROM bank size %d\n", size);
        return;
    }
    const int first = size == 8 ? 0 : int((address & 0x1FFF) >> 10) & ~(size - 1);
    const long index = bank_index(bank, long(rom->chr_units) * 8 / size);
    nes_ppu_page_set(size, first, rom->chr + size_t(index) * size_t(size) * 1024);
}

void nes_mmc_reset() {
    if (!current || !current->rom) return;
    rominfo* rom = current->rom;
    nes_printf("setting up mapper %d\n", rom->mapper);
    nes_mmc_prg_bank(16, 0x8000, 0);
    nes_mmc_prg_bank(16, 0xC000, -1);
    nes_mmc_chr_bank(8, 0x0000, 0);
    if (rom->flags & NES_ROM_FOUR_SCREEN)
        nes_ppu_mirror_set(0, 1, 2, 3);
    else if (rom->mirroring == 1)
        nes_ppu_mirror_set(0, 1, 0, 1);
    else
        nes_ppu_mirror_set(0, 0, 1, 1);
    if (!rom->chr) {
        nes_ppu_page_set(8, 0, rom->chr_ram);
        nes_ppu_nametable_mirror();
    }
    nes_ppu_latch_hook_set(nullptr);
    nes_strobe_hook_set(nullptr);
    if (current->descriptor->init) current->descriptor->init();
    nes_log("reset memory mapper\n");
}
