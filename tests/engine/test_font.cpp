// UTF-8 decoding, glyph lookup with fallbacks, kerning, the monospace test,
// "SFN1" loading and the built-in fonts looked up before the engine starts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_backend.h"
#include "font.h"
#include "font_fixture.h"
#include "state.h"

namespace {

// Decoding and lookup are checked from single bytes up to whole fonts, with attention to what
// happens when something is missing: broken UTF-8 yields U+FFFD, a missing glyph goes through the
// fallback font and then '?', and a bad blob yields null without leaving an allocation. Loading
// needs a running engine, so those tests share a fixture, while the others start and stop it
// themselves. Each test that starts the engine stops it again, which the test for a stopped engine
// relies on.
TEST(Utf8, DecodesAndStepsBack) {
    struct Case {
        const char* text;
        std::vector<uint32_t> cps;
    };
    const Case cases[] = {
        {"A\xC3", {'A', 0xFFFD}},                  // a lead byte before the terminator
        {"\xE2\x80", {0xFFFD, 0xFFFD}},            // missing continuation, then a stray one
        {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC}},  // é €
        {"\xF0\x9F\x98\x80x", {0x1F600, 'x'}},
        {"\xF8\x80", {0xFFFD, 0xFFFD}},
        {"\xC0\x80", {0}},  // an overlong NUL decodes as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t i = 0;
        std::vector<uint32_t> got;
        // Eight rounds are more than the longest expected list needs, so a decoder that fails to
        // stop gives a wrong list and not an endless loop.
        for (int n = 0; n < 8; ++n) {
            const int32_t before = i;
            const uint32_t cp = surf_utf8_decode(c.text, &i);
            // Zero alone doesn't mean the end: the overlong NUL also decodes to 0 but moves the
            // index. The end is a zero with the index left where it was.
            if (cp == 0 && i == before) break;
            got.push_back(cp);
        }
        EXPECT_EQ(got, c.cps);
    }
    int32_t i = 0;
    EXPECT_EQ(surf_utf8_decode("", &i), 0u);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(surf_utf8_first(nullptr), 0u);
    EXPECT_EQ(surf_utf8_first(""), 0u);
    EXPECT_EQ(surf_utf8_first("\xE2\x82\xAC!"), 0x20ACu);
    EXPECT_EQ(surf_utf8_prev("ab", 1), 0);
    EXPECT_EQ(surf_utf8_prev("\xC3\xA9", 2), 0);
    // The euro sign takes bytes 1 to 3, so stepping back from 4 must skip two continuation bytes
    // and land on its lead byte at 1.
    EXPECT_EQ(surf_utf8_prev("a\xE2\x82\xAC", 4), 1);
    EXPECT_EQ(surf_utf8_prev("abc", 3), 2);
}

class FontLoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(surf_init(fake_backend_open(32, 32), 32, 32, nullptr)); }
    void TearDown() override { surf_deinit(); }
};

// Walks one good blob through load, lookup, kerning and free, then damages the format in one way
// at a time.
TEST_F(FontLoad, LoadsExactBlobsAndRefusesShortOrBadOnes) {
    const std::vector<blob_glyph> glyphs = {{'?', 0, 0, 2, 3, 0, -3, 3}, {'A', 2, 0, 2, 4, 1, -4, 5}};
    const std::vector<surf_kern_pair> pairs = {{'A', 'A', -1}};
    std::vector<uint8_t> b = sfn1(4, 4, glyphs, pairs);
    // A 24 byte header, 4 x 4 atlas bytes, two glyphs of 18 bytes and one kerning pair of 10.
    ASSERT_EQ(b.size(), 24u + 16 + 36 + 10);
    surf_font* f = surf_font_load(b.data(), b.size());
    ASSERT_NE(f, nullptr);
    // The font is a single allocation, so one free must bring the count back to zero.
    EXPECT_EQ(fake.live_allocs, 1);
    EXPECT_EQ(f->atlas.format, SURF_FMT_A8);
    EXPECT_EQ(f->atlas.stride, 4);
    EXPECT_EQ(static_cast<const uint8_t*>(f->atlas.pixels)[5], 35);
    EXPECT_EQ(f->ascent, 8);
    EXPECT_EQ(f->descent, -2);
    EXPECT_EQ(f->line_gap, 1);
    // Descent is negative below the baseline, so the height is 8 + 2 + 1.
    EXPECT_EQ(surf_font_line_height(f), 11);
    EXPECT_EQ(f->fallback, nullptr);
    EXPECT_EQ(surf_font_kerning(f, 'A', 'A'), -1);
    // A left side of 0 stands for no previous character and has no kerning.
    EXPECT_EQ(surf_font_kerning(f, 0, 'A'), 0);
    const surf_font* out = nullptr;
    EXPECT_EQ(surf_glyph_find(f, 'A', &out)->advance, 5);
    EXPECT_EQ(out, f);
    EXPECT_EQ(surf_glyph_get(f, 'Z')->codepoint, uint32_t('?'));  // missing: the '?' glyph
    surf_font_free(f);
    EXPECT_EQ(fake.live_allocs, 0);

    EXPECT_EQ(surf_font_load(b.data(), b.size() - 1), nullptr);
    b.push_back(0);  // trailing bytes are ignored
    surf_font* longer = surf_font_load(b.data(), b.size());
    EXPECT_NE(longer, nullptr);
    surf_font_free(longer);

    // The first blob is shorter than the header. The edge cases miss by one: x 3 + w 2 = 5 on a 4
    // wide atlas, and y 2 + h 3 = 5 on a 4 high one.
    const std::vector<std::vector<uint8_t>> bad = {
        {'S', 'F', 'N'},
        sfn1(0, 4, {}, {}),
        sfn1(4, -1, {}, {}),
        sfn1(4, 4, {{'A', 3, 0, 2, 1, 0, 0, 1}}, {}),   // reaches past the right edge
        sfn1(4, 4, {{'A', 0, 2, 1, 3, 0, 0, 1}}, {}),   // past the bottom
        sfn1(4, 4, {{'A', -1, 0, 1, 1, 0, 0, 1}}, {}),  // left of the atlas
        sfn1(4, 4, {{'A', 0, 0, -1, 1, 0, 0, 1}}, {}),  // negative size
    };
    for (const auto& blob : bad) EXPECT_EQ(surf_font_load(blob.data(), blob.size()), nullptr);
    std::vector<uint8_t> magic = sfn1(4, 4, {}, {});
    magic[3] = '2';
    EXPECT_EQ(surf_font_load(magic.data(), magic.size()), nullptr);
    std::vector<uint8_t> negative = sfn1(4, 4, {}, {});
    // The field is stored low byte first, so this sets the sign bit of a count that was zero.
    negative[19] = 0x80;  // glyph count below zero
    EXPECT_EQ(surf_font_load(negative.data(), negative.size()), nullptr);
    // The refusals must not leave memory behind either.
    EXPECT_EQ(fake.live_allocs, 0);
}

