// Scanline PPU: each visible line is drawn in one call from the register state at
// that moment, before the line's CPU slice.
#include "nes_ppu.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "nes_cpu.h"
#include "nes_input.h"
#include "nes_machine.h"
#include "nes_palette.h"

// The functions here work on this copy, not on the record nes_ppu_create returns;
// nes_ppu_context_set copies a record in, and nes_ppu_live gives access to it.
static nes_ppu live;
static uint8_t sprites_per_line[240];  // sprites on each line, up to 8, for undrawn lines
static bool sprites_per_line_stale = true;
static uint8_t empty_pattern[1024];  // pattern pages no cartridge has mapped yet

// spread[b]: byte x holds bit (7 - x) of b, so two planes give eight 2-bit pixels at once.
static constexpr std::array<uint64_t, 256> make_spread(bool reversed) {
    std::array<uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int x = 0; x < 8; ++x)
            if (b & (0x80 >> x)) table[size_t(b)] |= uint64_t(1) << (8 * (reversed ? 7 - x : x));
    return table;
}
static constexpr auto spread = make_spread(false);
static constexpr auto spread_flipped = make_spread(true);

static inline uint8_t& vram(uint32_t a) { return live.pages[(a >> 10) & 15][a & 0x3FF]; }

static inline bool rendering() { return (live.background_on || live.sprites_on) && !live.in_vblank; }

// A CPU access put a new address on the PPU bus: boards that count A12 rises see it.
static inline void address_bus(uint32_t a) {
    const int32_t a12 = (a >> 12) & 1;
    // Only a change from 0 to 1 calls the hook, so a run of accesses at 0x1000 and above counts
    // once.
    if (a12 && !live.a12 && live.a12_hook) live.a12_hook();
    live.a12 = a12;
}

nes_ppu* nes_ppu_create() {
    auto* ppu = static_cast<nes_ppu*>(std::calloc(1, sizeof(nes_ppu)));
    if (!ppu) return nullptr;
    // Pages 0-7 are pattern memory, 8-11 the name tables and 12-15 their mirror. The blank page
    // keeps a fetch valid before a cartridge maps its CHR.
    for (int i = 0; i < 8; ++i) ppu->pages[i] = empty_pattern;
    for (int i = 0; i < 4; ++i) {
        ppu->pages[8 + i] = ppu->nametable_ram + 1024 * i;
        ppu->pages[12 + i] = ppu->pages[8 + i];
    }
    // Backdrop entries carry their mark from the start, so that a program that has
    // not yet written the palette cannot see sprite-0 hits against blank tiles.
    for (int i = 0; i < 32; i += 4) ppu->palette_ram[i] = NES_PIXEL_BACKDROP;
    ppu->increment = 1;
    ppu->sprite_height = 8;
    ppu->sprite0_cycle = 0xFFFFFFFFu;
    nes_palette_install(ppu, nes_palette_default());
    return ppu;
}

void nes_ppu_destroy(nes_ppu** ppu) {
    if (!ppu || !*ppu) return;
    std::free(*ppu);
    *ppu = nullptr;
}

static bool inside(const uint8_t* p, const uint8_t* begin, size_t size) {
    auto x = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(begin);
    return x >= b && x < b + size;
}

void nes_ppu_context_set(const nes_ppu* ppu) {
    if (ppu == &live) return;
    // Pages outside the record, such as CHR memory, keep their pointers. Only those into the
    // record's own nametable_ram need moving, and pages 12-15 are then rebuilt from 8-11.
    std::memcpy(&live, ppu, sizeof live);
    sprites_per_line_stale = true;
    // Name-table pages that pointed into the record's own buffers now point into the live copy.
    for (int i = 8; i < 12; ++i)
        if (inside(ppu->pages[i], ppu->nametable_ram, sizeof ppu->nametable_ram))
            live.pages[i] = live.nametable_ram + (reinterpret_cast<uintptr_t>(ppu->pages[i]) -
                                                  reinterpret_cast<uintptr_t>(ppu->nametable_ram));
    nes_ppu_nametable_mirror();
}

nes_ppu* nes_ppu_live() { return &live; }

void nes_ppu_reset(int hard) {
    if (hard)
        for (auto& b : live.oam) b = uint8_t(std::rand());
    live.control = 0;
    live.v = live.t = 0x2000;
    live.fine_x = 0;
    live.write_toggle = 0;
    live.open_bus = 0;
    live.oam_address = 0;
    live.status = 0;
    live.in_vblank = 1;
}

