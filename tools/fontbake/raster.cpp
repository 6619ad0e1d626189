// Bitmap helpers: trimming to ink and shelf packing into an atlas.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bake.h"

namespace bake {

void fail(const std::string& msg) {
    std::fprintf(stderr, "fontbake: %s\n", msg.c_str());
    std::exit(1);
}

// An empty argb vector marks an alpha-only glyph, where a nonzero byte in a is ink; otherwise ink
// is a nonzero alpha byte. Only the matching vector is filled in the cropped copy.
void trim(Glyph& g) {
    Bitmap& b = g.bmp;
    int x0 = b.w, y0 = b.h, x1 = -1, y1 = -1;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const bool ink = b.argb.empty() ? b.a[size_t(y) * b.w + x] != 0 : (b.argb[size_t(y) * b.w + x] >> 24) != 0;
            if (!ink) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    // x1 keeps its -1 start only if no pixel had ink, so a blank glyph becomes 0 x 0, which pack
    // then gives no space.
    if (x1 < 0) {
        b = Bitmap{};
        g.x_off = g.y_off = 0;
        return;
    }
    Bitmap t;
    t.w = x1 - x0 + 1, t.h = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (b.argb.empty())
                t.a.push_back(b.a[size_t(y) * b.w + x]);
            else
                t.argb.push_back(b.argb[size_t(y) * b.w + x]);
        }
    // Moves the offsets by the cropped margin so the ink stays put: three blank columns on the
    // left add 3 to x_off.
    g.x_off += x0, g.y_off += y0;
    b = std::move(t);
}

// Sorts pointers, so the caller's glyph order is kept. On false, some glyphs may already have new
// ax and ay.
bool pack(std::vector<Glyph>& glyphs, int atlas_w, int atlas_h) {
    std::vector<Glyph*> order;
    for (Glyph& g : glyphs) order.push_back(&g);
    // Tallest first, then widest, then by code point, so the layout is stable.
    std::stable_sort(order.begin(), order.end(), [](const Glyph* a, const Glyph* b) {
        if (a->bmp.h != b->bmp.h) return a->bmp.h > b->bmp.h;
        if (a->bmp.w != b->bmp.w) return a->bmp.w > b->bmp.w;
        return a->cp < b->cp;
    });
    int x = 0, y = 0, shelf = 0;
    for (Glyph* g : order) {
        if (g->bmp.w == 0 || g->bmp.h == 0) {
            g->ax = g->ay = 0;
            continue;
        }
        if (g->bmp.w > atlas_w) return false;
        // With atlas_w 256, x 250 and a width of 10, the glyph starts a new shelf below the
        // tallest one here.
        if (x + g->bmp.w > atlas_w) {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        if (y + g->bmp.h > atlas_h) return false;
        g->ax = x, g->ay = y;
        x += g->bmp.w;
        shelf = std::max(shelf, g->bmp.h);
    }
    return true;
}

}  // namespace bake
