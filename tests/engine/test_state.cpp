// Engine start and stop, the frame loop, owned objects and pacing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_backend.h"
#include "state.h"

namespace {

// Each test gets a 64 x 40 fake backend but calls surf_init itself, so it can pick the
// configuration or swap the backend table. The engine keeps its state in globals, which outlive
// the fixture object. TearDown therefore stops the engine even when a failed ASSERT leaves a test
// early.
class SurfState : public ::testing::Test {
protected:
    void SetUp() override { be = fake_backend_open(64, 40); }
    void TearDown() override {
        surf_deinit();
        // surf_deinit leaves the hook installed, so it has to be cleared separately, or
        // record_hook would still be called in later tests.
        surf_set_node_free_hook(nullptr);
    }
    const surf_backend* be = nullptr;
};

TEST_F(SurfState, CapacityAndBackgroundFromConfig) {
    struct Case {
        bool has_config;
        int32_t capacity;
        uint16_t background;
        int32_t want_capacity;
        uint16_t want_bg;
    };
    // No configuration, a zero capacity and a negative one all end at the default of 256 nodes,
    // while a positive capacity is taken as it is, even one as small as 3. The background is kept
    // even when the capacity falls back: -5 with 0x1234 gives 256 and 0x1234.
    const Case cases[] = {
        {false, 0, 0, 256, 0},
        {true, 0, 0x10A3, 256, 0x10A3},
        {true, -5, 0x1234, 256, 0x1234},
        {true, 4096, 0xFFFF, 4096, 0xFFFF},
        {true, 3, 7, 3, 7},
    };
    for (const Case& c : cases) {
        const surf_config cfg{c.capacity, c.background};
        ASSERT_TRUE(surf_init(be, 64, 40, c.has_config ? &cfg : nullptr));
        EXPECT_EQ(surf_state.pool_capacity, c.want_capacity);
        EXPECT_EQ(surf_state.background, c.want_bg);
        // Stopping inside the loop makes every case start from a stopped engine, so no value can
        // carry over from the case before.
        surf_deinit();
    }
}

TEST_F(SurfState, RefusesMissingBackendAndBadSizes) {
    struct Case {
        bool backend;
        int w, h;
    };
    // Each row breaks one argument and keeps the others valid, so a refusal can only come from
    // that one. Cut to a signed 16-bit value, 65536 would become 0 and 40000 would become -25536,
    // so the check has to see the full int.
    const Case cases[] = {{false, 64, 40}, {true, 0, 40}, {true, 64, -1}, {true, 65536, 40}, {true, 64, 40000}};
    for (const Case& c : cases) {
        EXPECT_FALSE(surf_init(c.backend ? be : nullptr, c.w, c.h, nullptr)) << c.w << "x" << c.h;
        EXPECT_EQ(surf_state.backend, nullptr);
        EXPECT_EQ(surf_screen(), nullptr);
    }
    surf_tick();  // stopped: nothing happens
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(fake.touch_pops, 0);
}

TEST_F(SurfState, RootAndPoolOrder) {
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    surf_node* root = surf_screen();
    ASSERT_EQ(root, &surf_state.pool[0]);
    EXPECT_EQ(root->kind, SURF_NODE_GROUP);
    EXPECT_EQ(root->x, 0);
    EXPECT_EQ(root->w, 64);
    EXPECT_EQ(root->h, 40);
    EXPECT_EQ(root->opacity, 255);
    // The root already holds slot 0, which leaves 255 of the default 256. A new pool hands out its
    // slots in rising order, and the next request after the last slot returns null.
    for (int i = 1; i < 256; ++i) {
        surf_node* n = surf_node_alloc(SURF_NODE_RECT);
        ASSERT_EQ(n, &surf_state.pool[i]);
        EXPECT_EQ(surf_node_index(n), i);
        EXPECT_EQ(n->opacity, 255);
    }
    EXPECT_EQ(surf_node_alloc(SURF_NODE_RECT), nullptr);
    // The free list is last in, first out.
    surf_node_free(&surf_state.pool[7]);
    surf_node_free(&surf_state.pool[3]);
    EXPECT_EQ(surf_node_alloc(SURF_NODE_GROUP), &surf_state.pool[3]);
    EXPECT_EQ(surf_node_alloc(SURF_NODE_GROUP), &surf_state.pool[7]);
}

TEST_F(SurfState, NodeIndexOutsideThePool) {
    surf_node outside{};
    EXPECT_EQ(surf_node_index(&outside), -1);  // stopped
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    EXPECT_EQ(surf_node_index(nullptr), -1);
    EXPECT_EQ(surf_node_index(&outside), -1);
    // Slot 255 is the last valid one. The pointer one past the end may be formed but must not
    // count as a node.
    EXPECT_EQ(surf_node_index(surf_state.pool + 255), 255);
    EXPECT_EQ(surf_node_index(surf_state.pool + 256), -1);
}

TEST_F(SurfState, FirstFramePaintsBackgroundThenNothing) {
    const surf_config cfg{0, 0x10A3};
    ASSERT_TRUE(surf_init(be, 64, 40, &cfg));
    // surf_init itself marks the whole screen as damaged, which is why the first tick paints
    // although no node was added.
    ASSERT_EQ(surf_state.damage.count, 1);
    EXPECT_EQ(surf_state.damage.rects[0], (surf_rect{0, 0, 64, 40}));
    EXPECT_EQ(surf_state.damage.screen, (surf_rect{0, 0, 64, 40}));

    surf_tick();
    EXPECT_TRUE(fake_region_is({0, 0, 64, 40}, 0x10A3));
    ASSERT_EQ(fake_count(fake_op::present), 1);
    EXPECT_EQ(fake.log.back().rects, std::vector<surf_rect>{(surf_rect{0, 0, 64, 40})});
    EXPECT_EQ(surf_state.damage.count, 0);

    // With the log emptied, the counts below cover the second tick alone. The first one used up
    // the damage, so there is nothing to fill or present.
    fake.log.clear();
    surf_tick();
    EXPECT_EQ(fake_count(fake_op::fill_rect), 0);
    EXPECT_EQ(fake_count(fake_op::present), 0);
}

TEST_F(SurfState, OddScreenSizeDamageStaysOnScreen) {
    ASSERT_TRUE(surf_init(be, 5, 3, nullptr));
    ASSERT_EQ(surf_state.damage.count, 1);
    // The rectangle must keep the odd size. Rounded out to even edges it would be 6 x 4 and reach
    // past the screen.
    EXPECT_EQ(surf_state.damage.rects[0], (surf_rect{0, 0, 5, 3}));
}

TEST_F(SurfState, FrameDivisorDrivesWaits) {
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    // The return value is the divisor now in force: negative input is clamped to 0, which means no
    // waiting.
    EXPECT_EQ(surf_set_frame_divisor(-3), 0);
    surf_tick();
    surf_tick();
    EXPECT_EQ(fake_count(fake_op::wait_frames), 0);

    EXPECT_EQ(surf_set_frame_divisor(2), 2);
    fake.log.clear();
    surf_tick();
    surf_tick();
    // Neither tick has damage left to draw, yet both wait, so pacing doesn't depend on anything
    // being presented. The divisor is passed on as the number of frames.
    ASSERT_EQ(fake_count(fake_op::wait_frames), 2);
    EXPECT_EQ(fake.log.back().op, fake_op::wait_frames);
    EXPECT_EQ(fake.log.back().n, 2);

    // Without the slot there is no pacing, and nothing breaks.
    surf_deinit();
    // A copy of the table lets one slot be emptied without changing the table that be points to.
    surf_backend no_wait = fake_backend_table();
    no_wait.wait_frames = nullptr;
    ASSERT_TRUE(surf_init(&no_wait, 64, 40, nullptr));
    surf_set_frame_divisor(1);
    fake.log.clear();
    surf_tick();
    EXPECT_EQ(fake_count(fake_op::wait_frames), 0);

    // surf_init starts without pacing.
    surf_deinit();
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    // The run before this one ended with a divisor of 1, so a 0 here shows that starting resets
    // it.
    EXPECT_EQ(surf_state.frame_divisor, 0);
}

TEST_F(SurfState, WaitComesAfterPresent) {
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    surf_set_frame_divisor(1);
    surf_tick();
    // size() is unsigned, so with fewer than two entries the index below would wrap around.
    ASSERT_GE(fake.log.size(), 2u);
    EXPECT_EQ(fake.log[fake.log.size() - 2].op, fake_op::present);
    EXPECT_EQ(fake.log.back().op, fake_op::wait_frames);
}

TEST_F(SurfState, RefreshRateAndTouches) {
    // 50 differs from the fallback of 60, so each result shows whether the backend was asked.
    fake.refresh = 50.0f;
    EXPECT_FLOAT_EQ(surf_refresh_rate(), 60.0f);  // stopped
    surf_touch_point pts[4];
    EXPECT_EQ(surf_touches(pts, 4), 0);

    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    EXPECT_FLOAT_EQ(surf_refresh_rate(), 50.0f);
    fake.touches_down = {{3, 4, 0}, {5, 6, 1}};
    EXPECT_EQ(surf_touches(pts, 0), 0);
    // With no room for points the call returns before it reaches the backend.
    EXPECT_EQ(fake.touches_calls, 0);
    ASSERT_EQ(surf_touches(pts, 4), 2);
    EXPECT_EQ(pts[1].x, 5);
    EXPECT_EQ(pts[1].id, 1);
    surf_deinit();

    surf_backend bare = fake_backend_table();
    bare.refresh_rate = nullptr;
    bare.touches = nullptr;
    ASSERT_TRUE(surf_init(&bare, 64, 40, nullptr));
    EXPECT_FLOAT_EQ(surf_refresh_rate(), 60.0f);
    EXPECT_EQ(surf_touches(pts, 4), 0);
}

TEST_F(SurfState, TickDrainsTouchEvents) {
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    fake.touch_queue = {{1, 1, TOUCH_DOWN, 0}, {2, 2, TOUCH_MOVE, 0}, {2, 2, TOUCH_UP, 0}};
    // One tick takes the whole queue, not one event per frame.
    surf_tick();
    EXPECT_TRUE(fake.touch_queue.empty());
    EXPECT_EQ(fake.touch_pops, 4);  // three events and the empty answer
}

// Owned objects record what their free functions did, in order.
std::vector<std::string> events;
// The engine links header into its lists and doesn't copy it, so an Owned on a test's stack must
// stay alive until its free function has run.
struct Owned {
    surf_owned header;
    std::string name;
    surf_node* also_free = nullptr;  // a node this object frees with itself
};

// The name is logged before the other node is freed, so a nested free shows up after the one that
// caused it.
void free_owned(void* user) {
    auto* o = static_cast<Owned*>(user);
    events.push_back("free " + o->name);
    if (o->also_free) surf_node_free(o->also_free);
}

void record_hook(surf_node*, int32_t index) { events.push_back("hook " + std::to_string(index)); }

TEST_F(SurfState, OwnedObjectsFreeAtNextTick) {
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    events.clear();
    surf_set_node_free_hook(record_hook);
    surf_node* a = surf_node_alloc(SURF_NODE_RECT);
    surf_node* b = surf_node_alloc(SURF_NODE_RECT);
    Owned oa{{}, "a"}, ob{{}, "b"}, oa2{{}, "a2"};
    surf_node_own(a, &oa.header, &oa, free_owned);
    surf_node_own(b, &ob.header, &ob, free_owned);
    surf_node_own(a, &oa2.header, &oa2, free_owned);
    EXPECT_TRUE(a->flags & SURF_NODE_OWNS);

    surf_node_free(a);
    EXPECT_EQ(events, std::vector<std::string>{"hook 1"});  // not freed at once
    // The slot still belongs to the pool, so the node can be read after it is freed.
    EXPECT_EQ(a->kind, SURF_NODE_FREE);
    EXPECT_EQ(a->flags, 0);
    surf_tick();
    // Both of a's records left the owned list; b's stays attached.
    EXPECT_EQ(events, (std::vector<std::string>{"hook 1", "free a", "free a2"}));
    EXPECT_EQ(surf_owned_list, &ob.header);
    EXPECT_EQ(surf_pending_list, nullptr);
    surf_deinit();  // while b's record still lives
    EXPECT_EQ(events.back(), "free b");
}

TEST_F(SurfState, FreeFunctionsFreeingNodesRunInTheSameLoop) {
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    events.clear();
    surf_node* a = surf_node_alloc(SURF_NODE_RECT);
    surf_node* b = surf_node_alloc(SURF_NODE_RECT);
    Owned oa{{}, "a", b}, ob{{}, "b"};
    surf_node_own(b, &ob.header, &ob, free_owned);
    surf_node_own(a, &oa.header, &oa, free_owned);
    surf_node_free(a);
    // The tick runs a's function, which frees b and so puts b's record on the pending list while
    // that list is being worked through. Both must finish in this tick, so the loop has to pick up
    // records added along the way.
    surf_tick();
    EXPECT_EQ(events, (std::vector<std::string>{"free a", "free b"}));
    EXPECT_EQ(surf_pending_list, nullptr);
    EXPECT_EQ(surf_owned_list, nullptr);
}

TEST_F(SurfState, DeinitFreesEverythingWithoutTheHook) {
    ASSERT_TRUE(surf_init(be, 64, 40, nullptr));
    events.clear();
    surf_set_node_free_hook(record_hook);
    surf_node* a = surf_node_alloc(SURF_NODE_RECT);
    surf_node* b = surf_node_alloc(SURF_NODE_RECT);
    surf_node* c = surf_node_alloc(SURF_NODE_RECT);
    Owned oa{{}, "a"}, ob{{}, "b", c}, oc{{}, "c"}, od{{}, "d"};
    surf_node_own(a, &oa.header, &oa, free_owned);
    surf_node_own(b, &ob.header, &ob, free_owned);
    surf_node_own(c, &oc.header, &oc, free_owned);
    surf_node* d = surf_node_alloc(SURF_NODE_RECT);
    surf_node_own(d, &od.header, &od, free_owned);
    surf_node_free(d);  // pending
    // Freeing d has just logged "hook 4"; dropping it leaves only what surf_deinit causes.
    events.clear();

    // b's function frees node c before c's own record has had its turn, and "free c" must still
    // appear exactly once.
    surf_deinit();
    // Attached records go in front of the pending ones, the oldest first; b
    // frees c while stopping, and the hook hears of none of it.
    EXPECT_EQ(events, (std::vector<std::string>{"free a", "free b", "free c", "free d"}));
    EXPECT_EQ(surf_owned_list, nullptr);
    EXPECT_EQ(surf_pending_list, nullptr);
    EXPECT_EQ(surf_node_free_hook, record_hook);  // restored
    EXPECT_EQ(surf_state.backend, nullptr);
    EXPECT_EQ(surf_state.pool, nullptr);
    surf_deinit();  // safe when stopped
}

}  // namespace