void nes_ppu_write(uint32_t address, uint32_t value) {
    const uint8_t b = uint8_t(value);
    live.open_bus = b;
    switch (address & 7) {
        case 0:
            live.control = b;
            // The table of sprites per line depends on the height, so the old height has to be
            // compared before the next line replaces it.
            if (live.sprite_height != ((b & 0x20) ? 16 : 8)) sprites_per_line_stale = true;
            live.sprite_height = (b & 0x20) ? 16 : 8;
            live.background_base = (b & 0x10) ? 0x1000 : 0;
            live.sprite_base = (b & 0x08) ? 0x1000 : 0;
            live.increment = (b & 0x04) ? 32 : 1;
            live.nametable_select = b & 3;
            live.t = (live.t & ~0x0C00u) | (uint32_t(b & 3) << 10);
            break;
        case 1:
            live.mask = b;
            live.background_on = (b >> 3) & 1;
            live.sprites_on = (b >> 4) & 1;
            live.sprite_left_clip = !(b & 0x04);
            live.background_left_clip = !(b & 0x02);
            break;
        case 2: break;
        case 3: live.oam_address = b; break;
        case 4:
            live.oam[live.oam_address++] = b;
            sprites_per_line_stale = true;
            break;
        case 5:
            // Scroll and address writes both build the temporary address t and share one toggle. A
            // first write of 0x7D sets coarse x to 15 and fine x to 5; a second of 0x5E sets fine
            // y to 6 in bits 12-14 and coarse y to 11 in bits 5-9.
            if (!live.write_toggle) {
                live.t = (live.t & ~0x001Fu) | (b >> 3);
                live.fine_x = b & 7;
            } else {
                live.t = (live.t & ~0x73E0u) | (uint32_t(b & 7) << 12) | (uint32_t(b >> 3) << 5);
            }
            live.write_toggle ^= 1;
            break;
        case 6:
            if (!live.write_toggle) {
                live.t = (live.t & 0x00FFu) | (uint32_t(b & 0x3F) << 8);
            } else {
                live.t = (live.t & 0xFF00u) | b;
                // v changes only on the second write, so a half-written address is never used for
                // an access.
                live.v = live.t;
                if (!rendering()) address_bus(live.v);
            }
            live.write_toggle ^= 1;
            break;
        case 7: {
            const uint32_t a = live.v & 0x3FFF;
            if (a <= 0x3EFF) {
                // Pattern tables and name tables in ROM are never written.
                const bool writable = a >= 0x2000 ? !((live.nametable_rom >> ((a >> 10) & 3)) & 1) : live.chr_is_ram;
                if (writable) vram(a) = rendering() ? 0xFF : b;
            } else if ((a & 0x0F) == 0) {
                // The eight entries at multiples of 4 share one backdrop colour and carry the mark
                // that sprite drawing tests. 0x3F00 and 0x3F10 set them all; a write to 0x3F04
                // changes nothing.
                for (int i = 0; i < 32; i += 4) live.palette_ram[i] = uint8_t((b & 0x3F) | NES_PIXEL_BACKDROP);
            } else if (a & 3) {
                live.palette_ram[a & 0x1F] = b & 0x3F;
            }
            live.v = (live.v + live.increment) & 0x3FFF;
            if (!rendering()) address_bus(live.v);
            break;
        }
    }
}

int nes_ppu_read(uint32_t address) {
    switch (address & 7) {
        case 2: {
            uint8_t r = uint8_t((live.status & 0xE0) | (live.open_bus & 0x1F));
            // The hit is found when the line is drawn, before the CPU has run it, so bit 6 appears
            // only once the scheduled cycle is reached. The signed difference keeps the test right
            // when the counter wraps.
            if (live.sprite0_scheduled && int32_t(nes_cpu_cycles(0) - live.sprite0_cycle) >= 0) r |= 0x40;
            // r is already taken, so this read still reports the vertical blank flag before
            // clearing it. The toggle reset makes the next scroll or address write a first one.
            live.write_toggle = 0;
            live.status &= 0x7F;
            return r;
        }
        case 7: {
            // The caller gets the byte fetched by the previous read, so the first read after
            // setting an address returns old data.
            const uint8_t r = live.read_buffer;
            live.open_bus = r;
            const uint32_t a = live.v & 0x3FFF;
            live.read_buffer = rendering() ? 0xFF : vram(a > 0x2FFF ? a - 0x1000 : a);
            // A read of a tile's second plane is what a CHR latch watches for.
            if (a < 0x2000 && (a & 8) && live.latch_hook) live.latch_hook(a & 0x1000, (a >> 4) & 0xFF);
            live.v = (live.v + live.increment) & 0x3FFF;
            if (!rendering()) address_bus(live.v);
            return r;
        }
        default: return live.open_bus;
    }
}

