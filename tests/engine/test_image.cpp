// Images: allocation, the channel blend, blends and turned blits between
// images, the bilinear scaler, fills, pixel reads, flush, 1-bit unpacking and
// the hit-mask cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "blend.h"
#include "fake_backend.h"
#include "image.h"
#include "state.h"

namespace {

// Slot counters for the optional memory slots the fake leaves empty.
struct slot_calls {
    // SetUp assigns a fresh slot_calls before each test, so these defaults are the starting state:
    // the fast allocator works, and the scale slot, once a test installs it, declines.
    int alloc_fast = 0, scale = 0, cache_flush = 0, free_calls = 0;
    bool fast_gives_null = false, scale_result = false;
    void* flushed = nullptr;
    uint32_t flushed_bytes = 0;
};
slot_calls calls;
// Tests put functions into this table after surf_init has been given its address and expect the
// engine to call them, so the engine has to keep reading this object and not a private copy.
surf_backend table;

// Counts the request before deciding, so a refused request is counted too. The memory comes from
// the plain alloc slot, which lets the ordinary free take it back and keeps fake.live_allocs right
// for fast images.
void* fast_alloc(uint32_t bytes) {
    ++calls.alloc_fast;
    if (calls.fast_gives_null) return nullptr;
    return table.alloc(bytes);
}
// Touches no pixels. Returning true makes the engine report a finished scale, and returning false
// hands the job back to the built-in scaler.
bool backend_scale(surf_image*, const surf_image*) {
    ++calls.scale;
    return calls.scale_result;
}
// Keeps just the last call's range, which a test compares with the image's pixels and byte size.
void backend_flush(void* p, uint32_t n) {
    ++calls.cache_flush;
    calls.flushed = p;
    calls.flushed_bytes = n;
}

// Runs each test against a started engine on the fake backend and checks afterwards that the pixel
// memory came back. A test has to free the images it made, including those made before it stopped
// the engine.
class SurfImage : public ::testing::Test {
protected:
    void SetUp() override {
        // calls is a global that outlives the fixture, so counts from an earlier test in the same
        // process would otherwise leak into this one.
        calls = slot_calls{};
        fake_backend_open(16, 16);
        table = fake_backend_table();
        // The table has to be filled before this call. A failed assertion here keeps the test body
        // from running on a stopped engine.
        ASSERT_TRUE(surf_init(&table, 16, 16, nullptr));
    }
    void TearDown() override {
        // Stopping comes before the count, so memory the engine holds for itself must be returned
        // as well. Tests that already called surf_deinit reach this as a second call, which has to
        // do no harm.
        surf_deinit();
        EXPECT_EQ(fake.live_allocs, 0) << "pixel memory not returned";
    }

    // The stride counts bytes, so the row offset is added to a byte pointer before the cast. With
    // a stride of 128, pixel (2, 1) lies at byte 128 + 2 * 2 = 132. Nothing is range checked, and
    // a write through the reference bypasses the engine, so a cached mask or the opaque flag does
    // not follow it.
    static uint16_t& px16(surf_image* img, int x, int y) {
        return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride)[x];
    }
    static uint32_t& px32(surf_image* img, int x, int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride)[x];
    }
    static uint8_t& px8(surf_image* img, int x, int y) {
        return static_cast<uint8_t*>(img->pixels)[y * img->stride + x];
    }
};

// Row bytes are rounded up to a multiple of 64. 32 RGB565 pixels take exactly 64 bytes and stay
// there, 33 take 66 and get 128, and 33 ARGB8888 pixels take 132 and get 192.
TEST_F(SurfImage, AllocStridesAndFields) {
    struct {
        int w, h, format;
        int32_t stride;
    } cases[] = {
        {1, 1, SURF_FMT_RGB565, 64},     {33, 2, SURF_FMT_A8, 64},     {1, 1, SURF_FMT_A8, 64},
        {33, 2, SURF_FMT_ARGB8888, 192}, {32, 1, SURF_FMT_RGB565, 64}, {33, 1, SURF_FMT_RGB565, 128},
        {64, 3, SURF_FMT_A8, 64},        {65, 3, SURF_FMT_A8, 128},    {16, 1, SURF_FMT_ARGB8888, 64},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
        surf_image* img = surf_image_create(c.w, c.h, c.format);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->stride, c.stride);
        EXPECT_EQ(img->w, c.w);
        EXPECT_EQ(img->h, c.h);
        // An aligned base together with a stride that is a multiple of 64 makes each row start on
        // a 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(img->pixels) % 64, 0u);
        // RGB565 has no alpha and so starts opaque. Zeroed ARGB8888 and A8 pixels are fully
        // transparent.
        EXPECT_EQ(img->opaque, c.format == SURF_FMT_RGB565 ? 1 : 0);
        EXPECT_EQ(img->tint, 0xFFFF);
        const auto* bytes = static_cast<const uint8_t*>(img->pixels);
        // Runs over h * stride bytes, not w, so the padding at the end of the rows must be zero
        // too.
        for (int i = 0; i < c.h * c.stride; ++i) ASSERT_EQ(bytes[i], 0) << i;
        surf_image_free(img);
    }
}

