// The scene graph: pool order, tree operations, constructors, geometry and
// the setters' damage rules.
#include <cstdlib>

#include "scene_fixture.h"
#include "tween.h"

namespace {

using SurfScene = SceneTest;

// Counts the unused slots by walking the free list, which is chained through next_sibling.
int free_count() {
    int n = 0;
    for (surf_node* f = surf_state.free_list; f; f = f->next_sibling) ++n;
    return n;
}

TEST_F(SurfScene, AddAppendsAsTopMostAndDamages) {
    surf_node* root = surf_screen();
    clear_damage();
    surf_node* a = add_rect(root, 1, 1, 3, 3, 1);
    surf_node* b = add_rect(root, 20, 20, 4, 4, 2);
    EXPECT_EQ(a, &surf_state.pool[1]);  // pool order after the root
    EXPECT_EQ(root->first_child, a);
    EXPECT_EQ(root->last_child, b);
    EXPECT_EQ(a->next_sibling, b);
    EXPECT_EQ(b->prev_sibling, a);
    EXPECT_EQ(b->parent, root);
    // Damage is expected on even edges: the 3 x 3 rectangle at 1,1 spans 1 to 4 and grows to 0 to
    // 4, while the one at 20,20 already fits. The two lie apart, so they stay two entries.
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{0, 0, 4, 4}, {20, 20, 4, 4}}));
}

TEST_F(SurfScene, AddRefusals) {
    surf_node* root = surf_screen();
    surf_node* g = surf_group_create(0, 0);
    surf_node* inner = surf_group_create(0, 0);
    surf_node* r = surf_rect_create(0, 0, 2, 2, 1);
    surf_node* loose = surf_rect_create(0, 0, 2, 2, 1);
    surf_node* placed = add_rect(root, 0, 0, 2, 2, 1);
    surf_node_add(g, inner);  // g is detached: only the cycle test can refuse it below
    surf_node* gone = surf_rect_create(0, 0, 2, 2, 1);
    surf_node_destroy(gone);

    struct Case {
        const char* what;
        surf_node* parent;
        surf_node* child;
    };
    const Case cases[] = {
        {"child already has a parent", g, placed},
        {"parent is a rect", r, loose},
        {"root as child", g, root},
        {"free node", g, gone},
        {"into itself", g, g},
        {"parent inside the child's subtree", inner, g},
        {"null parent", nullptr, loose},
        {"null child", g, nullptr},
    };
    for (const Case& c : cases) {
        clear_damage();
        // Both sides are sampled before the call because a refusal has to leave them as they were;
        // placed, for one, keeps the root as its parent. The null cases have nothing to sample on
        // one side.
        const surf_node* last = c.parent ? c.parent->last_child : nullptr;
        const surf_node* old_parent = c.child ? c.child->parent : nullptr;
        surf_node_add(c.parent, c.child);
        if (c.parent) {
            EXPECT_EQ(c.parent->last_child, last) << c.what;
        }
        if (c.child) {
            EXPECT_EQ(c.child->parent, old_parent) << c.what;
        }
        EXPECT_TRUE(damage().empty()) << c.what;
    }
    // After the loop g is still detached and inner still childless, so neither cycle case, g into
    // itself or g into inner, linked anything.
    EXPECT_EQ(g->parent, nullptr);
    EXPECT_EQ(inner->first_child, nullptr);
}

TEST_F(SurfScene, DestroyIsPostOrderAndReturnsEveryNode) {
    surf_node* root = surf_screen();
    surf_node* g = surf_group_create(0, 0);
    surf_node_add(root, g);
    surf_node* a = surf_group_create(0, 0);
    surf_node_add(g, a);
    surf_node* a1 = add_rect(a, 0, 0, 2, 2, 1);
    surf_node* a2 = add_rect(a, 0, 0, 2, 2, 1);
    surf_node* b = add_rect(g, 0, 0, 2, 2, 1);
    surf_node* keep = add_rect(root, 0, 0, 2, 2, 1);
    const int free_before = free_count();

    surf_node_destroy(g);
    // The tree is g with a (holding a1 and a2) and b. Children go before their parent and siblings
    // in list order, which gives a1, a2, a, b, g and five returned slots. keep then becomes the
    // first child and loses its link to g.
    const std::vector<int32_t> want{surf_node_index(a1), surf_node_index(a2), surf_node_index(a), surf_node_index(b),
                                    surf_node_index(g)};
    EXPECT_EQ(freed_indexes, want);
    EXPECT_EQ(free_count(), free_before + 5);
    EXPECT_EQ(root->first_child, keep);
    EXPECT_EQ(keep->prev_sibling, nullptr);
    // Last in, first out: the group's slot comes back first.
    EXPECT_EQ(surf_node_alloc(SURF_NODE_RECT), g);
    EXPECT_EQ(surf_node_alloc(SURF_NODE_RECT), b);

    freed_indexes.clear();
    surf_node_destroy(root);
    EXPECT_TRUE(freed_indexes.empty());
    EXPECT_EQ(root->kind, SURF_NODE_GROUP);
}

