// Tweens, fades and filmstrip playback on the fake backend's settable clock.
#include "filmstrip.h"
#include "font.h"
#include "scene_fixture.h"
#include "text.h"
#include "tween.h"

namespace {

using SurfTween = SceneTest;
using SurfFilmstrip = SceneTest;

// Tween values are 16.16 fixed point, so px(100) is 6553600. Multiplying also works for negative
// positions, and the full range from -32768 to 32767 fits in an int32_t.
constexpr int32_t px(int v) { return v * 65536; }

// Runs one frame at clock time t (microseconds).
void frame_at(uint64_t t) {
    fake.now_us = t;
    // Cleared before the tick, so fake_count afterwards covers this one frame.
    fake.log.clear();
    surf_tick();
}

TEST_F(SurfTween, EasingValuesOfAnXTween) {
    struct Case {
        int ease;
        uint64_t at_ms;
        int x;
    };
    // 0 -> 100 over 1 s: the curves at a quarter, a half and three quarters.
    const Case cases[] = {
        {SURF_EASE_LINEAR, 250, 25}, {SURF_EASE_IN, 250, 6},
        {SURF_EASE_OUT, 250, 43},    {SURF_EASE_IN_OUT, 250, 12},
        {SURF_EASE_IN_OUT, 500, 50}, {SURF_EASE_IN_OUT, 750, 87},
        {SURF_EASE_OUT, 750, 93},    {9, 250, 25},  // unknown easings are linear
    };
    // Expected positions are rounded down. At a quarter, ease-in gives 0.25 squared, 6.25 pixels,
    // so 6; ease-out gives 1 - 0.75 squared, 43.75, so 43; ease-in-out gives 2 * 0.25 squared,
    // 12.5, so 12.
    for (const Case& c : cases) {
        surf_node* r = add_rect(surf_screen(), 0, 0, 4, 4, 1);
        // Starts at a time other than zero, so progress has to be measured from the moment of the
        // request and not from the clock's origin.
        fake.now_us = 1000;
        ASSERT_TRUE(surf_node_tween(r, SURF_PROP_X, px(100), 1000, c.ease));
        EXPECT_EQ(surf_state.tween_count, 1);
        frame_at(1000 + c.at_ms * 1000);
        EXPECT_EQ(r->x, c.x) << "ease " << c.ease << " at " << c.at_ms;
        frame_at(1000 + 1000 * 1000);  // the first frame at the end lands on the target
        EXPECT_EQ(r->x, 100);
        // A finished tween gives its slot back, which is why the next case can expect a count of
        // exactly 1.
        EXPECT_EQ(surf_state.tween_count, 0);
        surf_node_destroy(r);
    }
}

TEST_F(SurfTween, EasingSquaresDoNotOverflow) {
    // Fractions run up to 65536 for 1.0. The square of 65535 is 4294836225, too large for a signed
    // 32-bit value; shifted down by 16 it gives 65534.
    EXPECT_EQ(surf_ease_fraction(SURF_EASE_IN, 65535), 65534);
    EXPECT_EQ(surf_ease_fraction(SURF_EASE_OUT, 0), 0);
    EXPECT_EQ(surf_ease_fraction(SURF_EASE_OUT, 1), 2);
    EXPECT_EQ(surf_ease_fraction(SURF_EASE_IN_OUT, 32767), 32766);
    // Past the middle the curve is mirrored: 65536 - 40000 = 25536, twice its square over 65536 is
    // 19900, and 65536 - 19900 = 45636.
    EXPECT_EQ(surf_ease_fraction(SURF_EASE_IN_OUT, 40000), 45636);

    // The widest span a position can have, over a duration whose microseconds
    // need more than 32 bits.
    surf_node* r = add_rect(surf_screen(), -32768, 0, 4, 4, 1);
    ASSERT_TRUE(surf_node_tween(r, SURF_PROP_X, px(32767), 5000000, SURF_EASE_IN));
    EXPECT_EQ(surf_state.tweens[0].duration, 5000000000ull);
    frame_at(2500000000ull);
    // Half the time eased in is a quarter of the way: 65535 / 4 = 16383 pixels from -32768.
    EXPECT_EQ(r->x, -32768 + 65535 / 4);
    frame_at(4999999999ull);
    // One microsecond before the end the fraction is 65535, eased to 65534. Of the 65535-pixel
    // span that gives 65533 after rounding down, and -32768 + 65533 = 32765.
    EXPECT_EQ(r->x, 32765);
    frame_at(5000000000ull);
    EXPECT_EQ(r->x, 32767);
}

TEST_F(SurfTween, TargetsSetAtOnceTakeNoSlot) {
    surf_node* r = add_rect(surf_screen(), 7, 0, 4, 4, 1);
    // Success here means the property has or will get its value, not that a tween is running.
    EXPECT_TRUE(surf_node_tween(r, SURF_PROP_X, px(7), 500, SURF_EASE_LINEAR));  // already there
    EXPECT_TRUE(surf_node_tween(r, SURF_PROP_Y, px(9), 0, SURF_EASE_LINEAR));    // no time
    EXPECT_TRUE(surf_node_tween(r, SURF_PROP_Y, px(11), -5, SURF_EASE_LINEAR));
    EXPECT_EQ(r->y, 11);
    EXPECT_EQ(surf_state.tween_count, 0);
    // A property of -1 asks about all of the node's tweens.
    EXPECT_FALSE(surf_node_tweening(r, -1));

    // Without a clock slot every tween jumps to its target.
    surf_deinit();
    // Static because the engine is still running on this table when the test body returns. It is
    // filled by assignment, so a repeated run starts from a fresh copy.
    static surf_backend table;
    table = fake_backend_table();
    table.clock_us = nullptr;
    fake_backend_open(64, 48);
    ASSERT_TRUE(surf_init(&table, 64, 48, nullptr));
    r = surf_rect_create(0, 0, 4, 4, 1);
    surf_node_add(surf_screen(), r);
    EXPECT_TRUE(surf_node_tween(r, SURF_PROP_X, px(30), 1000, SURF_EASE_OUT));
    // The value is there straight after the call, with no tick in between.
    EXPECT_EQ(r->x, 30);
    EXPECT_EQ(surf_state.tween_count, 0);
}

TEST_F(SurfTween, FullTableSetsTheTargetAtOnce) {
    surf_node* r = add_rect(surf_screen(), 0, 0, 4, 4, 1);
    std::vector<surf_node*> others;
    // Each tween needs a node of its own, since a second one on the same node and property would
    // replace the first.
    for (int i = 0; i < SURF_TWEEN_MAX; ++i) {
        others.push_back(add_rect(surf_screen(), 0, 0, 2, 2, 1));
        ASSERT_TRUE(surf_node_tween(others.back(), SURF_PROP_X, px(50), 1000, SURF_EASE_LINEAR));
    }
    EXPECT_EQ(surf_state.tween_count, SURF_TWEEN_MAX);
    // A full table is no failure: the call returns true and the node skips the animation.
    EXPECT_TRUE(surf_node_tween(r, SURF_PROP_X, px(40), 1000, SURF_EASE_LINEAR));
    EXPECT_EQ(r->x, 40);
    EXPECT_FALSE(surf_node_tweening(r, SURF_PROP_X));
    // Freeing a node frees its slot, which the next request takes.
    surf_node_destroy(others[10]);
    EXPECT_EQ(surf_state.tween_count, SURF_TWEEN_MAX - 1);
    // The node stands at 40, so a target of 0 is a real change and needs a slot. It lands in slot
    // 10, the one others[10] had.
    EXPECT_TRUE(surf_node_tween(r, SURF_PROP_X, px(0), 1000, SURF_EASE_LINEAR));
    EXPECT_EQ(surf_state.tweens[10].node, r);
}

TEST_F(SurfTween, ReplacementParallelPropertiesAndCancelling) {
    surf_image* img = rgb565(8, 8, [](int, int) { return uint16_t(0xF800); });
    surf_node* s = surf_sprite_create(img, 0, 0);
    surf_node_add(surf_screen(), s);
    ASSERT_TRUE(surf_node_fade_to(s, 0, 1000));
    // One node and property pair has at most one tween, so the count stays at 1 and only the
    // target changes.
    ASSERT_TRUE(surf_node_fade_to(s, 100, 1000));  // replaces the first
    EXPECT_EQ(surf_state.tween_count, 1);
    EXPECT_EQ(surf_state.tweens[0].to, 100 << 16);
    EXPECT_TRUE(surf_node_fading(s));

    ASSERT_TRUE(surf_node_tween(s, SURF_PROP_X, px(20), 1000, SURF_EASE_LINEAR));
    ASSERT_TRUE(surf_node_tween(s, SURF_PROP_Y, px(40), 1000, SURF_EASE_LINEAR));
    frame_at(500000);
    EXPECT_EQ(s->x, 10);
    EXPECT_EQ(s->y, 20);
    EXPECT_EQ(s->opacity, 177);  // 255 - 77.5, rounded down
    EXPECT_TRUE(surf_node_tweening(s, -1));

    // A position set directly must win; a position tween left running would overwrite it on the
    // next frame.
    surf_node_set_pos(s, 1, 1);  // cancels both position tweens, not the fade
    EXPECT_FALSE(surf_node_tweening(s, SURF_PROP_X));
    EXPECT_FALSE(surf_node_tweening(s, SURF_PROP_Y));
    EXPECT_TRUE(surf_node_fading(s));
    surf_node_fade_cancel(s);
    EXPECT_FALSE(surf_node_fading(s));
    EXPECT_EQ(surf_state.tween_count, 0);

    ASSERT_TRUE(surf_node_tween(s, SURF_PROP_X, px(20), 1000, SURF_EASE_LINEAR));
    ASSERT_TRUE(surf_node_tween(s, SURF_PROP_SCALE, 131072, 1000, SURF_EASE_LINEAR));
    surf_node_tween_cancel(s, -1);
    EXPECT_EQ(surf_state.tween_count, 0);
    // Cancelling leaves the value where it was. The node stays at 1 and does not jump to the
    // target of 20.
    frame_at(900000);
    EXPECT_EQ(s->x, 1);
}

// A request the node's kind can't carry out returns false and takes no slot, unlike the tweens
// that jump to their target and return true. The layer, nine-patch and label are never added to
// the screen, so a tween does not need its node in the tree.
TEST_F(SurfTween, PropertiesByKind) {
    surf_image* img = rgb565(8, 8, [](int, int) { return uint16_t(0x07E0); });
    surf_node* g = surf_group_create(0, 0);
    surf_node* r = add_rect(surf_screen(), 0, 0, 4, 4, 1);
    surf_node* layer = surf_layer_create(img, 0, 0, 20);
    surf_node* nine = surf_ninepatch_create(img, 0, 0, 20, 20, 2, 2, 2, 2);
    surf_node_add(surf_screen(), g);
    EXPECT_FALSE(surf_node_fade_to(g, 10, 100));
    EXPECT_FALSE(surf_node_tween(r, SURF_PROP_OPACITY, 0, 100, 0));
    EXPECT_FALSE(surf_node_tween(r, SURF_PROP_SCALE, 131072, 100, 0));
    EXPECT_FALSE(surf_node_tween(layer, SURF_PROP_SCALE, 131072, 100, 0));
    EXPECT_FALSE(surf_node_tween(r, 4, 0, 100, 0));
    // -1 stands for all properties when asking or cancelling, but it is no valid property to
    // animate.
    EXPECT_FALSE(surf_node_tween(r, -1, 0, 100, 0));
    EXPECT_FALSE(surf_node_tween(nullptr, SURF_PROP_X, 0, 100, 0));
    EXPECT_EQ(surf_state.tween_count, 0);
    EXPECT_TRUE(surf_node_tween(g, SURF_PROP_Y, px(5), 100, 0));  // a group has a position
    EXPECT_TRUE(surf_node_fade_to(layer, 10, 100));
    EXPECT_TRUE(surf_node_fade_to(nine, 10, 100));
    surf_node* label = surf_label_create(surf_font_by_index(0), "fade", 0, 0, 0xFFFF);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(surf_node_fade_to(label, 10, 100));
    EXPECT_FALSE(surf_node_tween(label, SURF_PROP_SCALE, 131072, 100, 0));
    // The four are the group's y and the fades of the layer, the nine-patch and the label.
    EXPECT_EQ(surf_state.tween_count, 4);
}

TEST_F(SurfTween, ScaleAndOpacityStepThroughTheirDamageRules) {
    surf_image* img = argb(8, 8, [](int, int) { return 0xFFFF0000u; });
    surf_node* s = surf_sprite_create(img, 4, 4);
    surf_node_add(surf_screen(), s);
    frame_at(0);
    ASSERT_TRUE(surf_node_tween(s, SURF_PROP_SCALE, 4 * 65536, 1000, SURF_EASE_LINEAR));
    frame_at(500000);  // scale 2.5
    // Halfway from 1.0 to 4.0 is 2.5, or 163840 in 16.16, which is 5 * 32768. The 8-pixel image is
    // then 20 pixels wide.
    EXPECT_EQ(surf_node_scale(s), 5 * 32768);
    EXPECT_EQ(s->w, 20);
    EXPECT_EQ(fake_count(fake_op::present), 1);
    EXPECT_TRUE(fake_region_is({4, 4, 20, 20}, 0xF800));
    frame_at(1000000);
    EXPECT_EQ(s->w, 32);

    ASSERT_TRUE(surf_node_fade_to(s, 0, 100));
    frame_at(1100000);
    EXPECT_EQ(s->opacity, 0);
    // Fading to zero has to repaint what was under the sprite at its full scaled size of 32 by 32.
    EXPECT_TRUE(fake_region_is({4, 4, 32, 32}, bg));
    frame_at(1200000);  // nothing left to change: nothing drawn
    EXPECT_EQ(fake_count(fake_op::present), 0);
}

// A 64 x 48 image in 1 x 1 frames: 3072 frames, enough to count steps.
surf_node* long_strip(SceneTest& t) {
    // Each pixel's value is its own frame number, from 0 to 3071, so no two frames look alike.
    surf_image* img = t.rgb565(64, 48, [](int x, int y) { return uint16_t(x + y * 64); });
    surf_node* f = surf_filmstrip_create(img, 1, 1, 0, 0);
    surf_node_add(surf_screen(), f);
    return f;
}

TEST_F(SurfFilmstrip, LateStepsAdvanceByTheDueFramesOnSchedule) {
    surf_node* f = long_strip(*this);
    surf_node_set_fps(f, 655360);  // 10 fps: a 100 ms period
    // The engine counts the strips that are running; pausing, stopping or destroying one has to
    // keep this number right.
    EXPECT_EQ(surf_state.playing_filmstrips, 1);
    frame_at(1000000);  // schedules only
    EXPECT_EQ(f->u.filmstrip.next_frame_us, 1100000u);
    EXPECT_EQ(surf_node_frame(f), 0);
    frame_at(1099999);
    EXPECT_EQ(surf_node_frame(f), 0);
    // The frame due at 1100000 counts as well, so 250 ms late means 2 + 1 = 3 frames. The next
    // time is 1100000 + 3 * 100000, not 100 ms after the late tick.
    frame_at(1350000);  // 250 ms after the scheduled time: 3 frames due
    EXPECT_EQ(surf_node_frame(f), 3);
    EXPECT_EQ(f->u.filmstrip.next_frame_us, 1400000u);  // still on the 100 ms grid
    EXPECT_EQ(fake_count(fake_op::present), 1);
    frame_at(1400000);
    EXPECT_EQ(surf_node_frame(f), 4);

    // Far behind: the frames due are taken and a new schedule starts from now.
    frame_at(6400000);
    // The next frame was due at 1500000. By 6400000 that makes 49 whole periods plus the due
    // frame, so 50.
    EXPECT_EQ(surf_node_frame(f), 4 + 50);
    EXPECT_EQ(f->u.filmstrip.next_frame_us, 6500000u);
}

TEST_F(SurfFilmstrip, TwentyFourFramesPerSecondAtASixtyHertzTick) {
    surf_node* f = long_strip(*this);
    surf_node_set_fps(f, 24 * 65536);
    uint64_t t = 0;
    // A frame lasts about 41667 microseconds, two and a half ticks. Restarting the period at each
    // late tick would step once every three ticks and reach only 200 frames instead of 240.
    for (int tick = 0; tick <= 600; ++tick, t += 16667) frame_at(t);  // 10 s
    EXPECT_EQ(surf_node_frame(f), 240);
}

TEST_F(SurfFilmstrip, FrameStepsWrapAroundTheStrip) {
    surf_image* img = rgb565(48, 16, [](int x, int) { return uint16_t(x); });
    surf_node* f = surf_filmstrip_create(img, 16, 16, 0, 0);  // 3 frames
    surf_node_add(surf_screen(), f);
    surf_node_set_fps(f, 655360);
    // Only schedules: the first step falls due at 100001.
    frame_at(1);
    frame_at(1 + 100000 * 7);  // 7 due: 7 mod 3 = 1 frame on
    EXPECT_EQ(surf_node_frame(f), 1);
    frame_at(1 + 100000 * 9);  // 2 due
    EXPECT_EQ(surf_node_frame(f), 0);
}

TEST_F(SurfFilmstrip, RateAndPlayStateKeepTheCount) {
    surf_node* f = long_strip(*this);
    // Negative rates are stored as 0, and a strip with rate 0 does not count as playing.
    surf_node_set_fps(f, -5);
    EXPECT_EQ(surf_node_fps(f), 0);
    EXPECT_FALSE(surf_node_playing(f));
    EXPECT_EQ(surf_state.playing_filmstrips, 0);
    // Pausing a strip that was not running must not take the count below zero.
    surf_node_set_playing(f, false);
    // Rate and play state are separate: a strip runs only with a rate above zero and while not
    // paused.
    surf_node_set_fps(f, 65536);
    EXPECT_EQ(surf_state.playing_filmstrips, 0);  // paused
    surf_node_set_playing(f, true);
    EXPECT_EQ(surf_state.playing_filmstrips, 1);
    EXPECT_TRUE(surf_node_playing(f));
    surf_node_set_fps(f, 131072);  // running to running
    EXPECT_EQ(surf_state.playing_filmstrips, 1);

    frame_at(10);
    EXPECT_NE(f->u.filmstrip.next_frame_us, 0u);
    surf_node_set_playing(f, true);  // play on a playing strip restarts its timing
    // Zero means not scheduled yet, so the next tick sets a new time and leaves the frame alone.
    EXPECT_EQ(f->u.filmstrip.next_frame_us, 0u);
    EXPECT_EQ(surf_state.playing_filmstrips, 1);

    surf_node_set_fps(f, 0);
    EXPECT_EQ(surf_state.playing_filmstrips, 0);
    surf_node_set_fps(f, 65536);
    // Destroyed while running, so the destruction itself has to lower the count.
    surf_node_destroy(f);
    EXPECT_EQ(surf_state.playing_filmstrips, 0);

    // Other kinds ignore it all.
    surf_node* r = add_rect(surf_screen(), 0, 0, 2, 2, 1);
    surf_node_set_fps(r, 65536);
    surf_node_set_playing(r, true);
    surf_node_set_frame(r, 3);
    EXPECT_EQ(surf_node_fps(r), 0);
    EXPECT_FALSE(surf_node_playing(r));
    EXPECT_EQ(surf_node_frame(r), 0);
    EXPECT_EQ(surf_state.playing_filmstrips, 0);
}

TEST_F(SurfFilmstrip, SetFrameClampsAndOneFrameStripsStandStill) {
    surf_image* img = rgb565(64, 48, [](int x, int y) { return uint16_t(x ^ y); });
    surf_node* f = surf_filmstrip_create(img, 16, 16, 0, 0);  // 12 frames
    surf_node_add(surf_screen(), f);
    frame_at(0);
    surf_node_set_frame(f, -4);
    EXPECT_EQ(surf_node_frame(f), 0);
    // Frame 0 was already showing, so clamping to it changes nothing and damages nothing.
    EXPECT_TRUE(damage().empty());
    surf_node_set_frame(f, 99);
    EXPECT_EQ(surf_node_frame(f), 11);
    EXPECT_EQ(damage(), (std::vector<surf_rect>{{0, 0, 16, 16}}));
    // 65541 keeps only its low 16 bits, 5, before the clamp. Clamping first would have given 11.
    surf_node_set_frame(f, 65536 + 5);  // taken as 16 bits
    EXPECT_EQ(surf_node_frame(f), 5);

    surf_node* one = surf_filmstrip_create(img, 64, 48, 0, 0);
    surf_node_add(surf_screen(), one);
    surf_node_set_fps(one, 655360);
    frame_at(1000);
    frame_at(900000);
    EXPECT_EQ(surf_node_frame(one), 0);
    EXPECT_EQ(one->u.filmstrip.next_frame_us, 0u);  // never visited
}

}  // namespace