// Each row breaks one rule: 1-bit images cannot be created, 7 is not an accepted format, both
// sides must be positive, and 32768 is one more than the longest side.
TEST_F(SurfImage, AllocRefusals) {
    struct {
        int w, h, format;
    } bad[] = {
        {4, 4, SURF_FMT_1BIT}, {4, 4, 7}, {0, 4, SURF_FMT_A8}, {4, -1, SURF_FMT_A8}, {32768, 1, SURF_FMT_A8},
    };
    for (auto c : bad) EXPECT_EQ(surf_image_create(c.w, c.h, c.format), nullptr) << c.w << "x" << c.h;
    surf_deinit();
    // These arguments are acceptable in themselves; the refusal comes from the engine being
    // stopped. Freeing null must also be harmless in that state.
    EXPECT_EQ(surf_image_create(4, 4, SURF_FMT_RGB565), nullptr);
    surf_image_free(nullptr);
}

TEST_F(SurfImage, FastMemoryIsAskedFirstAndFallsBack) {
    // The slot is installed after surf_init, so this also shows that optional slots are looked up
    // at the time of the call.
    table.alloc_fast = fast_alloc;
    surf_image* a = surf_image_create_fast(8, 8, SURF_FMT_RGB565);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(calls.alloc_fast, 1);
    calls.fast_gives_null = true;
    surf_image* b = surf_image_create_fast(8, 8, SURF_FMT_RGB565);
    ASSERT_NE(b, nullptr);  // plain alloc took over
    surf_image* c = surf_image_create(8, 8, SURF_FMT_RGB565);
    // The two fast requests make the count 2. Image c went through the plain create, which must
    // not ask for fast memory.
    EXPECT_EQ(calls.alloc_fast, 2);
    for (auto* img : {a, b, c}) surf_image_free(img);
}

TEST_F(SurfImage, FreeWhileStoppedKeepsPixelsAwayFromTheGoneBackend) {
    surf_image* img = surf_image_create(8, 8, SURF_FMT_A8);
    ASSERT_NE(img, nullptr);
    // The pointer is saved because surf_image_free releases the structure that holds it, while the
    // pixels stay allocated.
    void* pixels = img->pixels;
    surf_deinit();
    surf_image_free(img);
    EXPECT_EQ(fake.live_allocs, 1);  // not handed to any free
    // The test gives the block back itself, through the table it still owns. Without this the live
    // count in TearDown would be 1.
    table.free(pixels);
}

// The blend rule itself, checked over every destination pixel where it has a
// closed form, and at the documented half-coverage case.
TEST(SurfBlend, IdentitiesOverAllDestinations) {
    for (uint32_t d = 0; d < 65536; ++d) {
        // At alpha 0 the colour must not matter, so an arbitrary one is used and the destination
        // has to come back bit for bit.
        ASSERT_EQ(surf_blend565(uint16_t(d), 200, 100, 50, 0), d);
        // An RGB565 source widened by shifts and blended at 255 is itself.
        ASSERT_EQ(surf_blend565_rgb(0x1234, surf_565_to_rgb(uint16_t(d)), 255), d);
    }
    // 0x7BEF is red 15, green 31, blue 15, just under half of the full 31, 63, 31. Half white over
    // black and half black over white must meet at this same value.
    EXPECT_EQ(surf_blend565(0x0000, 248, 252, 248, 128), 0x7BEF);
    EXPECT_EQ(surf_blend565(0xFFFF, 0, 0, 0, 128), 0x7BEF);  // rounding is symmetric
}

