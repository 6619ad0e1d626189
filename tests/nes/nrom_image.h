// Maps a plain NROM iNES image (16 or 32 KB PRG, 8 KB CHR ROM or CHR RAM) straight
// into a fresh machine without the cartridge loader, for the CPU's log comparison,
// which starts the program at its own address.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nes_machine.h"

struct nrom_image {
    std::vector<uint8_t> file;
    const uint8_t* prg = nullptr;
    size_t prg_size = 0;
    const uint8_t* chr = nullptr;  // NULL: CHR RAM
    bool vertical = false;
    std::array<uint8_t, 8192> chr_ram{};
    std::array<uint8_t, 8192> work_ram{};
};

// Parses the header; false for anything that is not a whole NROM image.
inline bool nrom_parse(nrom_image& img) {
    const auto& f = img.file;
    if (f.size() < 16 || f[0] != 'N' || f[1] != 'E' || f[2] != 'S' || f[3] != 0x1A) return false;
    const int mapper = (f[6] >> 4) | (f[7] & 0xF0);
    const size_t trainer = (f[6] & 4) ? 512 : 0;
    img.prg_size = size_t(f[4]) * 16384;
    const size_t chr_size = size_t(f[5]) * 8192;
    if (mapper != 0 || (img.prg_size != 16384 && img.prg_size != 32768) || chr_size > 8192 ||
        f.size() < 16 + trainer + img.prg_size + chr_size)
        return false;
    img.prg = f.data() + 16 + trainer;
    img.chr = chr_size ? img.prg + img.prg_size : nullptr;
    img.vertical = f[6] & 1;
    return true;
}

inline bool nrom_load(const std::string& path, nrom_image& img) {
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    img.file.clear();
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) img.file.insert(img.file.end(), buf, buf + n);
    std::fclose(fp);
    return nrom_parse(img);
}

// Creates the machine, maps the image, builds the lists and makes it live (not yet reset).
inline nes_machine* nrom_insert(nrom_image& img) {
    nes_machine* m = nes_create();
    if (!m) return nullptr;
    m->cpu->pages[6] = img.work_ram.data();
    m->cpu->pages[7] = img.work_ram.data() + 4096;
    // The ROM is only ever read through these pages: writes to $8000-$FFFF meet the catch-all handler.
    auto* prg = const_cast<uint8_t*>(img.prg);
    for (int i = 0; i < 8; ++i) m->cpu->pages[8 + i] = prg + (size_t(i) * 4096) % img.prg_size;
    nes_handlers_build(m, nullptr, 0, nullptr, 0);
    nes_machine_set(m);
    nes_ppu_page_set(8, 0, img.chr ? const_cast<uint8_t*>(img.chr) : img.chr_ram.data());
    nes_ppu_live()->chr_is_ram = img.chr ? 0 : 1;
    if (img.vertical)
        nes_ppu_mirror_set(0, 1, 0, 1);
    else
        nes_ppu_mirror_set(0, 0, 1, 1);
    return m;
}