TEST_F(SurfScene, FreeChildrenAndDeinitReleaseOwnedBuffers) {
    surf_image* img = rgb565(4, 4, [](int, int) { return uint16_t(1); });
    surf_node* g = surf_group_create(0, 0);
    surf_node* s = surf_sprite_create(img, 0, 0);
    surf_node* f = surf_filmstrip_create(img, 2, 2, 0, 0);
    surf_node_add(g, s);
    surf_node_add(g, f);
    // Hitbox arrays are malloc'd; the sanitizer build reports them if they leak.
    s->u.sprite.hitboxes = static_cast<surf_hitbox*>(std::malloc(16));
    s->u.sprite.hitbox_count = 1;
    f->u.filmstrip.hitboxes = static_cast<surf_hitbox*>(std::malloc(16));
    surf_node_free_children(g);
    EXPECT_EQ(g->first_child, nullptr);
    EXPECT_EQ(s->kind, SURF_NODE_FREE);

    // This node is still in the tree when the test body ends, so its buffer is left for the
    // engine's shutdown to release.
    surf_node* live = surf_sprite_create(img, 0, 0);
    live->u.sprite.hitboxes = static_cast<surf_hitbox*>(std::malloc(16));
    surf_node_add(surf_screen(), live);
}

TEST_F(SurfScene, ReleaseForgetsTouchesTweensAndPlayingCount) {
    surf_image* img = rgb565(8, 4, [](int, int) { return uint16_t(1); });
    surf_node* g = surf_group_create(0, 0);
    surf_node_add(surf_screen(), g);
    surf_node* f = surf_filmstrip_create(img, 4, 4, 0, 0);
    surf_node_add(g, f);
    f->u.filmstrip.fps = 65536;
    // Slots and counters are written by hand, so the counters have to match the entries: one
    // playing filmstrip, two tweens. Tweens 3 and 9 leave gaps, so a release that looked at the
    // first tween_count entries of the table would miss them.
    surf_state.playing_filmstrips = 1;
    surf_state.touch_slots[0] = {1, 0, f, nullptr, 0, 0};
    surf_state.touch_slots[1] = {1, 1, g, f, 0, 0};
    surf_state.tweens[3] = {f, 0, 1000, 0, 65536, SURF_PROP_X, 0};
    surf_state.tweens[9] = {g, 0, 1000, 0, 65536, SURF_PROP_Y, 0};
    surf_state.tween_count = 2;

    // Detaching and destroying forget different things. Detach clears the targets f and g but
    // keeps f as a candidate, because the node still exists. Destroy frees the slots, so the
    // candidate, both tweens and the playing count go too.
    surf_node_detach(g);  // forgets targets inside the subtree only
    EXPECT_EQ(surf_state.touch_slots[0].target, nullptr);
    EXPECT_EQ(surf_state.touch_slots[1].target, nullptr);
    EXPECT_EQ(surf_state.touch_slots[1].candidate, f);

    surf_node_destroy(g);
    EXPECT_EQ(surf_state.touch_slots[1].candidate, nullptr);
    EXPECT_EQ(surf_state.playing_filmstrips, 0);
    EXPECT_EQ(surf_state.tween_count, 0);
    EXPECT_EQ(surf_state.tweens[3].node, nullptr);
    EXPECT_EQ(surf_state.tweens[9].node, nullptr);
}

