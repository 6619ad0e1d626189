// Widget framework: the generated faces (indicator angles over 270 degrees,
// the cache and its limits), records freed with their root whichever way it
// goes, touch ownership, and the dropdown's list placement and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "font_fixture.h"
#include "scene_fixture.h"
#include "touch.h"
#include "widget.h"

namespace {

constexpr double pi = 3.14159265358979;

// Frames lie side by side in one A8 image with a byte per pixel, so frame k starts k * n bytes
// into each row.
uint8_t face_px(const surf_image* img, int n, int k, int x, int y) {
    return static_cast<const uint8_t*>(img->pixels)[y * img->stride + k * n + x];
}

// Angle in degrees (0 up, clockwise positive) of the weighted centroid of a
// frame's difference from the per-pixel median over all frames.
double indicator_angle(const surf_image* img, int n, int k) {
    double sx = 0, sy = 0, sw = 0;
    std::vector<uint8_t> column(SURF_FACE_FRAMES);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            for (int f = 0; f < SURF_FACE_FRAMES; ++f) column[f] = face_px(img, n, f, x, y);
            // The indicator covers a given pixel in few of the frames, so the median is the bare
            // face. nth_element reorders the column, which is why frame k's pixel is read from the
            // image again below.
            std::nth_element(column.begin(), column.begin() + 32, column.end());
            const double w = std::abs(int(face_px(img, n, k, x, y)) - int(column[32]));
            // Offsets go from pixel centres to the centre of the frame; without the half pixel the
            // angle would lean to one side.
            sx += w * (x + 0.5 - n / 2.0);
            sy += w * (y + 0.5 - n / 2.0);
            sw += w;
        }
    // With no difference at all the angle would come out as a plausible 0, so an empty sum has to
    // be reported.
    EXPECT_GT(sw, 0);
    // Image y grows downward, so it is negated: an offset straight up gives 0 degrees and one to
    // the right gives 90.
    return std::atan2(sx, -sy) * 180 / pi;
}

void touch(int x, int y, uint8_t type, uint8_t id = 0) {
    const surf_touch_event ev{int16_t(x), int16_t(y), type, id};
    surf_touch_dispatch(&ev);
}

// The face cache outlives a single test and holds few entries. Emptying it before and after each
// test keeps the cache limit independent of test order, and the faces go before the base class
// tears down.
class SurfWidgets : public SceneTest {
public:
    void SetUp() override {
        SceneTest::SetUp();
        surf_face_cache_reset();
    }
    void TearDown() override {
        surf_face_cache_reset();
        SceneTest::TearDown();
    }
};

TEST_F(SurfWidgets, FaceSizesOutsideTheRangeAreRefused) {
    // Sizes 7 and 257 are just out of range, while 8 is accepted below. Kind 2 does not exist: 0
    // is the knob and, as the cache test shows, the selector is a different face.
    EXPECT_EQ(surf_face_make(0, 7), nullptr);
    EXPECT_EQ(surf_face_make(0, 257), nullptr);
    EXPECT_EQ(surf_face_make(2, 64), nullptr);
    surf_image* a = surf_knob_face(8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->w, 8 * SURF_FACE_FRAMES);
    EXPECT_EQ(a->h, 8);
    EXPECT_EQ(a->format, SURF_FMT_A8);
}

TEST_F(SurfWidgets, TheCacheHoldsSixFacesAndReturnsThemAgain) {
    surf_image* knob64 = surf_knob_face(64);
    ASSERT_NE(knob64, nullptr);
    EXPECT_EQ(surf_face_make(0, 64), knob64);
    surf_image* sel64 = surf_selector_face(64);
    // Kind and size together identify an entry, so a selector of the same size is a face of its
    // own.
    EXPECT_NE(sel64, knob64);
    // These four and the two of size 64 fill the six places.
    for (int size : {10, 20, 30, 40}) EXPECT_NE(surf_knob_face(size), nullptr);
    EXPECT_EQ(surf_knob_face(50), nullptr);  // a seventh distinct face
    // A full cache refuses new faces but drops none, so pointers already handed out stay good.
    EXPECT_EQ(surf_selector_face(64), sel64);
}

