#include "nes_fixture.h"

class NesPpu : public NesMachineTest {
protected:
    nes_ppu* ppu = nullptr;
    void SetUp() override {
        NesMachineTest::SetUp();
        ppu = nes_ppu_live();
        poke(0x8000, {0x4C, 0x00, 0x80});
        set_regs(0x8000);
        // Tile 1: every pixel value 1. Tile 2: pixels 3-7 value 1. Tile 3: pixel 0 value 1.
        for (int r = 0; r < 8; ++r) {
            chr[16 + r] = 0xFF;
            chr[32 + r] = 0x1F;
            chr[48 + r] = 0x80;
        }
    }
    static void reg(uint32_t a, uint32_t v) { nes_ppu_write(a, v); }
    static uint8_t reg(uint32_t a) { return uint8_t(nes_ppu_read(a)); }
    static void vram_at(uint32_t a) {
        reg(0x2006, a >> 8);
        reg(0x2006, a & 0xFF);
    }
    void palette() {
        vram_at(0x3F00);
        reg(0x2007, 0x0F);
        reg(0x2007, 0x11);
        vram_at(0x3F11);
        for (int v : {0x21, 0x31, 0x31, 0x00, 0x22, 0x32, 0x32, 0x00, 0x23, 0x33, 0x33, 0x00, 0x24})
            reg(0x2007, uint32_t(v));
        vram_at(0x0000);  // scroll back to the top left
    }
    void sprite(int j, int y, int tile, int attributes, int x) {
        ppu->oam[4 * j] = uint8_t(y);
        ppu->oam[4 * j + 1] = uint8_t(tile);
        ppu->oam[4 * j + 2] = uint8_t(attributes);
        ppu->oam[4 * j + 3] = uint8_t(x);
    }
    void hide_sprites() {
        for (int j = 0; j < 64; ++j) sprite(j, 0xF0, 0, 0, 0);
    }
    uint8_t* line(int y) { return m->frame->line[y]; }
    // Draws one visible line the way the frame loop does.
    void draw_line(int y, int draw = 1) { nes_ppu_scanline(m->frame->line, y, draw); }
};

TEST_F(NesPpu, AddressRegistersAndStatus) {
    reg(0x2000, 0x03);
    EXPECT_EQ(ppu->t & 0x0C00, 0x0C00u);
    reg(0x2005, 0x7D);  // coarse X 15, fine X 5
    reg(0x2005, 0x5E);  // coarse Y 11, fine Y 6
    EXPECT_EQ(ppu->t, 0x6C00u | (11 << 5) | 15);
    EXPECT_EQ(ppu->fine_x, 5);
    reg(0x2006, 0xFF);  // bits 14-15 cleared
    reg(0x2006, 0x08);
    EXPECT_EQ(ppu->v, 0x3F08u);
    // $2002: bits 0-4 of the last write, clears the toggle and vertical blank.
    ppu->status = 0x80;
    reg(0x2003, 0x1B);
    reg(0x2005, 0x10);  // toggle now 1
    EXPECT_EQ(reg(0x2002), 0x90);
    EXPECT_EQ(reg(0x2002), 0x10);
    reg(0x2005, 0x08);
    EXPECT_EQ(ppu->t & 0x1F, 1u) << "after the status read the next $2005 write is X again";
    // Other registers read back the latch.
    EXPECT_EQ(reg(0x2000), 0x08);
    EXPECT_EQ(reg(0x3FF8), 0x08) << "mirrored every 8 bytes";
    // $2003/$2004 wrap at 256.
    reg(0x2003, 0xFF);
    reg(0x2004, 0xAB);
    reg(0x2004, 0xCD);
    EXPECT_EQ(ppu->oam[0xFF], 0xAB);
    EXPECT_EQ(ppu->oam[0x00], 0xCD);
    // $2001 flags.
    reg(0x2001, 0x18);
    EXPECT_TRUE(ppu->background_on && ppu->sprites_on && ppu->sprite_left_clip && ppu->background_left_clip);
    reg(0x2001, 0x06);
    EXPECT_FALSE(ppu->background_on || ppu->sprites_on || ppu->sprite_left_clip || ppu->background_left_clip);
}