TEST_F(SurfScene, SettersCancelTheirTweens) {
    surf_image* img = rgb565(8, 8, [](int, int) { return uint16_t(1); });
    surf_node* s = surf_sprite_create(img, 0, 0);
    // Fills a slot and raises the count together, since cancelling lowers the count by one per
    // tween. Of the four, set_pos takes two, the transform one and the opacity one, which ends at
    // 0.
    auto tween = [&](int slot, uint8_t prop) {
        surf_state.tweens[slot] = {s, 0, 1000, 0, 65536, prop, 0};
        ++surf_state.tween_count;
    };
    tween(0, SURF_PROP_X);
    tween(1, SURF_PROP_Y);
    tween(2, SURF_PROP_OPACITY);
    tween(3, SURF_PROP_SCALE);
    surf_node_set_pos(s, 5, 5);
    EXPECT_EQ(surf_state.tweens[0].node, nullptr);
    EXPECT_EQ(surf_state.tweens[1].node, nullptr);
    EXPECT_EQ(surf_state.tween_count, 2);
    surf_node_move(s, 6, 6);              // the plain move cancels nothing
    surf_node_set_transform(s, 0, 0, 0);  // ignored scale, still cancels
    EXPECT_EQ(surf_state.tweens[3].node, nullptr);
    EXPECT_TRUE(surf_node_set_opacity(s, 300));
    EXPECT_EQ(s->opacity, 255);
    EXPECT_EQ(surf_state.tween_count, 0);
    EXPECT_EQ(surf_node_scale(s), 65536);
}

TEST_F(SurfScene, MoveDamageRule) {
    struct Case {
        int to_x, to_y;
        std::vector<surf_rect> want;
    };
    const Case cases[] = {
        {12, 10, {{10, 10, 12, 10}}},                   // short move: one union
        {60, 10, {{10, 10, 10, 10}, {60, 10, 4, 10}}},  // long jump: two (the new one cut by the screen)
        {10, 10, {}},                                   // unchanged
    };
    for (const Case& c : cases) {
        surf_node* n = add_rect(surf_screen(), 10, 10, 10, 10, 1);
        clear_damage();
        surf_node_move(n, c.to_x, c.to_y);
        EXPECT_EQ(damage(), c.want) << c.to_x;
        surf_node_destroy(n);
    }
    // 50 pixels on a wide screen: two 10 x 10 rectangles.
    surf_deinit();
    start(200, 40);
    surf_node* n = add_rect(surf_screen(), 10, 10, 10, 10, 1);
    clear_damage();
    surf_node_set_pos(n, 60, 10);
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{10, 10, 10, 10}, {60, 10, 10, 10}}));
}

TEST_F(SurfScene, HiddenAndDetachedNodes) {
    surf_node* g = surf_group_create(4, 4);
    surf_node_add(surf_screen(), g);
    surf_node* r = add_rect(g, 2, 2, 6, 6, 1);
    clear_damage();
    surf_node_set_hidden(g, true);
    // The group has no size of its own; the damage is its child's box, at 4 + 2 = 6 on both axes.
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{6, 6, 6, 6}}));  // where it was
    // A hidden ancestor is not considered by the screen rectangle.
    EXPECT_EQ(surf_node_screen_rect(r), (surf_rect{6, 6, 6, 6}));
    EXPECT_TRUE(surf_node_hidden(r));
    EXPECT_EQ(surf_node_screen_rect(g), (surf_rect{0, 0, 0, 0}));
    clear_damage();
    surf_node_set_hidden(g, true);
    EXPECT_TRUE(damage().empty());

    surf_node* loose = surf_rect_create(0, 0, 5, 5, 1);
    surf_node_set_color(loose, 7);
    surf_node_move(loose, 3, 3);
    surf_rect_set_size(loose, 9, 9);
    EXPECT_TRUE(damage().empty());
    EXPECT_EQ(loose->u.rect.colour, 7);
    EXPECT_FALSE(surf_node_attached(loose));
    int ax, ay;
    surf_node_add(g, loose);
    surf_node_abs_pos(loose, &ax, &ay);
    EXPECT_EQ(ax, 7);
    EXPECT_EQ(ay, 7);
}