TEST_F(SurfWidgets, KnobIndicatorStepsEvenlyOver270Degrees) {
    for (int n : {64, 40}) {
        surf_image* img = surf_knob_face(n);
        ASSERT_NE(img, nullptr);
        // The 63 steps from -135 to 135 degrees are about 4.3 degrees each, so a tolerance of 1
        // degree still tells neighbouring frames apart.
        for (int k = 0; k < SURF_FACE_FRAMES; ++k)
            EXPECT_NEAR(indicator_angle(img, n, k), k * 270.0 / 63 - 135, 1.0) << "size " << n << " frame " << k;
    }
}

TEST_F(SurfWidgets, SelectorPointerIsAWedgeAtTheFrameAngle) {
    const int n = 56;
    surf_image* img = surf_selector_face(n);
    ASSERT_NE(img, nullptr);
    for (int k : {0, 31, 63}) {
        double sx = 0, sy = 0, count = 0;
        // Only pixels at exactly level 252 count as the pointer, so its centroid needs no weights
        // and no median.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (face_px(img, n, k, x, y) == 252) sx += x + 0.5 - n / 2.0, sy += y + 0.5 - n / 2.0, ++count;
        // Also keeps the angle from resting on a few stray pixels.
        ASSERT_GT(count, 20);
        EXPECT_NEAR(std::atan2(sx, -sy) * 180 / pi, k * 270.0 / 63 - 135, 2.0) << k;
    }
    // The hub keeps its flat level in every frame.
    EXPECT_EQ(face_px(img, n, 0, n / 2, n / 2), face_px(img, n, 40, n / 2, n / 2));
}

class SurfWidgetTrees : public SceneTest {
public:
    void SetUp() override { start(200, 60); }
    // The strips are one flat grey: these tests look at frame numbers, values and geometry, not at
    // pixels.
    surf_image* strip(int frames, int fw, int fh) {
        return argb(frames * fw, fh, [](int, int) { return 0xFF808080u; });
    }
};

TEST_F(SurfWidgetTrees, RecordsGoWithTheirRootWhicheverWayItGoes) {
    surf_node* group = surf_group_create(0, 0);
    surf_node_add(surf_screen(), group);
    surf_face_strip face{strip(4, 10, 10), 10, 10, 4, 0};
    surf_knob* k = surf_knob_create(group, 0, 0, &face);
    surf_led* led = surf_led_create(group, 20, 0, &face);
    ASSERT_TRUE(k && led);
    EXPECT_EQ(surf_knob_node(k)->parent, group);
    surf_node_destroy(group);  // the ancestor takes both widgets along
    // Reading the records here is allowed only because their memory is released later, by a frame.
    // After the next line k and led must not be used.
    EXPECT_FALSE(surf_widget_alive(&k->owned));
    EXPECT_FALSE(surf_widget_alive(&led->owned));
    frame();  // the deferred frees run once (the sanitizer build checks)
    frame();
    surf_colorpicker* p = surf_colorpicker_create(surf_screen(), 0, 0, 32);
    ASSERT_NE(p, nullptr);
    // The same deferred path, started from the widget's own destroy call instead of an ancestor.
    surf_colorpicker_destroy(p);
    frame();
}

TEST_F(SurfWidgetTrees, KnobIgnoresASecondFingerAndTapsWithoutMoving) {
    surf_face_strip face{strip(5, 20, 20), 20, 20, 5, 0};
    surf_knob* k = surf_knob_create(surf_screen(), 0, 0, &face);
    ASSERT_NE(k, nullptr);
    // Lambdas passed as plain function pointers can't capture, so the results go into statics.
    // They are cleared because a repeated run would find the old values.
    static std::vector<int32_t> values, taps;
    values.clear(), taps.clear();
    surf_knob_set_callback(
        k, [](int32_t v, void*) { values.push_back(v); }, nullptr);
    surf_knob_set_tap_callback(
        k, [](int32_t v, void*) { taps.push_back(v); }, nullptr);
    touch(10, 10, TOUCH_DOWN, 0);
    touch(10, 5, TOUCH_DOWN, 1);
    touch(10, -90, TOUCH_MOVE, 1);  // not the owner
    EXPECT_TRUE(values.empty());
    touch(10, -90, TOUCH_MOVE, 0);  // 100 pixels up: half
    // 100 pixels of upward travel give half the range, so the full range takes 200.
    EXPECT_EQ(values, std::vector<int32_t>{0x8000});
    // Five frames have four steps, and half of four is frame 2.
    EXPECT_EQ(k->strip->u.filmstrip.frame, 2);
    touch(10, -90, TOUCH_UP, 0);
    touch(10, 5, TOUCH_UP, 1);
    touch(10, 15, TOUCH_DOWN, 0);
    touch(10, 15, TOUCH_UP, 0);
    // The callback gets the height of the tap within the 20-pixel knob: 15 / 20 in 16.16 is 49152.
    // There is just one entry, so the earlier drag did not count as a tap.
    EXPECT_EQ(taps, std::vector<int32_t>{15 * 0x10000 / 20});
}

