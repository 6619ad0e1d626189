// The picture processor: registers at $2000-$3FFF, its 16 KB address space,
// sprite memory, a scanline renderer into the 8-bit frame bitmap, vertical blank
// and NMI, the sprite-0 hit, and the CPU-side I/O handlers of $4014-$4017.
#pragma once

#include <cstdint>

// Frame pixels: colour index in bits 0-5, a sprite took the pixel, the pixel shows the backdrop.
constexpr uint8_t NES_PIXEL_SPRITE = 0x40;
constexpr uint8_t NES_PIXEL_BACKDROP = 0x80;

using nes_latch_hook = void (*)(uint32_t pattern_base, uint32_t tile);
using nes_strobe_hook = void (*)(uint32_t value);
// Called when a CPU access moves the PPU address bus line A12 from 0 to 1 while
// nothing is rendered ($2006 and $2007), for boards that count its rises.
using nes_a12_hook = void (*)();

struct nes_ppu {
    uint8_t nametable_ram[4096];  // four 1 KB name-table buffers
    uint8_t oam[256];
    uint8_t palette_ram[32];  // backdrop entries carry NES_PIXEL_BACKDROP
    uint8_t* pages[16];       // memory of each 1 KB of $0000-$3FFF; 12-15 mirror 8-11
    uint8_t control;
    uint8_t mask;
    uint8_t status;
    uint8_t oam_address;
    uint32_t v;
    uint32_t t;
    int32_t fine_x;
    int32_t write_toggle;
    uint32_t increment;
    int32_t nametable_select;
    uint8_t sprite_height;
    uint32_t sprite_base;
    uint32_t background_base;
    int32_t background_on;
    int32_t sprites_on;
    int32_t sprite_left_clip;
    int32_t background_left_clip;
    uint8_t open_bus;
    uint8_t read_buffer;
    uint8_t strobe_bit;
    int32_t sprite0_scheduled;
    uint32_t sprite0_cycle;
    nes_latch_hook latch_hook;
    nes_strobe_hook strobe_hook;
    nes_a12_hook a12_hook;
    int32_t a12;            // the line's last level seen from CPU accesses
    uint8_t nametable_rom;  // bit i: name-table page i maps cartridge ROM (never written)
    int32_t driver_palette[256][3];
    int32_t in_vblank;
    int32_t chr_is_ram;
};

nes_ppu* nes_ppu_create();
void nes_ppu_destroy(nes_ppu** ppu);
void nes_ppu_context_set(const nes_ppu* ppu);
nes_ppu* nes_ppu_live();  // the live record
void nes_ppu_reset(int hard);
int nes_ppu_read(uint32_t address);
void nes_ppu_write(uint32_t address, uint32_t value);
int nes_io_read(uint32_t address);
void nes_io_write(uint32_t address, uint32_t value);
void nes_ppu_scanline(uint8_t* const* lines, int line, int draw);
void nes_ppu_scroll_line(int line);
void nes_ppu_nmi_check();
bool nes_ppu_enabled();
// Points pages first .. first + count - 1 (count 1, 2, 4 or 8) at consecutive
// 1 KB blocks of memory starting at the given one.
void nes_ppu_page_set(int count, int first, uint8_t* memory);
void nes_ppu_mirror_set(int a, int b, int c, int d);
void nes_ppu_nametable_mirror();
void nes_ppu_latch_hook_set(nes_latch_hook hook);
void nes_strobe_hook_set(nes_strobe_hook hook);
void nes_ppu_a12_hook_set(nes_a12_hook hook);
// Points name-table page i (0-3, mirrored at 4-7) at 1 KB of memory; read-only
// memory (cartridge ROM) is never written through $2007.
void nes_ppu_nametable_set(int page, uint8_t* memory, bool read_only);
void nes_ppu_sprite0_hit(int pixel);
