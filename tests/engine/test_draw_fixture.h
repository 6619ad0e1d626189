// Shared set-up of the vector drawing tests: a running engine on the fake
// backend, images freed at the end of each test, and helpers that take
// float coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "draw.h"
#include "fake_backend.h"
#include "image.h"
#include "state.h"

// Brings the engine up on a 16 by 16 fake backend before each test and shuts it down afterwards. A
// test draws into images from make, which records them in images_ for TearDown. The shape helpers
// convert x, y pairs to 16.16 fixed point through fx and pass half the value count as the point
// count. The pixel readers then step rows by stride in bytes, not by width. Helpers that need no
// instance are static, so captureless lambdas can call them too.
class SurfDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_backend_open(16, 16);
        // The engine gets the address of table_, so the table is a member: it still exists when
        // TearDown calls surf_deinit.
        ASSERT_TRUE(surf_init(&table_, 16, 16, nullptr));
    }
    void TearDown() override {
        for (surf_image* img : images_) surf_image_free(img);
        surf_deinit();
    }

    // The caller must not free the result, since TearDown does. A failed creation marks the test
    // as failed but lets it run on with a null return.
    surf_image* make(int w, int h, int format) {
        surf_image* img = surf_image_create(w, h, format);
        EXPECT_NE(img, nullptr);
        if (img) images_.push_back(img);
        return img;
    }

    // Rounds to the nearest 1/65536, so 10.5 becomes 688128. The value must stay below 32768 to
    // fit the int32_t.
    static int32_t fx(double v) { return int32_t(std::lround(v * 65536)); }
    static std::vector<int32_t> fixed_points(std::initializer_list<double> xy) {
        std::vector<int32_t> out;
        for (double v : xy) out.push_back(fx(v));
        return out;
    }
    static surf_paint solid(uint16_t colour, uint8_t alpha = 255) {
        surf_paint p{};
        p.kind = SURF_PAINT_SOLID;
        p.colour0 = p.colour1 = colour;
        p.alpha0 = p.alpha1 = alpha;
        return p;
    }
    static surf_paint gradient(double x0, double y0, uint16_t c0, uint8_t a0, double x1, double y1, uint16_t c1,
                               uint8_t a1) {
        // Filled by position, so both colours and both alphas come before the coordinates, unlike
        // this function's own parameter order.
        surf_paint p{SURF_PAINT_LINEAR, c0, c1, a0, a1, fx(x0), fx(y0), fx(x1), fx(y1)};
        return p;
    }

    static void poly(surf_image* img, const std::vector<double>& xy, const surf_paint& paint) {
        std::vector<int32_t> pts;
        for (double v : xy) pts.push_back(fx(v));
        surf_image_poly(img, pts.data(), int(pts.size() / 2), paint);
    }
    static void lines(surf_image* img, const std::vector<double>& xy, double width, const surf_paint& paint) {
        std::vector<int32_t> pts;
        for (double v : xy) pts.push_back(fx(v));
        surf_image_lines(img, pts.data(), int(pts.size() / 2), fx(width), paint);
    }
    static std::vector<double> rect_points(double x0, double y0, double x1, double y1) {
        return {x0, y0, x1, y0, x1, y1, x0, y1};
    }

    // Every row's pixel bytes, without the stride padding.
    static std::vector<uint8_t> bytes(const surf_image* img) {
        // Any format other than the two named here counts as one byte per pixel.
        const int bpp = img->format == SURF_FMT_RGB565 ? 2 : img->format == SURF_FMT_ARGB8888 ? 4 : 1;
        std::vector<uint8_t> out(size_t(img->w) * img->h * bpp);
        for (int y = 0; y < img->h; ++y)
            std::memcpy(out.data() + size_t(y) * img->w * bpp,
                        static_cast<const uint8_t*>(img->pixels) + y * img->stride, size_t(img->w) * bpp);
        return out;
    }
    static uint8_t a8(const surf_image* img, int x, int y) {
        return static_cast<const uint8_t*>(img->pixels)[y * img->stride + x];
    }
    // Returns a reference so that tests can also preset a pixel. The image must hold two bytes per
    // pixel.
    static uint16_t& px16(surf_image* img, int x, int y) {
        return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride)[x];
    }
    static uint32_t& px32(surf_image* img, int x, int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride)[x];
    }
    // Sum of an A8 image's coverage in pixels (255 = one whole pixel).
    static double coverage_sum(const surf_image* img) {
        double sum = 0;
        for (int y = 0; y < img->h; ++y)
            for (int x = 0; x < img->w; ++x) sum += a8(img, x, y);
        return sum / 255;
    }

    surf_backend table_ = fake_backend_table();
    std::vector<surf_image*> images_;
};
