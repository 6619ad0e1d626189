// Framebuffer blits and pixel moves on plain memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fb_ops.h"

namespace {

// A framebuffer in memory with every pixel distinct, so moves are visible.
struct test_fb {
    // Owns the pixels, while fb keeps a raw pointer into them, so the vector has to keep its size
    // for as long as fb is used. In a copy of the struct, mem is a separate snapshot but fb still
    // points at the original's buffer, so a copy is read through mem and at().
    std::vector<uint16_t> mem;
    surf_fb fb;
    test_fb(int w, int h, bool pattern = false) : mem(size_t(w) * h, 0) {
        // The pixel at (x, y) gets y * w + x + 1. Starting from 1 keeps zero out of the pattern,
        // and the values stay distinct while the framebuffer has at most 65535 pixels.
        if (pattern)
            for (size_t i = 0; i < mem.size(); ++i) mem[i] = uint16_t(i + 1);
        fb = surf_fb{mem.data(), w, h, {0, 0, 0, 0}, 0};
    }
    uint16_t at(int x, int y) const { return mem[size_t(y) * fb.width + x]; }
    // Collects row by row from the top, the same order as the literal vectors in the tests.
    // Nothing is bounds-checked, so r has to lie inside the framebuffer.
    std::vector<uint16_t> region(surf_rect r) const {
        std::vector<uint16_t> v;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) v.push_back(at(x, y));
        return v;
    }
};

// An image whose rows are exactly as long as its pixels (no padding), so any
// read past a row's end shows up under AddressSanitizer.
struct test_image {
    // Held on the heap so that returning a test_image by value moves the ownership and leaves the
    // pixel address unchanged; the pointer in img stays valid.
    std::unique_ptr<uint8_t[]> mem;
    surf_image img;
    // The trailing parentheses zero the buffer, so a pixel that a test does not set reads as 0,
    // which for A8 means no coverage.
    test_image(int w, int h, uint8_t format, int bpp) : mem(new uint8_t[size_t(w) * h * bpp]()) {
        img = surf_image{mem.get(), int16_t(w), int16_t(h), w * bpp, format, 0, 0xFFFF};
    }
    // T has to be as wide as the image's bytes per pixel, because x is scaled by sizeof(T) while
    // rows step by the byte stride. The copy through memcpy needs no alignment of the byte buffer.
    template <typename T>
    void set(int x, int y, T v) {
        std::memcpy(mem.get() + y * img.stride + x * sizeof(T), &v, sizeof(T));
    }
};

// px is row-major and has to hold w * h values. In a 3 x 2 image, element 4 goes to x = 4 % 3 = 1,
// y = 4 / 3 = 1.
test_image rgb_image(int w, int h, const std::vector<uint16_t>& px) {
    test_image t(w, h, SURF_FMT_RGB565, 2);
    for (int i = 0; i < w * h; ++i) t.set<uint16_t>(i % w, i / w, px[i]);
    return t;
}

TEST(SurfFbBlit, Rgb565RowsLandAtThePoint) {
    test_image src = rgb_image(3, 2, {1, 2, 3, 4, 5, 6});
    test_fb f(5, 4);
    // The destination rectangle has zero width and height, yet 2 x 2 pixels arrive: the size comes
    // from the source rectangle and the destination gives just the corner. Source columns 1 and 2
    // hold 2 3 and 5 6, which land at elements 1 * 5 + 2 = 7 and 2 * 5 + 2 = 12.
    surf_fb_blit(&f.fb, &src.img, {1, 0, 2, 2}, {2, 1, 0, 0});
    EXPECT_EQ(f.region({0, 0, 5, 4}),
              (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0}));
    surf_fb_blit(&f.fb, &src.img, {0, 0, 3, 0}, {0, 0, 0, 0});  // empty: nothing
    EXPECT_EQ(f.at(0, 0), 0);
}