// With no glyphs even the '?' substitute is missing, so lookups give null and callers must expect
// that. An empty font doesn't count as monospaced.
TEST_F(FontLoad, EmptyFontFindsNothing) {
    const std::vector<uint8_t> b = sfn1(1, 1, {}, {});
    surf_font* f = surf_font_load(b.data(), b.size());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(surf_glyph_get(f, 'A'), nullptr);
    EXPECT_EQ(surf_glyph_get(f, '?'), nullptr);
    EXPECT_FALSE(surf_font_is_mono(f));
    EXPECT_FALSE(surf_font_is_emoji(f));
    surf_font_free(f);
}

// Uses no fixture on purpose: the same kind of blob loads in the test above, so the stopped engine
// is the reason for the null.
TEST(FontLoadStopped, RefusedWithoutEngine) {
    const std::vector<uint8_t> b = sfn1(1, 1, {}, {});
    EXPECT_EQ(surf_font_load(b.data(), b.size()), nullptr);
}

TEST(FontLookup, FallbacksAndQuestionMark) {
    ASSERT_TRUE(surf_init(fake_backend_open(32, 32), 32, 32, nullptr));
    surf_font* ui12 = surf_font_find("ui12");
    const surf_font* out = nullptr;
    const surf_glyph* heart = surf_glyph_find(ui12, 0x2764, &out);
    ASSERT_NE(heart, nullptr);
    // The out parameter names the font that owns the glyph. Callers need it because the glyph's
    // rectangle refers to that font's atlas, here the fallback's.
    EXPECT_EQ(out, surf_font_find("emoji16"));
    EXPECT_EQ(heart->codepoint, 0x2764u);
    const surf_glyph* missing = surf_glyph_find(ui12, 0x4E00, &out);
    ASSERT_NE(missing, nullptr);
    // The fallback lacks this code point as well, so the search returns to the first font for its
    // '?', and out says so.
    EXPECT_EQ(missing->codepoint, uint32_t('?'));
    EXPECT_EQ(out, ui12);
    // The emoji sets have no fallback and no '?': a missing code point finds nothing.
    EXPECT_EQ(surf_glyph_get(surf_font_find("emoji12"), 'A'), nullptr);
    EXPECT_EQ(surf_glyph_get(nullptr, 'A'), nullptr);
    EXPECT_FALSE(surf_font_is_mono(nullptr));
    EXPECT_FALSE(surf_font_is_emoji(nullptr));
    EXPECT_TRUE(surf_font_is_mono(surf_font_find("emoji16")));  // callers test emoji first
    // Index 2 is ui16b, the one built-in font with kerning pairs; the others must report 0.
    for (int i = 0; i < 47; ++i)
        if (i != 2) {
            EXPECT_EQ(surf_font_kerning(surf_font_by_index(i), 'A', 'V'), 0);
        }
    surf_deinit();
}

// A lookup before the engine runs must not leave the 1-bit fonts blank: their
// atlases are unpacked once a backend is there.
TEST(FontPrepare, LookupBeforeTheEngineKeepsBitmapFonts) {
    // Makes sure that no engine runs, whatever ran before.
    surf_deinit();
    surf_font* early = surf_font_find("helvR12");
    ASSERT_NE(early, nullptr);
    EXPECT_GT(early->glyph_count, 0);
    ASSERT_TRUE(surf_init(fake_backend_open(32, 32), 32, 32, nullptr));
    // Goes over the fonts now that a backend exists, with no callback to run.
    surf_fonts_each(nullptr);
    // A pointer taken before the start must stay valid, as callers may hold on to it.
    EXPECT_EQ(early, surf_font_find("helvR12"));
    EXPECT_EQ(early->atlas.format, SURF_FMT_A8);
    EXPECT_EQ(early->atlas.w, 256);
    ASSERT_NE(early->atlas.pixels, nullptr);
    const surf_glyph* a = surf_glyph_get(early, 'A');
    int ink = 0;
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            ink += static_cast<const uint8_t*>(early->atlas.pixels)[(a->y + y) * early->atlas.stride + a->x + x] != 0;
    // A blank atlas would count 0 here.
    EXPECT_GT(ink, 10);
    surf_deinit();
}

}  // namespace
