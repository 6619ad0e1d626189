// Text grids on the fake backend: damage of writes, the scrollback ring's
// limits, and two differential checks: fast against slow scrolling, and the
// direct framebuffer drawer against the fill-and-blit fallback.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "fake_backend.h"
#include "state.h"
#include "text.h"
#include "textgrid.h"

namespace {

// The fake backend and surf_init get the same size, so a framebuffer copy holds W * H pixels for
// every run.
constexpr int W = 320, H = 200;
const char* const emoji = "\xF0\x9F\x98\x80";  // U+1F600

// Each test brings up the engine itself, through start() or run(), because the comparison tests
// need a fresh engine for each picture. TearDown stops the engine once, so one has to be up when
// the body ends.
class TextGrid : public ::testing::Test {
protected:
    void TearDown() override { surf_deinit(); }
    void start(const surf_backend* be) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(surf_init(be, W, H, nullptr));
        font = surf_font_find("mono16");
        ASSERT_NE(font, nullptr);
    }
    surf_node* grid(int cols, int rows, int x = 0, int y = 0) {
        surf_node* g = surf_textgrid_create(font, cols, rows, 0xCE7A, 0x10A3);
        EXPECT_NE(g, nullptr);
        surf_node_set_pos(g, x, y);
        surf_node_add(surf_screen(), g);
        return g;
    }
    // Copies the engine's pending rectangles, so the result stays as it was when later writes or
    // ticks change the list.
    std::vector<surf_rect> damage() const {
        return {surf_state.damage.rects, surf_state.damage.rects + surf_state.damage.count};
    }
    surf_font* font = nullptr;
};

TEST_F(TextGrid, SizesFollowTheFontAndBadArgumentsAreRefused) {
    start(fake_backend_open(W, H));
    surf_node* g = grid(10, 4);
    const uint32_t cs = surf_textgrid_cell_size(g);
    // The cell size is packed: width in the low 16 bits, height in the high 16. A cell of 8 by 16
    // would read as 0x00100008.
    const int cw = int(cs & 0xFFFF), ch = int(cs >> 16);
    EXPECT_EQ(cw, surf_glyph_get(font, 'M')->advance);
    EXPECT_EQ(ch, surf_font_line_height(font));
    EXPECT_EQ(g->w, 10 * cw);
    EXPECT_EQ(g->h, 4 * ch);
    EXPECT_EQ(surf_textgrid_create(font, 0, 4, 0, 0), nullptr);
    EXPECT_EQ(surf_textgrid_create(font, 4, -1, 0, 0), nullptr);
    EXPECT_EQ(surf_textgrid_create(nullptr, 4, 4, 0, 0), nullptr);
    // A grid wider than a node can be.
    EXPECT_EQ(surf_textgrid_create(font, 30000, 1, 0, 0), nullptr);
    // Other kinds are ignored.
    surf_node* r = surf_rect_create(0, 0, 4, 4, 0);
    EXPECT_EQ(surf_textgrid_cell_size(r), 0u);
    EXPECT_FALSE(surf_textgrid_set_scrollback(r, 2));
    surf_textgrid_set_cell(r, 0, 0, 'a', 0, 0);
    surf_node_destroy(r);
}

TEST_F(TextGrid, WritesDamageOnlyWhatChanged) {
    start(fake_backend_open(W, H));
    surf_node* g = grid(10, 4, 8, 6);
    const int cw = g->w / 10, ch = g->h / 4;
    // This tick uses up the damage from adding the grid, so the one rectangle found below comes
    // from the cell write alone.
    surf_tick();
    surf_textgrid_set_cell(g, 2, 1, 'a', 0xFFFF, 0);
    ASSERT_EQ(damage().size(), 1u);
    const surf_rect d = damage()[0];
    // Column 2 spans x from 8 + 2 * cw to 8 + 3 * cw. The bounds are one-sided, so damage larger
    // than the cell also passes.
    EXPECT_LE(d.x, 8 + 2 * cw);
    EXPECT_GE(d.x + d.w, 8 + 3 * cw);
    EXPECT_LE(d.y, 6 + ch);
    surf_tick();
    // The same character in the same colours changes nothing, so it must not cost a redraw.
    surf_textgrid_set_cell(g, 2, 1, 'a', 0xFFFF, 0);
    EXPECT_TRUE(damage().empty());
    // Columns 10 and -1 and row 4 lie just outside the 10 by 4 grid; such writes are dropped
    // without damage.
    surf_textgrid_set_cell(g, 10, 0, 'a', 0, 0);
    surf_textgrid_set_cell(g, -1, 0, 'a', 0, 0);
    surf_textgrid_set_row(g, 4, "x");
    EXPECT_TRUE(damage().empty());
    // Replacing a wide glyph by a narrow one repaints its right half too.
    surf_textgrid_set_cell(g, 5, 2, 0x1F600, 0xFFFF, 0);
    surf_tick();
    surf_textgrid_set_cell(g, 5, 2, 'b', 0xFFFF, 0);
    ASSERT_EQ(damage().size(), 1u);
    // The wide glyph covered columns 5 and 6, so the damage must reach the end of column 6, which
    // is 8 + 7 * cw.
    EXPECT_GE(damage()[0].x + damage()[0].w, 8 + 7 * cw);
}