// An A8 source paints its tint, weighted by coverage, and a new image's tint is white. An ARGB8888
// source brings its own colour and alpha.
TEST_F(SurfImage, BlendOntoRgb565) {
    surf_image* dst = surf_image_create(4, 1, SURF_FMT_RGB565);
    surf_image* a8 = surf_image_create(1, 1, SURF_FMT_A8);
    surf_image* argb = surf_image_create(2, 1, SURF_FMT_ARGB8888);
    px8(a8, 0, 0) = 128;
    px32(argb, 0, 0) = 0x00FFFFFF;  // alpha 0: nothing
    px32(argb, 1, 0) = 0xFF00FF00;
    // A value other than black, so that a transparent source pixel wrongly drawn as black would
    // show.
    px16(dst, 1, 0) = 0x1234;
    surf_image_blend(dst, a8, {0, 0, 1, 1}, 0, 0);
    surf_image_blend(dst, argb, {0, 0, 2, 1}, 1, 0);
    EXPECT_EQ(px16(dst, 0, 0), 0x7BEF);  // half white on black
    EXPECT_EQ(px16(dst, 1, 0), 0x1234);
    EXPECT_EQ(px16(dst, 2, 0), 0x07E0);
    // With full coverage the destination takes the tint exactly, here pure red.
    a8->tint = 0xF800;
    px8(a8, 0, 0) = 255;
    surf_image_blend(dst, a8, {0, 0, 1, 1}, 3, 0);
    EXPECT_EQ(px16(dst, 3, 0), 0xF800);
    for (auto* img : {dst, a8, argb}) surf_image_free(img);
}

// Compares with no tolerance: an RGB565 source has no alpha, so the blit must neither blend nor
// round. The odd width of 13 keeps rows from being a whole number of larger words.
TEST_F(SurfImage, OpaqueRgb565BlendCopiesExactly) {
    surf_image* src = surf_image_create(13, 5, SURF_FMT_RGB565);
    surf_image* dst = surf_image_create(13, 5, SURF_FMT_RGB565);
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) px16(src, x, y) = uint16_t(rng());
    for (int turns : {0, 2}) {
        // A half turn sends source (0, 0) to (12, 4). dst needs no clearing between the passes, as
        // each one overwrites the whole image.
        surf_image_blit(dst, src, {0, 0, 13, 5}, 0, 0, turns);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(px16(dst, x, y), turns ? px16(src, 12 - x, 4 - y) : px16(src, x, y));
    }
    surf_image_free(src);
    surf_image_free(dst);
}

// An image drawn onto itself, shifted so that source and destination overlap,
// must land as a copy of the pixels before the blit.
TEST_F(SurfImage, BlitOntoItselfReadsThePixelsBeforeIt) {
    struct shift {
        int dx, dy, turns;
    };
    // Moving right or down calls for copying from the far end, moving left or up from the near
    // end. The half turn shifted by 1 sends column x to 9 - x and row y to 6 - y, so (1, 0) and
    // (8, 6) trade places, and neither direction alone keeps unread pixels intact.
    for (const shift& c : {shift{1, 1, 0}, shift{2, 0, 0}, shift{-1, -2, 0}, shift{1, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " turns " << c.turns);
        for (int fmt : {SURF_FMT_RGB565, SURF_FMT_ARGB8888}) {
            surf_image* img = surf_image_create(9, 7, fmt);
            surf_image* ref = surf_image_create(9, 7, fmt);
            // before is a separate image, so drawing it into ref cannot overlap. ref starts with
            // the same pixels as img, which makes it the expected result outside the drawn area
            // too.
            surf_image* before = surf_image_create(9, 7, fmt);
            std::mt19937 rng(3);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x) {
                    // ARGB8888 pixels are forced to alpha 255, so the blit replaces and the
                    // comparison does not depend on blend rounding.
                    if (fmt == SURF_FMT_RGB565)
                        px16(img, x, y) = uint16_t(rng());
                    else
                        px32(img, x, y) = uint32_t(rng()) | 0xFF000000u;
                }
            std::memcpy(before->pixels, img->pixels, size_t(img->stride) * 7);
            std::memcpy(ref->pixels, img->pixels, size_t(img->stride) * 7);
            surf_image_blit(ref, before, {0, 0, 9, 7}, c.dx, c.dy, c.turns);
            surf_image_blit(img, img, {0, 0, 9, 7}, c.dx, c.dy, c.turns);
            // Compares whole strides, so a blit that strays into the row padding fails as well.
            EXPECT_EQ(std::memcmp(img->pixels, ref->pixels, size_t(img->stride) * 7), 0);
            surf_image_free(img);
            surf_image_free(ref);
            surf_image_free(before);
        }
    }
}

