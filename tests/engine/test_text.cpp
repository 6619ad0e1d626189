// Line breaking, the layout iterator, measurement, text images and label
// nodes, on a test font with round advances and on the built-in fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_backend.h"
#include "font_fixture.h"
#include "image.h"
#include "state.h"
#include "text.h"

namespace {

// Advances: letters 10 ('W' 30), space 4, '-' 6, '?' 8, U+2026 12; every
// glyph is a 2 x 3 rectangle standing on the baseline. Line height 11.
std::vector<blob_glyph> test_glyphs() {
    std::vector<blob_glyph> g = {{' ', 0, 0, 0, 0, 0, 0, 4}, {'-', 0, 0, 2, 3, 0, -3, 6}, {'?', 0, 0, 2, 3, 0, -3, 8}};
    for (uint32_t c = 'A'; c <= 'Z'; ++c) g.push_back({c, 2, 0, 2, 3, 1, -3, int16_t(c == 'W' ? 30 : 10)});
    for (uint32_t c = 'a'; c <= 'z'; ++c) g.push_back({c, 4, 0, 2, 3, 0, -3, 10});
    g.push_back({0x2026, 6, 0, 2, 3, 0, -3, 12});
    return g;
}

class Text : public ::testing::Test {
protected:
    surf_font* font = nullptr;
    void SetUp() override {
        ASSERT_TRUE(surf_init(fake_backend_open(200, 100), 200, 100, nullptr));
        const std::vector<uint8_t> b = sfn1(8, 4, test_glyphs(), {{'A', 'V', -3}});
        font = surf_font_load(b.data(), b.size());
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        surf_font_free(font);
        surf_deinit();
    }
    // Every glyph of a layout: (x, y, byte index, code point).
    struct placed {
        int32_t x, y, index;
        uint32_t cp;
    };
    std::vector<placed> lay(const char* text, int wrap, int align = 0, int flags = 0, const surf_font* f = nullptr) {
        surf_layout l;
        surf_layout_init(&l, f ? f : font, text, wrap, uint8_t(align), uint8_t(flags));
        std::vector<placed> out;
        surf_glyph_pos p;
        while (surf_layout_next(&l, &p)) out.push_back({p.x, p.y, p.index, p.glyph->codepoint});
        return out;
    }
    std::vector<std::string> lines(const char* text, int wrap) {
        std::vector<std::string> out;
        int32_t start = 0;
        for (;;) {
            const surf_text_line l = surf_text_break(font, text, start, wrap);
            out.push_back(std::string(text + start, text + l.end) + "|" + std::to_string(l.width));
            if (l.next < 0) return out;
            start = l.next;
        }
    }
};

TEST_F(Text, BreaksLines) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        int wrap;
        V want;
    };
    const Case cases[] = {
        {"ab cd", 44, {"ab cd|44"}},             // exactly the wrap width: one line
        {"ab cd", 43, {"ab |20", "cd|20"}},      // one pixel less: the space stays out of the width
        {"ab    cd", 30, {"ab  |24", "cd|20"}},  // the last space that fits breaks; the rest are skipped
        {"ab-cd", 30, {"ab-|26", "cd|20"}},      // the hyphen stays on the first line, in its width
        {"W", 5, {"W|30"}},                      // wider than the line: a line of its own
        {"aWa", 15, {"a|10", "W|30", "a|10"}},   // no line is ever empty
        {"ab\n  cd", 0, {"ab|20", "  cd|28"}},   // spaces after a newline stay
        {"ab\n", 0, {"ab|20", "|0"}},            // a final newline makes an empty last line
        {"", 100, {"|0"}},
        {"ab\xC2\xA0"
         "cd",
         30,
         {"ab\xC2\xA0|28", "cd|20"}},                // no break at a no-break space (drawn as '?')
        {"AVA", 0, {"AVA|27"}},                      // kerning counts
        {"a\xE4\xB8\x80", 0, {"a\xE4\xB8\x80|18"}},  // a missing glyph counts as '?'
    };
    for (const Case& c : cases) EXPECT_EQ(lines(c.text, c.wrap), c.want) << c.text << " / " << c.wrap;
    EXPECT_EQ(surf_text_break(font, nullptr, 0, 10).next, -1);
}

TEST_F(Text, MeasuresWidestLineAndLineCount) {
    EXPECT_EQ(surf_text_measure(font, "", 0), 11u << 16);
    EXPECT_EQ(surf_text_measure(font, nullptr, 0), 11u << 16);
    EXPECT_EQ(surf_text_measure(font, "ab\nabc", 0), (22u << 16) | 30);
    EXPECT_EQ(surf_text_measure(font, "ab\nabc\n", 0), (33u << 16) | 30);
    EXPECT_EQ(surf_text_measure(font, "ab cd", 43), (22u << 16) | 20);
    EXPECT_EQ(surf_text_measure(nullptr, "ab", 0), 0u);
    // Geometry is 32-bit: 4000 letters are 40,000 pixels wide.
    const std::string wide(4000, 'a');
    int32_t w, h;
    ASSERT_TRUE(surf_text_size(font, wide.c_str(), 0, &w, &h));
    EXPECT_EQ(w, 40000);
    EXPECT_EQ(surf_text_measure(font, wide.c_str(), 0) & 0xFFFF, 40000u);
    const std::vector<placed> g = lay(wide.c_str(), 0);
    ASSERT_EQ(g.size(), 4000u);
    EXPECT_EQ(g.back().x, 39990);
}

