// What the machine needs to know of a cartridge board: its descriptor (hooks and
// handler lists) and the current-mapper record.
#pragma once

#include <cstdint>

#include "nes_types.h"

struct nes_ext_sound;
struct nes_mapper_snapshot;
struct rominfo;

struct nes_mapper {
    int number;
    const char* name;
    void (*init)();
    void (*vblank)();
    void (*hblank)(int in_vblank);
    void (*state_get)(nes_mapper_snapshot* snapshot);
    void (*state_set)(const nes_mapper_snapshot* snapshot);
    const nes_handler* reads;
    const nes_handler* writes;
    const nes_ext_sound* sound;
};

struct nes_mmc {
    const nes_mapper* descriptor;
    rominfo* rom;
};

// The boards this build knows, NULL-terminated.
extern const nes_mapper* const nes_mappers[];

bool nes_mmc_supported(int number);
// Finds the board of the cartridge's mapper number (which must be supported),
// allocates the record and makes it current; NULL when allocation fails.
nes_mmc* nes_mmc_create(rominfo* rom);
void nes_mmc_destroy(nes_mmc** mmc);
void nes_mmc_set(nes_mmc* mmc);
rominfo* nes_mmc_rominfo();
const nes_mapper* nes_mmc_descriptor();  // of the current mapper, or NULL
// Power-on banking of the current cartridge; nothing without one.
void nes_mmc_reset();
// Bank switches. Sizes in KB (PRG 8, 16, 32; CHR 1, 2, 4, 8); bank -1 is the
// last bank of that size, other numbers wrap (never below 0); a switch always
// stays inside the cartridge's memory, a bank larger than the ROM mirrors it.
void nes_mmc_prg_bank(int size, uint32_t address, int bank);
void nes_mmc_chr_bank(int size, uint32_t address, int bank);