TEST_F(SurfImage, BlendOntoArgbAndA8) {
    struct {
        // For the two halves, alpha is 128 + 128 * 127 / 255 = 191 (0xBF). The colours are
        // weighted by their share of that: blue 255 * 128 / 191 = 170 (0xAA) and red 255 * 63 /
        // 191 = 84 (0x54), all rounded down.
        uint32_t dst, src, want;
    } argb_cases[] = {
        {0x00000000, 0x80FFFFFF, 0x80FFFFFF},  // onto transparent: the source as is
        {0xFF000000, 0x80FFFFFF, 0xFF808080},  // onto opaque black
        {0x80FF0000, 0x800000FF, 0xBF5400AA},  // two halves: alpha 128 + 63
        {0x12345678, 0xFFABCDEF, 0xFFABCDEF},  // opaque source replaces
        {0x12345678, 0x00ABCDEF, 0x12345678},  // transparent source leaves
    };
    surf_image* dst = surf_image_create(1, 1, SURF_FMT_ARGB8888);
    surf_image* src = surf_image_create(1, 1, SURF_FMT_ARGB8888);
    for (auto c : argb_cases) {
        px32(dst, 0, 0) = c.dst;
        px32(src, 0, 0) = c.src;
        surf_image_blend(dst, src, {0, 0, 1, 1}, 0, 0);
        EXPECT_EQ(px32(dst, 0, 0), c.want) << std::hex << c.dst << " under " << c.src;
    }
    surf_image* cov = surf_image_create(1, 1, SURF_FMT_A8);
    surf_image* a8 = surf_image_create(1, 1, SURF_FMT_A8);
    struct {
        // A8 onto A8 merges coverage and ignores colour: 128 over 100 gives 128 + 100 * 127 / 255
        // = 177, rounded down. Full coverage must not wrap past 255, and zero must leave the
        // destination alone.
        uint8_t d, a, want;
    } a8_cases[] = {{100, 128, 177}, {0, 255, 255}, {255, 1, 255}, {40, 0, 40}};
    for (auto c : a8_cases) {
        px8(cov, 0, 0) = c.d;
        px8(a8, 0, 0) = c.a;
        surf_image_blend(cov, a8, {0, 0, 1, 1}, 0, 0);
        EXPECT_EQ(px8(cov, 0, 0), c.want);
    }
    for (auto* img : {dst, src, cov, a8}) surf_image_free(img);
}

TEST_F(SurfImage, BlendClipsAtEveryEdge) {
    surf_image* src = surf_image_create(10, 1, SURF_FMT_RGB565);
    // Each pixel holds 100 plus its column, so a value found in dst tells which source column
    // landed there.
    for (int x = 0; x < 10; ++x) px16(src, x, 0) = uint16_t(100 + x);
    surf_image* dst = surf_image_create(8, 2, SURF_FMT_RGB565);
    auto row = [&](int y) {
        std::vector<uint16_t> v;
        for (int x = 0; x < 8; ++x) v.push_back(px16(dst, x, y));
        return v;
    };
    // Columns 0 to 2 fall off the left edge, so column 3 lands at 0 and column 9 at 6. Column 7 of
    // dst gets nothing and stays 0.
    surf_image_blend(dst, src, {0, 0, 10, 1}, -3, 0);
    EXPECT_EQ(row(0), (std::vector<uint16_t>{103, 104, 105, 106, 107, 108, 109, 0}));
    surf_image_fill(dst, {0, 0, 8, 2}, 0);
    // A source rectangle reaching left of the image: what exists keeps its place.
    surf_image_blend(dst, src, {-2, 0, 5, 1}, 1, 1);
    // The rectangle starts two columns before the image. Column 0 therefore lands at 1 + 2 = 3 and
    // is not pulled over to 1.
    EXPECT_EQ(row(1), (std::vector<uint16_t>{0, 0, 0, 100, 101, 102, 0, 0}));
    surf_image_fill(dst, {0, 0, 8, 2}, 0);
    surf_image_blend(dst, src, {8, 0, 5, 3}, 6, -1);  // cut right, bottom and top
    // The source's one row is aimed at y = -1, and the rows that would reach dst do not exist in
    // the source, so nothing is drawn.
    EXPECT_EQ(row(0), (std::vector<uint16_t>(8, 0)));
    surf_image_blend(dst, src, {8, 0, 5, 1}, 6, 0);
    // The same rectangle one row lower: of its five columns just 8 and 9 exist, and they land at 6
    // and 7.
    EXPECT_EQ(row(0), (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 108, 109}));
    // Nothing left after clipping, and missing images: no change, no crash.
    surf_image_blend(dst, src, {0, 0, 10, 1}, 8, 0);
    surf_image_blend(dst, src, {20, 0, 4, 1}, 0, 0);
    surf_image_blend(dst, nullptr, {0, 0, 1, 1}, 0, 0);
    surf_image_blend(nullptr, src, {0, 0, 1, 1}, 0, 0);
    EXPECT_EQ(row(1), (std::vector<uint16_t>(8, 0)));
    surf_image_free(src);
    surf_image_free(dst);
}

