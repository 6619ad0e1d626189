// Text edits on the fake backend with a font of 10-pixel glyphs: buffer
// growth, scrolling to the caret, caret positions after empty lines, and
// nodes without a buffer or of other kinds.
#include <gtest/gtest.h>

#include <vector>

#include "fake_backend.h"
#include "font_fixture.h"
#include "state.h"
#include "textedit.h"

namespace {

class TextEdit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(surf_init(fake_backend_open(200, 100), 200, 100, nullptr));
        // Sorted by code point, as fonts keep their glyphs.
        std::vector<blob_glyph> g{
            {' ', 0, 0, 0, 0, 0, 0, 10}, {'*', 2, 0, 2, 3, 0, -3, 10}, {'?', 2, 0, 2, 3, 0, -3, 10}};
        for (uint32_t c = 'a'; c <= 'z'; ++c) g.push_back({c, 0, 0, 2, 3, 0, -3, 10});
        const std::vector<uint8_t> b = sfn1(8, 4, g, {{'a', 'v', -3}});
        font = surf_font_load(b.data(), b.size());
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        surf_font_free(font);  // through the backend, so before it stops
        surf_deinit();
    }
    surf_font* font = nullptr;
};

TEST_F(TextEdit, BufferGrowsToTwiceWhatItNeeds) {
    surf_node* t = surf_textinput_create(font, 0, 0, 100, 0xFFFF);
    EXPECT_EQ(surf_textedit_capacity(t), 0);
    EXPECT_TRUE(surf_textedit_insert(t, "abc"));
    EXPECT_EQ(surf_textedit_caret(t), 3);
    EXPECT_EQ(surf_textedit_anchor(t), 3);
    EXPECT_EQ(surf_textedit_length(t), 3);
    EXPECT_EQ(surf_textedit_capacity(t), 8);
    EXPECT_TRUE(surf_textedit_insert(t, "defg"));  // 7 bytes still fit
    EXPECT_EQ(surf_textedit_capacity(t), 8);
    EXPECT_TRUE(surf_textedit_insert(t, "h"));
    EXPECT_EQ(surf_textedit_capacity(t), 18);
    EXPECT_STREQ(surf_textedit_text(t), "abcdefgh");
    EXPECT_FALSE(surf_textedit_insert(t, ""));
    surf_node_destroy(t);
}

TEST_F(TextEdit, InputScrollKeepsTheCaretInItsWidth) {
    surf_node* t = surf_textinput_create(font, 0, 0, 100, 0xFFFF);
    surf_textedit_set_text(t, "abcdefghijkl");  // caret x 120
    EXPECT_EQ(surf_textedit_scroll_x(t), 24);
    surf_textedit_set_caret(t, 1, false);  // x 10
    EXPECT_EQ(surf_textedit_scroll_x(t), 10);
    EXPECT_EQ(surf_textedit_index_from_x(t, 0), 1);
    // Kerning counts in x positions: a then v is 3 pixels closer.
    surf_textedit_set_text(t, "av");
    EXPECT_EQ(surf_textedit_x_of(t, 2), 17);
    surf_textedit_set_mask(t, '*');
    EXPECT_EQ(surf_textedit_x_of(t, 2), 20);
    surf_node_destroy(t);
}

TEST_F(TextEdit, CaretLinesComeFromLineStarts) {
    surf_node* a = surf_textarea_create(font, 0, 0, 100, 3, 0xFFFF);
    const int lh = surf_font_line_height(font);
    surf_textedit_set_text(a, "ab\n\n\ncd");
    const struct {
        int index, x, line;
    } cases[] = {{0, 0, 0}, {2, 20, 0}, {3, 0, 1}, {4, 0, 2}, {5, 0, 3}, {6, 10, 3}, {7, 20, 3}};
    for (const auto& c : cases) {
        int32_t x, y;
        surf_textedit_caret_xy(a, c.index, &x, &y);
        EXPECT_EQ(x, c.x) << c.index;
        EXPECT_EQ(y, c.line * lh) << c.index;
    }
    // The caret at the end sits on the fourth line: scrolled by one line.
    EXPECT_EQ(surf_textedit_scroll_y(a), lh);
    EXPECT_EQ(surf_textedit_index_from_xy(a, 50, lh * 2 + 1 - lh), 4);
    // Wrapped lines: the index at a wrap starts the next line.
    surf_textedit_set_text(a, "aaaa bbbb cccc dddd");  // 10 per glyph, width 100
    int32_t x, y;
    surf_textedit_caret_xy(a, 10, &x, &y);
    EXPECT_EQ(y, lh);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(surf_textedit_lines(a), 2);
    surf_node_destroy(a);
}

TEST_F(TextEdit, RefusalsAndNodesWithoutABuffer) {
    EXPECT_EQ(surf_textinput_create(font, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(surf_textarea_create(font, 0, 0, 50, 0, 0), nullptr);
    EXPECT_EQ(surf_textinput_create(nullptr, 0, 0, 50, 0), nullptr);
    surf_node* t = surf_textinput_create(font, 0, 0, 50, 0);
    surf_textedit_backspace(t);
    surf_textedit_delete(t);
    surf_textedit_move(t, 3, false);
    surf_textedit_set_caret(t, 2, false);
    EXPECT_EQ(surf_textedit_caret(t), 0);
    EXPECT_STREQ(surf_textedit_text(t), "");
    surf_textedit_set_scroll_y(t, 10);  // inputs have no vertical scroll
    EXPECT_EQ(surf_textedit_scroll_y(t), 0);
    surf_node* r = surf_rect_create(0, 0, 4, 4, 0);
    EXPECT_FALSE(surf_textedit_insert(r, "x"));
    EXPECT_STREQ(surf_textedit_text(r), "");
    EXPECT_EQ(surf_textedit_lines(r), 0);
    surf_node_destroy(r);
    surf_node_destroy(t);
}

TEST_F(TextEdit, DrawsOnlyInsideItsClip) {
    surf_node* t = surf_textinput_create(font, 10, 10, 30, 0xFFFF);
    surf_node_add(surf_screen(), t);
    surf_textedit_set_text(t, "abcdefghijklmnop");
    surf_textedit_set_caret(t, 0, false);
    surf_textedit_move(t, 16, true);
    surf_textedit_set_focus(t, true);
    surf_tick();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (x < 10 || x >= 40 || y < 10 || y >= 10 + t->h) ASSERT_EQ(fake_pixel(x, y), 0) << x << "," << y;
    surf_node_destroy(t);
}

}  // namespace
