// What the machine needs to know of a cartridge board: its descriptor (hooks and
// handler lists) and the current-mapper record; and the banking, mirroring and
// timing services the boards share.
#pragma once

#include <cstdint>

#include "nes_types.h"

struct nes_ext_sound;
struct rominfo;

// A board's registers as bytes in the board area; each board says what it saves.
struct nes_mapper_snapshot {
    uint8_t board[64];
};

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

constexpr nes_handler NES_HANDLERS_END = {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr};

// Snapshot bytes: 16-bit values little-endian at a byte offset of the board area.
inline void nes_snapshot_put16(nes_mapper_snapshot* s, int at, int value) {
    s->board[at] = uint8_t(value);
    s->board[at + 1] = uint8_t(value >> 8);
}
inline int nes_snapshot_get16(const nes_mapper_snapshot* s, int at) { return s->board[at] | (s->board[at + 1] << 8); }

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
// stays inside the cartridge's memory, a bank larger than the memory mirrors it.
// CHR switches bank the CHR RAM when the cartridge has no CHR ROM.
void nes_mmc_prg_bank(int size, uint32_t address, int bank);
void nes_mmc_chr_bank(int size, uint32_t address, int bank);
// Number of banks of a size (KB) in PRG ROM and in CHR memory, at least 1.
int nes_mmc_prg_count(int size);
int nes_mmc_chr_count(int size);

// --- services for the boards ---

enum : int {
    NES_MIRROR_HORIZONTAL,  // (0, 0, 1, 1)
    NES_MIRROR_VERTICAL,    // (0, 1, 0, 1)
    NES_MIRROR_SCREEN0,     // (0, 0, 0, 0)
    NES_MIRROR_SCREEN1,     // (1, 1, 1, 1)
    NES_MIRROR_FOUR,        // (0, 1, 2, 3)
};
void nes_mmc_mirror(int kind);
// CPU cycles run since the previous call with the same stamp (boards whose
// counters count CPU cycles, called from their line hook); the first call after
// the stamp is reset to 0 by the board's init counts from the reset.
uint32_t nes_mmc_cycles_since(uint32_t* stamp);
// The board's IRQ: raised as one event, forgotten when the board acknowledges it.
void nes_mmc_irq();
void nes_mmc_irq_ack();
// The scanline the frame loop is on (0-261).
int nes_mmc_scanline();

// Board descriptors, by family.
extern const nes_mapper nes_map_none, nes_map_unrom, nes_map_cnrom, nes_map_aorom, nes_map_ffe, nes_map_color_dreams,
    nes_map_contra, nes_map_nina1, nes_map_gnrom, nes_map_70, nes_map_78, nes_map_nina3, nes_map_94, nes_map_vs,
    nes_map_nina7;                                                   // discrete boards
extern const nes_mapper nes_map_mmc1, nes_map_mmc2, nes_map_mmc4;    // Nintendo banking ASICs
extern const nes_mapper nes_map_mmc3, nes_map_mmc5, nes_map_rambo1;  // scanline-counting ASICs
extern const nes_mapper nes_map_vrc4a, nes_map_vrc2a, nes_map_vrc2b, nes_map_vrc6, nes_map_vrc4b, nes_map_vrc1,
    nes_map_vrc7;  // Konami
extern const nes_mapper nes_map_bandai, nes_map_jaleco, nes_map_namco106, nes_map_g101, nes_map_tc0190, nes_map_smb2j,
    nes_map_h3001;  // other makers