TEST_F(SurfScene, BoundsAndScreenRectClip) {
    surf_node* g = surf_group_create(10, 10);
    surf_node_add(surf_screen(), g);
    add_rect(g, 0, 0, 4, 4, 1);
    surf_node* far = add_rect(g, 20, 30, 8, 8, 1);
    // Without a clip the box is the union of the children: 20 + 8 = 28 wide and 30 + 8 = 38 high.
    EXPECT_EQ(surf_node_bounds(g, 0, 0), (surf_rect{10, 10, 28, 38}));
    EXPECT_EQ(surf_node_screen_rect(g), (surf_rect{10, 10, 28, 38}));
    // A clip replaces the union as the group's bounds. far starts at y 30, beyond the clip's 24,
    // and vanishes; cut starts at 20 and keeps 24 - 20 = 4 pixels of its 8.
    surf_node_set_clip(g, 24, 24);
    EXPECT_EQ(surf_node_bounds(g, 0, 0), (surf_rect{10, 10, 24, 24}));
    EXPECT_EQ(surf_node_screen_rect(far), (surf_rect{0, 0, 0, 0}));
    surf_node* cut = add_rect(g, 20, 20, 8, 8, 1);
    EXPECT_EQ(surf_node_screen_rect(cut), (surf_rect{30, 30, 4, 4}));
    // One zero side is enough to switch the clip off, yet both sizes are stored.
    surf_node_set_clip(g, 0, 50);
    EXPECT_FALSE(g->flags & SURF_NODE_CLIP);
    EXPECT_EQ(g->w, 0);
    EXPECT_EQ(g->h, 50);
    // Positions that add up beyond 16 bits stay off screen instead of wrapping.
    surf_node_move(g, 1000, 0);
    // 1000 + 32000 = 33000 is above the 16-bit limit of 32767. The pair after it, -32000 + 32010 =
    // 10, shows that the sum decides and not the size of either part.
    surf_node_move(far, 32000, 0);
    EXPECT_EQ(surf_node_screen_rect(far), (surf_rect{0, 0, 0, 0}));
    surf_node_move(g, -32000, 0);
    surf_node_move(far, 32010, 0);
    EXPECT_EQ(surf_node_screen_rect(far), (surf_rect{10, 0, 8, 8}));
}

TEST_F(SurfScene, TransformSizeRule) {
    surf_image* img = rgb565(3, 5, [](int, int) { return uint16_t(0); });
    struct Case {
        int32_t scale;
        int turns, mirror;
        int w, h;
        int32_t stored;
    };
    // The image is 3 x 5. Half size gives 1.5 x 2.5, rounded down to 1 x 2, and an odd turn swaps
    // it to 2 x 1. An eighth would round to 0 and is held at 1. The scale limits 4096 and 1048576
    // are 1/16 and 16, hence 48 x 80. Turns 7 become 3 and mirror 6 becomes 2.
    const Case cases[] = {
        {32768, 0, 0, 1, 2, 32768},
        {32768, 1, 0, 2, 1, 32768},
        {8192, 0, 0, 1, 1, 8192},
        {1, 0, 0, 1, 1, 4096},                // clamped up
        {65536 * 20, 2, 1, 48, 80, 1048576},  // clamped down, even turn keeps the order
        {65536, 7, 6, 5, 3, 65536},           // turns and mirror masked to two bits
    };
    surf_node* s = surf_sprite_create(img, 0, 0);
    for (const Case& c : cases) {
        // One sprite runs through the cases in turn, so a size must come from the image and not
        // from the last size: 1 x 1 is followed by 48 x 80.
        surf_node_set_transform(s, c.scale, c.turns, c.mirror);
        EXPECT_EQ(s->w, c.w) << c.scale;
        EXPECT_EQ(s->h, c.h) << c.scale;
        EXPECT_EQ(surf_node_scale(s), c.stored);
        EXPECT_EQ(surf_node_rot(s), c.turns & 3);
        EXPECT_EQ(surf_node_mirror(s), c.mirror & 3);
    }
    // A scale of 0 drops the whole call, including its turns of 0, so the 3 turns from the last
    // case stay.
    surf_node_set_transform(s, 0, 0, 0);
    EXPECT_EQ(surf_node_scale(s), 65536);
    EXPECT_EQ(surf_node_rot(s), 3);

    // Scaled sizes stop at what 16 bits hold.
    surf_image* wide = rgb565(4000, 1, [](int, int) { return uint16_t(0); });
    surf_node* big = surf_sprite_create(wide, 0, 0);
    // 4000 x 16 = 64000, which the quarter turn makes the height, stops at 32767.
    surf_node_set_transform(big, 16 * 65536, 1, 0);
    EXPECT_EQ(big->w, 16);
    EXPECT_EQ(big->h, 32767);

    surf_node* r = surf_rect_create(0, 0, 3, 3, 0);
    surf_node_set_transform(r, 32768, 1, 1);
    EXPECT_EQ(surf_node_scale(r), 65536);
    EXPECT_EQ(r->w, 3);
}