TEST_F(SurfWidgetTrees, AngularKnobTakesTheAngleAroundItsCentre) {
    surf_face_strip face{strip(5, 20, 20), 20, 20, 5, 0};
    surf_knob* k = surf_knob_create(surf_screen(), 0, 0, &face);
    ASSERT_NE(k, nullptr);
    surf_knob_set_mode(k, 1);
    static int taps;
    taps = 0;
    surf_knob_set_tap_callback(
        k, [](int32_t, void*) { ++taps; }, nullptr);
    touch(10, 0, TOUCH_DOWN);  // straight up: the middle of the sweep
    EXPECT_EQ(surf_knob_value(k), 0x8000);
    touch(19, 10, TOUCH_MOVE);  // right: a quarter turn clockwise
    // The sweep covers 270 degrees from -135. Pointing right is (90 + 135) / 270 = 0.833, or 54613
    // in 16.16.
    EXPECT_EQ(surf_knob_value(k), int32_t((1.5707963 + 2.3561945) / 4.712389 * 0x10000));
    // Five right and nine down of the centre is about 151 degrees, beyond the end at 135, so the
    // value stays at its maximum. The mirrored point below falls before -135 and gives 0.
    touch(15, 19, TOUCH_MOVE);  // below the end of the sweep
    EXPECT_EQ(surf_knob_value(k), 0x10000);
    touch(5, 19, TOUCH_MOVE);
    EXPECT_EQ(surf_knob_value(k), 0);
    touch(5, 19, TOUCH_UP);
    EXPECT_EQ(taps, 0);  // no taps in this mode
}

TEST_F(SurfWidgetTrees, LedRoundsBrightnessToFrames) {
    surf_face_strip face{strip(6, 16, 16), 16, 16, 6, 0};
    surf_led* led = surf_led_create(surf_screen(), 0, 0, &face);
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->face.tint, 0);  // the strip's colour exactly as given
    surf_led_set_brightness(led, 0x8000);
    // Half brightness over the five steps of six frames is 2.5.
    EXPECT_EQ(led->strip->u.filmstrip.frame, 3);  // 2.5 rounds up
    surf_led_set_on(led, true);
    EXPECT_EQ(led->strip->u.filmstrip.frame, 5);
    surf_led_set_brightness(led, 0x20000);
    // Values above 1.0 are limited when stored, so the getter returns 0x10000 as well.
    EXPECT_EQ(surf_led_brightness(led), 0x10000);
}

TEST_F(SurfWidgetTrees, ScrollbarGeometryIn64Bits) {
    surf_image* img = argb(6, 9, [](int, int) { return 0xFFFFFFFFu; });
    const surf_scrollbar_skin skin{img, img, 4, nullptr, nullptr};
    surf_scrollbar* s = surf_scrollbar_create(surf_screen(), 0, 0, 200, true, &skin);
    ASSERT_NE(s, nullptr);
    surf_scrollbar_set_range(s, 100, 10, 45);
    int32_t len, off;
    surf_scrollbar_thumb(s, &len, &off);
    // The thumb takes the visible share of the 200-pixel track: 200 * 10 / 100 = 20. The other 180
    // pixels stand for the 90 positions it can scroll to, so position 45 puts it at 90.
    EXPECT_EQ(len, 20);
    EXPECT_EQ(off, 90);
    surf_scrollbar_set_range(s, 2000000000, 1000000000, 600000000);  // products beyond 32 bits
    surf_scrollbar_thumb(s, &len, &off);
    EXPECT_EQ(len, 100);
    // Half the content is visible, so the thumb is 100 long, and 100 * 600000000 / 1000000000 =
    // 60.
    EXPECT_EQ(off, 60);
    surf_scrollbar_set_range(s, 10, 10, 0);
    // Nothing to scroll when the content just fits, so the whole bar is hidden.
    EXPECT_TRUE(s->root->flags & SURF_NODE_HIDDEN);
}

