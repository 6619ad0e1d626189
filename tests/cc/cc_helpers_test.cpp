// The built-in helpers' results at the points that define them.
#include <gtest/gtest.h>

#include "cc_helpers.h"

TEST(CcHelpers, Values) {
    cc_sine_init();
    struct {
        int helper;
        int32_t a, b, c;
        int32_t want;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {0, 16384, 0, 0, 32767},
        {0, 32768, 0, 0, 0},
        {0, 49152, 0, 0, -32767},
        {0, 65536 + 16384, 0, 0, 32767},
        {0, -16384, 0, 0, -32767},
        {1, 0, 0, 0, 32767},
        {1, 16384, 0, 0, 0},
        {1, 32768, 0, 0, -32767},
        {2, 0x10000, 0x10000, 16, 0x10000},
        {2, -3, 5, 0, -15},
        {2, 0x40000000, 8, 32, 2},
        {2, -1, 1, 1, -1},
        {2, 0x12345678, 0x10, 68, 0x12345678},  // shift 68 is 4
        {4, 0, 0, 0, 0},
        {4, -5, 0, 0, 0},
        {4, 15, 0, 0, 3},
        {4, 16, 0, 0, 4},
        {4, 1, 0, 0, 1},
        {4, 2147483647, 0, 0, 46340},
    };
    for (const auto& k : cases) {
        uint32_t got = cc_helper_call(k.helper, static_cast<uint32_t>(k.a), static_cast<uint32_t>(k.b),
                                      static_cast<uint32_t>(k.c), 0);
        EXPECT_EQ(static_cast<int32_t>(got), k.want)
            << cc_helper_names[k.helper] << "(" << k.a << ", " << k.b << ", " << k.c << ")";
    }
}

TEST(CcHelpers, IrandIsTheProcessWideXorshift) {
    // This suite runs in its own process under ctest; the first draw starts
    // from the fixed seed only when nothing drew before.
    uint32_t x = 0x2545F491u;
    auto step = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<int32_t>(x & 0x7FFFFFFFu);
    };
    for (int i = 0; i < 5; i++) EXPECT_EQ(cc_irand(), step());
}

TEST(CcHelpers, FindsByName) {
    EXPECT_EQ(cc_helper_find("isin"), 0);
    EXPECT_EQ(cc_helper_find("isqrt"), 4);
    EXPECT_EQ(cc_helper_find("isinx"), -1);
}
