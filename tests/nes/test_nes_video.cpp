/*
 * Follows a picture from the machine's frame bitmap, through the video layer's screen, to a
 * driver's 8-bit bitmap or a caller's RGB565 image. Most checks plant a pattern computed from
 * coordinates, or a filler value, so that a shifted, clipped or stray pixel shows up as a wrong
 * number. The driver tests share one global bitmap, which must be wrapped before the video layer
 * is initialised.
 */
#include <vector>

#include "cart_image.h"
#include "nes_fixture.h"
#include "nes_host.h"
#include "nes_palette.h"
#include "nes_video.h"

namespace {

TEST(NesBitmapDeath, SharedBufferLimit) {
    console_capture console;
    nes_bitmap* fits = bmp_create(256, 240, 8);
    ASSERT_NE(fits, nullptr);
    // Pitch counts a border on both sides: 256 + 2 * 8 = 272, so row 0 starts 8 bytes into the
    // pixels.
    EXPECT_EQ(fits->pitch, 272);
    EXPECT_EQ(fits->line[1] - fits->line[0], 272);
    EXPECT_EQ(fits->line[0] - fits->pixels, 8);
    bmp_destroy(&fits);
    EXPECT_EQ(fits, nullptr);
    // At this pitch 240 rows take 65,280 bytes and are accepted; one more row makes 65,552 and
    // must end the process. The death test runs that call in a child, so later tests go on.
    EXPECT_DEATH(bmp_create(256, 241, 8), "");
}

// A driver that keeps its own 8-bit bitmap, to see what the video layer hands it.
std::vector<uint8_t> driver_pixels(300 * 240);
// Global because the driver's callbacks are plain function pointers, and a lambda that captures
// cannot become one.
nes_bitmap* driver_bitmap;
nes_viddriver copying_driver = {"test",  [](int, int) { return 0; },   nullptr, nullptr, nullptr,
                                nullptr, [] { return driver_bitmap; }, nullptr, nullptr, 1};

class NesVideo : public NesMachineTest {};

TEST_F(NesVideo, RenderedFrameSkipsTheTopAndBottomEightLines) {
    console_capture console;
    driver_bitmap = bmp_wrap(driver_pixels.data(), 300, 240, 300, 0);
    ASSERT_EQ(vid_init(256, 224, &copying_driver), 0);
    EXPECT_EQ(driver_pixels[0], NES_CLEAR_INDEX) << "init clears the driver's bitmap";
    vid_mode_set(256, 224);
    nes_bitmap* frame = nes_machine_get()->frame;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) frame->line[y][x] = uint8_t(y ^ x);
    // Within a column no two rows hold the same value, so a frame copied with the wrong line
    // offset cannot match.
    nes_frame_render();
    nes_bitmap* screen = vid_screen();
    bool same = true;
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x) same = same && screen->line[y][x] == uint8_t((y + 8) ^ x);
    EXPECT_TRUE(same) << "screen row j holds frame line j + 8";
    // The driver's wider, taller bitmap gets the screen centred.
    EXPECT_EQ(driver_bitmap->line[8][22], uint8_t(8 ^ 0));
    EXPECT_EQ(driver_bitmap->line[8 + 100][22 + 55], uint8_t(108 ^ 55));
    EXPECT_EQ(driver_bitmap->line[7][22], NES_CLEAR_INDEX);
    // The flag starts at 1 in the initialiser above and must be cleared by the time a frame has
    // gone out.
    EXPECT_EQ(copying_driver.invalidate, 0);
    bmp_destroy(&driver_bitmap);
}

TEST_F(NesVideo, BlitClipsToBothBitmaps) {
    console_capture console;
    vid_mode_set(256, 224);
    std::vector<uint8_t> memory(240 * 240);
    nes_bitmap* source = bmp_wrap(memory.data(), 240, 240, 240, 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) source->line[y][x] = uint8_t(x);
    vid_blit(source, 0, 0, -16, 220, 256, 100);  // 16 columns cut on the left, 4 rows fit
    bmp_destroy(&source);
    nes_bitmap* screen = vid_screen();
    EXPECT_EQ(screen->line[220][0], 16);
    EXPECT_EQ(screen->line[223][200], 216);
    EXPECT_EQ(screen->line[219][0], NES_CLEAR_INDEX);
    // Source column 239, the last one, lands at 239 - 16 = 223, though the requested width of 256
    // would reach further.
    EXPECT_EQ(screen->line[223][223], 239);
    EXPECT_EQ(screen->line[223][224], NES_CLEAR_INDEX) << "nothing past the source's right edge";
}

TEST(NesPalette, GeneratedAndDriverColours) {
    const nes_rgb* p = nes_palette_default();
    EXPECT_EQ(p[0][0], 128);
    EXPECT_EQ(p[0][2], 128);
    EXPECT_EQ(p[48][1], 255);
    nes_ppu* ppu = nes_ppu_create();  // installs the palette
    ASSERT_NE(ppu, nullptr);
    for (int k = 0; k < 3; ++k) {
        // Entries 70 and 134 are 64 + 6 and 128 + 6: the same colour as entry 6.
        EXPECT_EQ(ppu->driver_palette[70][k], p[6][k]);
        EXPECT_EQ(ppu->driver_palette[134][k], p[6][k]);
        EXPECT_EQ(ppu->driver_palette[230][k], 0);
    }
    EXPECT_EQ(ppu->driver_palette[201][1], 175);
    nes_ppu_destroy(&ppu);
}

// Through the host's driver: the RGB565 table and the conversion into a caller's image.
TEST(NesHostVideo, ConversionIntoAWideImage) {
    console_capture console;
    auto image = cart_build({});
    ASSERT_EQ(nes_start(image.data(), image.size(), 0, 0), nullptr);
    const uint16_t* table = nes_rgb565_table();
    EXPECT_EQ(table[70], table[6]);
    EXPECT_EQ(table[134], table[6]);
    EXPECT_EQ(table[196], 0xFFFF) << "white";
    // 255 gives 31 in five bits, 175 gives 43 in six: 0xF800 + (43 << 5) = 0xFD60.
    EXPECT_EQ(table[201], 0xFD60) << "(255, 175, 0)";
    for (int i = 206; i < 256; ++i) EXPECT_EQ(table[i], 0) << i;

    std::vector<uint16_t> pixels(512 * 225, 0xBEEF);  // stride 1024 bytes, one spare row
    ASSERT_EQ(nes_frame_step(pixels.data(), 1024), 1);
    const uint16_t backdrop = table[nes_ppu_live()->palette_ram[0]];
    int drawn = 0, spared = 0;
    for (int y = 0; y < 225; ++y)
        for (int x = 0; x < 512; ++x) {
            // The stride of 1024 bytes is 512 two-byte pixels, so rows are indexed by 512 and not
            // by the picture's 256.
            const uint16_t v = pixels[size_t(y) * 512 + size_t(x)];
            if (y < 224 && x < 256)
                drawn += v == backdrop;
            else
                spared += v == 0xBEEF;
        }
    EXPECT_EQ(drawn, 256 * 224);
    EXPECT_EQ(spared, 512 * 225 - 256 * 224);
    nes_stop();
}

}  // namespace
