// Scroll views: ranges, drag and rubber band, release, fling and ease steps,
// the fling list, touch hand-over, the wheel and the fast pixel-moving path,
// which must give the same frames as redrawing.
#include <cstdlib>
#include <random>

#include "input.h"
#include "scene_fixture.h"
#include "scroll.h"
#include "touch.h"

namespace {

class SurfScroll : public SceneTest {
public:
    void SetUp() override { start(64, 48); }
    // A view at (x, y) of w x h with one rect child of cw x ch.
    surf_node* view_with(int x, int y, int w, int h, int cw, int ch, surf_node* parent = nullptr) {
        surf_node* v = surf_scrollview_create(x, y, w, h);
        surf_node_add(parent ? parent : surf_screen(), v);
        add_rect(v, 0, 0, cw, ch, 0x1234);
        return v;
    }
    static void send(int x, int y, uint8_t type, uint8_t id = 0) {
        const surf_touch_event ev{static_cast<int16_t>(x), static_cast<int16_t>(y), type, id};
        surf_touch_dispatch(&ev);
    }
    static std::pair<int, int> offset(const surf_node* v) {
        int x, y;
        surf_node_scroll_offset(v, &x, &y);
        return {x, y};
    }
};

TEST_F(SurfScroll, RangesFollowTheChildren) {
    surf_node* v = view_with(0, 0, 20, 10, 20, 10);
    EXPECT_FALSE(surf_scroll_can_x(v));
    EXPECT_FALSE(surf_scroll_can_y(v));
    // The content now ends at 5 + 30 = 35 and 30 + 4 = 34. Less the 20 x 10 view, the offsets run
    // to 15 and 24, which is where the scroll_to calls below are clamped.
    add_rect(v, 5, 30, 30, 4, 1);
    int right, bottom;
    surf_scroll_extent(v, &right, &bottom);
    EXPECT_EQ(right, 35);
    EXPECT_EQ(bottom, 34);
    EXPECT_TRUE(surf_scroll_can_x(v));
    EXPECT_TRUE(surf_scroll_can_y(v));
    surf_node_scroll_to(v, -5, 999);
    EXPECT_EQ(offset(v), (std::pair{0, 24}));
    surf_node_scroll_to(v, 999, -1);
    EXPECT_EQ(offset(v), (std::pair{15, 0}));
    // The longest content there is: bounds end at 32767, so offsets stay in 16.16.
    surf_node* tall = view_with(0, 0, 10, 10, 10, 10);
    // 32000 + 32767 would end at 64767 and is cut at 32767, so the range is 32767 - 10 = 32757. In
    // 16.16 that leaves about 10 pixels before 32 bits overflow, which the drag past the end below
    // must not do. The fling steps then bring the view back to its end.
    add_rect(tall, 0, 32000, 10, 32767, 1);
    surf_node_scroll_to(tall, 0, 40000);
    EXPECT_EQ(offset(tall), (std::pair{0, 32757}));
    const surf_touch_event down{2, 2, TOUCH_DOWN, 0}, move{2, -32768, TOUCH_MOVE, 0}, up{2, -32768, TOUCH_UP, 0};
    surf_scroll_grab(tall, &down);
    surf_scroll_drag(tall, &move);
    surf_scroll_drag(tall, &up);
    for (int i = 0; i < 40; ++i) surf_flings_step();
    EXPECT_EQ(offset(tall), (std::pair{0, 32757}));
    surf_node_destroy(tall);
    // A node that is not a scroll view ignores the scroll and reads as 0,0.
    surf_node* r = surf_rect_create(0, 0, 4, 4, 1);
    EXPECT_FALSE(surf_scroll_can_y(r));
    surf_node_scroll_to(r, 3, 3);
    EXPECT_EQ(offset(r), (std::pair{0, 0}));
    surf_node_destroy(r);
}

TEST_F(SurfScroll, DragRubberBandsPastEitherEnd) {
    surf_node* v = view_with(0, 0, 40, 40, 40, 340);  // range 300
    send(10, 10, TOUCH_DOWN);                         // empty space of a scrollable view: grabbed
    send(10, 110, TOUCH_MOVE);                        // 100 past the top
    // A pull of 100 past an end moves the content by half, 50. The same holds at the far end
    // below, where 300 + 50 = 350.
    EXPECT_EQ(v->u.scroll.offset_y, -50 * 65536);
    send(10, 10, TOUCH_UP);
    v->u.scroll.offset_y = 300 * 65536;
    surf_fling_remove(v);
    send(10, 30, TOUCH_DOWN);
    send(10, -70, TOUCH_MOVE);  // 100 past the bottom
    EXPECT_EQ(v->u.scroll.offset_y, 350 * 65536);
    EXPECT_EQ(v->u.scroll.offset_x, 0);  // the x axis cannot scroll
    // Far moves in 16.16 do not overflow.
    send(10, -32768, TOUCH_MOVE);
    EXPECT_GT(v->u.scroll.offset_y, 300 * 65536);
    send(10, 32767, TOUCH_MOVE);
    EXPECT_LT(v->u.scroll.offset_y, 0);
}

TEST_F(SurfScroll, ReleaseStopsSlowDragsAndFlingsFastOnes) {
    surf_node* v = view_with(0, 0, 40, 40, 40, 400);
    // The limit lies between these two, about a fifth of a pixel per tick. The slow one goes
    // first, while the fling list is still empty.
    for (int32_t speed : {13107, 13108}) {
        surf_scroll_grab(v, nullptr);
        const surf_touch_event down{10, 10, TOUCH_DOWN, 0};
        surf_scroll_grab(v, &down);
        // Offset 50 lies inside the range of 360, so there is no overshoot to ease back and the
        // speed alone decides. Both are set after the grab, so that the grab cannot overwrite
        // them.
        v->u.scroll.offset_y = 50 * 65536;
        v->u.scroll.velocity_y = speed;
        const surf_touch_event up{10, 10, TOUCH_UP, 0};
        surf_scroll_drag(v, &up);
        EXPECT_EQ(surf_state.flings.count, speed > 13107 ? 1 : 0) << speed;
        EXPECT_EQ(v->u.scroll.velocity_y, speed > 13107 ? speed : 0);
        EXPECT_EQ(v->u.scroll.dragging, 0);
    }
}

TEST_F(SurfScroll, SettleAxisSteps) {
    // A fling at 10 pixels per tick.
    int32_t p = 0, v = 10 * 65536;
    const int32_t range = 1000 * 65536;
    // Starts at 1 because the call that ends the loop is a tick too: it still moves by the last
    // speed, rounds to a whole pixel and returns false. The addition after the loop accounts for
    // that same step.
    int ticks = 1;
    int32_t expect_p = 0, expect_v = 10 * 65536;
    while (surf_scroll_settle_axis(&p, &v, range)) {
        expect_p += expect_v;
        expect_v = 15 * expect_v / 16;
        ASSERT_EQ(p, expect_p);
        ASSERT_EQ(v, expect_v);
        ++ticks;
    }
    expect_p += expect_v;
    EXPECT_EQ(p, (expect_p + 0x8000) & ~0xFFFF);
    EXPECT_EQ(v, 0);
    // The speed has fallen to about 13640 by tick 61, and 15/16 of that is below the limit. The
    // moves add up to 10 x 16 x (1 - (15/16)^61), about 156.9 pixels, which rounds to 157.
    EXPECT_EQ(ticks, 61);  // 15/16 per tick from 655360 until the next would be at most 13106
    EXPECT_EQ(p, 157 * 65536);
    EXPECT_LE(std::abs(15 * expect_v / 16), 13106);

    // Running past the end stops moving outward at once, then eases back.
    p = range - 65536;
    v = 5 * 65536;
    EXPECT_TRUE(surf_scroll_settle_axis(&p, &v, range));
    EXPECT_EQ(p, range + 4 * 65536);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(surf_scroll_settle_axis(&p, &v, range));
    EXPECT_EQ(p, range + 3 * 65536);

    // A 100 pixel overshoot eases a quarter of the way per tick and snaps.
    p = -100 * 65536;
    v = 0;
    // After 20 calls about 100 x (3/4)^20 = 0.32 pixels are left, and call 21 lands on 0. Counting
    // from 1 includes that last call, which returns false.
    int steps = 1;
    while (surf_scroll_settle_axis(&p, &v, range)) ++steps;
    EXPECT_EQ(p, 0);
    EXPECT_EQ(steps, 21);
}

TEST_F(SurfScroll, TheFlingStepRunsTheListAndDropsViewsAtRest) {
    surf_node* a = view_with(0, 0, 20, 20, 20, 100);
    surf_node* b = view_with(20, 0, 20, 20, 20, 100);
    // The list is filled by hand, so count has to match the entries. a coasts inside its range
    // while b sits one pixel past its top end.
    a->u.scroll.velocity_y = 2 * 65536;
    b->u.scroll.offset_y = -65536;
    surf_state.flings.views[0] = a;
    surf_state.flings.views[1] = b;
    surf_state.flings.count = 2;
    // One frame steps the list once: a moves by its speed of 2 pixels and b gets back a quarter of
    // its one pixel.
    frame();
    EXPECT_EQ(a->u.scroll.offset_y, 2 * 65536);
    EXPECT_EQ(b->u.scroll.offset_y, -65536 + (65536 >> 2));
    for (int i = 0; i < 200 && surf_state.flings.count; ++i) frame();
    EXPECT_EQ(surf_state.flings.count, 0);
    EXPECT_EQ(b->u.scroll.offset_y, 0);
    EXPECT_EQ(a->u.scroll.offset_y & 0xFFFF, 0);
    surf_node_destroy(a);  // and a freed view leaves the list
}

TEST_F(SurfScroll, AFullFlingListClampsAnOvershotRelease) {
    surf_node* views[9];
    for (int i = 0; i < 9; ++i) views[i] = view_with(i * 7, 0, 6, 20, 6, 60);
    for (int i = 0; i < 9; ++i) {
        const surf_touch_event down{static_cast<int16_t>(i * 7 + 1), 5, TOUCH_DOWN, 0};
        const surf_touch_event move{static_cast<int16_t>(i * 7 + 1), 45, TOUCH_MOVE, 0};
        const surf_touch_event up{static_cast<int16_t>(i * 7 + 1), 45, TOUCH_UP, 0};
        surf_scroll_grab(views[i], &down);
        surf_scroll_drag(views[i], &move);
        EXPECT_EQ(views[i]->u.scroll.offset_y, -20 * 65536);
        surf_scroll_drag(views[i], &up);
    }
    // Eight releases fill the list. The ninth view has no entry to ease it back, so its release
    // sets the offset to 0 at once, while the eighth is still displaced because no step has run.
    EXPECT_EQ(surf_state.flings.count, 8);
    EXPECT_EQ(views[8]->u.scroll.offset_y, 0);  // not left displaced
    EXPECT_EQ(views[7]->u.scroll.offset_y, -20 * 65536);
}

void record(surf_node* node, surf_touch_event* ev, void*);
std::vector<std::pair<surf_node*, surf_touch_event>> seen;
void record(surf_node* node, surf_touch_event* ev, void*) { seen.push_back({node, *ev}); }

TEST_F(SurfScroll, ATouchIsHandedToTheViewAfterEightPixels) {
    struct move_case {
        int dx, dy;
        bool handed;
        bool keep;
    };
    const move_case cases[] = {
        {0, 9, true, false},  {0, 8, false, false}, {12, 12, true, false},  // diagonal: the vertical test
        {9, 0, false, false},                                               // the view cannot scroll along x
        {0, 20, false, true},                                               // a keep-touch node keeps it
    };
    for (const move_case& c : cases) {
        seen.clear();
        surf_node* v = view_with(0, 0, 40, 40, 40, 200);
        surf_node* button = add_rect(v, 5, 5, 20, 10, 1);
        surf_node_set_on_touch(button, record, nullptr);
        surf_node_set_keep_touch(button, c.keep);
        send(10, 10, TOUCH_DOWN);
        send(10 + c.dx, 10 + c.dy, TOUCH_MOVE);
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[0].second.type, TOUCH_DOWN);
        if (c.handed) {
            EXPECT_EQ(seen.size(), 2u);
            // The button gets an up in place of the move, at the point where the touch left it, so
            // its press ends.
            EXPECT_EQ(seen[1].second.type, TOUCH_UP);
            EXPECT_EQ(seen[1].second.y, 10 + c.dy);
            EXPECT_EQ(surf_touch_slot_find(0)->target, v);
            EXPECT_TRUE(v->u.scroll.dragging);
            // From the hand-over point the finger goes 30 up, so the offset is 30. Measured from
            // the touch-down, the first case would give 30 - 9 = 21.
            send(10 + c.dx, 10 + c.dy - 30, TOUCH_MOVE);  // drags from the hand-over point
            EXPECT_EQ(offset(v), (std::pair{0, 30}));
        } else {
            EXPECT_EQ(seen[1].second.type, TOUCH_MOVE);
            EXPECT_EQ(surf_touch_slot_find(0)->target, button);
        }
        send(0, 0, TOUCH_UP);
        surf_node_destroy(v);
    }
}

