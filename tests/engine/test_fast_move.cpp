// Fast source moves of sprites and layers: when they move framebuffer pixels,
// what they damage, and a randomised check that frames drawn with fast moves
// equal frames drawn without them.
#include <random>

#include "scene_fixture.h"
#include "scroll.h"

namespace {

// Scrolling a sprite's source or a layer's offset shifts pixels already in the framebuffer during
// the setter call itself, and leaves the uncovered strip as damage for the next tick. The first
// fixture checks both halves before drawing, through the fake backend's call log and the queued
// damage, then lets frame() draw and compares the result with full_redraw(). The second fixture
// plays one random script through two fresh engines, with fast scrolling on and then off, and
// compares the pixels tick by tick.
class SurfFastMove : public SceneTest {
public:
    void SetUp() override { start(160, 100); }

    // An opaque map whose pixels differ everywhere.
    surf_image* map(int w, int h) {
        // The cast keeps the low 16 bits, so large coordinates wrap: x = 299, y = 199 gives 9269 +
        // 407353 + 5 = 416627, stored as 23411.
        return rgb565(w, h, [](int x, int y) { return uint16_t(x * 31 + y * 2047 + (x * y & 7)); });
    }
    // Builds the usual subject: a w by h window on a 300 x 200 map, starting at source 0, 0. The
    // source is set before fast scrolling is switched on and before the node joins the screen, so
    // this setup logs no move of its own.
    surf_node* map_sprite(int x, int y, int w, int h) {
        surf_node* s = surf_sprite_create(map(300, 200), x, y);
        surf_node_set_src(s, {0, 0, int16_t(w), int16_t(h)});
        surf_sprite_set_fast_scroll(s, true);
        surf_node_add(surf_screen(), s);
        return s;
    }
    // Picks the pixel moves out of the backend log in call order. For a sprite move, rect is the
    // screen area and rects[0] carries the shift in x and y; the layer test reads its shift from
    // n.
    std::vector<fake_call> moves() const {
        std::vector<fake_call> out;
        for (const fake_call& c : fake.log)
            if (c.op == fake_op::move_rect) out.push_back(c);
        return out;
    }
    // The frame drawn from nothing: a full redraw of the same scene.
    std::vector<uint16_t> full_redraw() {
        // The current pixels are what the fast path produced, so they are kept aside while the
        // whole screen is damaged and drawn again.
        const std::vector<uint16_t> now = fake.pixels;
        surf_damage_add(&surf_state.damage, {0, 0, surf_state.screen_w, surf_state.screen_h});
        surf_tick();
        std::vector<uint16_t> full = fake.pixels;
        // Putting the old pixels back matters for the comparisons: EXPECT_EQ holds fake.pixels by
        // reference, so without this line it could compare the full redraw with itself. It also
        // lets later steps go on from the frame that fast moves built.
        fake.pixels = now;
        return full;
    }
};

// Follows one sprite through a horizontal move, a diagonal one and an empty one, checking the
// logged shift and the damage before each redraw.
TEST_F(SurfFastMove, SourceMoveShiftsPixelsAndDamagesTheStrip) {
    surf_node* s = map_sprite(10, 10, 100, 50);
    frame();
    fake.log.clear();
    // The move happens inside this call, so the log and the damage can be read before a tick has
    // run.
    ASSERT_TRUE(surf_node_set_src(s, {3, 0, 100, 50}));
    const std::vector<fake_call> m = moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].rect, (surf_rect{10, 10, 100, 50}));
    // The source goes 3 to the right, so the picture goes 3 to the left and the shift is negative.
    EXPECT_EQ(m[0].rects[0], (surf_rect{-3, 0, 0, 0}));
    // The uncovered columns are 107 to 109, since the sprite ends at 110. The damage starts on an
    // even x, which widens it to 106 and a width of 4.
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{106, 10, 4, 50}}));
    EXPECT_EQ(s->u.sprite.fast_move_pending, 1);
    frame();
    EXPECT_EQ(fake.pixels, full_redraw());

    // Both directions at once: a column strip and the rows beside it.
    fake.log.clear();
    ASSERT_TRUE(surf_node_set_src(s, {1, 4, 100, 50}));
    // From source 3, 0 to 1, 4 the pixels go 2 right and 4 up. That uncovers columns 10 and 11
    // over the full height, then rows 56 to 59. The second rectangle starts at x = 12 so the two
    // don't overlap in the corner.
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{10, 10, 2, 50}, {12, 56, 98, 4}}));
    frame();
    EXPECT_EQ(fake.pixels, full_redraw());

    // An unchanged source after a fast move repeats an empty move.
    fake.log.clear();
    ASSERT_TRUE(surf_node_set_src(s, {1, 4, 100, 50}));
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].rects[0], (surf_rect{0, 0, 0, 0}));
    EXPECT_TRUE(damage().empty());
}