TEST(SurfFbBlit, ArgbIgnoresAlphaAndA8GoesThroughItsTint) {
    test_image argb(2, 1, SURF_FMT_ARGB8888, 4);
    argb.set<uint32_t>(0, 0, 0x00FF0000);
    argb.set<uint32_t>(1, 0, 0x80123456);
    test_fb f(4, 1);
    surf_fb_blit(&f.fb, &argb.img, {0, 0, 2, 1}, {0, 0, 0, 0});
    EXPECT_EQ(f.at(0, 0), 0xF800);
    // 0x80123456 keeps the top 5, 6 and 5 bits of its colours: 0x12 >> 3 = 2, 0x34 >> 2 = 13, 0x56
    // >> 3 = 10, which pack to 0x11AA. The alpha of 0x80 plays no part.
    EXPECT_EQ(f.at(1, 0), 0x11AA);
    // A8 coverage is drawn in the tint, never read as 32-bit pixels.
    test_image a8(3, 1, SURF_FMT_A8, 1);
    a8.set<uint8_t>(0, 0, 255);
    a8.set<uint8_t>(1, 0, 128);
    a8.img.tint = 0xFFFF;
    f.mem.assign(4, 0x1234);
    // The three pixels cover 255, 128 and the zero left from allocation. The middle one moves
    // 0x1234 half way to white: red 2 to 16, green 17 to 40, blue 20 to 25, giving 0x8519. The
    // last leaves column 3 as it was.
    surf_fb_blit(&f.fb, &a8.img, {0, 0, 3, 1}, {1, 0, 0, 0});
    EXPECT_EQ(f.region({0, 0, 4, 1}), (std::vector<uint16_t>{0x1234, 0xFFFF, 0x8519, 0x1234}));
}

TEST(SurfFbBlitAlpha, RulesByFormat) {
    // The formats round differently: half white on black gives 0x7BEF (15, 31, 15) for A8 and
    // RGB565, but 0x8410 (16, 32, 16) for ARGB8888. Merging the blend loops would break one group
    // of rows. In the fourth row, red at half opacity over blue leaves 15 of each, 0x780F.
    struct {
        uint8_t format;
        uint32_t pixel;
        uint16_t tint;
        uint8_t opacity;
        uint16_t fb, want;
    } cases[] = {
        {SURF_FMT_A8, 255, 0xFFFF, 255, 0x0000, 0xFFFF},    // full coverage: the tint
        {SURF_FMT_A8, 1, 0xFFFF, 254, 0x0000, 0x0000},      // v = 254 < 255: left alone
        {SURF_FMT_A8, 128, 0xFFFF, 255, 0x0000, 0x7BEF},    // half white on black
        {SURF_FMT_A8, 255, 0xF800, 128, 0x001F, 0x780F},    // opacity scales coverage
        {SURF_FMT_RGB565, 0xFFFF, 0, 0, 0x1234, 0x1234},    // opacity 0: unchanged
        {SURF_FMT_RGB565, 0xABCD, 0, 255, 0x1234, 0xABCD},  // opacity 255: a copy
        {SURF_FMT_RGB565, 0xFFFF, 0, 128, 0x0000, 0x7BEF},
        {SURF_FMT_ARGB8888, 0xFF00FF00, 0, 255, 0xFFFF, 0x07E0},
        {SURF_FMT_ARGB8888, 0x01FFFFFF, 0, 254, 0x0000, 0x0000},  // t = 254: left alone
        {SURF_FMT_ARGB8888, 0x80FFFFFF, 0, 255, 0x0000, 0x8410},  // 255 x 128 rounds up
        {SURF_FMT_ARGB8888, 0xFFFFFFFF, 0, 128, 0x0000, 0x8410},
        {SURF_FMT_ARGB8888, 0x00FFFFFF, 0, 255, 0x4321, 0x4321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " pixel " << std::hex << c.pixel << " opacity "
                                        << std::dec << int(c.opacity));
        const int bpp = c.format == SURF_FMT_A8 ? 1 : c.format == SURF_FMT_RGB565 ? 2 : 4;
        test_image img(1, 1, c.format, bpp);
        // Copies the first bpp bytes of the 32-bit value, which are its low bytes on a
        // little-endian host; that is what lets one field hold pixels of three sizes.
        std::memcpy(img.mem.get(), &c.pixel, size_t(bpp));
        img.img.tint = c.tint;
        test_fb f(3, 1);
        f.mem.assign(3, c.fb);
        surf_fb_blit_alpha(&f.fb, &img.img, {0, 0, 1, 1}, {1, 0, 0, 0}, c.opacity);
        EXPECT_EQ(f.at(1, 0), c.want);
        // The blit goes to the middle of three pixels, so a write one pixel too far on either side
        // shows up here.
        EXPECT_EQ(f.at(0, 0), c.fb);
        EXPECT_EQ(f.at(2, 0), c.fb);
    }
}

