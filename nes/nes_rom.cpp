// The iNES loader, the battery-RAM file, the information line and the TV decision.
#include "nes_rom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nes_host.h"
#include "nes_mapper.h"
#include "nes_palette.h"
#include "nes_ppu.h"
#include "nes_print.h"

static bool ines_magic(const uint8_t* p) { return p[0] == 0x4E && p[1] == 0x45 && p[2] == 0x53 && p[3] == 0x1A; }

bool rom_image_complete(const uint8_t* image, size_t size) {
    if (!image || size < NES_INES_HEADER || image[4] == 0) return false;
    // Two PRG units, one CHR unit and no trainer need 16 + 32768 + 8192 = 40976 bytes. A longer
    // image passes too, and its surplus is ignored.
    const size_t need =
        NES_INES_HEADER + ((image[6] & 4) ? NES_TRAINER_SIZE : 0) + image[4] * NES_PRG_UNIT + image[5] * NES_CHR_UNIT;
    return size >= need;
}

rominfo* rom_load(const char* filename) {
    // Zeroed memory matters: rom_free relies on null pointers for buffers not yet allocated, and
    // the submapper stays 0 unless the header sets it.
    auto* rom = static_cast<rominfo*>(std::calloc(1, sizeof(rominfo)));
    if (!rom) return nullptr;
    std::snprintf(rom->filename, sizeof rom->filename, "%s", filename);
    const uint8_t* image = nes_rom_image();
    const size_t size = nes_rom_size();
    nes_printf("rom_load: rominfo->filename='%s'\n", rom->filename);
    if (image && size >= 4)
        nes_printf("Head: %p (%x %x %x %x)\n", static_cast<const void*>(image), image[0], image[1], image[2], image[3]);
    // Outside input: a header that announces more than the image holds, or no
    // program at all, is as bad as a wrong magic.
    if (!image || size < 4 || !ines_magic(image) || !rom_image_complete(image, size)) {
        // The message reads the record's file name, so it has to come before the free.
        nes_message(198, "%s is not a valid ROM image", rom->filename);
        std::free(rom);
        return nullptr;
    }
    const uint8_t* h = image;
    rom->prg_units = h[4];
    rom->chr_units = h[5];
    rom->work_ram_units = 8;
    rom->chr_ram_units = 1;
    rom->mirroring = h[6] & 1;
    rom->flags = uint8_t(((h[6] & 2) ? NES_ROM_BATTERY : 0) | ((h[6] & 4) ? NES_ROM_TRAINER : 0) |
                         ((h[6] & 8) ? NES_ROM_FOUR_SCREEN : 0));

    // Byte 6 holds the low four bits of the mapper number in its upper half, byte 7 the high four.
    // With 0x10 and 0x40 the result is 0x40 | 1 = 65.
    const int low = h[6] >> 4;
    bool clean = true;
    for (int i = 8; i < 16; ++i) clean = clean && h[i] == 0;
    if (clean) {
        rom->mapper = (h[7] & 0xF0) | low;
    } else if (h[7] == 'D' && std::memcmp(h + 8, "iskDude!", 8) == 0) {
        // The text starts at byte 7, so its 'D' (0x44) would add 64 to the mapper number; only the
        // low four bits are usable.
        rom->mapper = low;
        nes_log("\"DiskDude!\" found in ROM header, ignoring high mapper nybble\n");
    } else {
        nes_log("ROM header dirty, possible problem\n");
        rom->mapper = (h[7] & 0xF0) | low;
    }
    // Bits 2-3 of byte 7 equal to binary 10 mark a NES 2.0 header; only then is byte 8 read as a
    // submapper.
    if ((h[7] & 0x0C) == 0x08) rom->submapper = h[8] >> 4;
    if (rom->mapper == 99) rom->flags |= NES_ROM_VS_PALETTE;

    if (!nes_mmc_supported(rom->mapper)) {
        nes_message(198, "Mapper %d not yet implemented", rom->mapper);
        // work_ram is still null at this point, so rom_free skips the battery save and leaves an
        // existing file untouched.
        rom_free(&rom);
        return nullptr;
    }
    rom->work_ram = static_cast<uint8_t*>(std::calloc(1, NES_WORK_RAM_SIZE));
    if (!rom->work_ram) {
        nes_printf("Could not allocate space for battery RAM");
        std::abort();
    }
    size_t at = NES_INES_HEADER;
    if (rom->flags & NES_ROM_TRAINER) {
        // Offset 0x1000 is $7000 when the work RAM begins at $6000. The battery file is loaded
        // later over the same memory, so saved data replaces the trainer.
        std::memcpy(rom->work_ram + 0x1000, image + at, NES_TRAINER_SIZE);
        at += NES_TRAINER_SIZE;
        nes_log("Read in trainer at $7000\n");
    }
    // prg and chr point into the host's image, which must therefore outlive this record; rom_free
    // does not release them.
    rom->prg = const_cast<uint8_t*>(image + at);
    if (rom->chr_units > 0) {
        rom->chr = rom->prg + size_t(rom->prg_units) * NES_PRG_UNIT;
    } else {
        rom->chr_ram = static_cast<uint8_t*>(std::calloc(1, NES_CHR_UNIT));
        if (!rom->chr_ram) {
            nes_printf("Could not allocate space for VRAM");
            std::abort();
        }
    }
    // Needs work_ram and the flags in place, otherwise it returns without loading.
    rom_battery_load(rom);
    nes_message(198, "ROM loaded: %s", rom_info_line(rom));
    return rom;
}