// Changes one condition at a time from the setup that does take the fast path, and expects no move
// and no pending flag. The setter must still report success in each case.
TEST_F(SurfFastMove, ConditionsThatTakeTheOrdinaryPath) {
    struct Case {
        const char* what;
        std::function<void(surf_node*)> setup;
        surf_rect src;
    };
    // Scales are 16.16 fixed point, so 65536 is 1.0 and 131072 is 2.0. At x = 70 the 100 wide
    // sprite reaches 170 on a 160 wide screen. A shift of 100 leaves no old column to reuse.
    const Case cases[] = {
        {"shift as wide as the sprite", [](surf_node*) {}, {100, 0, 100, 50}},
        {"new size", [](surf_node*) {}, {2, 0, 99, 50}},
        {"scaled", [](surf_node* s) { surf_node_set_transform(s, 131072, 0, 0); }, {3, 0, 100, 50}},
        {"mirrored", [](surf_node* s) { surf_node_set_transform(s, 65536, 0, 1); }, {3, 0, 100, 50}},
        {"translucent", [](surf_node* s) { surf_node_set_opacity(s, 254); }, {3, 0, 100, 50}},
        {"hidden", [](surf_node* s) { surf_node_set_hidden(s, true); }, {3, 0, 100, 50}},
        {"fast scroll off", [](surf_node* s) { surf_sprite_set_fast_scroll(s, false); }, {3, 0, 100, 50}},
        {"partly off screen", [](surf_node* s) { surf_node_set_pos(s, 70, 10); }, {3, 0, 100, 50}},
        {"in a clipping group",
         [](surf_node* s) {
             surf_node* g = surf_group_create(0, 0);
             surf_node_add(surf_screen(), g);
             // The sprite covers 10 to 110 by 10 to 60, wholly inside this 150 x 90 clip. The clip
             // itself rules the fast path out, even though it cuts nothing off.
             surf_node_set_clip(g, 150, 90);
             surf_node_detach(s);
             surf_node_add(g, s);
         },
         {3, 0, 100, 50}},
        {"in a scroll view",
         [](surf_node* s) {
             // The view is as large as the screen, so here too it is the parent's kind that counts
             // and not lost pixels.
             surf_node* v = surf_scrollview_create(0, 0, 160, 100);
             surf_node_add(surf_screen(), v);
             surf_node_detach(s);
             surf_node_add(v, s);
         },
         {3, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        surf_node* s = map_sprite(10, 10, 100, 50);
        c.setup(s);
        // Draws the changed scene first, so the source change below starts from a settled frame
        // and the log then holds just its calls.
        frame();
        fake.log.clear();
        ASSERT_TRUE(surf_node_set_src(s, c.src)) << c.what;
        EXPECT_TRUE(moves().empty()) << c.what;
        EXPECT_EQ(s->u.sprite.fast_move_pending, 0) << c.what;
        // The sprite goes away and a frame is drawn so that its pixels and damage don't carry over
        // into the next case.
        surf_node_destroy(s);
        frame();
    }
}

// A layer's picture wraps, so an offset change can be reached in two directions. The test expects
// the smaller shift, both across the seam and back.
TEST_F(SurfFastMove, LayerMovesTheShortWayRound) {
    surf_image* img = map(320, 30);
    surf_node* l = surf_layer_create(img, 0, 20, 150);
    surf_layer_set_fast_scroll(l, true);
    surf_node_add(surf_screen(), l);
    surf_node_set_offset(l, 310 * 65536);
    frame();
    fake.log.clear();
    // From 310 to 5 on a 320 wide image is 15 forward over the seam or 305 back. The short way
    // shifts pixels left by 15, uncovering columns 135 to 149, and the even start makes that 134
    // with a width of 16.
    surf_node_set_offset(l, 5 * 65536);
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].n, -15);
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{134, 20, 16, 30}}));
    frame();
    EXPECT_EQ(fake.pixels, full_redraw());

    surf_node_set_offset(l, 300 * 65536);  // back by 25
    frame();
    EXPECT_EQ(fake.pixels, full_redraw());
    fake.log.clear();
    // 30000 is less than half of 65536, so the offset still shows pixel 300. A move is logged, but
    // with a shift of 0 and nothing to redraw.
    surf_node_set_offset(l, 300 * 65536 + 30000);  // same whole pixel
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].n, 0);
    EXPECT_TRUE(damage().empty());
}