TEST_F(SurfScroll, WheelScrollsTheViewUnderThePointer) {
    surf_node* vertical = view_with(0, 0, 30, 30, 30, 100);
    surf_node* horizontal = view_with(32, 0, 30, 30, 100, 30);
    surf_wheel_reset();
    // This view has no x range, so the 7 is dropped and the 20 goes to y; the view beside it does
    // the reverse with its 9.
    surf_wheel_inject(5, 5, 7, 20);
    EXPECT_EQ(offset(vertical), (std::pair{0, 20}));
    surf_wheel_inject(40, 5, 9, 20);
    EXPECT_EQ(offset(horizontal), (std::pair{9, 0}));
    surf_wheel_inject(5, 5, 0, 500);  // clamped, never past the end
    EXPECT_EQ(offset(vertical), (std::pair{0, 70}));
    surf_wheel_inject(5, 40, 0, 5);  // no view there: queued
    surf_wheel_event w;
    ASSERT_TRUE(surf_wheel_pop(&w));
    EXPECT_EQ(w.y, 40);
    EXPECT_FALSE(surf_wheel_pop(&w));
    // A view whose content fits takes nothing, so the event is queued as if no view were there.
    surf_node* fits = view_with(0, 34, 30, 10, 30, 10);
    surf_wheel_inject(5, 38, 0, 5);
    EXPECT_EQ(offset(fits), (std::pair{0, 0}));
    EXPECT_TRUE(surf_wheel_pop(&w));
}