TEST_F(SurfScene, FilmstripFramesAndImages) {
    surf_image* strip = rgb565(64, 48, [](int, int) { return uint16_t(0); });
    surf_image* small = rgb565(32, 16, [](int, int) { return uint16_t(0); });
    surf_image* tiny = rgb565(8, 8, [](int, int) { return uint16_t(0); });
    surf_node* f = surf_filmstrip_create(strip, 16, 16, 3, 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->u.filmstrip.columns, 4);
    EXPECT_EQ(f->u.filmstrip.frame_count, 12);
    EXPECT_EQ(f->w, 16);
    // Frame 7 does not exist in small, which holds 32 / 16 = 2 frames, so it is pulled back to the
    // last one, 1. tiny cannot hold a single 16 x 16 frame and is refused.
    f->u.filmstrip.frame = 7;
    EXPECT_FALSE(surf_node_set_image(f, tiny));
    EXPECT_TRUE(surf_node_set_image(f, small));
    EXPECT_EQ(f->u.filmstrip.frame_count, 2);
    EXPECT_EQ(f->u.filmstrip.frame, 1);

    struct Case {
        surf_image* img;
        int fw, fh;
    };
    surf_image* dots = rgb565(300, 300, [](int, int) { return uint16_t(0); });
    const Case refused[] = {{nullptr, 4, 4}, {strip, 0, 4},  {strip, 4, -1},
                            {strip, 65, 4},  {strip, 4, 49}, {dots, 1, 1}};  // 90000 frames do not fit 16 bits
    for (const Case& c : refused) EXPECT_EQ(surf_filmstrip_create(c.img, c.fw, c.fh, 0, 0), nullptr) << c.fw;
    EXPECT_NE(surf_filmstrip_create(dots, 2, 2, 0, 0), nullptr);  // 22500 frames
}