TEST_F(TextGrid, RowsPlaceWideGlyphsAndClearTheRest) {
    start(fake_backend_open(W, H));
    surf_node* g = grid(6, 2);
    // Letters in all six cells first: any cell the next call failed to clear would still show one.
    surf_textgrid_set_row(g, 0, "abcdef");
    const std::string row = std::string("a") + emoji + "b\nzz";
    surf_textgrid_set_row(g, 0, row.c_str());
    // The emoji takes columns 1 and 2, and its second cell reads as a blank. The newline ends the
    // row, so "zz" never appears and columns 4 and 5 are cleared.
    const uint32_t want[6] = {'a', 0x1F600, ' ', 'b', ' ', ' '};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(surf_textgrid_cell(g, c, 0)->codepoint, want[c]) << c;
    // In the last column a wide glyph keeps its one cell.
    surf_textgrid_set_row(g, 1, (std::string("abcde") + emoji).c_str());
    EXPECT_EQ(surf_textgrid_cell(g, 5, 1)->codepoint, 0x1F600u);
}

TEST_F(TextGrid, ScrollbackLimitsAreCheckedWithoutOverflow) {
    start(fake_backend_open(W, H));
    surf_node* g = grid(4, 24);
    // The argument counts whole screens, the live one included. 1400 screens of 24 rows are 33600
    // rows and too many, while 1333 are 31992 and fit. INT_MAX * 24 would overflow an int, so the
    // limit can't be tested on a plain product.
    EXPECT_FALSE(surf_textgrid_set_scrollback(g, 1400));
    EXPECT_FALSE(surf_textgrid_set_scrollback(g, INT_MAX));
    EXPECT_FALSE(surf_textgrid_set_scrollback(g, 0));
    EXPECT_TRUE(surf_textgrid_set_scrollback(g, 1333));
    EXPECT_TRUE(surf_textgrid_set_scrollback(g, 3));
    // Three screens hold 72 rows. With 24 of them live, history stops growing at 48 however often
    // the grid scrolls.
    for (int i = 0; i < 100; ++i) surf_textgrid_scroll(g, 1);
    EXPECT_EQ(surf_textgrid_history(g), 48);
    // A new ring keeps the screen and the history that fits it.
    surf_textgrid_set_cell(g, 0, 0, 'q', 1, 2);
    EXPECT_TRUE(surf_textgrid_set_scrollback(g, 2));
    EXPECT_EQ(surf_textgrid_history(g), 24);
    EXPECT_EQ(surf_textgrid_cell(g, 0, 0)->codepoint, uint32_t('q'));
}

// Content with colours, emoji and blanks; the same on every run.
void fill_grid(surf_node* g, int rows, int seed) {
    for (int r = 0; r < rows; ++r) {
        std::string s;
        // Each row starts 7 letters after the one above (A, H, O and so on), so a row drawn at the
        // wrong height changes the picture.
        for (int k = 0; k < 12; ++k) s += char('A' + (r * 7 + k + seed) % 26);
        if (r % 3 == 1) s += emoji;
        surf_textgrid_set_row(g, r, s.c_str());
        // Must follow set_row, which would overwrite column 3. The colours differ from row to row,
        // so a cell that moved without its colours shows up as well.
        surf_textgrid_set_cell(g, 3, r, 'z', uint16_t(0xF800 + r), uint16_t(0x001F * r));
    }
}