int nes_io_read(uint32_t address) {
    if (address == 0x4016) return nes_input_read(1);
    if (address == 0x4017) return nes_input_read(6);
    return 0xFF;
}

void nes_io_write(uint32_t address, uint32_t value) {
    switch (address) {
        case 0x4014: {
            sprites_per_line_stale = true;
            const uint32_t page = (value & 0xFF) << 8;
            uint8_t src[256];
            for (int i = 0; i < 256; ++i) src[i] = nes_cpu_peek(page + uint32_t(i));
            for (int i = 0; i < 256; ++i) live.oam[(live.oam_address + i) & 0xFF] = src[i];
            // The first eight bytes are then set by bit 2 of the address alone: at address 0x14
            // the loop leaves src[236] in oam[0], and src[252] replaces it.
            if (live.oam_address & 4) {
                std::memcpy(live.oam, src + 252, 4);
                std::memcpy(live.oam + 4, src, 4);
            } else {
                std::memcpy(live.oam, src, 8);
            }
            nes_cpu_burn(513);
            nes_cpu_slice_end();
            break;
        }
        case 0x4016:
            if (live.strobe_hook) live.strobe_hook(value & 0xFF);
            // The pads are strobed when bit 0 falls from 1 to 0, so strobe_bit must still hold the
            // previous write here.
            if (!(value & 1) && live.strobe_bit) nes_input_strobe();
            live.strobe_bit = value & 1;
            break;
        case 0x4017: nes_frame_irq_write(value & 0xFF); break;
        default: break;
    }
}

void nes_ppu_sprite0_hit(int pixel) {
    if (live.sprite0_scheduled) return;
    live.sprite0_scheduled = 1;
    live.sprite0_cycle = nes_cpu_cycles(0) + uint32_t(pixel / 3);
}

// Eight pixels of one tile row: colour = palette[value], value 0 is the backdrop entry.
static inline void tile_decode(uint8_t* dst, uint8_t plane0, uint8_t plane1, const uint8_t* palette) {
    // Plane 1 shifted by one lands beside plane 0 in each byte: plane bytes 0x80 and 0xC0 give the
    // pixels 3, 2 and then zeros.
    const uint64_t pix = spread[plane0] | (spread[plane1] << 1);
    for (int x = 0; x < 8; ++x) dst[x] = palette[(pix >> (8 * x)) & 3];
}

static void background_line(uint8_t* out) {
    uint32_t cx = live.v & 31, cy = (live.v >> 5) & 31, fy = (live.v >> 12) & 7;
    uint32_t nt = live.v & 0x0C00;
    // 33 tiles cover 264 pixels, so a scrolled line is full to its right edge. Up to 7 bytes
    // before out and 8 after its 256 pixels are written, so the buffer needs margins.
    uint8_t* dst = out - live.fine_x;
    for (int tile_index = 0; tile_index < 33; ++tile_index, dst += 8) {
        const uint32_t tile = vram(0x2000 | nt | (cy << 5) | cx);
        const uint32_t attribute = vram(0x23C0 | nt | ((cy >> 2) << 3) | (cx >> 2));
        // One attribute byte serves 4 by 4 tiles, two bits per 2 by 2 block: cx 3 with cy 2 gives
        // shift 6, the top pair.
        const uint32_t shift = ((cy & 2) << 1) | (cx & 2);
        const uint32_t p = live.background_base + tile * 16 + fy;
        const uint8_t* pattern = &live.pages[p >> 10][p & 0x3FF];
        // The pattern address was taken above, so a bank switched by the hook shows from the next
        // tile on.
        if (live.latch_hook) live.latch_hook(live.background_base, tile);
        tile_decode(dst, pattern[0], pattern[8], live.palette_ram + ((attribute >> shift) & 3) * 4);
        if (++cx == 32) {
            cx = 0;
            nt ^= 0x0400;
        }
    }
    if (live.background_left_clip) std::memset(out, live.palette_ram[0] | NES_PIXEL_BACKDROP, 8);
}