TEST_F(NesPpu, DataPortWrites) {
    struct Case {
        const char* what;
        int chr_ram, rendering, increment32;
        uint32_t at;
        uint8_t value, stored;
        uint32_t v_after;
    } cases[] = {
        {"name table", 1, 0, 0, 0x2400, 0x12, 0x12, 0x2401},
        {"name table while rendering", 1, 1, 0, 0x2400, 0x12, 0xFF, 0x2401},
        {"increment 32", 1, 1, 1, 0x2400, 0x12, 0xFF, 0x2420},
        {"CHR RAM", 1, 0, 0, 0x0123, 0x34, 0x34, 0x0124},
        {"CHR ROM is never written", 0, 0, 0, 0x0123, 0x34, 0x00, 0x0124},
        {"CHR ROM while rendering", 0, 1, 0, 0x0123, 0x34, 0x00, 0x0124},
        {"$3000 mirrors $2000", 0, 0, 0, 0x3005, 0x56, 0x56, 0x3006},
    };
    for (const auto& c : cases) {
        std::fill(chr.begin(), chr.end(), 0);
        std::memset(ppu->nametable_ram, 0, sizeof ppu->nametable_ram);
        ppu->chr_is_ram = c.chr_ram;
        ppu->in_vblank = 0;
        reg(0x2001, c.rendering ? 0x08 : 0x00);
        reg(0x2000, c.increment32 ? 0x04 : 0x00);
        vram_at(c.at);
        reg(0x2007, c.value);
        EXPECT_EQ(ppu->v, c.v_after) << c.what;
        const uint32_t a = c.at >= 0x3000 ? c.at - 0x1000 : c.at;
        // Horizontal mirroring: $2000 and $2400 are buffer 0.
        const uint8_t got = a < 0x2000 ? chr[a] : ppu->nametable_ram[((a >> 11) & 1) * 0x400 + (a & 0x3FF)];
        EXPECT_EQ(got, c.stored) << c.what;
    }
    // The same write during vertical blank stores the value.
    ppu->in_vblank = 1;
    reg(0x2001, 0x18);
    vram_at(0x2400);
    reg(0x2007, 0x99);
    EXPECT_EQ(ppu->nametable_ram[0], 0x99);
}

TEST_F(NesPpu, PaletteAndBufferedReads) {
    vram_at(0x3F10);
    reg(0x2007, 0x0F);
    for (int i = 0; i < 32; i += 4) EXPECT_EQ(ppu->palette_ram[i], 0x8F) << i;
    vram_at(0x3F04);
    reg(0x2007, 0x22);
    EXPECT_EQ(ppu->palette_ram[4], 0x8F) << "$3F04 writes are ignored";
    vram_at(0x3F15);
    reg(0x2007, 0x7A);
    EXPECT_EQ(ppu->palette_ram[0x15], 0x3A);
    // Reads go through the buffer; $3F00 returns the old buffer and loads the name-table byte under it.
    ppu->nametable_ram[0x0700] = 0x44;  // $2F00 with horizontal mirroring
    ppu->nametable_ram[0x0001] = 0x55;
    vram_at(0x2001);
    reg(0x2007);
    EXPECT_EQ(reg(0x2007), 0x55);
    vram_at(0x3F00);
    EXPECT_NE(reg(0x2007), 0x44);
    EXPECT_EQ(ppu->read_buffer, 0x44);
}

TEST_F(NesPpu, VerticalBlankAndNmi) {
    reg(0x2000, 0x80);
    draw_line(241);
    EXPECT_EQ(ppu->status & 0x80, 0x80);
    nes_ppu_nmi_check();
    EXPECT_EQ(regs().pc, 0x9000u);
    draw_line(261);
    EXPECT_EQ(ppu->status & 0x80, 0);
    EXPECT_EQ(ppu->in_vblank, 0);
}

TEST_F(NesPpu, SpritePriorityWithFrontAndBehindSprites) {
    palette();
    // Background: tiles 4-7 of every row opaque (pixels 32-63), the rest backdrop.
    for (int row = 0; row < 30; ++row)
        for (int cx = 4; cx < 8; ++cx) ppu->nametable_ram[row * 32 + cx] = 1;
    hide_sprites();
    // Line 1: lower OAM index wins, behind sprites hide what follows them.
    sprite(0, 0, 1, 0x00, 100);  // front over backdrop
    sprite(1, 0, 1, 0x01, 32);   // front over background
    sprite(2, 0, 1, 0x22, 40);   // behind over background
    sprite(3, 0, 1, 0x03, 120);  // front, then a behind one at the same place
    sprite(4, 0, 1, 0x20, 120);
    sprite(5, 0, 1, 0x21, 140);  // behind over backdrop, then a front one
    sprite(6, 0, 1, 0x02, 140);
    // Line 20: a behind sprite over the background hides a later front sprite.
    sprite(8, 19, 1, 0x20, 48);
    sprite(9, 19, 1, 0x01, 48);
    reg(0x2001, 0x1E);
    nes_frame_run(1);  // not rendered: the screen shares the frame's memory

    struct Case {
        int y, x;
        uint8_t pixel;
    } cases[] = {
        {1, 10, 0x8F},                          // backdrop
        {1, 50, 0x11},                          // background
        {1, 100, 0x21 | 0x40},                  // front sprite
        {1, 36, 0x22 | 0x40},                   // front sprite over background
        {1, 44, 0x11 | 0x40},                   // behind sprite: background shows
        {1, 124, 0x24 | 0x40},                  // the front sprite keeps its pixel under a later behind one
        {1, 144, 0x22 | 0x40},                  // the behind sprite over the backdrop shows
        {20, 50, 0x11 | 0x40},                  // the later front sprite stays hidden
        {20, 60, 0x11},        {9, 100, 0x8F},  // sprites are 8 lines high
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.y)[c.x], c.pixel) << "line " << c.y << " x " << c.x;
}

