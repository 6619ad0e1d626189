// The compositor: collection down to the first covering node, drawing by
// kind, the background, the hit test and the damage over moved pixels.
#include "scene_fixture.h"

namespace {

using SurfCompose = SceneTest;

// Returns copies in call order, so the result stays usable after frame() clears the log.
std::vector<fake_call> calls(fake_op op) {
    std::vector<fake_call> out;
    for (const fake_call& c : fake.log)
        if (c.op == op) out.push_back(c);
    return out;
}

TEST_F(SurfCompose, OpaqueTopRectStopsCollection) {
    // A fresh engine paints the whole screen on its first frame; running it now keeps that out of
    // the frame measured below.
    frame();
    surf_node* below = add_rect(surf_screen(), 0, 0, 64, 48, 0x1111);
    surf_node* top = add_rect(surf_screen(), 0, 0, 64, 48, 0xF800);
    surf_node_move(below, 2, 2);  // damage under the top rect only
    frame();
    const auto fills = calls(fake_op::fill_rect);
    ASSERT_EQ(fills.size(), 1u);  // only the top rect: no background, nothing below
    EXPECT_EQ(fills[0].colour, 0xF800);
    EXPECT_TRUE(fake_region_is({0, 0, 64, 48}, 0xF800));
    (void)top;
}

TEST_F(SurfCompose, BackgroundWhereNothingCovers) {
    surf_node* r = add_rect(surf_screen(), 10, 10, 8, 8, 0xFFFF);
    frame();
    EXPECT_TRUE(fake_region_is({10, 10, 8, 8}, 0xFFFF));
    EXPECT_TRUE(fake_region_is({0, 0, 10, 48}, bg));
    surf_node_set_hidden(r, true);
    frame();
    // Hiding the node damages the area it leaves, so one present follows and the background
    // returns there.
    ASSERT_EQ(calls(fake_op::present).size(), 1u);
    EXPECT_TRUE(fake_region_is({0, 0, 64, 48}, bg));
    frame();
    EXPECT_TRUE(fake.log.empty());  // no damage: no fill, no present
}

TEST_F(SurfCompose, ClippingContainerDoesNotCoverOutside) {
    add_rect(surf_screen(), 0, 0, 64, 48, 0x001F);
    surf_node* clip = surf_group_create(8, 8);
    surf_node_set_clip(clip, 16, 16);
    surf_node_add(surf_screen(), clip);
    // On screen the child spans 0 to 40 both ways, but its clip leaves 8 to 24. Cover has to be
    // judged on the clipped area, or the blue around it would go missing.
    add_rect(clip, -8, -8, 40, 40, 0xFFFF);  // bigger than its clip
    frame();
    EXPECT_TRUE(fake_region_is({8, 8, 16, 16}, 0xFFFF));
    EXPECT_TRUE(fake_region_is({0, 0, 64, 8}, 0x001F));
    EXPECT_TRUE(fake_region_is({24, 8, 40, 40}, 0x001F));
}

TEST_F(SurfCompose, TranslucentAndInvisibleNodes) {
    surf_image* red = rgb565(8, 8, [](int, int) { return uint16_t(0xF800); });
    add_rect(surf_screen(), 0, 0, 64, 48, 0x0000);
    surf_node* s = surf_sprite_create(red, 4, 4);
    surf_node_add(surf_screen(), s);
    frame();
    EXPECT_EQ(calls(fake_op::blit).size(), 1u);
    EXPECT_TRUE(fake_region_is({4, 4, 8, 8}, 0xF800));

    surf_node_set_opacity(s, 128);
    frame();
    ASSERT_EQ(calls(fake_op::blit_alpha).size(), 1u);
    // For blit_alpha entries n holds the opacity.
    EXPECT_EQ(calls(fake_op::blit_alpha)[0].n, 128);
    EXPECT_EQ(fake_pixel(4, 4), 0x7800);  // (248 x 128 + 127) / 2040 = 15 over black, which was redrawn first

    surf_node_set_opacity(s, 0);
    frame();
    // At opacity zero the sprite is not blitted at all, while its area is still redrawn from the
    // black rect below.
    EXPECT_TRUE(calls(fake_op::blit_alpha).empty());
    EXPECT_TRUE(fake_region_is({4, 4, 8, 8}, 0x0000));
}

TEST_F(SurfCompose, TransformedSpriteAndFilmstripFrames) {
    // Four 4 x 4 frames in a 2 x 2 grid, each one colour.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // Frames are numbered row by row: pixel (5, 2) gives 0 x 2 + 1, the second colour.
    surf_image* strip = rgb565(8, 8, [&](int x, int y) { return colours[(y / 4) * 2 + x / 4]; });
    surf_node* f = surf_filmstrip_create(strip, 4, 4, 0, 0);
    surf_node_add(surf_screen(), f);
    for (int frame_no = 0; frame_no < 4; ++frame_no) {
        // Writing the field directly records no damage by itself here, so the node is damaged by
        // hand to get it redrawn.
        f->u.filmstrip.frame = static_cast<int16_t>(frame_no);
        surf_node_damage(f);
        frame();
        EXPECT_TRUE(fake_region_is({0, 0, 4, 4}, colours[frame_no])) << frame_no;
    }
    surf_image* arrow = rgb565(4, 2, [](int x, int y) { return uint16_t(y == 0 && x == 3 ? 0xFFFF : 0x0001); });
    surf_node* s = surf_sprite_create(arrow, 20, 20);
    surf_node_add(surf_screen(), s);
    // The scale is 16.16 fixed point: 131072 / 65536 = 2, which makes the 4 x 2 image 8 x 4 before
    // the turn.
    surf_node_set_transform(s, 131072, 1, 0);  // 8 x 4 turned: 4 wide, 8 high
    frame();
    ASSERT_EQ(calls(fake_op::blit_transform).size(), 1u);
    EXPECT_EQ(calls(fake_op::blit_transform)[0].rect, (surf_rect{20, 20, 4, 8}));
    // A counter-clockwise turn takes the top-right corner to the top-left.
    EXPECT_TRUE(fake_region_is({20, 20, 2, 2}, 0xFFFF));
    EXPECT_EQ(fake_pixel(23, 27), 0x0001);
}

TEST_F(SurfCompose, LayerRepeatsWithoutEnd) {
    // The fixture has already started a 64 x 48 engine, so it is shut down before a wider one is
    // opened.
    surf_deinit();
    start(320, 8);
    // A pixel's value is its column, so the screen shows which source column landed where.
    surf_image* img = rgb565(128, 2, [](int x, int) { return uint16_t(x); });
    surf_node* l = surf_layer_create(img, 4, 2, 300);
    surf_node_add(surf_screen(), l);
    surf_node_set_offset(l, 100 << 16);
    frame();
    const auto blits = calls(fake_op::blit);
    ASSERT_EQ(blits.size(), 4u);
    // Starting at column 100 leaves 28 columns of the first copy; two full copies bring the sum to
    // 284, and 16 more fill the width of 300.
    const int widths[4] = {28, 128, 128, 16};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(blits[i].rect.w, widths[i]);
    for (int x = 0; x < 300; ++x) ASSERT_EQ(fake_pixel(4 + x, 3), (100 + x) % 128) << x;
}

TEST_F(SurfCompose, NinePatchTilesAndFills) {
    // Corners and edges one colour each; the 2 x 2 centre has four pixels.
    const uint16_t centre[2][2] = {{0x1000, 0x2000}, {0x3000, 0x4000}};
    surf_image* img = rgb565(6, 6, [&](int x, int y) -> uint16_t {
        if (x >= 2 && x < 4 && y >= 2 && y < 4) return centre[y - 2][x - 2];
        // Numbers the 2 x 2 blocks from 1, row by row: top left 0x0100, middle right 1 + 3 + 2 = 6
        // or 0x0600, bottom right 1 + 6 + 2 = 9 or 0x0900.
        return uint16_t(0x0100 * (1 + (y / 2) * 3 + x / 2));
    });
    surf_node* n = surf_ninepatch_create(img, 10, 10, 9, 7, 2, 2, 2, 2);  // centre stretched to 5 x 3
    surf_node_add(surf_screen(), n);
    frame();
    // The centre begins at (12, 12), past the two-pixel borders, and repeats its pixels instead of
    // scaling them: column 4 shows source column 0 again.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(fake_pixel(12 + x, 12 + y), centre[y % 2][x % 2]) << x << "," << y;
    // Uniform corners are filled, not blitted; the right edge column is the source's.
    EXPECT_EQ(fake_pixel(10, 10), 0x0100);
    EXPECT_EQ(fake_pixel(18, 16), 0x0900);
    EXPECT_EQ(fake_pixel(17, 13), 0x0600);
    // The eight one-colour slices around the centre set this lower bound; background fills may add
    // to it.
    EXPECT_GE(calls(fake_op::fill_rect).size(), 8u);
}

TEST_F(SurfCompose, NinePatchWithEmptySourceSliceDoesNotCover) {
    // left + right takes the whole image: no centre column to tile from.
    surf_image* img = rgb565(4, 4, [](int, int) { return uint16_t(0xFFFF); });
    // The node spans the whole screen and its image is opaque, yet the 60 columns between its
    // borders get no pixels, so it must not stop the background from being drawn.
    surf_node* n = surf_ninepatch_create(img, 0, 0, 64, 48, 2, 0, 2, 0);
    surf_node_add(surf_screen(), n);
    frame();
    const auto fills = calls(fake_op::fill_rect);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].colour, bg);  // the background went down first
    EXPECT_TRUE(fake_region_is({2, 0, 60, 48}, bg));
    EXPECT_TRUE(fake_region_is({0, 0, 2, 48}, 0xFFFF));
}