// Pixels of a node lying over the sprite are dragged along with the map, so both the place they
// land on and the node's own place must be redrawn.
TEST_F(SurfFastMove, NodesAboveAreDamagedWidenedByTheShift) {
    surf_node* s = map_sprite(10, 10, 100, 50);
    surf_node* above = add_rect(surf_screen(), 40, 20, 10, 10, 0xFFFF);
    // Its left edge at 130 is the bound used below: damage starting there or further right would
    // mean that nodes clear of the sprite are redrawn too.
    add_rect(surf_screen(), 130, 70, 10, 10, 0xFFFF);  // outside the sprite
    frame();
    fake.log.clear();
    ASSERT_TRUE(surf_node_set_src(s, {4, 2, 100, 50}));
    const std::vector<surf_rect> d = damage();
    // The 10 x 10 node at 40, 20 grows by the shift on both sides: x from 40 - 4 to 50 + 4, y from
    // 20 - 2 to 30 + 2, hence 36, 18 with size 18 x 14.
    EXPECT_NE(std::find(d.begin(), d.end(), surf_rect{36, 18, 18, 14}), d.end());
    for (const surf_rect& r : d) EXPECT_LT(r.x, 130);
    frame();
    EXPECT_EQ(fake.pixels, full_redraw());
    // The upper node itself must stay in its place; only the map under it scrolls.
    EXPECT_TRUE(fake_region_is({40, 20, 10, 10}, 0xFFFF));
    (void)above;
}

TEST_F(SurfFastMove, StaleDamageMovesWithThePixels) {
    // A sprite that moved away above the map leaves queued damage there; two
    // source moves in the same frame must carry it along.
    surf_node* s = map_sprite(10, 10, 100, 50);
    surf_image* ball =
        argb(12, 12, [](int x, int y) { return (x - 6) * (x - 6) + (y - 6) * (y - 6) < 30 ? 0xFFFFFF00u : 0u; });
    surf_node* b = surf_sprite_create(ball, 50, 30);
    surf_node_add(surf_screen(), b);
    frame();
    // The new place lies beyond the sprite's right and bottom edges, 110 and 60. The old ball
    // pixels at 50, 30 stay in the framebuffer until the tick.
    surf_node_set_pos(b, 120, 70);
    ASSERT_TRUE(surf_node_set_src(s, {6, 0, 100, 50}));
    // The first move drags the old ball 6 left, the second 6 left and 3 up, to 38, 27. Damage left
    // at 50, 30 would clean the wrong spot and the ghost would remain.
    ASSERT_TRUE(surf_node_set_src(s, {12, 3, 100, 50}));
    EXPECT_EQ(moves().size(), 2u);
    frame();
    EXPECT_EQ(fake.pixels, full_redraw());
}

// Random scenes: map sprites and a layer scrolled several times a frame under
// nodes that move, hide and fade, drawn once with fast moves and once without.
struct Step {
    enum Kind { src, offset, move, hide, opacity, transform, tick } kind;
    // The kind decides the meaning. The target indexes maps for src and transform, movers for
    // move, hideable for hide and faders for opacity; offset and tick ignore it. For src and move,
    // a and b are a position; for offset, a is a change in 16.16; for transform, a is the scale
    // and b the mirror flag.
    int target, a, b;
};

