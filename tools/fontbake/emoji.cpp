// The two emoji sets: Noto Color Emoji's bitmaps shrunk by area averaging
// (in premultiplied colour) so that the 136 x 128 strike cell becomes the
// set's size wide; empty columns are cut, every glyph stands on the baseline
// and advances by the size. "velko" has no emoji and is drawn here.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bake.h"

namespace bake {
namespace {

// Premultiplied RGBA floats.
struct Pixel {
    // Components run from 0 to 1 and colour is already multiplied by alpha, so transparent pixels
    // add no colour when pixels are averaged.
    float r, g, b, a;
};

// Pixel (x, y) is p[y * w + x], row by row from the top, so p must hold w * h entries.
struct Picture {
    int w, h;
    std::vector<Pixel> p;
};

// Output pixel (ox, oy) covers a source rectangle of fx by fy pixels, and each source pixel counts
// by the area of it inside. From 136 columns to 12, fx is 11.33: output column 0 takes source
// columns 0 to 10 whole and a third of column 11, and output column 1 starts with the other two
// thirds. w and h must be positive.
Picture shrink(const Picture& src, int w, int h) {
    Picture out{w, h, std::vector<Pixel>(size_t(w) * h)};
    const double fx = double(src.w) / w, fy = double(src.h) / h;
    for (int oy = 0; oy < h; ++oy)
        for (int ox = 0; ox < w; ++ox) {
            const double x0 = ox * fx, x1 = (ox + 1) * fx, y0 = oy * fy, y1 = (oy + 1) * fy;
            double r = 0, g = 0, b = 0, a = 0, wsum = 0;
            // Rounding can put y1 a hair above src.h, and ceil would then name a row past the end;
            // the min stops that.
            for (int sy = int(y0); sy < std::min(src.h, int(std::ceil(y1))); ++sy) {
                const double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
                for (int sx = int(x0); sx < std::min(src.w, int(std::ceil(x1))); ++sx) {
                    const double wx = std::min(x1, sx + 1.0) - std::max(x0, double(sx));
                    const Pixel& q = src.p[size_t(sy) * src.w + sx];
                    const double k = wx * wy;
                    r += q.r * k, g += q.g * k, b += q.b * k, a += q.a * k, wsum += k;
                }
            }
            if (wsum > 0)
                out.p[size_t(oy) * w + ox] = {float(r / wsum), float(g / wsum), float(b / wsum), float(a / wsum)};
        }
    return out;
}

// The "velko" mark: a rounded violet-to-blue tile with a white V, drawn with
// 4 x 4 samples per pixel.
Picture draw_velko(int w, int h) {
    Picture pic{w, h, std::vector<Pixel>(size_t(w) * h)};
    const float m = 8, rad = 26;
    // The point is clamped to the tile's inner rectangle, x 34 to 102 and y 34 to 94 for a 136 x
    // 128 cell, and its distance from there rounds the corners. clamp needs ordered bounds, so w
    // and h must be at least 68.
    auto inside_tile = [&](float x, float y) {
        const float cx = std::clamp(x, m + rad, w - m - rad), cy = std::clamp(y, m + rad, h - m - rad);
        return std::hypot(x - cx, y - cy) <= rad;
    };
    auto seg_dist = [](float px, float py, float ax, float ay, float bx, float by) {
        const float dx = bx - ax, dy = by - ay;
        // t is the nearest point's position along the segment; clamping it to 0..1 gives the
        // strokes round ends.
        const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        return std::hypot(px - ax - t * dx, py - ay - t * dy);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Pixel acc{0, 0, 0, 0};
            for (int s = 0; s < 16; ++s) {
                const float px = x + (s % 4 + 0.5f) / 4, py = y + (s / 4 + 0.5f) / 4;
                // A skipped sample adds neither colour nor alpha, so the sums come out
                // premultiplied: 8 of 16 samples inside give alpha 0.5.
                if (!inside_tile(px, py)) continue;
                const float t = py / h;
                Pixel c{0.55f - 0.35f * t, 0.25f + 0.2f * t, 0.95f, 1};
                const float d = std::min(seg_dist(px, py, w * 0.28f, h * 0.25f, w * 0.5f, h * 0.78f),
                                         seg_dist(px, py, w * 0.72f, h * 0.25f, w * 0.5f, h * 0.78f));
                if (d <= w * 0.075f) c = {1, 1, 1, 1};
                acc.r += c.r / 16, acc.g += c.g / 16, acc.b += c.b / 16, acc.a += 1.0f / 16;
            }
            pic.p[size_t(y) * w + x] = acc;
        }
    return pic;
}

// The four references are written only once the glyph has loaded, and describe the strike cell and
// the bitmap's place in it. The face must already have a strike selected.
Picture load_emoji(FT_Face face, uint32_t cp, int& cell_w, int& cell_h, int& left, int& top) {
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    char buf[64];
    std::snprintf(buf, sizeof buf, "emoji U+%04X is not in Noto Color Emoji", unsigned(cp));
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_COLOR)) fail(buf);
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA) fail(buf);
    Picture pic{int(bm.width), int(bm.rows), {}};
    pic.p.resize(size_t(pic.w) * pic.h);
    for (int y = 0; y < pic.h; ++y) {
        // Rows are pitch bytes apart, which need not equal width * 4.
        const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
        for (int x = 0; x < pic.w; ++x) {
            const uint8_t* q = row + x * 4;  // premultiplied B, G, R, A
            pic.p[size_t(y) * pic.w + x] = {q[2] / 255.0f, q[1] / 255.0f, q[0] / 255.0f, q[3] / 255.0f};
        }
    }
    cell_w = int(face->glyph->advance.x >> 6);
    cell_h = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    left = face->glyph->bitmap_left;
    // bitmap_top counts up from the baseline, while top counts down from the cell's upper edge:
    // ascender 100 and bitmap_top 90 give 10.
    top = int(face->size->metrics.ascender >> 6) - face->glyph->bitmap_top;
    return pic;
}

}  // namespace