// Takes the address of the caller's pointer so that it can null it; a second call then only prints
// a message.
void rom_free(rominfo** pointer) {
    rominfo* rom = pointer ? *pointer : nullptr;
    if (!rom) {
        nes_message(198, "ROM not loaded");
        return;
    }
    if (rom->flags & NES_ROM_VS_PALETTE) {
        nes_palette_install(nes_ppu_live(), nes_palette_default());
        nes_log("Default NES palette restored\n");
    }
    // The save reads work_ram, so it must run before the buffers are freed.
    if (rom->work_ram) rom_battery_save(rom);
    std::free(rom->work_ram);
    std::free(rom->chr_ram);
    std::free(rom);
    *pointer = nullptr;
    nes_message(198, "ROM freed");
}

// Loading and saving both build the name here, so they always agree on the file.
static void battery_path(const rominfo* rom, char* path) {
    std::snprintf(path, NES_PATH_MAX, "%s", rom->filename);
    nes_sav_path(path, ".sav");
}

void rom_battery_load(rominfo* rom) {
    if (!rom || !(rom->flags & NES_ROM_BATTERY) || !rom->work_ram) return;
    char path[NES_PATH_MAX];
    battery_path(rom, path);
    std::FILE* fp = std::fopen(path, "rb");
    // A missing file is no error: the work RAM keeps its zeros, or the trainer.
    if (!fp) return;
    // Eight 1 KB blocks; a short file fills what it holds.
    (void)std::fread(rom->work_ram, 1, NES_WORK_RAM_SIZE, fp);
    std::fclose(fp);
    nes_log("Read battery RAM from %s.\n", path);
}

void rom_battery_save(rominfo* rom) {
    if (!rom || !(rom->flags & NES_ROM_BATTERY) || !rom->work_ram) return;
    char path[NES_PATH_MAX];
    battery_path(rom, path);
    const std::string temp = std::string(path) + ".tmp";
    std::FILE* fp = std::fopen(temp.c_str(), "wb");
    if (!fp) return;
    bool ok = true;
    for (int block = 0; block < 8 && ok; ++block) ok = std::fwrite(rom->work_ram + 1024 * block, 1024, 1, fp) == 1;
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // because buffered data may fail to reach the disk only then.
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return;
    }
    nes_log("Wrote battery RAM to %s.\n", path);
}

const char* rom_info_line(const rominfo* rom) {
    // The returned text lives in this one buffer, so the next call overwrites it.
    static char line[4096];
    const char* base = std::strrchr(rom->filename, '/');
    base = base ? base + 1 : rom->filename;
    // A name longer than 20 characters becomes its first 17 plus three dots, again 20 in all.
    int n = std::strlen(base) > 20 ? std::snprintf(line, sizeof line, "%.17s...", base)
                                   : std::snprintf(line, sizeof line, "%s", base);
    // Eight PRG and 16 CHR units on mapper 4 with vertical mirroring append " [4] 128k/128k V"; a
    // battery then makes the ending "VB".
    n += std::snprintf(line + n, sizeof line - size_t(n), " [%d] %dk/%dk %c", rom->mapper, rom->prg_units * 16,
                       rom->chr_units * 8, rom->mirroring == 1 ? 'V' : 'H');
    const char marks[3] = {'B', 'T', '4'};
    const uint8_t bits[3] = {NES_ROM_BATTERY, NES_ROM_TRAINER, NES_ROM_FOUR_SCREEN};
    for (int i = 0; i < 3; ++i)
        if ((rom->flags & bits[i]) && size_t(n) + 1 < sizeof line) {
            line[n++] = marks[i];
            line[n] = 0;
        }
    return line;
}

uint32_t rom_crc32(const uint8_t* data, size_t size) {
    static uint32_t table[256];
    // Entry 1 is nonzero once the table is built, so it serves as the built mark; entry 0 is 0
    // either way.
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied only for a set bit.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            table[i] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

int rom_tv_is_pal(const uint8_t* image, size_t size, int requested) {
    // An explicit request overrides the header; any nonzero value other than 2 yields NTSC.
    if (requested != 0) return requested == 2;
    if (!image || size < NES_INES_HEADER) return 0;
    const bool nes2 = (image[7] & 0x0C) == 0x08;
    // NES 2.0 keeps the TV bit in byte 12, the older header in byte 9.
    if (nes2 ? (image[12] & 1) : (image[9] & 1)) return 1;
    // A known PAL-only title whose header does not say so.
    return rom_crc32(image + NES_INES_HEADER, size - NES_INES_HEADER) == 0x65D24F79u;
}