// Writes the whole script before anything is drawn, so both runs replay identical steps. A frame
// gets 0 to 6 changes and then a tick, and four in ten changes scroll a map.
std::vector<Step> random_script(uint32_t seed, int frames) {
    std::mt19937 rng(seed);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Step> out;
    // These must equal the source positions that run() sets up, as the walk below starts from
    // them.
    int sx[3] = {20, 40, 60}, sy[3] = {20, 30, 10};
    for (int f = 0; f < frames; ++f) {
        const int n = range(0, 6);
        for (int i = 0; i < n; ++i) {
            switch (range(0, 9)) {
                case 0:
                case 1:
                case 2:
                case 3: {
                    const int m = range(0, 2);
                    // One step in eight may jump up to 70 pixels, more than the map sprites'
                    // widths of 60, 40 and 30, so shifts with no overlap occur as well.
                    const int big = range(0, 7) == 0 ? 70 : 6;
                    // At most 100 keeps the source inside the 160 x 150 map: the largest window is
                    // 60 x 36 and ends at 160, 136.
                    sx[m] = std::clamp(sx[m] + range(-big, big), 0, 100);
                    sy[m] = std::clamp(sy[m] + range(-big, big), 0, 100);
                    out.push_back({Step::src, m, sx[m], sy[m]});
                    break;
                }
                case 4: out.push_back({Step::offset, 0, range(-12, 12) * 65536 + range(0, 65535), 0}); break;
                case 5:
                case 6: out.push_back({Step::move, range(0, 4), range(-10, 100), range(-10, 70)}); break;
                case 7: out.push_back({Step::hide, range(0, 5), range(0, 1), 0}); break;
                // Two times in three the node becomes opaque again; otherwise it gets a value from
                // 0 to 254, which turns fast moves off for a faded map or layer.
                case 8: out.push_back({Step::opacity, range(0, 3), range(0, 2) ? 255 : range(0, 254), 0}); break;
                default: out.push_back({Step::transform, range(0, 2), range(0, 3) ? 65536 : 131072, range(0, 1)});
            }
        }
        out.push_back({Step::tick, 0, 0, 0});
    }
    return out;
}

class SurfFastMoveDiff : public SceneTest {
public:
    // Nothing starts here, because run() opens and closes an engine itself, twice per seed.
    void SetUp() override {}
    void TearDown() override { SceneTest::TearDown(); }