TEST_F(SurfCompose, DeepSumsStayInRange) {
    // A group far to the left with a child far to the right lands on screen.
    surf_node* g = surf_group_create(-30000, 0);
    surf_node_add(surf_screen(), g);
    // Lands at -30000 + 30010 = 10, although both terms lie near the ends of the 16-bit range.
    add_rect(g, 30010, 4, 6, 6, 0xFFFF);
    add_rect(g, 32000, 4, 6, 6, 0xF800);  // abs 2000: off screen
    frame();
    EXPECT_TRUE(fake_region_is({10, 4, 6, 6}, 0xFFFF));
    EXPECT_EQ(fake_pixel(9, 4), bg);
}

TEST_F(SurfCompose, HitTest) {
    surf_node* root = surf_screen();
    surf_node* plain = surf_group_create(0, 0);
    surf_node_add(root, plain);
    surf_node* a = add_rect(plain, 0, 0, 20, 20, 1);
    surf_node* b = add_rect(plain, 10, 10, 20, 20, 1);
    surf_node* clip = surf_group_create(40, 0);
    surf_node_set_clip(clip, 10, 10);
    surf_node_add(root, clip);
    surf_node* wide = add_rect(clip, 0, 0, 20, 20, 1);
    // This group has no children; with a clip size for its area and a touch handler, it is a
    // target itself.
    surf_node* touchy = surf_group_create(0, 30);
    surf_node_set_clip(touchy, 10, 10);
    surf_node_set_on_touch(
        touchy, [](surf_node*, surf_touch_event*, void*) {}, nullptr);
    surf_node_add(root, touchy);
    surf_node* faded = add_rect(root, 50, 30, 5, 5, 1);
    // A fully transparent node is not drawn but can still be hit, as the case at (52, 32) expects.
    faded->opacity = 0;

    struct Case {
        int x, y;
        surf_node* want;
    };
    // Where a and b overlap, the later sibling b wins. Far edges are exclusive, so (30, 30) misses
    // b, and (55, 5) lies within wide but outside its parent's clip.
    const Case cases[] = {
        {5, 5, a},        {15, 15, b},     {29, 29, b},     {30, 30, nullptr}, {45, 5, wide},
        {55, 5, nullptr}, {5, 35, touchy}, {52, 32, faded}, {35, 2, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(surf_hit_test(c.x, c.y), c.want) << c.x << "," << c.y;
    surf_node_set_hidden(b, true);
    EXPECT_EQ(surf_hit_test(15, 15), a);
    // Hiding the parent takes its children out of the hit test, though a itself is not marked
    // hidden.
    surf_node_set_hidden(plain, true);
    EXPECT_EQ(surf_hit_test(5, 5), nullptr);
    // TearDown calls surf_deinit again after this, so a second call has to be harmless.
    surf_deinit();
    EXPECT_EQ(surf_hit_test(5, 5), nullptr);
}

TEST_F(SurfCompose, DamageOverCoversNodesDrawnAbove) {
    surf_node* root = surf_screen();
    surf_node* before = add_rect(root, 0, 0, 10, 10, 1);
    surf_node* moved = add_rect(root, 0, 0, 40, 40, 1);
    surf_node* g = surf_group_create(4, 4);
    surf_node_add(root, g);
    surf_node* above = add_rect(g, 10, 10, 6, 6, 1);
    surf_node* hidden = add_rect(root, 30, 30, 4, 4, 1);
    surf_node_set_hidden(hidden, true);
    // Building the tree recorded damage of its own, which would mix with what surf_damage_over
    // adds.
    clear_damage();
    surf_damage_over(moved, {0, 0, 40, 40}, 2, 0);
    // Only the node above, at (14, 14), widened by two columns each side.
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{12, 14, 10, 6}}));
    clear_damage();
    surf_damage_over(above, {0, 0, 40, 40}, 0, 0);
    EXPECT_TRUE(damage().empty());
    // The root's own descendants do not count as lying above it.
    surf_damage_over(root, {0, 0, 40, 40}, 0, 0);
    EXPECT_TRUE(damage().empty());
    (void)before;
}

TEST_F(SurfCompose, DamageSumsAreClippedBeforeNarrowing) {
    surf_damage_list list{};
    surf_damage_reset(&list, {0, 0, 32767, 100});
    surf_damage_add(&list, {32766, 0, 1, 1});
    ASSERT_EQ(list.count, 1);
    // Growing to even edges gives x 32766 to 32768, and 32768 does not fit in 16 bits; clipping to
    // the screen's 32767 first leaves a width of 1.
    EXPECT_EQ(list.rects[0], (surf_rect{32766, 0, 1, 2}));
    surf_damage_add(&list, {32000, 10, 32000, 4});  // the far edge overflows 16 bits
    ASSERT_EQ(list.count, 2);
    // 32000 + 32000 = 64000 is cut to 32767, leaving 767 columns.
    EXPECT_EQ(list.rects[1], (surf_rect{32000, 10, 767, 4}));
}

}  // namespace
