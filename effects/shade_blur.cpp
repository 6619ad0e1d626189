#include "shade_filter.h"

#include <algorithm>
#include <cstdlib>

// Channels spread apart in 32 bits (green in the top half) so that one integer
// sum of up to 16 pixels filters all three without carries between them.
static constexpr uint32_t spread_mask = 0x07E0F81Fu;

static inline uint32_t spread(uint16_t p) { return (p | static_cast<uint32_t>(p) << 16) & spread_mask; }

static inline uint16_t unspread(uint32_t s) { return static_cast<uint16_t>((s & 0xF81Fu) | ((s >> 16) & 0x07E0u)); }

static inline uint16_t kernel(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    return unspread(((a + 4 * b + 6 * c + 4 * d + e) >> 4) & spread_mask);
}

// Five rows of spread pixels; row y sits in slot y mod 5.
static uint32_t* ring = nullptr;
static int ring_capacity = 0;

static bool ring_fit(int w) {
    if (w <= ring_capacity) return true;
    std::free(ring);
    ring = static_cast<uint32_t*>(std::malloc(5 * sizeof(uint32_t) * static_cast<size_t>(w)));
    ring_capacity = ring ? w : 0;
    return ring != nullptr;
}

int shade_blur_capacity() { return ring_capacity; }

void shade_blur_release() {
    std::free(ring);
    ring = nullptr;
    ring_capacity = 0;
}

static void blur_row(uint8_t* row, int w) {
    auto at = [&](int x) { return spread(fx_load(row + 2 * static_cast<size_t>(std::min(x, w - 1)))); };
    // The two left neighbours are kept before their pixels are overwritten.
    uint32_t l2 = at(0), l1 = l2, c = l2, r1 = at(1), r2 = at(2);
    for (int x = 0; x < w; ++x) {
        fx_store(row + 2 * static_cast<size_t>(x), kernel(l2, l1, c, r1, r2));
        l2 = l1;
        l1 = c;
        c = r1;
        r1 = r2;
        r2 = at(x + 3);
    }
}

void shade_blur_pass(const shade_view& v) {
    const int w = v.w, h = v.h;
    for (int y = 0; y < h; ++y) blur_row(v.row(y), w);
    if (!ring_fit(w)) return;
    auto slot = [&](int y) { return ring + static_cast<size_t>(y % 5) * static_cast<size_t>(w); };
    for (int y = 0; y < h; ++y) {
        uint8_t* out = v.row(y);
        uint32_t* cur = slot(y);
        for (int x = 0; x < w; ++x) cur[x] = spread(fx_load(out + 2 * static_cast<size_t>(x)));
        const uint32_t* up2 = slot(std::max(y - 2, 0));
        const uint32_t* up1 = slot(std::max(y - 1, 0));
        if (y + 1 < h) {
            // Rows below are still unfiltered in the image.
            const uint8_t* dn1 = v.row(y + 1);
            const uint8_t* dn2 = v.row(std::min(y + 2, h - 1));
            for (int x = 0; x < w; ++x) {
                const size_t o = 2 * static_cast<size_t>(x);
                fx_store(out + o, kernel(up2[x], up1[x], cur[x], spread(fx_load(dn1 + o)), spread(fx_load(dn2 + o))));
            }
        } else {
            for (int x = 0; x < w; ++x)
                fx_store(out + 2 * static_cast<size_t>(x), kernel(up2[x], up1[x], cur[x], cur[x], cur[x]));
        }
    }
}