// The pattern row of a sprite on the given line as eight 2-bit values, flips applied.
static uint64_t sprite_row(int j, int line) {
    const uint8_t* s = live.oam + 4 * j;
    const uint32_t tile = s[1], attributes = s[2];
    const int height = live.sprite_height;
    int row = line - (s[0] + 1);
    if (attributes & 0x80) row = height - 1 - row;
    uint32_t p;
    // In 8x16 mode bit 0 of the tile picks the pattern table and the rest the tile pair: 0x43
    // starts at 0x1420.
    if (height == 16)
        p = (tile & 1) * 0x1000 + (tile & 0xFE) * 16;
    else
        p = live.sprite_base + tile * 16;
    // Here the hook runs before the page lookup, unlike in background_line, so a bank it switches
    // already applies to this sprite.
    if (live.latch_hook) live.latch_hook(live.sprite_base, tile);
    // Rows 8-15 lie in the second tile, past the first one's upper plane: row 9 becomes offset 17,
    // row 1 of the next tile.
    p += uint32_t(row) + (row >= 8 ? 8 : 0);
    const uint8_t* pattern = &live.pages[(p >> 10) & 7][p & 0x3FF];
    const auto& table = (attributes & 0x40) ? spread_flipped : spread;
    return table[pattern[0]] | (table[pattern[8]] << 1);
}

static inline bool sprite_on_line(int j, int line) {
    const int y = live.oam[4 * j];
    return y <= 238 && line >= y + 1 && line < y + 1 + live.sprite_height;
}

static void sprites_line(uint8_t* out, int line) {
    uint8_t saved[8] = {};
    // Sprites are drawn into the clipped columns as well; putting the saved pixels back at the end
    // hides them.
    if (live.sprite_left_clip) std::memcpy(saved, out, 8);
    int count = 0;
    for (int j = 0; j < 64; ++j) {
        if (!sprite_on_line(j, line)) continue;
        const uint8_t attributes = live.oam[4 * j + 2];
        const int x0 = live.oam[4 * j + 3];
        const uint64_t pix = sprite_row(j, line);
        // The hit is tested before sprite 0 is drawn, while out holds only background. An opaque
        // background pixel is one without the backdrop mark.
        if (j == 0 && !live.sprite0_scheduled) {
            for (int i = 0; i < 8; ++i)
                if (((pix >> (8 * i)) & 3) && !(out[x0 + i] & NES_PIXEL_BACKDROP)) {
                    nes_ppu_sprite0_hit(x0 + i);
                    break;
                }
        }
        const uint8_t* palette = live.palette_ram + 16 + (attributes & 3) * 4;
        for (int i = 0; i < 8; ++i) {
            const unsigned value = (pix >> (8 * i)) & 3;
            if (!value) continue;
            uint8_t& px = out[x0 + i];
            if (attributes & 0x20) {
                // Behind the background: shows only over the backdrop, and takes the
                // pixel either way so that later sprites stay hidden there.
                px = (px & NES_PIXEL_BACKDROP) ? uint8_t(palette[value] | NES_PIXEL_SPRITE)
                                               : uint8_t(px | NES_PIXEL_SPRITE);
            } else if (!(px & NES_PIXEL_SPRITE)) {
                px = uint8_t(palette[value] | NES_PIXEL_SPRITE);
            }
        }
        // The line stops at its eighth sprite and sets the overflow flag; sprite_overflow_undrawn
        // has to use the same limit.
        if (++count == 8) {
            live.status |= 0x20;
            break;
        }
    }
    if (live.sprite_left_clip) std::memcpy(out, saved, 8);
}

// Undrawn lines that the game can observe (a sprite-0 hit still to come on this
// line, or a board's CHR latch watching the fetches) are rendered into this line
// so that they behave as drawn ones; the margins take the fine-scroll and sprite overdraw.
static uint8_t scratch_line[8 + 256 + 16];

// Undrawn lines set the overflow flag as drawn ones do, from a table of the
// sprites on each line (capped at 8), made when first needed in a frame and
// again after the sprite memory or the sprite height changes.
static void sprites_per_line_make() {
    std::memset(sprites_per_line, 0, sizeof sprites_per_line);
    for (int j = 0; j < 64; ++j) {
        const int y = live.oam[4 * j];
        if (y > 238) continue;
        for (int line = y + 1; line < y + 1 + live.sprite_height && line < 240; ++line)
            if (sprites_per_line[line] < 8) ++sprites_per_line[line];
    }
    sprites_per_line_stale = false;
}

static void sprite_overflow_undrawn(int line) {
    if (sprites_per_line_stale) sprites_per_line_make();
    if (sprites_per_line[line] >= 8) live.status |= 0x20;
}

