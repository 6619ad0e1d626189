// Touch dispatch, hitboxes, collisions, the key and wheel rings and the pads.
#include <cstring>
#include <random>
#include <string>

#include "hitbox.h"
#include "input.h"
#include "scene_fixture.h"
#include "touch.h"

namespace {

// The event is copied by value, so a record stays readable after the dispatch that produced it has
// returned.
struct touch_record {
    surf_node* node;
    surf_touch_event ev;
};

// Shared by all the touch tests and appended to in delivery order, so index 0 is the first event a
// callback received.
std::vector<touch_record> touches_seen;
// What a callback does after recording: nothing, destroy its node, detach it.
enum class reaction { none, destroy, detach };
reaction react = reaction::none;

// The record is stored before the reaction runs, because after a destroy the node must not be
// touched. The saved node pointer is then only an identity to compare, never something to
// dereference.
void record_touch(surf_node* node, surf_touch_event* ev, void*) {
    touches_seen.push_back({node, *ev});
    if (react == reaction::destroy) surf_node_destroy(node);
    if (react == reaction::detach) surf_node_detach(node);
}

class SurfTouch : public SceneTest {
public:
    // The list and the reaction are globals that outlive each fixture object, so they are reset
    // here or one test would see the events of the one before.
    void SetUp() override {
        SceneTest::SetUp();
        touches_seen.clear();
        react = reaction::none;
    }
    // The casts are needed because brace initialisation refuses to narrow an int to the event's
    // 16-bit coordinates. Dispatch is called directly, without a frame or the backend's queue.
    static void send(int x, int y, uint8_t type, uint8_t id = 0) {
        const surf_touch_event ev{static_cast<int16_t>(x), static_cast<int16_t>(y), type, id};
        surf_touch_dispatch(&ev);
    }
    surf_node* touchable(surf_node* parent, int x, int y, int w, int h) {
        surf_node* n = add_rect(parent, x, y, w, h, 1);
        surf_node_set_on_touch(n, record_touch, nullptr);
        return n;
    }
};

TEST_F(SurfTouch, ATouchStaysWithTheNodeThatTookIt) {
    surf_node* a = touchable(surf_screen(), 0, 0, 10, 10);
    surf_node* b = touchable(surf_screen(), 20, 0, 10, 10);
    send(5, 5, TOUCH_DOWN);
    // The node is chosen at the down only. Later events go to it wherever they land, and they
    // carry their real position, hence x 25 below although a ends at column 9.
    send(25, 5, TOUCH_MOVE);  // over b, still a's touch
    send(25, 5, TOUCH_UP);
    ASSERT_EQ(touches_seen.size(), 3u);
    for (const touch_record& r : touches_seen) EXPECT_EQ(r.node, a);
    EXPECT_EQ(touches_seen[1].ev.x, 25);
    EXPECT_EQ(touches_seen[2].ev.type, TOUCH_UP);
    // The up releases the slot, so looking up the id finds nothing.
    EXPECT_EQ(surf_touch_slot_find(0), nullptr);
    (void)b;
}

TEST_F(SurfTouch, TheFirstNodeWithACallbackUpTheTreeTakesTheTouch) {
    surf_node* g = surf_group_create(10, 10);
    surf_node_add(surf_screen(), g);
    surf_node* plain = add_rect(g, 0, 0, 8, 8, 1);
    surf_node_set_on_touch(g, record_touch, nullptr);
    // The group sits at (10, 10), so its 8 x 8 rect covers 10..17 and is what lies under (12, 12).
    // It has no callback, so the search climbs to its parent g.
    send(12, 12, TOUCH_DOWN);
    ASSERT_EQ(touches_seen.size(), 1u);
    EXPECT_EQ(touches_seen[0].node, g);
    (void)plain;
}

TEST_F(SurfTouch, ATouchOnEmptyScreenIsIgnoredUntilItsUp) {
    touchable(surf_screen(), 30, 30, 4, 4);
    send(1, 1, TOUCH_DOWN, 2);
    // A down that hits nothing still takes a slot. That is how the later move over the node at
    // (30, 30) is known to belong to a touch nobody took, and is not delivered.
    ASSERT_NE(surf_touch_slot_find(2), nullptr);
    send(31, 31, TOUCH_MOVE, 2);
    send(31, 31, TOUCH_UP, 2);
    EXPECT_TRUE(touches_seen.empty());
    EXPECT_EQ(surf_touch_slot_find(2), nullptr);
}

TEST_F(SurfTouch, AlteredNodesStopTheTouch) {
    for (reaction r : {reaction::destroy, reaction::detach}) {
        touches_seen.clear();
        react = r;
        // Each round needs a fresh node, since the reaction of the previous round took its node
        // off the screen.
        touchable(surf_screen(), 0, 0, 10, 10);
        send(5, 5, TOUCH_DOWN);
        // Switched off before the next events so that a move delivered by mistake would just be
        // recorded and show up in the count.
        react = reaction::none;
        send(6, 6, TOUCH_MOVE);
        send(6, 6, TOUCH_UP);
        EXPECT_EQ(touches_seen.size(), 1u);
        EXPECT_EQ(touches_seen[0].ev.type, TOUCH_DOWN);
    }
}

TEST_F(SurfTouch, ASixthTouchIsIgnoredEntirely) {
    touchable(surf_screen(), 0, 0, 40, 40);
    // Ids 0 to 4 fill the five slots, so the down with id 5 finds none free and reaches no
    // callback.
    for (uint8_t id = 0; id < 6; ++id) send(1, 1, TOUCH_DOWN, id);
    EXPECT_EQ(touches_seen.size(), 5u);
    // With no slot for id 5, its move and up have no touch to follow and must leave the count at
    // 5.
    send(2, 2, TOUCH_MOVE, 5);
    send(2, 2, TOUCH_UP, 5);
    EXPECT_EQ(touches_seen.size(), 5u);
    // The up of id 4 is delivered as the sixth event and frees its slot. The new down of id 5 is
    // then the seventh.
    send(2, 2, TOUCH_UP, 4);
    send(1, 1, TOUCH_DOWN, 5);  // a slot is free again
    EXPECT_EQ(touches_seen.size(), 7u);
}

TEST_F(SurfTouch, ADownForATouchInProgressEndsItFirst) {
    surf_node* a = touchable(surf_screen(), 0, 0, 10, 10);
    surf_node* b = touchable(surf_screen(), 20, 0, 10, 10);
    send(5, 5, TOUCH_DOWN, 1);
    // Same id without an up in between: a first gets an up made by the dispatcher at the new
    // position, x 25, and only then does b get the down. That makes three events from two sends.
    send(25, 5, TOUCH_DOWN, 1);
    ASSERT_EQ(touches_seen.size(), 3u);
    EXPECT_EQ(touches_seen[1].node, a);
    EXPECT_EQ(touches_seen[1].ev.type, TOUCH_UP);
    EXPECT_EQ(touches_seen[1].ev.x, 25);
    EXPECT_EQ(touches_seen[2].node, b);
    EXPECT_EQ(touches_seen[2].ev.type, TOUCH_DOWN);
    // Counting over the whole slot table shows that the restarted touch did not leave its old slot
    // occupied.
    int active = 0;
    for (const surf_touch_slot& s : surf_state.touch_slots) active += s.active;
    EXPECT_EQ(active, 1);
}

TEST_F(SurfTouch, TheFrameDispatchesTheBackendsEvents) {
    touchable(surf_screen(), 0, 0, 10, 10);
    // Both events are queued before a single frame, so that frame has to drain the queue rather
    // than take one event from it.
    fake.touch_queue.push_back({3, 3, TOUCH_DOWN, 0});
    fake.touch_queue.push_back({4, 4, TOUCH_UP, 0});
    frame();
    EXPECT_EQ(touches_seen.size(), 2u);
    EXPECT_TRUE(fake.touch_queue.empty());
}

TEST_F(SurfTouch, UnknownTypesAndStrayMovesAreIgnored) {
    touchable(surf_screen(), 0, 0, 10, 10);
    // 7 is none of the down, move and up types. The two sends after it use id 3, which never had a
    // down.
    send(1, 1, 7);
    send(1, 1, TOUCH_MOVE, 3);
    send(1, 1, TOUCH_UP, 3);
    EXPECT_TRUE(touches_seen.empty());
}

class SurfHitbox : public SceneTest {};

TEST_F(SurfHitbox, AddRefusesAndCounts) {
    surf_node* s = surf_sprite_create(argb(16, 16, [](int, int) { return 0xFF000000u; }), 0, 0);
    // A box needs a positive width and height; otherwise add returns -1 and stores nothing, which
    // is why the loop below still starts at index 0.
    EXPECT_EQ(surf_node_hitbox_add(s, 0, 0, 0, 4), -1);
    EXPECT_EQ(surf_node_hitbox_add(s, 0, 0, 4, -1), -1);
    // Add returns the index of the new box, and x is set to that index so that boxes can be told
    // apart after a removal. 32 is the limit, so the next add fails.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(surf_node_hitbox_add(s, i, 0, 1, 1), i);
    EXPECT_EQ(surf_node_hitbox_add(s, 0, 0, 1, 1), -1);
    EXPECT_EQ(surf_node_hitbox_count(s), 32);
    EXPECT_TRUE(surf_node_hitbox_remove(s, 0));
    surf_hitbox hb;
    ASSERT_TRUE(surf_node_hitbox_get(s, 0, &hb));
    EXPECT_EQ(hb.x, 1);  // the later ones moved down
    // After one removal 31 boxes remain, at indices 0 to 30, so 31 no longer names a box. The next
    // line uses a valid index but a zero width, which set refuses just as add does.
    EXPECT_FALSE(surf_node_hitbox_set(s, 31, 0, 0, 1, 1));
    EXPECT_FALSE(surf_node_hitbox_set(s, 0, 0, 0, 0, 1));
    while (surf_node_hitbox_count(s)) surf_node_hitbox_remove(s, 0);
    // Removing the last box puts the pointer back to null rather than leaving an empty list
    // behind.
    EXPECT_EQ(s->u.sprite.hitboxes, nullptr);
    surf_node* r = surf_rect_create(0, 0, 4, 4, 1);
    EXPECT_EQ(surf_node_hitbox_add(r, 0, 0, 1, 1), -1);
    EXPECT_EQ(surf_node_hitbox_count(r), 0);
    // Neither node was put on the screen, so the test destroys them itself.
    surf_node_destroy(s);
    surf_node_destroy(r);
}

TEST_F(SurfHitbox, ScreenRectangleFollowsScaleTurnsAndMirrors) {
    struct rect_case {
        // Fixed point with 16 fraction bits: 65536 is 1 and 131072 is 2.
        int32_t scale;
        int turns, mirror;
        surf_rect expected;  // relative to the sprite's position (10, 20)
    };
    // The box is 8 x 4 at the corner of a 16 x 16 sprite. Turns go counterclockwise: at scale 2
    // the box is 16 x 8 in a 32 x 32 sprite, and one turn swaps its sides to 8 x 16 and puts it at
    // y 32 - 16 = 16. Mirror 1 flips left to right, giving x 16 - 8 = 8; mirror 2 flips top to
    // bottom, giving y 16 - 4 = 12.
    const rect_case cases[] = {
        {131072, 1, 0, {0, 16, 8, 16}},  // scaled 2 and turned once
        {65536, 0, 0, {0, 0, 8, 4}},    {65536, 0, 1, {8, 0, 8, 4}},  {65536, 0, 2, {0, 12, 8, 4}},
        {65536, 2, 0, {8, 12, 8, 4}},   {65536, 3, 0, {12, 0, 4, 8}},
    };
    surf_node* s = surf_sprite_create(argb(16, 16, [](int, int) { return 0xFF000000u; }), 10, 20);
    surf_node_add(surf_screen(), s);
    ASSERT_EQ(surf_node_hitbox_add(s, 0, 0, 8, 4), 0);
    for (const rect_case& c : cases) {
        surf_node_set_transform(s, c.scale, c.turns, c.mirror);
        surf_rect r;
        ASSERT_TRUE(surf_node_hitbox_rect(s, 0, &r));
        const surf_rect e{static_cast<int16_t>(c.expected.x + 10), static_cast<int16_t>(c.expected.y + 20),
                          c.expected.w, c.expected.h};
        EXPECT_EQ(r, e) << "turns " << c.turns << " mirror " << c.mirror;
    }
    surf_rect r;
    EXPECT_FALSE(surf_node_hitbox_rect(s, 1, &r));
}

// Two ARGB sprites of 8 x 8 whose solid pixels are the left or right half.
TEST_F(SurfHitbox, MasksDecideCollisions) {
    // The comparison picks the side: with left true, columns 0..3 are opaque, and with left false,
    // columns 4..7. The others have alpha 0 and count as clear.
    auto half = [this](bool left) {
        return argb(8, 8, [left](int x, int) { return (x < 4) == left ? 0xFF00FF00u : 0x00000000u; });
    };
    surf_node* a = surf_sprite_create(half(true), 0, 0);
    surf_node* b = surf_sprite_create(half(true), 4, 0);  // overlaps only a's transparent half
    surf_node_add(surf_screen(), a);
    surf_node_add(surf_screen(), b);
    EXPECT_FALSE(surf_node_hits(a, b));
    EXPECT_FALSE(surf_node_hits(b, a));
    surf_node_set_pos(b, 2, 0);  // b's solid columns 2..5 meet a's 2..3
    EXPECT_TRUE(surf_node_hits(a, b));
    // Mirrored, a's solid half is on the right where b is.
    surf_node_set_pos(b, 4, 0);
    // The flip moves a's solid columns from 0..3 to 4..7, exactly where b's are.
    surf_node_set_transform(a, 65536, 0, 1);
    EXPECT_TRUE(surf_node_hits(a, b));
    surf_node_set_transform(a, 65536, 0, 0);

    // An RGB565 rect-like sprite hits once one solid ARGB pixel is inside it.
    surf_node* solid = surf_sprite_create(rgb565(2, 8, [](int, int) { return 1; }), 8, 0);
    // RGB565 pixels have no alpha, so all of this sprite, columns 8..9, counts as solid.
    surf_node_add(surf_screen(), solid);
    EXPECT_FALSE(surf_node_hits(solid, a));                // a's pixels at 8.. do not exist
    surf_node* c = surf_sprite_create(half(false), 6, 0);  // solid columns 10..13
    surf_node_add(surf_screen(), c);
    // The bounds overlap, since c spans columns 6..13, but c is clear at 8..9, so this is no hit.
    EXPECT_FALSE(surf_node_hits(solid, c));
    surf_node_set_pos(c, 5, 0);  // solid from 9, inside the RGB565 sprite's 8..9
    EXPECT_TRUE(surf_node_hits(solid, c));
    EXPECT_TRUE(surf_node_hits(c, solid));

    // A hidden node takes no part in collisions although it is still in the tree. Below, a
    // detached node takes no part either, whichever argument it is.
    surf_node_set_hidden(c, true);
    EXPECT_FALSE(surf_node_hits(solid, c));
    surf_node_set_hidden(c, false);
    surf_node_detach(c);
    EXPECT_FALSE(surf_node_hits(solid, c));
    EXPECT_FALSE(surf_node_hits(c, solid));
    // Once detached, c no longer belongs to the screen's tree, so it is destroyed by hand.
    surf_node_destroy(c);
}

TEST_F(SurfHitbox, HitboxesReplaceTheMaskAndReportWhichTouched) {
    surf_node* a = surf_sprite_create(argb(16, 16, [](int, int) { return 0xFF000000u; }), 0, 0);
    surf_node* b = add_rect(surf_screen(), 12, 0, 4, 4, 1);
    surf_node_add(surf_screen(), a);
    surf_node_hitbox_add(a, 12, 0, 4, 4);  // 0: over b
    surf_node_hitbox_add(a, 0, 0, 4, 4);   // 1: away from b
    surf_node_hitbox_add(a, 10, 2, 4, 4);  // 2: overlaps b
    // Bit i of the result stands for hitbox i of the first argument. Box 0 coincides with b and
    // box 2 shares columns 12..13 and rows 2..3 with it, which gives bits 0 and 2.
    EXPECT_EQ(surf_node_hits_mask(a, b), 0b101u);
    EXPECT_TRUE(surf_node_hits(a, b));
    EXPECT_TRUE(surf_node_hits(b, a));  // b has none: a's hitboxes decide
    surf_node* c = surf_sprite_create(argb(16, 16, [](int, int) { return 0xFF000000u; }), 0, 8);
    surf_node_add(surf_screen(), c);
    // Both sprites are fully opaque and overlap in rows 8..15, so their masks would collide. The
    // boxes replace the masks, and a's boxes end at row 5.
    surf_node_hitbox_add(c, 0, 0, 2, 2);  // screen (0, 8): no hitbox of a reaches it
    EXPECT_EQ(surf_node_hits_mask(a, c), 0u);
    EXPECT_FALSE(surf_node_hits(c, a));
    // A box may lie outside its sprite: y -8 from a sprite at y 8 puts it on screen row 0.
    surf_node_hitbox_set(c, 0, 0, -8, 2, 2);  // now at (0, 0): a's hitbox 1
    EXPECT_EQ(surf_node_hits_mask(a, c), 0b10u);
    EXPECT_EQ(surf_node_hits_mask(b, a), 0u);  // a rect has no hitboxes
}

TEST(SurfKeys, RingKeepsSixtyThreeAndHeldKeysEight) {
    surf_keys_reset();
    // One push more than the ring holds. The characters run from '0' upwards, so the loop below
    // can check the order as well as the number.
    for (int i = 0; i < 64; ++i) {
        surf_key_event ev{KEY_TEXT, 0, 0, {}};
        ev.text[0] = static_cast<char>('0' + i);
        surf_key_push(&ev);
    }
    surf_key_event out;
    // Serves as both the count and the next expected character. The sequence starts at 0 and ends
    // after 63, so a full ring keeps the oldest events and drops the new one.
    int n = 0;
    while (surf_key_pop(&out)) EXPECT_EQ(out.text[0], '0' + n++);
    EXPECT_EQ(n, 63);

    surf_key_event many[12];
    for (int i = 0; i < 12; ++i) many[i] = surf_key_event{static_cast<uint8_t>(i), 0, 0, {}};
    // Only the first eight of the twelve are kept, so the last one held has code 7.
    surf_keys_held_set(many, 12);
    surf_key_event held[12];
    EXPECT_EQ(surf_keys_held(held, 12), 8);
    EXPECT_EQ(held[7].code, 7);
    // The caller's capacity limits the copy too: 3 gives three keys and 0 gives none, while eight
    // are held.
    EXPECT_EQ(surf_keys_held(held, 3), 3);
    EXPECT_EQ(surf_keys_held(held, 0), 0);
    // A negative count is taken as no keys and clears the held set.
    surf_keys_held_set(many, -1);
    EXPECT_EQ(surf_keys_held(held, 12), 0);
}

TEST_F(SurfTouch, WheelStepsQueueWithTheirPosition) {
    surf_wheel_reset();
    // 33 steps go in with x as a serial number, and x 0 to 30 come out: the ring holds 31 and the
    // last two are dropped.
    for (int i = 0; i < 33; ++i) surf_wheel_inject(i, 2, 0, -48);
    surf_wheel_event ev;
    int n = 0;
    while (surf_wheel_pop(&ev)) {
        EXPECT_EQ(ev.x, n++);
        EXPECT_EQ(ev.dy, -48);
    }
    EXPECT_EQ(n, 31);
}

TEST(SurfPads, SourcesOrAndSettersClamp) {
    surf_pads_reset();
    // Each pad keeps separate masks per source and reads them ORed together. Source 1 holds left,
    // 4, and the plain setter adds up, 1, for a total of 5. Setting the plain one to 0 then clears
    // only its own share and leaves 4.
    surf_pad_set_dpad_src(0, 1, DPAD_LEFT);
    surf_pad_set_dpad(0, DPAD_UP);
    EXPECT_EQ(surf_pad_dpad(0), 5);
    surf_pad_set_dpad(0, 0);
    EXPECT_EQ(surf_pad_dpad(0), 4);
    // Only the four direction bits are kept, so 0xFF reads back as 15.
    surf_pad_set_dpad(1, 0xFF);
    EXPECT_EQ(surf_pad_dpad(1), 15);
    surf_pad_set_buttons_src(2, 1, BTN_A);
    surf_pad_set_buttons(2, BTN_START);
    EXPECT_EQ(surf_pad_buttons(2), BTN_A | BTN_START);
    // Stick values are limited to -65536..65536, which is -1 to 1 in fixed point.
    surf_pad_set_stick(0, 1, 0, 200000);
    EXPECT_EQ(surf_pad_stick(0, 1, 0), 65536);
    surf_pad_set_stick(0, 0, 1, -200000);
    EXPECT_EQ(surf_pad_stick(0, 0, 1), -65536);
    // Pad 4 and stick 2 are out of range. Setting them is harmless to call, and reading them, or
    // pad -1, gives 0.
    surf_pad_set_stick(4, 0, 0, 1);
    surf_pad_set_stick(0, 2, 0, 1);
    surf_pad_set_dpad_src(0, 2, 1);
    EXPECT_EQ(surf_pad_stick(0, 2, 0), 0);
    EXPECT_EQ(surf_pad_dpad(4), 0);
    EXPECT_EQ(surf_pad_buttons(-1), 0);
    // Clears both sources and the sticks of pad 0, including the left still held by source 1, and
    // leaves pad 2 as it was.
    surf_pad_reset(0);
    EXPECT_EQ(surf_pad_dpad(0), 0);
    EXPECT_EQ(surf_pad_stick(0, 1, 0), 0);
    EXPECT_EQ(surf_pad_buttons(2), BTN_A | BTN_START);
}

TEST(SurfPads, HeldKeysMapOntoTheKeyboardPad) {
    struct key_case {
        uint8_t code;
        const char* text;
        uint8_t dpad;
        uint16_t buttons;
    };
    // The letters mix upper and lower case, so matching just one case would fail. Space and Z
    // share a button, and the last two rows are keys that map to nothing.
    const key_case cases[] = {
        {KEY_LEFT, "", DPAD_LEFT, 0}, {KEY_RIGHT, "", DPAD_RIGHT, 0}, {KEY_UP, "", DPAD_UP, 0},
        {KEY_DOWN, "", DPAD_DOWN, 0}, {KEY_TEXT, "A", DPAD_LEFT, 0},  {KEY_TEXT, "d", DPAD_RIGHT, 0},
        {KEY_TEXT, "W", DPAD_UP, 0},  {KEY_TEXT, "s", DPAD_DOWN, 0},  {KEY_TEXT, " ", 0, BTN_A},
        {KEY_TEXT, "Z", 0, BTN_A},    {KEY_TEXT, "x", 0, BTN_B},      {KEY_TEXT, "c", 0, BTN_X},
        {KEY_TEXT, "v", 0, BTN_Y},    {KEY_TEXT, "q", 0, BTN_L},      {KEY_TEXT, "e", 0, BTN_R},
        {KEY_TEXT, "1", 0, 0},        {KEY_ENTER, "", 0, 0},
    };
    for (const key_case& c : cases) {
        surf_key_event k{c.code, 0, 0, {}};
        std::strcpy(k.text, c.text);
        // Starting from 99 shows that both results are written even when the key maps to 0; a
        // value left alone would fail the comparison.
        uint8_t d = 99;
        uint16_t b = 99;
        surf_pad_keys_mask(&k, 1, &d, &b);
        EXPECT_EQ(d, c.dpad) << int(c.code) << " " << c.text;
        EXPECT_EQ(b, c.buttons) << int(c.code) << " " << c.text;
    }
}

TEST_F(SurfTouch, EngineStartResetsRingsAndPads) {
    surf_pad_set_buttons(3, BTN_B);
    const surf_key_event k{KEY_ESC, 0, 0, {}};
    surf_key_push(&k);
    surf_wheel_inject(1, 1, 0, 1);
    // The pushed events and the pad state are left pending across the shutdown, so the next start
    // has to clear them.
    surf_deinit();
    start(64, 48);
    surf_key_event out;
    surf_wheel_event w;
    EXPECT_FALSE(surf_key_pop(&out));
    EXPECT_FALSE(surf_wheel_pop(&w));
    EXPECT_EQ(surf_pad_buttons(3), 0);
}

}  // namespace