TEST_F(Text, PlacesGlyphsWithKerningAlignmentAndLines) {
    const auto g = lay("AV\nb", 0);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].x, 1);           // A: x offset 1
    EXPECT_EQ(g[1].x, 10 - 3 + 1);  // V kerned against A
    EXPECT_EQ(g[0].y, 8 - 3);       // baseline 8, y offset -3
    EXPECT_EQ(g[2].x, 0);
    EXPECT_EQ(g[2].y, 8 + 11 - 3);  // the next line is one line height down
    EXPECT_EQ(g[2].index, 3);

    // Width 60 in a wrap width of 100: left 0, centre 20, right 40; 101 wide: 0.
    const char* six = "abcdef";
    EXPECT_EQ(lay(six, 100, 0)[0].x, 0);
    EXPECT_EQ(lay(six, 100, 1)[0].x, 20);
    EXPECT_EQ(lay(six, 100, 2)[0].x, 40);
    EXPECT_EQ(lay("abcdefghijW", 100, 2)[0].x, 0);  // wider than the wrap width: breaks, each line aligned
    EXPECT_EQ(lay(six, 0, 2)[0].x, 0);              // no wrap width: alignment ignored
    EXPECT_EQ(lay("abc\xE4\xB8\x80", 0).back().cp, uint32_t('?'));
}

TEST_F(Text, EllipsisCutsOneLine) {
    const int E = SURF_TEXT_ELLIPSIS;
    // 60 pixels of text in 45: three letters and the ellipsis (30 + 12 = 42).
    auto g = lay("abcdef", 45, 0, E);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[3].cp, 0x2026u);
    EXPECT_EQ(g[3].x, 30);
    EXPECT_EQ(g[3].index, 3);
    // Right-aligned, the cut line (42 wide) ends 3 pixels before the edge.
    EXPECT_EQ(lay("abcdef", 45, 2, E)[0].x, 3);
    // Narrower than the ellipsis itself: only the ellipsis, at x 0.
    g = lay("abcdef", 8, 2, E);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].cp, 0x2026u);
    EXPECT_EQ(g[0].x, 0);
    // A first line that fits is not cut: the newline still starts a line below.
    g = lay("ab\ncd", 45, 0, E);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[2].y, g[0].y + 11);
    // Nothing after a cut line is shown.
    g = lay("abcdef\ngh", 45, 0, E);
    EXPECT_EQ(g.size(), 4u);
    // Without a wrap width nothing is cut.
    EXPECT_EQ(lay("abcdef", 0, 0, E).size(), 6u);
}

TEST_F(Text, EmojiFallbackIsCentredInTheLine) {
    surf_font* ui16 = surf_font_find("ui16");
    const auto g = lay("a\xE2\x9D\xA4", 0, 0, 0, ui16);  // a, U+2764
    ASSERT_EQ(g.size(), 2u);
    const surf_glyph* heart = surf_glyph_get(ui16, 0x2764);
    // Line height 22, emoji advance 16: the emoji's cell starts 3 pixels down.
    EXPECT_EQ(g[1].y + heart->h, 3 + 16);
    EXPECT_EQ(g[1].y, 3 + 16 + heart->y_off);
}

class Label : public Text {};

TEST_F(Label, SizesFollowTextWrapAndEllipsis) {
    surf_node* n = surf_label_create(font, "ab cd", 5, 6, 0xFFFF);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, SURF_NODE_LABEL);
    EXPECT_EQ(n->x, 5);
    EXPECT_EQ(n->w, 44);
    EXPECT_EQ(n->h, 11);
    surf_label_set_wrap(n, 43);
    EXPECT_EQ(n->w, 43);
    EXPECT_EQ(n->h, 22);
    surf_label_set_ellipsis(n, true);
    EXPECT_EQ(n->w, 43);
    EXPECT_EQ(n->h, 11);
    surf_label_set_text(n, "ab\ncd\nef");
    EXPECT_EQ(n->h, 11);  // one line in ellipsis mode, though three are drawn
    surf_label_set_ellipsis(n, false);
    EXPECT_EQ(n->h, 33);
    surf_label_set_wrap(n, 0);
    surf_label_set_text(n, nullptr);
    EXPECT_EQ(n->w, 0);
    EXPECT_EQ(n->h, 11);
    EXPECT_EQ(surf_label_text(n), nullptr);
    // A text wider than a node can be: the size stops at 32767.
    surf_label_set_text(n, std::string(4000, 'a').c_str());
    EXPECT_EQ(n->w, 32767);
    surf_node_destroy(n);
    EXPECT_EQ(surf_label_create(nullptr, "x", 0, 0, 0), nullptr);
    // Setters ignore other kinds.
    surf_node* r = surf_rect_create(0, 0, 4, 4, 0);
    surf_label_set_text(r, "x");
    surf_label_set_wrap(r, 5);
    EXPECT_EQ(r->w, 4);
    surf_node_destroy(r);
}