TEST_F(SurfWidgetTrees, ColourPickerReadsBackPureColours) {
    surf_colorpicker* p = surf_colorpicker_create(surf_screen(), 0, 0, 32);
    ASSERT_NE(p, nullptr);
    // The picker keeps hue, saturation and value, so each colour is converted there and back.
    // White and black are included because they have no hue of their own.
    for (uint16_t c : {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000}) {
        surf_colorpicker_set_value(p, c);
        EXPECT_EQ(surf_colorpicker_value(p), c) << std::hex << c;
    }
    surf_colorpicker_set_value(p, 0xF800);
    EXPECT_EQ(p->hue, 0);
    EXPECT_EQ(p->sat, 0x10000);
    EXPECT_EQ(p->val, 0x10000);
}

class SurfDropdown : public SurfWidgetTrees {
public:
    void SetUp() override {
        start(200, 60);
        const std::vector<uint8_t> blob = sfn1(4, 4, {{'a', 0, 0, 2, 2, 0, 0, 3}}, {});
        font = surf_font_load(blob.data(), blob.size());
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        surf_font_free(font);  // its atlas goes back to the running backend
        SurfWidgetTrees::TearDown();
    }
    surf_dropdown* make(int y, int count) {
        panel = argb(24, 24, [](int, int) { return 0xFF203040u; });
        const surf_dropdown_skin skin{panel, 8, font, 0xFFFF, 0x3AD1, nullptr, 0, 0};
        // All entries are the same text; only their number matters, as it sets the height of the
        // list.
        std::vector<const char*> items(static_cast<size_t>(count), "a");
        return surf_dropdown_create(surf_screen(), 10, y, 100, &skin, items.data(), count);
    }
    surf_font* font = nullptr;
    surf_image* panel = nullptr;
};

TEST_F(SurfDropdown, OpensUpwardOnlyWhenARowFitsAbove) {
    surf_dropdown* d = make(26, 10);
    ASSERT_NE(d, nullptr);
    const int H = d->row_h;
    ASSERT_LT(26 - 4, H + 12);  // more room above than below, but not a row
    touch(12, 28, TOUCH_DOWN);
    touch(12, 28, TOUCH_UP);
    ASSERT_TRUE(surf_dropdown_is_open(d));
    // The list starts 2 pixels under the button. Ten rows can't fit there on a screen 60 pixels
    // high, yet the list is not moved up to make them fit.
    EXPECT_EQ(d->list->y, 26 + H + 2);  // below, at full height past the bottom
    surf_dropdown_close(d);
    surf_dropdown_close(d);  // closing twice is harmless
    EXPECT_FALSE(surf_dropdown_is_open(d));
}

TEST_F(SurfDropdown, DestroyedWhileOpenClosesItsListOnce) {
    surf_dropdown* d = make(5, 3);
    ASSERT_NE(d, nullptr);
    touch(12, 8, TOUCH_DOWN);
    touch(12, 8, TOUCH_UP);
    ASSERT_TRUE(surf_dropdown_is_open(d));
    surf_node* list = d->list;
    // The list hangs under the screen and not under the dropdown's root, so destroying that root
    // does not take the list along.
    EXPECT_EQ(list->parent, surf_screen());
    surf_node_destroy(surf_dropdown_node(d));
    frame();  // the free function closes the list left under the screen root
    // The saved pointer is only compared, never followed, because the list it pointed to is gone
    // by now.
    for (surf_node* c = surf_screen()->first_child; c; c = c->next_sibling) EXPECT_NE(c, list);
    EXPECT_EQ(surf_screen()->first_child, nullptr);
}

}  // namespace
