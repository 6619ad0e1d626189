// Rectangle operations and the damage list.
#include <gtest/gtest.h>

#include "damage.h"
#include "fake_backend.h"

namespace {

TEST(SurfRect, Operations) {
    // Far edges are exclusive: a covers 0 to 9, so c merely touches it. One zero side is enough to
    // make a rectangle empty, whatever the other is.
    const surf_rect a{0, 0, 10, 10}, b{5, 5, 10, 10}, c{10, 0, 5, 5}, empty{3, 3, 0, 4};
    EXPECT_EQ(surf_rect_intersect(a, b), (surf_rect{5, 5, 5, 5}));
    EXPECT_EQ(surf_rect_intersect(a, c), (surf_rect{0, 0, 0, 0}));  // touching edges
    EXPECT_EQ(surf_rect_union(a, b), (surf_rect{0, 0, 15, 15}));
    // The empty operand's position must not count, or the union would start at (3, 3).
    EXPECT_EQ(surf_rect_union(empty, b), b);
    EXPECT_EQ(surf_rect_union(a, empty), a);
    EXPECT_TRUE(surf_rect_overlaps(a, b));
    EXPECT_FALSE(surf_rect_overlaps(a, c));
    EXPECT_FALSE(surf_rect_overlaps(a, empty));
    EXPECT_TRUE(surf_rect_contains(a, (surf_rect{2, 2, 8, 8})));
    EXPECT_FALSE(surf_rect_contains(a, (surf_rect{2, 2, 9, 8})));
    EXPECT_TRUE(surf_rect_has_point(a, 9, 0));
    EXPECT_FALSE(surf_rect_has_point(a, 10, 0));
    EXPECT_FALSE(surf_rect_has_point(a, -1, 5));
}

class SurfDamage : public ::testing::Test {
protected:
    // The rectangle passed here is the area that added damage is clipped to.
    void SetUp() override { surf_damage_reset(&list, {0, 0, 100, 100}); }
    surf_damage_list list{};
};

TEST_F(SurfDamage, AlignsOutwardAndClips) {
    struct Case {
        surf_rect in, want;
    };
    // Edges move outward to even numbers, then the screen cuts them: x from -5 to 5 grows to -6 to
    // 6 and is left as 0 to 6.
    const Case cases[] = {
        {{1, 1, 3, 3}, {0, 0, 4, 4}},
        {{-5, -5, 10, 10}, {0, 0, 6, 6}},
        {{97, 98, 20, 20}, {96, 98, 4, 2}},
        {{3, 3, 1, 1}, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        surf_damage_reset(&list, {0, 0, 100, 100});
        surf_damage_add(&list, c.in);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.rects[0], c.want);
    }
    // These begin exactly at the right edge, end exactly at the left edge, or have no width, so
    // nothing is recorded.
    for (surf_rect off : {surf_rect{100, 0, 5, 5}, surf_rect{-10, 0, 10, 5}, surf_rect{4, 4, 0, 9}}) {
        surf_damage_reset(&list, {0, 0, 100, 100});
        surf_damage_add(&list, off);
        EXPECT_EQ(list.count, 0);
    }
}

TEST_F(SurfDamage, MergesOverlapsOnly) {
    surf_damage_add(&list, {0, 0, 4, 4});
    surf_damage_add(&list, {4, 0, 4, 4});
    EXPECT_EQ(list.count, 2);
    // Spans 2 to 6 in x and so overlaps both neighbours, which merely touch each other; one entry
    // replaces the two.
    surf_damage_add(&list, {2, 2, 4, 4});
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.rects[0], (surf_rect{0, 0, 8, 6}));
}

TEST_F(SurfDamage, MergeChainsThroughEarlierEntries) {
    // The union with the last entry reaches the first one as well.
    surf_damage_add(&list, {0, 0, 4, 4});
    surf_damage_add(&list, {20, 0, 4, 4});
    surf_damage_add(&list, {10, 10, 4, 4});
    surf_damage_add(&list, {2, 2, 20, 2});
    // The new strip spans x 2 to 22 and joins the entries at 0 and 20. The untouched entry moves
    // to the front and the merged one goes last.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.rects[0], (surf_rect{10, 10, 4, 4}));
    EXPECT_EQ(list.rects[1], (surf_rect{0, 0, 24, 4}));
}

TEST_F(SurfDamage, ThirtyThirdRectangleCollapsesTheList) {
    // Squares of 4 on a grid of 10 leave gaps, so none merge and the list holds 32 separate
    // entries.
    for (int i = 0; i < 32; ++i)
        surf_damage_add(&list, {static_cast<int16_t>((i % 8) * 10), static_cast<int16_t>((i / 8) * 10), 4, 4});
    ASSERT_EQ(list.count, 32);
    surf_damage_add(&list, {90, 90, 4, 4});
    ASSERT_EQ(list.count, 1);
    // The union runs from the first square at (0, 0) to the end of the new one, 90 + 4 = 94.
    EXPECT_EQ(list.rects[0], (surf_rect{0, 0, 94, 94}));
}

}  // namespace