// Frames of the same scene and input, scrolled with and without moving pixels.
struct diff_run {
    std::vector<std::vector<uint16_t>> frames;
    int scroll_moves = 0;
};

// Starts and ends an engine of its own, so the caller has to shut its own down first. The fixed
// seed, and draws that do not depend on the flags, give two runs the same input; the flags change
// the scroll path, the backing and the nesting.
diff_run run_scrolling(bool fast, bool opaque, bool nested) {
    diff_run out;
    const surf_backend* be = fake_backend_open(64, 48);
    const surf_config cfg{256, 0x10A3};
    surf_init(be, 64, 48, &cfg);
    surf_node* parent = surf_screen();
    if (nested) {
        parent = surf_scrollview_create(0, 0, 64, 48);
        surf_node_add(surf_screen(), parent);
    }
    surf_node* v = surf_scrollview_create(8, 6, 40, 30);
    surf_node_add(parent, v);
    surf_node_add(v, surf_rect_create(0, 0, 40, opaque ? 200 : 20, 0x0011));
    surf_node* stripes[10];
    for (int i = 0; i < 10; ++i) {
        stripes[i] = surf_rect_create(2 + i * 3, i * 19, 12, 7, static_cast<uint16_t>(0xF800 + i * 0x0841));
        surf_node_add(v, stripes[i]);
    }
    // Holds the content end at 200 with either backing, so the range stays 200 - 30 = 170. Moved
    // stripes end at 189 + 7 = 196 at most and cannot extend it.
    surf_node_add(v, surf_rect_create(0, 190, 4, 10, 0xFFFF));
    surf_node* above = surf_rect_create(30, 10, 20, 6, 0x07E0);  // drawn over the view
    surf_node_add(parent, above);
    surf_scrollview_set_fast_scroll(v, fast);
    std::mt19937 rng(21);
    auto snap = [&] {
        surf_tick();
        out.frames.push_back(fake.pixels);
    };
    snap();
    for (int step = 0; step < 60; ++step) {
        const int y = static_cast<int>(rng() % 40) - 10;
        if (step % 3 == 0)
            surf_node_set_pos(stripes[rng() % 10], static_cast<int>(rng() % 30), static_cast<int>(rng() % 190));
        if (step % 4 == 0) surf_node_set_color(stripes[rng() % 10], static_cast<uint16_t>(rng()));
        surf_node_scroll_to(v, 0, static_cast<int>(rng() % 200));
        if (step % 5 == 0) surf_node_set_pos(above, static_cast<int>(rng() % 50), y);
        if (step % 7 == 0) {  // a drag and a fling in the same frame as a change
            const surf_touch_event down{20, 20, TOUCH_DOWN, 1}, move{20, 5, TOUCH_MOVE, 1}, up{20, 2, TOUCH_UP, 1};
            surf_touch_inject(&down);
            surf_touch_inject(&move);
            surf_node_set_pos(stripes[step % 10], 3, 40 + step);
            surf_touch_inject(&up);
        }
        snap();
    }
    for (int i = 0; i < 40; ++i) snap();  // flings running out
    out.scroll_moves = fake_count(fake_op::scroll_v);
    surf_deinit();
    return out;
}