TEST(SurfFbBlitAlpha, RectanglesOfAnImage) {
    test_image src(4, 3, SURF_FMT_ARGB8888, 4);
    // Encodes the position in the colour: x * 8 becomes x in five-bit red and y * 4 becomes y in
    // six-bit green. Source (1, 1) therefore arrives as 1 << 11 | 1 << 5 = 0x0820, and a pixel
    // taken from the wrong place names its own origin.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src.set<uint32_t>(x, y, 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 4) << 8);
    test_fb f(4, 4);
    surf_fb_blit_alpha(&f.fb, &src.img, {1, 1, 3, 2}, {0, 2, 0, 0}, 255);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(f.at(x, 2 + y), uint16_t((x + 1) << 11 | (y + 1) << 5));
    EXPECT_EQ(f.region({0, 0, 4, 2}), std::vector<uint16_t>(8, 0));
    EXPECT_EQ(f.at(3, 3), 0);
}

// Source 1 2 3 / 4 5 6, drawn into a destination of its turned size.
TEST(SurfFbBlitTransform, TurnsAndMirrors) {
    test_image src = rgb_image(3, 2, {1, 2, 3, 4, 5, 6});
    struct {
        // Bit 0 of mirror swaps left and right, bit 1 swaps top and bottom, and the mirror comes
        // before the turns. For turns 3, mirror 2, the source becomes 4 5 6 / 1 2 3, and three
        // counter-clockwise turns then give 1 4 / 2 5 / 3 6.
        int turns, mirror;
        std::vector<uint16_t> want;
    } cases[] = {
        {0, 0, {1, 2, 3, 4, 5, 6}}, {0, 1, {3, 2, 1, 6, 5, 4}},  // right-to-left
        {0, 2, {4, 5, 6, 1, 2, 3}}, {0, 3, {6, 5, 4, 3, 2, 1}},
        {1, 0, {3, 6, 2, 5, 1, 4}},  // counter-clockwise: the right edge on top
        {1, 1, {1, 4, 2, 5, 3, 6}},  // mirrored, then turned
        {2, 0, {6, 5, 4, 3, 2, 1}}, {3, 0, {4, 1, 5, 2, 6, 3}},
        {3, 2, {1, 4, 2, 5, 3, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "turns " << c.turns << " mirror " << c.mirror);
        const bool odd = c.turns & 1;
        const int16_t w = odd ? 2 : 3, h = odd ? 3 : 2;
        test_fb f(5, 5);
        surf_fb_blit_transform(&f.fb, &src.img, {0, 0, 3, 2}, {1, 1, w, h}, {0, 0, 5, 5}, uint8_t(c.turns),
                               uint8_t(c.mirror), 255);
        EXPECT_EQ(f.region({1, 1, w, h}), c.want);
        // The source has no zero pixel and the framebuffer starts at zero, so exactly six non-zero
        // pixels means that nothing was drawn outside the destination.
        int drawn = 0;
        for (uint16_t p : f.mem) drawn += p != 0;
        EXPECT_EQ(drawn, 6);
    }
}

TEST(SurfFbBlitTransform, TwoPixelsTurnOnce) {
    test_image src = rgb_image(2, 1, {0x001F /* A */, 0xF800 /* B */});
    test_fb f(1, 2);
    surf_fb_blit_transform(&f.fb, &src.img, {0, 0, 2, 1}, {0, 0, 1, 2}, {0, 0, 1, 2}, 1, 0, 255);
    EXPECT_EQ(f.at(0, 0), 0xF800);
    EXPECT_EQ(f.at(0, 1), 0x001F);
}

TEST(SurfFbBlitTransform, ScalingClipAndOpacity) {
    test_image src = rgb_image(3, 2, {1, 2, 3, 4, 5, 6});
    test_fb f(6, 2);
    // Destination column x samples source column x * 3 / 6, so each source pixel appears twice in
    // a row.
    surf_fb_blit_transform(&f.fb, &src.img, {0, 0, 3, 2}, {0, 0, 6, 2}, {0, 0, 6, 2}, 0, 0, 255);
    EXPECT_EQ(f.region({0, 0, 6, 2}), (std::vector<uint16_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
    // Only the clip is drawn, sampled as in the whole destination.
    test_fb g(6, 2);
    // Columns 3 and 4 of row 1 sample source columns 3 * 3 / 6 = 1 and 4 * 3 / 6 = 2, the pixels 5
    // and 6. Sampling counted from the clip's own corner would start at 4 instead.
    surf_fb_blit_transform(&g.fb, &src.img, {0, 0, 3, 2}, {0, 0, 6, 2}, {3, 1, 2, 1}, 0, 0, 255);
    EXPECT_EQ(g.region({0, 0, 6, 2}), (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 0}));
    // Shrinking samples by truncation: 6 -> 2 columns takes source 0 and 3.
    test_image wide = rgb_image(6, 1, {10, 11, 12, 13, 14, 15});
    test_fb h(2, 1);
    surf_fb_blit_transform(&h.fb, &wide.img, {0, 0, 6, 1}, {0, 0, 2, 1}, {0, 0, 2, 1}, 0, 0, 255);
    EXPECT_EQ(h.region({0, 0, 2, 1}), (std::vector<uint16_t>{10, 13}));
    // Opacity 0 and empty sizes draw nothing; opacity 128 blends.
    test_image white = rgb_image(1, 1, {0xFFFF});
    test_fb k(1, 1);
    surf_fb_blit_transform(&k.fb, &white.img, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 0, 0);
    surf_fb_blit_transform(&k.fb, &white.img, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, 0, 0, 255);
    surf_fb_blit_transform(&k.fb, &white.img, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 0}, 0, 0, 255);
    EXPECT_EQ(k.at(0, 0), 0);
    surf_fb_blit_transform(&k.fb, &white.img, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 0, 128);
    EXPECT_EQ(k.at(0, 0), 0x7BEF);
}

TEST(SurfFbBlitTransform, AlphaFormatsFollowTheBlitAlphaRules) {
    test_image a8(2, 1, SURF_FMT_A8, 1);
    a8.set<uint8_t>(0, 0, 255);
    a8.set<uint8_t>(1, 0, 1);
    a8.img.tint = 0x07E0;
    test_image argb(2, 1, SURF_FMT_ARGB8888, 4);
    argb.set<uint32_t>(0, 0, 0xFFFF0000);
    argb.set<uint32_t>(1, 0, 0x80FFFFFF);
    test_fb f(2, 2);
    // Coverage 255 at opacity 254 scales the tint's green from 63 to 62, which is 0x07C0. Coverage
    // 1 gives 1 * 254, below 255, so that pixel stays untouched.
    surf_fb_blit_transform(&f.fb, &a8.img, {0, 0, 2, 1}, {0, 0, 2, 1}, {0, 0, 2, 1}, 0, 0, 254);
    surf_fb_blit_transform(&f.fb, &argb.img, {0, 0, 2, 1}, {0, 1, 2, 1}, {0, 1, 2, 1}, 0, 0, 255);
    EXPECT_EQ(f.region({0, 0, 2, 2}), (std::vector<uint16_t>{0x07C0, 0, 0xF800, 0x8410}));
}

// Unscaled turns and mirrors against a model: each source pixel, mirrored
// and then turned counter-clockwise, is blended onto its one destination
// pixel by the plain blit rules, on a framebuffer of noise.
TEST(SurfFbBlitTransform, UnscaledTurnsAndMirrorsMatchTheModel) {
    // The fixed seed repeats the same rounds on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const uint8_t formats[] = {SURF_FMT_RGB565, SURF_FMT_ARGB8888, SURF_FMT_A8};
    const int bpps[] = {2, 4, 1};
    for (int round = 0; round < 400; ++round) {
        const int fi = pick(0, 2);
        const int iw = pick(1, 40), ih = pick(1, 40);
        test_image img(iw, ih, formats[fi], bpps[fi]);
        for (int i = 0; i < iw * ih * bpps[fi]; ++i) img.mem[size_t(i)] = uint8_t(rng());
        img.img.tint = uint16_t(rng());
        const int sx = pick(0, iw - 1), sy = pick(0, ih - 1);
        // E and F are the source rectangle's width and height, limited so that it stays inside the
        // image: with iw = 40 and sx = 39, E can be nothing but 1.
        const int E = pick(1, iw - sx), F = pick(1, ih - sy);
        const int turns = pick(0, 3), mirror = pick(0, 3);
        const uint8_t opacity = uint8_t(pick(0, 2) ? 255 : pick(1, 254));
        const int dw = turns & 1 ? F : E, dh = turns & 1 ? E : F;
        const surf_rect dst{int16_t(pick(0, 63 - dw)), int16_t(pick(0, 63 - dh)), int16_t(dw), int16_t(dh)};
        // The clip may reach past the framebuffer, for example x = 63 with w = 64. The destination
        // always lies within the 64 x 64 pixels, so the part of it inside the clip does too.
        const surf_rect clip{int16_t(pick(0, 63)), int16_t(pick(0, 63)), int16_t(pick(1, 64)), int16_t(pick(1, 64))};

        test_fb got(64, 64), want(64, 64);
        for (uint16_t& p : got.mem) p = uint16_t(rng());
        // Both framebuffers start from the same noise, so blending has the same background and
        // pixels that should stay untouched compare equal.
        want.mem = got.mem;
        surf_fb_blit_transform(&got.fb, &img.img, {int16_t(sx), int16_t(sy), int16_t(E), int16_t(F)}, dst, clip,
                               uint8_t(turns), uint8_t(mirror), opacity);
        for (int b = 0; b < F; ++b)
            for (int a = 0; a < E; ++a) {
                int x = mirror & 1 ? E - 1 - a : a, y = mirror & 2 ? F - 1 - b : b, w = E;
                // One counter-clockwise turn takes (x, y) in a picture w wide to (y, w - 1 - x),
                // and the old height becomes the new width. In a 3 x 2 source the top right pixel
                // (2, 0) goes to (0, 0) and the top left one to (0, 2).
                for (int t = 0; t < turns; ++t) {
                    const int nx = y, ny = w - 1 - x;
                    w = w == E ? F : E;
                    x = nx;
                    y = ny;
                }
                x += dst.x;
                y += dst.y;
                if (x < clip.x || y < clip.y || x >= clip.x + clip.w || y >= clip.y + clip.h) continue;
                // Drawing single pixels through surf_fb_blit_alpha leaves just the geometry to the
                // model; the blend rules for format, tint and opacity come from the function
                // tested above.
                surf_fb_blit_alpha(&want.fb, &img.img, {int16_t(sx + a), int16_t(sy + b), 1, 1},
                                   {int16_t(x), int16_t(y), 0, 0}, opacity);
            }
        ASSERT_EQ(got.mem, want.mem) << "round " << round << " format " << int(formats[fi]) << " turns " << turns
                                     << " mirror " << mirror << " opacity " << int(opacity);
    }
}

// Moves against a model: inside r, pixel (x, y) takes the old (x - dx, y - dy)
// when that lies in r, else keeps its own.
std::vector<uint16_t> moved(const test_fb& before, surf_rect r, int dx, int dy) {
    std::vector<uint16_t> out = before.mem;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            int sx = x - dx, sy = y - dy;
            // Reads from before and writes to out, so overlap cannot disturb the result. With r.x
            // = 2 and dx = 3, x = 5 takes old x = 2, while x = 4 would need x = 1, outside r, and
            // keeps its pixel.
            if (sx >= r.x && sx < r.x + r.w && sy >= r.y && sy < r.y + r.h)
                out[size_t(y) * before.fb.width + x] = before.at(sx, sy);
        }
    return out;
}