TEST_F(SurfScene, SpriteImageAndSource) {
    surf_image* a = rgb565(20, 10, [](int, int) { return uint16_t(0); });
    surf_image* b = rgb565(6, 4, [](int, int) { return uint16_t(0); });
    surf_node* s = surf_sprite_create(a, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(surf_sprite_create(nullptr, 0, 0), nullptr);
    surf_node_set_transform(s, 131072, 0, 0);
    EXPECT_TRUE(surf_node_set_src(s, {2, 2, 5, 3}));
    EXPECT_EQ(s->w, 10);
    EXPECT_EQ(s->h, 6);
    // These leave the 20 x 10 image on the left, on the right (16 + 5 = 21) and at the bottom (8 +
    // 3 = 11), or have no width. A refused rectangle leaves the old one in place.
    for (surf_rect bad :
         {surf_rect{-1, 0, 4, 4}, surf_rect{16, 0, 5, 4}, surf_rect{0, 8, 4, 3}, surf_rect{0, 0, 0, 3}}) {
        EXPECT_FALSE(surf_node_set_src(s, bad));
        EXPECT_EQ(s->u.sprite.src, (surf_rect{2, 2, 5, 3}));
    }
    EXPECT_TRUE(surf_node_set_image(s, b));
    // The old source rectangle belonged to the other image, so it is reset to the whole of the new
    // one.
    EXPECT_EQ(s->u.sprite.src, (surf_rect{0, 0, 6, 4}));
    EXPECT_EQ(s->w, 12);  // the transform stays
    EXPECT_FALSE(surf_node_set_image(s, nullptr));
    EXPECT_FALSE(surf_node_set_image(surf_screen(), b));
}

TEST_F(SurfScene, NinePatchUniformSlices) {
    // 6 x 6: insets of 2; the centre 2 x 2 is one colour.
    surf_image* img = argb(6, 6, [](int x, int y) -> uint32_t {
        if (x >= 2 && x < 4 && y >= 2 && y < 4) return 0xFF00FF00;
        return 0xFF000000u | uint32_t(x * 40 + y);
    });
    surf_node* n = surf_ninepatch_create(img, 0, 0, 20, 20, 2, 2, 2, 2);
    ASSERT_NE(n, nullptr);
    // Slices are numbered row by row, so 4 is the centre and 0 the top left corner. The opaque
    // green converts to 0x07E0 in RGB565. The corner's pixels vary with x and y, so it is not
    // uniform.
    EXPECT_TRUE(n->u.ninepatch.uniform[4]);
    EXPECT_EQ(n->u.ninepatch.colour[4], 0x07E0);
    EXPECT_FALSE(n->u.ninepatch.uniform[0]);

    // The pixel at 3,3 differs from its neighbours in alpha alone, 0xFE against 0xFF, and that is
    // enough to make the centre non-uniform.
    surf_image* soft = argb(6, 6, [](int x, int y) -> uint32_t { return x == 3 && y == 3 ? 0xFE00FF00 : 0xFF00FF00; });
    surf_node* m = surf_ninepatch_create(soft, 0, 0, 20, 20, 2, 2, 2, 2);
    EXPECT_FALSE(m->u.ninepatch.uniform[4]);
    EXPECT_TRUE(m->u.ninepatch.uniform[0]);

    surf_image* plain = rgb565(6, 6, [](int, int) { return uint16_t(0x1234); });
    // Left 0 and right 6 use up the width, so slices 0 and 1 are empty and do not count as
    // uniform, while slice 2 is the 6 x 2 top right. A sum equal to the image size is accepted; 4
    // + 3 = 7 is refused below.
    surf_node* p = surf_ninepatch_create(plain, 0, 0, 20, 20, 0, 2, 6, 2);  // left column empty
    EXPECT_FALSE(p->u.ninepatch.uniform[0]);
    EXPECT_FALSE(p->u.ninepatch.uniform[1]);
    EXPECT_TRUE(p->u.ninepatch.uniform[2]);
    EXPECT_EQ(p->u.ninepatch.colour[2], 0x1234);

    // The last two: inset sums that do not fit an int must not wrap into range.
    for (auto [l, t, r, b] : {std::tuple{-1, 0, 0, 0}, std::tuple{4, 0, 3, 0}, std::tuple{0, 5, 0, 2},
                              std::tuple{INT32_MAX, 0, INT32_MAX, 0}, std::tuple{0, INT32_MAX, 0, 2}})
        EXPECT_EQ(surf_ninepatch_create(img, 0, 0, 9, 9, l, t, r, b), nullptr);
    EXPECT_EQ(surf_ninepatch_create(nullptr, 0, 0, 9, 9, 0, 0, 0, 0), nullptr);
}

TEST_F(SurfScene, OpacityClipColourAndLayerOffset) {
    surf_image* img = rgb565(128, 8, [](int, int) { return uint16_t(0); });
    surf_node* layer = surf_layer_create(img, 0, 0, 30);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->h, 8);
    EXPECT_EQ(surf_layer_create(img, 0, 0, 0), nullptr);
    EXPECT_EQ(surf_layer_create(nullptr, 0, 0, 5), nullptr);
    struct Case {
        int32_t in, want;
    };
    // Offsets wrap at the image width of 128: -5 becomes 123, and 300 - 2 x 128 = 44 with the
    // fraction of 7 kept. INT32_MIN is -32768 pixels, an exact multiple of 128, so it ends at 0.
    for (Case c : {Case{100 << 16, 100 << 16}, Case{-(5 << 16), 123 << 16}, Case{(300 << 16) + 7, (44 << 16) + 7},
                   Case{INT32_MIN, 0}}) {
        surf_node_set_offset(layer, c.in);
        EXPECT_EQ(surf_layer_offset(layer), c.want);
    }
    surf_node* g = surf_group_create(0, 0);
    EXPECT_FALSE(surf_node_set_opacity(g, 10));
    EXPECT_EQ(surf_node_opacity(g), 255);
    EXPECT_EQ(surf_node_opacity(nullptr), 255);
    EXPECT_TRUE(surf_node_set_opacity(layer, -4));
    EXPECT_EQ(layer->opacity, 0);

    surf_node_add(surf_screen(), layer);
    clear_damage();
    // The last case left the offset at 0, so adding 100 of 65536 stays within pixel 0 and nothing
    // needs drawing. Moving to pixel 3 damages the whole layer, although its opacity is 0 by now.
    surf_node_set_offset(layer, surf_layer_offset(layer) + 100);  // same whole pixel
    EXPECT_TRUE(damage().empty());
    surf_node_set_offset(layer, 3 << 16);
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{0, 0, 30, 8}}));
}

}  // namespace