// Quarter turns of the 3 x 2 source
//   1 2 3
//   4 5 6
// counter-clockwise: turn 1 puts the right edge on top.
TEST_F(SurfImage, QuarterTurns) {
    surf_image* src = surf_image_create(3, 2, SURF_FMT_RGB565);
    // Values run from 1 to 6, so a 0 in the destination means an undrawn pixel.
    for (int i = 0; i < 6; ++i) px16(src, i % 3, i / 3) = uint16_t(i + 1);
    struct {
        // w and h are the size of the turned area, so odd turns swap the source's 3 x 2 into 2 x
        // 3. Turn 1 sends source (x, y) to (y, 2 - x): the 3 at (2, 0) goes to (0, 0).
        int turns, w, h;
        std::vector<uint16_t> want;
    } cases[] = {
        {0, 3, 2, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, {3, 6, 2, 5, 1, 4}}, {2, 3, 2, {6, 5, 4, 3, 2, 1}},
        {3, 2, 3, {4, 1, 5, 2, 6, 3}}, {5, 2, 3, {3, 6, 2, 5, 1, 4}},  // only the low two bits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turns);
        surf_image* dst = surf_image_create(4, 4, SURF_FMT_RGB565);
        // The target position is the top left corner of the turned area, whatever the turn.
        // Starting at (1, 1) leaves a free border on which stray pixels can be seen.
        surf_image_blit(dst, src, {0, 0, 3, 2}, 1, 1, c.turns);
        std::vector<uint16_t> got;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) got.push_back(px16(dst, 1 + x, 1 + y));
        EXPECT_EQ(got, c.want);
        int drawn = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) drawn += px16(dst, x, y) != 0;
        // All six values were found inside the area above, so a total of 6 proves that nothing was
        // drawn outside it.
        EXPECT_EQ(drawn, 6);
        surf_image_free(dst);
    }
    surf_image_free(src);
}

// Checks the turn's direction while the pixels are also converted from ARGB8888 to RGB565.
TEST_F(SurfImage, TurnedBlitOfTwoPixels) {
    surf_image* src = surf_image_create(2, 1, SURF_FMT_ARGB8888);
    px32(src, 0, 0) = 0xFF0000FF;  // A
    px32(src, 1, 0) = 0xFFFF0000;  // B
    surf_image* dst = surf_image_create(1, 2, SURF_FMT_RGB565);
    surf_image_blit(dst, src, {0, 0, 2, 1}, 0, 0, 1);
    EXPECT_EQ(px16(dst, 0, 0), 0xF800);  // B on top
    EXPECT_EQ(px16(dst, 0, 1), 0x001F);  // A below
    surf_image_free(src);
    surf_image_free(dst);
}

TEST_F(SurfImage, TurnedBlitClipsDestinationAndSource) {
    surf_image* src = surf_image_create(3, 2, SURF_FMT_RGB565);
    for (int i = 0; i < 6; ++i) px16(src, i % 3, i / 3) = uint16_t(i + 1);
    surf_image* dst = surf_image_create(2, 2, SURF_FMT_RGB565);
    // Turn 1 gives the 2 x 3 area {3 6 / 2 5 / 1 4}; placed at y = -1 only its
    // lower two rows land.
    surf_image_blit(dst, src, {0, 0, 3, 2}, 0, -1, 1);
    EXPECT_EQ((std::vector<uint16_t>{px16(dst, 0, 0), px16(dst, 1, 0), px16(dst, 0, 1), px16(dst, 1, 1)}),
              (std::vector<uint16_t>{2, 5, 1, 4}));
    // A rectangle one column wider than the source on the left: that column
    // would have been the bottom row of the turned area, so the rest stays put.
    surf_image* big = surf_image_create(2, 4, SURF_FMT_RGB565);
    surf_image_blit(big, src, {-1, 0, 4, 2}, 0, 0, 1);
    std::vector<uint16_t> got;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) got.push_back(px16(big, x, y));
    EXPECT_EQ(got, (std::vector<uint16_t>{3, 6, 2, 5, 1, 4, 0, 0}));
    for (auto* img : {src, dst, big}) surf_image_free(img);
}