TEST_F(NesPpu, SpriteLinesOverflowAndClipping) {
    palette();
    hide_sprites();
    reg(0x2001, 0x10);  // sprites only, left clip on
    struct Case {
        int count;
        bool overflow;
        bool ninth_drawn;
    } cases[] = {{7, false, false}, {8, true, false}, {9, true, false}};
    for (const auto& c : cases) {
        hide_sprites();
        for (int j = 0; j < c.count; ++j) sprite(j, 9, 1, 0, 16 + 20 * j);
        draw_line(10);
        EXPECT_EQ((ppu->status & 0x20) != 0, c.overflow) << c.count;
        EXPECT_EQ(line(10)[16 + 20 * 7] & 0x40, c.count >= 8 ? 0x40 : 0) << c.count;
        EXPECT_EQ(line(10)[16 + 20 * 8] & 0x40, 0) << c.count;
        draw_line(18);
        EXPECT_EQ(ppu->status & 0x20, 0) << "cleared at the next visible line";
        draw_line(0, 0);  // a new frame takes the sprite memory written directly here
        draw_line(10, 0);
        EXPECT_EQ((ppu->status & 0x20) != 0, c.overflow) << c.count << ", undrawn as drawn";
    }
    // Y = 0 starts on line 1; Y of 239 or more never shows.
    hide_sprites();
    sprite(0, 0, 1, 0, 50);
    sprite(1, 239, 1, 0, 80);
    draw_line(0);
    EXPECT_EQ(line(0)[50] & 0x40, 0);
    draw_line(1);
    EXPECT_EQ(line(1)[50] & 0x40, 0x40);
    draw_line(239);
    EXPECT_EQ(line(239)[80] & 0x40, 0);
    // Left clip keeps pixels 0-7 free of sprites.
    sprite(0, 0, 1, 0, 4);
    draw_line(1);
    EXPECT_EQ(line(1)[7], 0x8F);
    EXPECT_EQ(line(1)[8], 0x21 | 0x40);
    // Flips: tile 3 has only pixel 0 set.
    sprite(0, 0, 3, 0x40, 60);
    draw_line(1);
    EXPECT_EQ(line(1)[60] & 0x40, 0);
    EXPECT_EQ(line(1)[67] & 0x40, 0x40);
}

TEST_F(NesPpu, SpriteZeroHitTiming) {
    palette();
    // Every background tile opaque.
    std::memset(ppu->nametable_ram, 1, 960);
    struct Case {
        const char* what;
        int draw, mask, x, tile;
        bool hits;
        int pixel;
    } cases[] = {
        {"drawn, over background", 1, 0x1E, 100, 2, true, 103},
        {"undrawn", 0, 0x1E, 100, 2, true, 103},
        {"drawn, background off", 1, 0x10, 100, 2, false, 0},
        {"undrawn, background off: as drawn", 0, 0x10, 100, 2, false, 0},
        {"undrawn, background clipped on the left: as drawn", 0, 0x1C, 0, 1, false, 0},
        {"drawn, background clipped on the left", 1, 0x1C, 0, 1, false, 0},
        {"drawn, clip off", 1, 0x1E, 0, 1, true, 0},
    };
    for (const auto& c : cases) {
        hide_sprites();
        sprite(0, 29, c.tile, 0, c.x);
        reg(0x2001, uint32_t(c.mask));
        draw_line(261);  // forgets the previous hit
        ppu->v = ppu->t = 0;
        const uint32_t start = nes_cpu_cycles(0);
        draw_line(30, c.draw);
        EXPECT_EQ(ppu->sprite0_scheduled != 0, c.hits) << c.what;
        if (!c.hits) continue;
        EXPECT_EQ(ppu->sprite0_cycle, start + uint32_t(c.pixel / 3)) << c.what;
        const int wait = c.pixel / 3;
        if (wait > 0) {
            nes_cpu_burn(wait - 1);
            nes_cpu_execute(wait - 1);
            EXPECT_EQ(reg(0x2002) & 0x40, 0) << c.what;
        }
        nes_cpu_burn(1);
        nes_cpu_execute(1);
        EXPECT_EQ(reg(0x2002) & 0x40, 0x40) << c.what;
        // Only the first hit of a frame counts.
        draw_line(31, c.draw);
        EXPECT_EQ(ppu->sprite0_cycle, start + uint32_t(c.pixel / 3)) << c.what;
    }
    // The comparison survives the cycle counter wrapping.
    nes_cpu c = regs();
    c.total = 0xFFFFFFF0u;
    nes_cpu_context_set(&c);
    hide_sprites();
    sprite(0, 29, 2, 0, 100);
    reg(0x2001, 0x1E);
    draw_line(261);
    draw_line(30);
    EXPECT_EQ(ppu->sprite0_cycle, 0xFFFFFFF0u + 34);
    EXPECT_EQ(reg(0x2002) & 0x40, 0);
    nes_cpu_burn(40);
    nes_cpu_execute(40);
    EXPECT_EQ(reg(0x2002) & 0x40, 0x40);
}