    // The frames after every tick, and how many moves shifted pixels.
    std::vector<std::vector<uint16_t>> run(const std::vector<Step>& script, bool fast, int* shifts) {
        start(96, 72);
        surf_image* map = rgb565(160, 150, [](int x, int y) { return uint16_t(x * 37 + y * 1021 + (x ^ y)); });
        // The band is 50 wide under an 80 wide layer, so it repeats within one frame. The largest
        // x * 640 is 31360, which stays below the top bit.
        surf_image* band = rgb565(50, 10, [](int x, int y) { return uint16_t(0x8000 | x * 640 | y); });
        surf_image* ball = argb(
            14, 14, [](int x, int y) { return uint32_t((x * 18) & 255) << 24 | uint32_t(0x30C0F0 ^ y * 0x0A0B0C); });
        surf_image* brick = rgb565(9, 7, [](int x, int y) { return uint16_t(0x1F ^ x * 3 ^ y * 700); });

        surf_node* root = surf_screen();
        surf_node* maps[3] = {surf_sprite_create(map, 4, 4), surf_sprite_create(map, 54, 30), nullptr};
        surf_node_set_src(maps[0], {20, 20, 60, 36});
        surf_node_set_src(maps[1], {40, 30, 40, 30});  // leaves the screen when scaled
        // The layer covers y 58 to 68 and the second map reaches down to 60, so two scrolling
        // nodes overlap.
        surf_node* layer = surf_layer_create(band, 6, 58, 80);
        surf_node* clip = surf_group_create(30, 2);
        surf_node_set_clip(clip, 40, 30);
        maps[2] = surf_sprite_create(map, 2, 2);
        surf_node_set_src(maps[2], {60, 10, 30, 24});
        // The switch is the sole difference between the two runs.
        for (surf_node* m : maps) surf_sprite_set_fast_scroll(m, fast);
        surf_layer_set_fast_scroll(layer, fast);
        surf_node_add(root, maps[0]);
        surf_node_add(root, layer);
        surf_node_add(root, maps[1]);
        surf_node_add(root, clip);
        surf_node_add(clip, maps[2]);
        // add_rect puts its node on the screen at once, so movers[1] lies below movers[0] and
        // movers[2], which are added later. The last mover is left null here and made after them,
        // to end up on top.
        surf_node* movers[5] = {surf_sprite_create(ball, 10, 10), add_rect(root, 30, 20, 6, 5, 0xF81F),
                                surf_sprite_create(brick, 60, 40), surf_sprite_create(ball, 40, 50), nullptr};
        surf_node_add(root, movers[0]);
        surf_node_add(root, movers[2]);
        surf_node_add(clip, movers[3]);
        movers[4] = add_rect(root, 70, 10, 8, 30, 0x07E0);
        surf_node* hideable[6] = {movers[0], movers[1], movers[3], maps[1], layer, clip};
        surf_node* faders[4] = {movers[0], maps[0], layer, movers[2]};

        std::vector<std::vector<uint16_t>> frames;
        // Drops the calls made while building, so that the count at the end covers the script
        // alone.
        fake.log.clear();
        for (const Step& s : script) {
            switch (s.kind) {
                case Step::src: {
                    surf_node* m = maps[s.target];
                    // Keeps the current width and height, since a new size would rule out the fast
                    // path.
                    surf_node_set_src(m, {int16_t(s.a), int16_t(s.b), m->u.sprite.src.w, m->u.sprite.src.h});
                    break;
                }
                case Step::offset: surf_node_set_offset(layer, surf_layer_offset(layer) + s.a); break;
                case Step::move: surf_node_set_pos(movers[s.target], s.a, s.b); break;
                case Step::hide: surf_node_set_hidden(hideable[s.target], s.a); break;
                case Step::opacity: surf_node_set_opacity(faders[s.target], s.a); break;
                case Step::transform: surf_node_set_transform(maps[s.target], s.a, 0, s.b); break;
                case Step::tick:
                    surf_tick();
                    frames.push_back(fake.pixels);
                    break;
            }
        }
        *shifts = 0;
        // An empty move is logged too, so a call counts only if its shift is not zero in x or y.
        for (const fake_call& c : fake.log)
            if (c.op == fake_op::move_rect && (c.rects[0].x || c.rects[0].y)) ++*shifts;
        // Closes this engine so the next run starts from a fresh one. The frames are copies of the
        // pixels and outlive it.
        TearDown();
        return frames;
    }
};

// Replays twelve seeds of 150 frames. The first differing pixel is reported with its seed and
// frame, enough to replay that script.
TEST_F(SurfFastMoveDiff, FastMovesDrawWhatRedrawsDraw) {
    int fast_shifts_total = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const std::vector<Step> script = random_script(seed, 150);
        int fast_shifts = 0, slow_shifts = 0;
        const auto fast = run(script, true, &fast_shifts);
        const auto slow = run(script, false, &slow_shifts);
        EXPECT_EQ(slow_shifts, 0);
        fast_shifts_total += fast_shifts;
        ASSERT_EQ(fast.size(), slow.size());
        for (size_t f = 0; f < fast.size(); ++f) {
            if (fast[f] == slow[f]) continue;
            // The search needs no bound: the frames have equal size and are known to differ. Index
            // 200 on the 96 wide screen is reported as (8, 2).
            size_t i = 0;
            while (fast[f][i] == slow[f][i]) ++i;
            FAIL() << "seed " << seed << " frame " << f << ": first difference at (" << i % 96 << ", " << i / 96 << ")";
        }
    }
    EXPECT_GT(fast_shifts_total, 500);  // the fast path really ran
}

}  // namespace
