// Pixel runs: every length and alignment, nothing written past the run.
#include <gtest/gtest.h>

#include <vector>

#include "pixel_fill.h"

namespace {

// The buffer outreaches the longest run at the largest offset, 8 + 69 = 77 of 100 elements here
// and 4 + 39 = 43 of 60 below, so a write past the run hits filler that the check reads back.
TEST(SurfPixelFill, EveryLengthAndOffsetFillsExactlyItsRun) {
    // 0x1234 has two different bytes, the other colours two equal ones, so swapped bytes would
    // show.
    for (uint16_t colour : {uint16_t(0x1234), uint16_t(0x4242), uint16_t(0)}) {
        for (size_t offset = 0; offset < 9; ++offset)
            for (size_t n = 0; n < 70; ++n) {
                std::vector<uint16_t> a(100, 0xBEEF);
                surf_fill_u16(a.data() + offset, n, colour);
                for (size_t i = 0; i < a.size(); ++i)
                    ASSERT_EQ(a[i], i >= offset && i < offset + n ? colour : 0xBEEF) << offset << " " << n;
            }
    }
    for (size_t offset = 0; offset < 5; ++offset)
        for (size_t n = 0; n < 40; ++n) {
            std::vector<uint32_t> a(60, 0xDEADBEEF);
            surf_fill_u32(a.data() + offset, n, 0xFF102030);
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(a[i], i >= offset && i < offset + n ? 0xFF102030u : 0xDEADBEEFu) << offset << " " << n;
        }
}

}  // namespace
