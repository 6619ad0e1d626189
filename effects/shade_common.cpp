/*
 * Fills the sine tables that the table sines read, and holds the dither matrix as offsets centred
 * on zero. The tables are all zeros until shade_sin_init has run; later calls return at once.
 */
#include "shade_common.h"

#include <cmath>

float shade_sin_table[257];
shade_sin_step shade_sin_steps[256];

void shade_sin_init() {
    static bool built = false;
    if (built) return;
    for (int i = 0; i <= 256; ++i) shade_sin_table[i] = std::sin(static_cast<float>(i) * 0.024543693f);
    for (int i = 0; i < 256; ++i)
        shade_sin_steps[i] = {shade_sin_table[i], shade_sin_table[i + 1] - shade_sin_table[i]};
    built = true;
}

static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Entry 0 gives -0.46875 and entry 15 gives +0.46875, so dithering shifts a five-bit channel by
// less than half a level.
static constexpr float offset(int v) { return (static_cast<float>(v) - 7.5f) * 0.0625f; }

const float shade_bayer_offset[4][4] = {
    {offset(bayer[0][0]), offset(bayer[0][1]), offset(bayer[0][2]), offset(bayer[0][3])},
    {offset(bayer[1][0]), offset(bayer[1][1]), offset(bayer[1][2]), offset(bayer[1][3])},
    {offset(bayer[2][0]), offset(bayer[2][1]), offset(bayer[2][2]), offset(bayer[2][3])},
    {offset(bayer[3][0]), offset(bayer[3][1]), offset(bayer[3][2]), offset(bayer[3][3])},
};