TEST_F(SurfImage, BuiltInScaler) {
    surf_image* src = surf_image_create(2, 1, SURF_FMT_RGB565);
    px16(src, 1, 0) = 0xFFFF;
    surf_image* dst = surf_image_create(4, 1, SURF_FMT_RGB565);
    // The results match samples taken at pixel centres: the four outputs sit at -0.25, 0.25, 0.75
    // and 1.25 in the source, and the outer two are held to the edge pixels. A quarter of white is
    // 31 / 4 = 7 and 63 / 4 = 15, which packs to 0x39E7; three quarters give 23 and 47, or 0xBDF7.
    EXPECT_TRUE(surf_image_scale(dst, src));
    EXPECT_EQ((std::vector<uint16_t>{px16(dst, 0, 0), px16(dst, 1, 0), px16(dst, 2, 0), px16(dst, 3, 0)}),
              (std::vector<uint16_t>{0x0000, 0x39E7, 0xBDF7, 0xFFFF}));
    // Same size: every sample falls on a source pixel.
    surf_image* a = surf_image_create(5, 3, SURF_FMT_RGB565);
    surf_image* b = surf_image_create(5, 3, SURF_FMT_RGB565);
    // Gives fifteen different values that fit in 16 bits, the largest being 14 * 4099 = 57386, so
    // a misplaced sample cannot go unnoticed.
    for (int i = 0; i < 15; ++i) px16(a, i % 5, i / 5) = uint16_t(i * 4099);
    EXPECT_TRUE(surf_image_scale(b, a));
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, size_t(3) * a->stride), 0);
    // Vertical 1 -> 2 rows of one column duplicates the row.
    surf_image* tall = surf_image_create(2, 2, SURF_FMT_RGB565);
    EXPECT_TRUE(surf_image_scale(tall, src));
    EXPECT_EQ(px16(tall, 0, 1), 0x0000);
    EXPECT_EQ(px16(tall, 1, 1), 0xFFFF);
    for (auto* img : {src, dst, a, b, tall}) surf_image_free(img);
}

TEST_F(SurfImage, ScalerRefusalsAndBackendSlot) {
    surf_image* rgb = surf_image_create(4, 4, SURF_FMT_RGB565);
    surf_image* argb1 = surf_image_create(4, 4, SURF_FMT_ARGB8888);
    surf_image* argb2 = surf_image_create(8, 8, SURF_FMT_ARGB8888);
    EXPECT_FALSE(surf_image_scale(rgb, argb1));  // formats differ
    EXPECT_FALSE(surf_image_scale(nullptr, rgb));
    EXPECT_FALSE(surf_image_scale(argb2, argb1));  // only RGB565 is scaled here
    // The refusals above were made with an empty slot. With a backend scaler present, the ARGB8888
    // pair refused a moment ago is accepted on the backend's word.
    table.scale = backend_scale;
    calls.scale_result = true;
    EXPECT_TRUE(surf_image_scale(argb2, argb1));
    calls.scale_result = false;
    px16(rgb, 0, 0) = 0x1234;
    surf_image* out = surf_image_create(1, 1, SURF_FMT_RGB565);
    EXPECT_TRUE(surf_image_scale(out, rgb));  // the backend declined: built-in
    // Two calls were made since the slot was installed, and both asked the backend first,
    // including the one the built-in scaler finished.
    EXPECT_EQ(calls.scale, 2);
    for (auto* img : {rgb, argb1, argb2, out}) surf_image_free(img);
}

TEST_F(SurfImage, FillByFormatWithClipping) {
    surf_image* rgb = surf_image_create(4, 3, SURF_FMT_RGB565);
    surf_image* argb = surf_image_create(4, 3, SURF_FMT_ARGB8888);
    surf_image* a8 = surf_image_create(4, 3, SURF_FMT_A8);
    // The rectangle covers columns -2 to 1 and rows 1 to 10, which clips to columns 0 and 1 of
    // rows 1 and 2.
    for (auto* img : {rgb, argb, a8}) surf_image_fill(img, {-2, 1, 4, 10}, 0xF81F);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool in = x < 2 && y >= 1;
            EXPECT_EQ(px16(rgb, x, y), in ? 0xF81F : 0);
            // The fill colour is given as RGB565 and widened by shifts: 31 becomes 31 << 3 = 0xF8,
            // with alpha set to 255. An A8 image has no colour to set and stays unchanged.
            EXPECT_EQ(px32(argb, x, y), in ? 0xFFF800F8u : 0u);
            EXPECT_EQ(px8(a8, x, y), 0);
        }
    surf_image_fill(nullptr, {0, 0, 1, 1}, 1);
    for (auto* img : {rgb, argb, a8}) surf_image_free(img);
}