namespace {

// An asymmetric pattern of opaque and clear pixels: the mask must be tested
// at exactly the pixel the compositor draws, for every turn, mirror and scale.
TEST_F(SurfHitbox, MaskHitsAreThePixelsDrawn) {
    // Column 0 is fully opaque and the rest follows a slanted pattern, so a wrong turn or mirror
    // shifts visible pixels. For example (1, 1) gives 8 % 4 = 0 and is opaque, while (2, 0) gives
    // 6 % 4 = 2 and is clear.
    surf_image* img = argb(7, 5, [](int x, int y) { return (x * 3 + y * 5) % 4 == 0 || x == 0 ? 0xFFFFFFFFu : 0u; });
    surf_node* s = surf_sprite_create(img, 3, 4);
    surf_node_add(surf_screen(), s);
    // Scales 1, 2 and 1.5. The last makes 7 x 5 into 10.5 x 7.5, where rounding in the mask test
    // and in the drawing could disagree.
    for (int32_t scale : {65536, 131072, 98304})
        for (int turns = 0; turns < 4; ++turns)
            for (int mirror = 0; mirror < 4; ++mirror) {
                surf_node_set_transform(s, scale, turns, mirror);
                // The frame has to be drawn after the transform is set, or the mask would be
                // compared with the previous picture.
                frame();
                surf_mask_view v;
                ASSERT_TRUE(surf_node_mask_view(s, &v));
                // Mask coordinates are relative to the node, so (3, 4) is added to find the screen
                // pixel. A pixel counts as drawn when it differs from the background, which works
                // as long as that is not white.
                for (int y = 0; y < s->h; ++y)
                    for (int x = 0; x < s->w; ++x)
                        ASSERT_EQ(surf_mask_hit(&v, s, x, y), fake_pixel(3 + x, 4 + y) != bg)
                            << "scale " << scale << " turns " << turns << " mirror " << mirror << " at " << x << ","
                            << y;
            }
}

// The collision of two transformed sprites equals the pixel-by-pixel test.
TEST_F(SurfHitbox, HitsAgreeWithPixelByPixelTests) {
    surf_image* ia = argb(9, 6, [](int x, int y) { return (x + 2 * y) % 5 == 0 ? 0xFF000000u : 0u; });
    // Very sparse: only (1, 3), (2, 5), (3, 1) and (4, 6) are solid, so the bounds often overlap
    // without a hit.
    surf_image* ib = argb(5, 8, [](int x, int y) { return (x * y) % 7 == 3 ? 0xFF000000u : 0u; });
    surf_node* a = surf_sprite_create(ia, 10, 10);
    surf_node* b = surf_sprite_create(ib, 0, 0);
    surf_node_add(surf_screen(), a);
    surf_node_add(surf_screen(), b);
    // The fixed seed repeats the same rounds on every run of a build, so the round number in a
    // failure can be reproduced.
    std::mt19937 rng(7);
    int hits = 0, misses = 0;
    for (int round = 0; round < 400; ++round) {
        // Scales run from 1 to just under 2, mostly values that do not divide evenly, combined
        // with every turn and mirror.
        surf_node_set_transform(a, 65536 + static_cast<int32_t>(rng() % 65536), rng() % 4, rng() % 4);
        surf_node_set_transform(b, 65536 + static_cast<int32_t>(rng() % 65536), rng() % 4, rng() % 4);
        surf_node_set_pos(b, 2 + static_cast<int>(rng() % 24), 2 + static_cast<int>(rng() % 24));
        surf_mask_view va, vb;
        ASSERT_TRUE(surf_node_mask_view(a, &va));
        ASSERT_TRUE(surf_node_mask_view(b, &vb));
        // The slow reference answer: a hit exists if some screen pixel is solid in both masks. The
        // 64 x 48 area is enough, since b starts at 25 at most and is less than 16 long, so it
        // ends before 48.
        bool want = false;
        for (int y = 0; y < 48 && !want; ++y)
            for (int x = 0; x < 64 && !want; ++x)
                want = surf_mask_hit(&va, a, x - a->x, y - a->y) && surf_mask_hit(&vb, b, x - b->x, y - b->y);
        // Checked in both orders, because a collision must not depend on which node comes first.
        ASSERT_EQ(surf_node_hits(a, b), want) << "round " << round;
        ASSERT_EQ(surf_node_hits(b, a), want) << "round " << round;
        (want ? hits : misses)++;
    }
    // Guards the test itself: if nearly all rounds had the same outcome, a function returning a
    // constant could almost pass.
    EXPECT_GT(hits, 20);
    EXPECT_GT(misses, 20);
}

}  // namespace