static inline bool line_observed(int line) {
    // A CHR latch can change on any tile fetch, so with the hook set every visible line is
    // rendered. Without it only lines crossed by sprite 0 matter, and only until its hit is
    // scheduled.
    if (live.latch_hook) return true;
    return live.sprites_on && live.background_on && !live.sprite0_scheduled && sprite_on_line(0, line);
}

// Works by line number: 241 starts vertical blank, 261 ends it and re-arms the sprite-0 hit, and
// 0-239 load the scroll, then draw or only update what the game can read.
void nes_ppu_scanline(uint8_t* const* lines, int line, int draw) {
    if (line == 241) {
        live.status |= 0x80;
        live.in_vblank = 1;
        if (live.background_on || live.sprites_on) live.a12 = 0;  // the last fetch was a name-table one
        return;
    }
    if (line == 261) {
        live.in_vblank = 0;
        live.status &= 0x7F;
        live.sprite0_scheduled = 0;
        live.sprite0_cycle = 0xFFFFFFFFu;
        return;
    }
    if (line < 0 || line > 239) return;
    if (line == 0) sprites_per_line_stale = true;  // the host may have written sprite memory
    live.status &= uint8_t(~0x20);
    if (live.background_on || live.sprites_on) {
        if (line == 0)
            live.v = live.t;
        else
            live.v = (live.v & ~0x041Fu) | (live.t & 0x041F);
    }
    if (live.background_on || live.sprites_on) live.a12 = 0;
    if (!draw && !line_observed(line)) {
        if (live.sprites_on) sprite_overflow_undrawn(line);
        return;
    }
    uint8_t* out = draw ? lines[line] : scratch_line + 8;
    if (live.background_on)
        background_line(out);
    else
        std::memset(out, live.palette_ram[0] | NES_PIXEL_BACKDROP, 256);
    if (live.sprites_on) sprites_line(out, line);
}

void nes_ppu_scroll_line(int line) {
    if (line < 0 || line > 239 || !(live.background_on || live.sprites_on)) return;
    uint32_t v = live.v;
    if ((v & 0x7000) != 0x7000) {
        v += 0x1000;
    } else {
        v &= ~0x7000u;
        uint32_t cy = (v >> 5) & 31;
        // A name table has 30 tile rows, so leaving row 29 goes to row 0 of the vertically
        // adjacent table. A coarse y set to 30 or 31 by the game runs on and wraps from 31 to 0
        // without that switch.
        if (cy == 29) {
            cy = 0;
            v ^= 0x0800;
        } else if (cy == 31) {
            cy = 0;
        } else {
            ++cy;
        }
        v = (v & ~0x03E0u) | (cy << 5);
    }
    live.v = v;
}

void nes_ppu_nmi_check() {
    if (live.control & 0x80) nes_nmi_raise();
}

bool nes_ppu_enabled() { return live.background_on || live.sprites_on; }

void nes_ppu_page_set(int count, int first, uint8_t* memory) {
    if ((count != 1 && count != 2 && count != 4 && count != 8) || first < 0 || first + count > 16) return;
    for (int i = 0; i < count; ++i) live.pages[first + i] = memory + 1024 * i;
}

void nes_ppu_mirror_set(int a, int b, int c, int d) {
    const int n[4] = {a & 3, b & 3, c & 3, d & 3};
    for (int i = 0; i < 4; ++i) live.pages[8 + i] = live.nametable_ram + 1024 * n[i];
    // All four pages now lie in nametable_ram, so the read-only marks are dropped.
    live.nametable_rom = 0;
    nes_ppu_nametable_mirror();
}

void nes_ppu_nametable_mirror() {
    for (int i = 0; i < 4; ++i) live.pages[12 + i] = live.pages[8 + i];
}

void nes_ppu_latch_hook_set(nes_latch_hook hook) { live.latch_hook = hook; }

void nes_strobe_hook_set(nes_strobe_hook hook) { live.strobe_hook = hook; }

void nes_ppu_a12_hook_set(nes_a12_hook hook) { live.a12_hook = hook; }

void nes_ppu_nametable_set(int page, uint8_t* memory, bool read_only) {
    if (page < 0 || page > 3 || !memory) return;
    // The page and its mirror four higher change together, and the read-only bit makes
    // nes_ppu_write ignore writes through either.
    live.pages[8 + page] = live.pages[12 + page] = memory;
    live.nametable_rom = uint8_t(read_only ? live.nametable_rom | (1 << page) : live.nametable_rom & ~(1 << page));
}