// The colour comes back as 0xRRGGBB and alpha through the pointer. An A8 pixel reports the image's
// tint as its colour and its own byte as alpha, so green 63 reads as 63 << 2 = 0xFC.
TEST_F(SurfImage, GetPixelByFormat) {
    surf_image* rgb = surf_image_create(1, 1, SURF_FMT_RGB565);
    surf_image* argb = surf_image_create(1, 1, SURF_FMT_ARGB8888);
    surf_image* a8 = surf_image_create(1, 1, SURF_FMT_A8);
    px16(rgb, 0, 0) = 0xFFFF;
    px32(argb, 0, 0) = 0x7F123456;
    px8(a8, 0, 0) = 9;
    a8->tint = 0x07E0;
    uint8_t a = 0;
    EXPECT_EQ(surf_image_get_pixel(rgb, 0, 0, &a), 0xF8FCF8u);  // shifts, no replication
    EXPECT_EQ(a, 255);
    EXPECT_EQ(surf_image_get_pixel(argb, 0, 0, &a), 0x123456u);
    EXPECT_EQ(a, 0x7F);
    EXPECT_EQ(surf_image_get_pixel(a8, 0, 0, &a), 0x00FC00u);
    EXPECT_EQ(a, 9);
    for (auto* img : {rgb, argb, a8}) surf_image_free(img);
}

TEST_F(SurfImage, FlushRecomputesOpaqueAndFlushesCache) {
    table.cache_flush = backend_flush;
    surf_image* img = surf_image_create(3, 2, SURF_FMT_ARGB8888);
    // These writes go straight to memory, so the engine learns of them through the flush, which
    // has to look at the alpha values again.
    for (int i = 0; i < 6; ++i) px32(img, i % 3, i / 3) = 0xFF102030;
    surf_image_flush(img);
    EXPECT_EQ(img->opaque, 1);
    EXPECT_EQ(calls.cache_flush, 1);
    EXPECT_EQ(calls.flushed, img->pixels);
    // The whole allocation is flushed with its padding: 3 pixels take 12 bytes, the stride is 64,
    // and two rows make 128.
    EXPECT_EQ(calls.flushed_bytes, uint32_t(2 * img->stride));
    px32(img, 2, 1) = 0x10102030;  // edited from outside after being opaque
    surf_image_flush(img);
    EXPECT_EQ(img->opaque, 0);
    int32_t words = 0;
    EXPECT_NE(surf_image_mask(img, &words), nullptr);  // no longer skipped as opaque
    surf_image_free(img);
}

TEST_F(SurfImage, Unpack1Bit) {
    // 10 x 2 bits: row 0 = 1010 0000 11, row 1 = 0000 0001 01; old stride 2.
    static const uint8_t bits[] = {0xA0, 0xC0, 0x01, 0x40};
    // The image lives on the stack and borrows constant bytes. The same bytes serve a second image
    // further down, so unpacking may neither write to nor free the old pixels.
    surf_image img{const_cast<uint8_t*>(bits), 10, 2, 2, SURF_FMT_1BIT, 0, 0xFFFF};
    uint8_t a = 0;
    // Column 8 is the top bit of the row's second byte, 0xC0, so the read has to cross into the
    // next byte.
    surf_image_get_pixel(&img, 8, 0, &a);
    EXPECT_EQ(a, 255);
    ASSERT_TRUE(surf_image_unpack_1bit(&img));
    EXPECT_EQ(img.format, SURF_FMT_A8);
    EXPECT_EQ(img.stride, 64);
    const auto* p = static_cast<const uint8_t*>(img.pixels);
    const int want[2][10] = {{1, 0, 1, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) EXPECT_EQ(p[y * 64 + x], want[y][x] ? 0xFF : 0x00) << x << "," << y;
        for (int x = 10; x < 64; ++x) EXPECT_EQ(p[y * 64 + x], 0);
    }
    EXPECT_TRUE(surf_image_unpack_1bit(&img));  // already A8: left alone
    EXPECT_EQ(img.pixels, p);
    // The structure is on the stack, so just the pixels that unpacking allocated are handed back.
    table.free(img.pixels);

    surf_image stopped{const_cast<uint8_t*>(bits), 10, 2, 2, SURF_FMT_1BIT, 0, 0xFFFF};
    surf_deinit();
    // Unpacking needs new memory, which a stopped engine cannot give. The image must then end up
    // as an empty A8 one and not keep a 1-bit format or the old size.
    EXPECT_FALSE(surf_image_unpack_1bit(&stopped));
    EXPECT_EQ(stopped.format, SURF_FMT_A8);
    EXPECT_EQ(stopped.w, 0);
    EXPECT_EQ(stopped.stride, 0);
    surf_image_blend(&stopped, &stopped, {0, 0, 1, 1}, 0, 0);  // an empty image draws nothing
}