TEST_F(NesPpu, OamDma) {
    for (int i = 0; i < 256; ++i) ram()[0x200 + i] = uint8_t(i ^ 0xA5);
    struct Case {
        uint8_t oam_address, page;
    } cases[] = {{0, 0x02}, {8, 0x02}, {4, 0x0A}};  // $0A00 mirrors $0200
    for (const auto& c : cases) {
        poke(0x8000, {0xA9, c.page, 0x8D, 0x14, 0x40, 0x4C, 0x05, 0x80});  // LDA #page; STA $4014; JMP *
        set_regs(0x8000);
        reg(0x2003, c.oam_address);
        EXPECT_EQ(nes_cpu_execute(100), 6) << "the slice ends after the store";
        const uint8_t* src = ram() + 0x200;
        for (int i = 0; i < 256; ++i)
            if (((c.oam_address + i) & 0xFF) >= 8) {
                EXPECT_EQ(ppu->oam[(c.oam_address + i) & 0xFF], src[i]) << i;
            }
        if (c.oam_address & 4) {
            EXPECT_EQ(0, std::memcmp(ppu->oam, src + 252, 4));
            EXPECT_EQ(0, std::memcmp(ppu->oam + 4, src, 4));
        } else {
            EXPECT_EQ(0, std::memcmp(ppu->oam, src, 8));
            EXPECT_EQ(0, std::memcmp(ppu->oam + c.oam_address, src, 8));
        }
        EXPECT_EQ(ppu->oam_address, c.oam_address);
        // The 513 owed cycles are paid out of the next slices before anything runs.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(nes_cpu_execute(113), 113);
        EXPECT_EQ(regs().pc, 0x8005u);
        EXPECT_EQ(nes_cpu_execute(113), 61 + 3 * 18) << "the rest of the debt, then the loop";
    }
}

TEST_F(NesPpu, ScrollingAndVerticalStep) {
    struct Case {
        uint32_t v, after;
    } cases[] = {
        {0x0000, 0x1000},               // fine Y + 1
        {0x7000 | (5 << 5), (6 << 5)},  // fine Y wraps into coarse Y
        {0x7000 | (29 << 5), 0x0800},   // row 29 wraps and flips the vertical table
        {0x7800 | (29 << 5), 0x0000},
        {0x7000 | (31 << 5) | 3, 0x0003},  // row 31 wraps without a flip
    };
    reg(0x2001, 0x08);
    for (const auto& c : cases) {
        ppu->v = c.v;
        nes_ppu_scroll_line(10);
        EXPECT_EQ(ppu->v, c.after) << std::hex << c.v;
    }
    ppu->v = 0;
    nes_ppu_scroll_line(240);
    EXPECT_EQ(ppu->v, 0u) << "no step outside the visible lines";

    // Horizontal: fine X shifts the picture and coarse X wraps into the next name table.
    palette();
    hide_sprites();
    nes_ppu_mirror_set(0, 1, 0, 1);
    std::memset(ppu->nametable_ram, 0, sizeof ppu->nametable_ram);
    ppu->nametable_ram[0x400] = 3;  // table 1, tile 0: pixel 0 opaque
    ppu->nametable_ram[31] = 3;     // table 0, tile 31
    reg(0x2001, 0x0A);
    reg(0x2005, 31 * 8 + 3);  // coarse X 31, fine X 3
    reg(0x2005, 0);
    ppu->v = ppu->t;
    draw_line(0);
    EXPECT_EQ(line(0)[5], 0x11) << "pixel 0 of table 1's first tile lands at 8 - 3";
    EXPECT_EQ(line(0)[0], 0x8F);
    EXPECT_EQ(line(0)[4], 0x8F);
}