// The framebuffer after a sequence of grid operations on a fresh engine.
std::vector<uint16_t> run(const surf_backend* be, const std::function<void(surf_node*)>& ops, bool fast) {
    // The caller has to open the fake backend first, since this only starts the engine on the
    // table it is given.
    EXPECT_TRUE(surf_init(be, W, H, nullptr));
    surf_node* g = surf_textgrid_create(surf_font_find("mono16"), 18, 8, 0xCE7A, 0x10A3);
    surf_node_set_pos(g, 10, 12);
    surf_node_add(surf_screen(), g);
    surf_node_add(surf_screen(), surf_rect_create(40, 30, 20, 50, 0x07E0));  // drawn above the grid
    surf_textgrid_set_fast_scroll(g, fast);
    fill_grid(g, 8, 0);
    // Puts the starting picture in the framebuffer, so a fast scroll in ops has drawn pixels to
    // move. The tick after ops draws the result.
    surf_tick();
    ops(g);
    surf_tick();
    std::vector<uint16_t> out = fake.pixels;
    surf_deinit();
    return out;
}

TEST_F(TextGrid, FastScrollDrawsWhatSlowScrollDraws) {
    const std::vector<std::function<void(surf_node*)>> cases = {
        [](surf_node* g) { surf_textgrid_scroll(g, 1); },
        [](surf_node* g) { surf_textgrid_scroll(g, -3); },
        // Writing the bottom row and scrolling in one frame shows the line.
        [](surf_node* g) {
            surf_textgrid_set_row(g, 7, "written line");
            surf_textgrid_scroll(g, 1);
            surf_textgrid_set_row(g, 7, "next");
        },
        [](surf_node* g) {
            surf_textgrid_set_scrollback(g, 3);
            // Five scrolls of two rows make 10 rows within one frame, more than the 8 the grid
            // shows.
            for (int i = 0; i < 5; ++i) {
                surf_textgrid_set_row(g, 7, "line");
                surf_textgrid_scroll(g, 2);
            }
        },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<uint16_t> slow = run(fake_backend_open(W, H), cases[i], false);
        const std::vector<uint16_t> fast = run(fake_backend_open(W, H), cases[i], true);
        // Equal pictures would prove nothing if the fast run had simply redrawn everything, so the
        // log must hold a vertical scroll.
        EXPECT_GT(fake_count(fake_op::scroll_v), 0) << i;
        EXPECT_TRUE(fast == slow) << "case " << i;
    }
    surf_init(fake_backend_open(W, H), W, H, nullptr);  // for TearDown
}

TEST_F(TextGrid, FramebufferDrawerMatchesTheFallback) {
    auto ops = [](surf_node* g) {
        surf_textgrid_set_row(g, 2, (std::string(emoji) + "x" + emoji).c_str());
        surf_textgrid_set_cell(g, 17, 5, 0x1F600, 0xFFFF, 0x0010);  // last column: clipped to one cell
        surf_textgrid_set_colors(g, 0xFFE0, 0x0000);
        // Damages the whole node, so every cell goes through the drawer under test and not just
        // the changed ones.
        surf_node_damage(g);
    };
    const std::vector<uint16_t> direct = run(fake_backend_open(W, H), ops, false);
    surf_backend bare = fake_backend_table();
    // With no framebuffer slot the engine can't write pixels directly and has to use fills and
    // blits.
    bare.framebuffer = nullptr;
    // Opened for its fresh state only; the returned table is not used because run() gets the
    // reduced copy.
    fake_backend_open(W, H);
    const std::vector<uint16_t> fallback = run(&bare, ops, false);
    EXPECT_GT(fake_count(fake_op::blit_alpha), 0);
    EXPECT_TRUE(direct == fallback);
    surf_init(fake_backend_open(W, H), W, H, nullptr);
}

TEST_F(TextGrid, DragScrollsBackThroughTheHistory) {
    start(fake_backend_open(W, H));
    surf_node* g = grid(10, 4, 0, 20);
    ASSERT_TRUE(surf_textgrid_set_scrollback(g, 3));
    for (int i = 0; i < 6; ++i) surf_textgrid_scroll(g, 1);
    const int ch = int(surf_textgrid_cell_size(g) >> 16);
    // Three and a half rows of downward drag show three rows of history: only whole rows count.
    // Six rows were scrolled out, so the result is not cut short by the end of the history.
    surf_touch_event down{5, 30, TOUCH_DOWN, 0}, move{5, int16_t(30 + ch * 7 / 2), TOUCH_MOVE, 0};
    // Calls the node's own handler, so this test does not depend on touch dispatch.
    g->on_touch(g, &down, g->touch_user);
    g->on_touch(g, &move, g->touch_user);
    EXPECT_EQ(surf_textgrid_view(g), 3);
    surf_textgrid_set_cell(g, 0, 0, 'a', 0, 0);  // any write snaps back to live
    EXPECT_EQ(surf_textgrid_view(g), 0);
}

}  // namespace