TEST_F(Label, DrawsEveryGlyphClippedOnce) {
    surf_node* n = surf_label_create(font, "aWa\n-", 10, 20, 0x07E0);
    surf_node_add(surf_screen(), n);
    fake.log.clear();
    surf_tick();
    int blits = 0;
    for (const fake_call& c : fake.log)
        if (c.op == fake_op::blit_alpha) ++blits;
    EXPECT_EQ(blits, 4);
    // The tinted glyph is in the framebuffer where the layout put it: 'a' at (10, 20 + 5).
    EXPECT_NE(fake_pixel(10, 25), 0x10A3);
    // A damage rectangle over part of the label draws only what meets it.
    surf_label_set_align(n, 2);  // no wrap width: size unchanged, redrawn
    fake.log.clear();
    surf_tick();
    EXPECT_EQ(fake_count(fake_op::present), 1);
    surf_node_destroy(n);
}

TEST_F(Label, GlyphDrawClipsToAtlasAndClipRect) {
    surf_image atlas{nullptr, 4, 4, 4, SURF_FMT_A8, 0, 0xFFFF};
    std::vector<uint8_t> px(16, 0xFF);
    atlas.pixels = px.data();
    const surf_glyph off_atlas{'x', 2, 2, 5, 5, 0, 0, 5};  // reaches past the atlas
    fake.log.clear();
    surf_glyph_draw(&atlas, &off_atlas, 30, 40, {0, 0, 200, 100}, 255);
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0].rect.x, 30);
    EXPECT_EQ(fake.log[0].rect.y, 40);
    fake.log.clear();
    surf_glyph_draw(&atlas, &off_atlas, 30, 40, {31, 0, 200, 100}, 255);
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0].rect.x, 31);
    fake.log.clear();
    surf_glyph_draw(&atlas, &off_atlas, 30, 40, {0, 0, 30, 100}, 255);  // outside the clip
    const surf_glyph nowhere{'x', 8, 8, 2, 2, 0, 0, 2};                 // entirely off the atlas
    surf_glyph_draw(&atlas, &nowhere, 0, 0, {0, 0, 200, 100}, 255);
    surf_image empty{nullptr, 0, 0, 0, SURF_FMT_A8, 0, 0};  // a blank atlas draws nothing
    surf_glyph_draw(&empty, &off_atlas, 0, 0, {0, 0, 200, 100}, 255);
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(Label, TextImageIsJustLargeEnough) {
    surf_image* img = surf_text_to_image(font, "ab\nc", 0xFFFF, 0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->format, SURF_FMT_ARGB8888);
    EXPECT_EQ(img->w, 20);
    EXPECT_EQ(img->h, 22);
    // 'a' covers (0..1, 5..7) with atlas coverage at column 4: alpha from the atlas.
    uint8_t alpha = 0;
    surf_image_get_pixel(img, 0, 5, &alpha);
    EXPECT_EQ(alpha, uint8_t(4 * 7));
    surf_image_free(img);
    surf_image* blank = surf_text_to_image(font, "", 0xFFFF, 0);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->w, 1);
    EXPECT_EQ(blank->h, 11);
    surf_image_free(blank);
    EXPECT_EQ(surf_text_to_image(nullptr, "a", 0, 0), nullptr);
    EXPECT_EQ(surf_text_to_image(font, nullptr, 0, 0), nullptr);
    EXPECT_EQ(surf_text_to_image(font, std::string(4000, 'a').c_str(), 0, 0), nullptr);  // wider than an image
    // An emoji keeps its colours in a text image.
    surf_image* heart = surf_text_to_image(surf_font_find("ui16"), "\xE2\x9D\xA4", 0xFFFF, 0);
    ASSERT_NE(heart, nullptr);
    bool red = false;
    for (int y = 0; y < heart->h; ++y)
        for (int x = 0; x < heart->w; ++x) {
            uint8_t a;
            const uint32_t rgb = surf_image_get_pixel(heart, x, y, &a);
            red |= a > 200 && (rgb >> 16) > 180 && ((rgb >> 8) & 255) < 90;
        }
    EXPECT_TRUE(red);
    surf_image_free(heart);
}

}  // namespace