TEST_F(SurfImage, HitMasks) {
    surf_image* img = surf_image_create(40, 2, SURF_FMT_ARGB8888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 40; ++x) px32(img, x, y) = 0xC8FFFFFF;  // alpha 200
    int32_t words = 0;
    // Null is the answer both for an image where each pixel counts and for one without alpha, so
    // callers must read it as a solid image and not as an error.
    EXPECT_EQ(surf_image_mask(img, &words), nullptr);  // every pixel counts: no mask
    px32(img, 35, 1) = 0x7FFFFFFF;
    EXPECT_EQ(surf_image_mask(img, &words), nullptr);  // the no-mask answer is cached
    // Pixels written directly are not noticed by the cache. This call is what makes the edit above
    // visible to the next mask.
    surf_image_changed(img);
    const uint32_t* m = surf_image_mask(img, &words);
    ASSERT_NE(m, nullptr);
    // 40 columns need two 32-bit words per row, so m[0] and m[1] are row 0, and m[2] and m[3] are
    // row 1.
    EXPECT_EQ(words, 2);
    EXPECT_EQ(m[0], 0xFFFFFFFFu);
    EXPECT_EQ(m[1], 0xFFu);
    EXPECT_EQ(m[2], 0xFFFFFFFFu);
    // Bit 0 is the leftmost pixel of a word, so column 35 is bit 3 of the second word. Its alpha
    // of 127 does not count, while 128 does in the A8 image below.
    EXPECT_EQ(m[3], 0xFFu & ~(1u << 3));
    EXPECT_EQ(surf_image_mask(img, &words), m);  // cached
    // Drawing into the image drops the mask; the new one sees the new pixels.
    surf_image_fill(img, {35, 1, 1, 1}, 0);
    // The fill wrote opaque black, so the cleared pixel counts again and the image is back to
    // needing no mask.
    EXPECT_EQ(surf_image_mask(img, &words), nullptr);

    surf_image* a8 = surf_image_create(3, 1, SURF_FMT_A8);
    px8(a8, 0, 0) = 128;
    px8(a8, 2, 0) = 255;
    m = surf_image_mask(a8, &words);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0], 0b101u);
    surf_image* rgb = surf_image_create(3, 1, SURF_FMT_RGB565);
    EXPECT_EQ(surf_image_mask(rgb, &words), nullptr);
    surf_image_free(a8);
    surf_image_free(rgb);
    surf_image_free(img);
}

TEST_F(SurfImage, MaskCacheGrowsAndEmpties) {
    std::vector<surf_image*> imgs;
    for (int i = 0; i < 20; ++i) {
        surf_image* img = surf_image_create(2, 1, SURF_FMT_A8);
        // Even images set column 0 and odd ones column 1, giving masks 1 and 2, so an entry mixed
        // up with a neighbour's would show.
        px8(img, i % 2, 0) = 255;
        imgs.push_back(img);
    }
    std::vector<const uint32_t*> masks;
    int32_t words = 0;
    for (auto* img : imgs) masks.push_back(surf_image_mask(img, &words));
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(masks[i], nullptr);
        EXPECT_EQ(masks[i][0], i % 2 ? 2u : 1u);
        // Asked again after all 20 are in the cache, each image must return the same pointer:
        // growing the cache may not move masks that were already handed out.
        EXPECT_EQ(surf_image_mask(imgs[i], &words), masks[i]);
    }
    surf_image_free(imgs[3]);  // its entry goes, the others stay
    EXPECT_EQ(surf_image_mask(imgs[19], &words), masks[19]);
    // Ends the life of the mask pointers collected above, so they must not be read from here on.
    // The next request builds its mask afresh.
    surf_image_masks_free();
    const uint32_t* again = surf_image_mask(imgs[0], &words);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 1u);
    // Image 3 was freed earlier, and freeing it again would be a double free.
    for (int i = 0; i < 20; ++i)
        if (i != 3) surf_image_free(imgs[i]);
}

}  // namespace
