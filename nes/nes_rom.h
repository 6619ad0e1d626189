// iNES cartridges: the header, the cartridge record the mapper framework banks
// from, its work RAM and CHR RAM, the battery-RAM file and the TV decision.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int NES_PATH_MAX = 4096;
constexpr size_t NES_INES_HEADER = 16;
constexpr size_t NES_TRAINER_SIZE = 512;
constexpr size_t NES_PRG_UNIT = 16384;
constexpr size_t NES_CHR_UNIT = 8192;
constexpr size_t NES_WORK_RAM_SIZE = 8192;

enum : uint8_t {
    NES_ROM_BATTERY = 1,
    NES_ROM_TRAINER = 2,
    NES_ROM_FOUR_SCREEN = 4,
    NES_ROM_VS_PALETTE = 8,  // VS System board: its own palette
};

struct rominfo {
    uint8_t* prg;            // inside the host's image (not owned)
    uint8_t* chr;            // inside the image, or NULL with CHR RAM
    uint8_t* work_ram;       // 8 KB, owned; the battery RAM when the flag is set
    uint8_t* chr_ram;        // 8 KB, owned, or NULL with CHR ROM
    int32_t prg_units;       // 16 KB units, at least 1
    int32_t chr_units;       // 8 KB units, 0 with CHR RAM
    int32_t work_ram_units;  // 1 KB units
    int32_t chr_ram_units;   // 8 KB units
    int32_t mapper;
    int32_t submapper;  // NES 2.0 headers, else 0
    int32_t mirroring;  // 1 vertical, 0 horizontal
    uint8_t flags;
    char filename[NES_PATH_MAX];
};

// Whether an image holds the header, trainer, PRG and CHR its header announces,
// with at least one PRG bank. Needs the 4-byte magic already checked.
bool rom_image_complete(const uint8_t* image, size_t size);

rominfo* rom_load(const char* filename);
void rom_free(rominfo** rom);
void rom_battery_load(rominfo* rom);
// Writes a temporary file and renames it over the battery file, so that a
// failed or interrupted write never leaves a damaged one.
void rom_battery_save(rominfo* rom);
const char* rom_info_line(const rominfo* rom);

// The TV decision: requested 0 automatic, 1 NTSC, 2 PAL; returns 1 for PAL.
int rom_tv_is_pal(const uint8_t* image, size_t size, int requested);
// CRC-32 with the reflected polynomial $EDB88320, starting at $FFFFFFFF, not inverted at the end.
uint32_t rom_crc32(const uint8_t* data, size_t size);