TEST(SurfFbMove, MoveRectWithOverlaps) {
    const surf_rect r{2, 1, 7, 6};
    // The signs cover each copy direction that an overlap can require. {0, 5} and {6, 0} are one
    // short of the height and width, so a single row or column still moves.
    const int moves[][2] = {{3, 2}, {-3, 2}, {3, -2}, {-3, -2}, {0, 5}, {0, -5}, {6, 0}, {-1, 0}, {1, 1}};
    for (auto m : moves) {
        SCOPED_TRACE(testing::Message() << m[0] << "," << m[1]);
        test_fb f(11, 9, true);
        const test_fb before = f;
        surf_fb_move_rect(&f.fb, r, m[0], m[1]);
        EXPECT_EQ(f.mem, moved(before, r, m[0], m[1]));
        EXPECT_EQ(f.fb.upload_set, 1);
        // The upload rectangle is the whole of r, including the strip whose pixels kept their
        // values.
        EXPECT_EQ(std::memcmp(&f.fb.upload, &r, sizeof r), 0);
    }
}

TEST(SurfFbMove, NoMoveMarksNothing) {
    const surf_rect r{1, 1, 4, 3};
    // Apart from the zero move, each shift equals the rectangle's width of 4 or height of 3 in one
    // direction, so no pixel has a source inside it.
    const int moves[][2] = {{0, 0}, {4, 0}, {-4, 1}, {0, 3}, {1, -3}};
    const int scrolls[] = {0, 3, -3, 7};
    test_fb f(6, 5, true);
    const std::vector<uint16_t> before = f.mem;
    for (auto m : moves) surf_fb_move_rect(&f.fb, r, m[0], m[1]);
    for (int dy : scrolls) surf_fb_scroll_v(&f.fb, r, dy);
    surf_fb_scroll_v(&f.fb, {1, 1, 0, 3}, 1);  // empty rectangle
    EXPECT_EQ(f.mem, before);
    // One framebuffer serves for the whole test, so a mark left by any of the calls would still be
    // set here.
    EXPECT_EQ(f.fb.upload_set, 0);
}