TEST_F(SurfScroll, FastScrollGivesTheSameFramesAsRedrawing) {
    // SetUp has started an engine, and run_scrolling starts its own. The start() at the end puts
    // one back for the fixture.
    surf_deinit();
    const diff_run slow = run_scrolling(false, true, false);
    const diff_run fast = run_scrolling(true, true, false);
    EXPECT_EQ(slow.scroll_moves, 0);
    // Equal frames would prove nothing if the fast path had not been taken, so the pixel moves are
    // counted as well.
    EXPECT_GT(fast.scroll_moves, 20);
    ASSERT_EQ(slow.frames.size(), fast.frames.size());
    for (size_t i = 0; i < slow.frames.size(); ++i) ASSERT_EQ(slow.frames[i], fast.frames[i]) << "frame " << i;
    start(64, 48);
}

TEST_F(SurfScroll, TransparentContentAndNestedViewsRedrawInstead) {
    surf_deinit();
    for (auto [opaque, nested] : {std::pair{false, false}, std::pair{true, true}}) {
        const diff_run slow = run_scrolling(false, opaque, nested);
        const diff_run fast = run_scrolling(true, opaque, nested);
        // Without a full backing, or inside another scroll view, no pixels are moved even though
        // the flag is on, and the frames still have to match.
        EXPECT_EQ(fast.scroll_moves, 0);
        ASSERT_EQ(slow.frames.size(), fast.frames.size());
        for (size_t i = 0; i < slow.frames.size(); ++i) ASSERT_EQ(slow.frames[i], fast.frames[i]) << "frame " << i;
    }
    start(64, 48);
}

}  // namespace