void bake_emoji(Font& font, int size, const char* path) {
    // Library and face are opened on the first call and reused later, so every call must name the
    // same file.
    static FT_Library lib;
    static FT_Face face;
    if (!lib) {
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path, 0, &face) || face->num_fixed_sizes < 1)
            fail(std::string("cannot open ") + path + " (fonts-noto-color-emoji)");
        FT_Select_Size(face, 0);
    }
    for (uint32_t cp : glyph_set('E')) {
        // The drawn mark keeps these defaults; load_emoji overwrites all four.
        int cell_w = 136, cell_h = 128, left = 0, top = 0;
        Picture pic;
        if (cp == VELKO_CP)
            pic = draw_velko(cell_w, cell_h);
        else
            pic = load_emoji(face, cp, cell_w, cell_h, left, top);
        // Place the bitmap in its strike cell, then shrink the cell.
        Picture cell{cell_w, cell_h, std::vector<Pixel>(size_t(cell_w) * cell_h)};
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                const int cx = x + left, cy = y + top;
                if (cx >= 0 && cy >= 0 && cx < cell_w && cy < cell_h)
                    cell.p[size_t(cy) * cell_w + cx] = pic.p[size_t(y) * pic.w + x];
            }
        // The cell's longer side becomes size: 136 x 128 at size 16 gives 16 x 15, at size 12 it
        // gives 12 x 11.
        const double s = double(size) / std::max(cell_w, cell_h);
        const int w = std::max(1, int(std::lround(cell_w * s))), h = std::max(1, int(std::lround(cell_h * s)));
        const Picture small = shrink(cell, std::min(w, size), std::min(h, size));
        Glyph g;
        g.cp = cp;
        g.bmp.w = small.w, g.bmp.h = small.h;
        for (const Pixel& q : small.p) {
            const int a = int(std::lround(q.a * 255));
            uint32_t v = 0;
            if (a > 0) {
                // Divides the alpha back out, since argb holds straight colour: 0.25 at alpha 0.5
                // becomes 128. The test on a keeps q.a from being zero here.
                auto ch = [&](float c) { return uint32_t(std::clamp(int(std::lround(c / q.a * 255)), 0, 255)); };
                v = uint32_t(a) << 24 | ch(q.r) << 16 | ch(q.g) << 8 | ch(q.b);
            }
            g.bmp.argb.push_back(v);
        }
        // Cut empty columns only, so every glyph keeps its height and stands on the baseline.
        int x0 = g.bmp.w, x1 = -1;
        for (int y = 0; y < g.bmp.h; ++y)
            for (int x = 0; x < g.bmp.w; ++x)
                if (g.bmp.argb[size_t(y) * g.bmp.w + x] >> 24) x0 = std::min(x0, x), x1 = std::max(x1, x);
        // x1 is still -1 when no pixel is visible; such a glyph keeps its full width.
        if (x1 < 0) x0 = 0, x1 = g.bmp.w - 1;
        Bitmap cut;
        cut.w = x1 - x0 + 1, cut.h = g.bmp.h;
        for (int y = 0; y < cut.h; ++y)
            for (int x = x0; x <= x1; ++x) cut.argb.push_back(g.bmp.argb[size_t(y) * g.bmp.w + x]);
        // Adds back the columns cut on the left and centres a picture narrower than size: width 14
        // at size 16 with x0 of 2 gives 3. It needs the uncut width, so it must come before the
        // move.
        g.x_off = x0 + (size - g.bmp.w) / 2;
        g.bmp = std::move(cut);
        // Offsets grow downwards from the baseline, so minus the height puts the last row just
        // above it.
        g.y_off = -g.bmp.h;
        g.advance = size;
        g.origin = cp == VELKO_CP ? "drawn" : "noto";
        font.glyphs.push_back(std::move(g));
    }
    font.source = std::string("emoji ") + path + " " + std::to_string(size);
}

}  // namespace bake