TEST(SurfFbMove, ScrollVertically) {
    const surf_rect r{1, 0, 3, 10};
    for (int dy : {3, -3, 1, -9}) {
        SCOPED_TRACE(dy);
        test_fb f(5, 10, true);
        const test_fb before = f;
        surf_fb_scroll_v(&f.fb, r, dy);
        // Content moves up for positive dy: row k receives row k + dy.
        EXPECT_EQ(f.mem, moved(before, r, 0, -dy));
    }
    test_fb f(5, 10, true);
    surf_fb_scroll_v(&f.fb, r, 3);
    EXPECT_EQ(f.at(1, 0), 3 * 5 + 2);  // old row 3
    EXPECT_EQ(f.at(1, 9), 9 * 5 + 2);  // uncovered: old pixels stay
    EXPECT_EQ(f.at(0, 0), 1);          // columns outside the rectangle stay
}

TEST(SurfFbMove, UploadRectGrowsToTheBoundingBox) {
    test_fb f(20, 20, true);
    surf_fb_scroll_v(&f.fb, {2, 3, 4, 5}, 1);
    surf_fb_move_rect(&f.fb, {10, 1, 3, 3}, 1, 0);
    EXPECT_EQ(f.fb.upload_set, 1);
    // The scroll marks columns 2 to 5 and rows 3 to 7, the move columns 10 to 12 and rows 1 to 3.
    // Their bounding box is columns 2 to 12 and rows 1 to 7, hence 11 x 7 at (2, 1).
    const surf_rect want{2, 1, 11, 7};
    EXPECT_EQ(std::memcmp(&f.fb.upload, &want, sizeof want), 0)
        << f.fb.upload.x << "," << f.fb.upload.y << " " << f.fb.upload.w << "x" << f.fb.upload.h;
}

}  // namespace
