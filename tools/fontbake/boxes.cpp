// Box-drawing, block, shade and quadrant characters drawn to fill their cell,
// so that they join across neighbouring cells in every monospace font.
#include <algorithm>
#include <cmath>

#include "bake.h"

namespace bake {

namespace {

// Arms of a box-drawing character: up, down, left, right; 0 none, 1 single,
// 2 double.
struct Arms {
    uint32_t cp;
    uint8_t u, d, l, r;
};

constexpr Arms arms_table[] = {
    {0x2500, 0, 0, 1, 1}, {0x2502, 1, 1, 0, 0}, {0x250C, 0, 1, 0, 1}, {0x2510, 0, 1, 1, 0}, {0x2514, 1, 0, 0, 1},
    {0x2518, 1, 0, 1, 0}, {0x251C, 1, 1, 0, 1}, {0x2524, 1, 1, 1, 0}, {0x252C, 0, 1, 1, 1}, {0x2534, 1, 0, 1, 1},
    {0x253C, 1, 1, 1, 1}, {0x2550, 0, 0, 2, 2}, {0x2551, 2, 2, 0, 0}, {0x2552, 0, 1, 0, 2}, {0x2553, 0, 2, 0, 1},
    {0x2554, 0, 2, 0, 2}, {0x2555, 0, 1, 2, 0}, {0x2556, 0, 2, 1, 0}, {0x2557, 0, 2, 2, 0}, {0x2558, 1, 0, 0, 2},
    {0x2559, 2, 0, 0, 1}, {0x255A, 2, 0, 0, 2}, {0x255B, 1, 0, 2, 0}, {0x255C, 2, 0, 1, 0}, {0x255D, 2, 0, 2, 0},
    {0x255E, 1, 1, 0, 2}, {0x255F, 2, 2, 0, 1}, {0x2560, 2, 2, 0, 2}, {0x2561, 1, 1, 2, 0}, {0x2562, 2, 2, 1, 0},
    {0x2563, 2, 2, 2, 0}, {0x2564, 0, 1, 2, 2}, {0x2565, 0, 2, 1, 1}, {0x2566, 0, 2, 2, 2}, {0x2567, 1, 0, 2, 2},
    {0x2568, 2, 0, 1, 1}, {0x2569, 2, 0, 2, 2}, {0x256A, 1, 1, 2, 2}, {0x256B, 2, 2, 1, 1}, {0x256C, 2, 2, 2, 2},
};

const Arms* find_arms(uint32_t cp) {
    for (const Arms& a : arms_table)
        if (a.cp == cp) return &a;
    return nullptr;
}

struct Canvas {
    Bitmap& b;
    void set(int x0, int y0, int x1, int y1, uint8_t v) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, b.w), y1 = std::min(y1, b.h);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) b.a[size_t(y) * b.w + x] = v;
    }
};

// Lines: vertical strokes are tx wide starting at column cx, horizontal ones
// ty high starting at row cy; the two strokes of a double line lie g pixels
// either side of the single line.
void draw_lines(const Arms& a, int w, int h, Canvas& c) {
    const int tx = std::max(1, w / 8), ty = std::max(1, h / 16);
    const int gx = tx, gy = ty;
    const int cx = (w - tx) / 2, cy = (h - ty) / 2;
    const bool vdouble = a.u == 2 || a.d == 2, hdouble = a.l == 2 || a.r == 2;
    // Double arms: a thick band, hollowed out.
    auto band = [&](int dir, bool hollow) {
        const uint8_t v = hollow ? 0 : 255;
        const int inset_x = hollow ? tx : 0, inset_y = hollow ? ty : 0;
        if (dir < 2) {  // up or down: starts at the horizontal lines
            const int start = hdouble ? cy - gy + inset_y : cy;
            const int x0 = cx - gx + inset_x, x1 = cx + tx + gx - inset_x;
            if (dir == 0)
                c.set(x0, 0, x1, hdouble ? cy + ty + gy - inset_y : cy + ty, v);
            else
                c.set(x0, start, x1, h, v);
        } else {
            const int start = vdouble ? cx - gx + inset_x : cx;
            const int y0 = cy - gy + inset_y, y1 = cy + ty + gy - inset_y;
            if (dir == 2)
                c.set(0, y0, vdouble ? cx + tx + gx - inset_x : cx + tx, y1, v);
            else
                c.set(start, y0, w, y1, v);
        }
    };
    const uint8_t arm[4] = {a.u, a.d, a.l, a.r};
    for (int d = 0; d < 4; ++d)
        if (arm[d] == 2) band(d, false);
    for (int d = 0; d < 4; ++d)
        if (arm[d] == 2) band(d, true);
    // Single arms run from the edge to the far side of a double line that ends
    // here, to the near side of one that runs through, else across the centre.
    for (int d = 0; d < 4; ++d) {
        if (arm[d] != 1) continue;
        if (d < 2) {
            const bool through = a.l == 2 && a.r == 2;
            int from = cy, to = cy + ty;
            if (hdouble) {
                from = through ? cy + ty + gy - ty : cy - gy;
                to = through ? cy - gy + ty : cy + ty + gy;
            }
            if (d == 0)
                c.set(cx, 0, cx + tx, to, 255);
            else
                c.set(cx, from, cx + tx, h, 255);
        } else {
            const bool through = a.u == 2 && a.d == 2;
            int from = cx, to = cx + tx;
            if (vdouble) {
                from = through ? cx + tx + gx - tx : cx - gx;
                to = through ? cx - gx + tx : cx + tx + gx;
            }
            if (d == 2)
                c.set(0, cy, to, cy + ty, 255);
            else
                c.set(from, cy, w, cy + ty, 255);
        }
    }
}

// Rounded corners: a quarter circle joining the two arms, anti-aliased with
// 4 x 4 samples when smooth.
void draw_arc(uint32_t cp, int w, int h, bool smooth, Bitmap& b) {
    const int tx = std::max(1, w / 8), ty = std::max(1, h / 16);
    const float lx = (w - tx) / 2 + tx * 0.5f, ly = (h - ty) / 2 + ty * 0.5f;  // line centres
    const float r = std::min(lx, ly) * 0.9f;
    const bool right = cp == 0x256D || cp == 0x2570, down = cp == 0x256D || cp == 0x256E;
    const float ox = right ? lx + r : lx - r, oy = down ? ly + r : ly - r;  // arc centre
    const float half = 0.5f * (tx + ty) * 0.5f;
    const int ss = smooth ? 4 : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx) {
                    const float px = x + (sx + 0.5f) / ss, py = y + (sy + 0.5f) / ss;
                    bool in = false;
                    const bool in_x = right ? px >= ox : px <= ox, in_y = down ? py >= oy : py <= oy;
                    if (in_x && std::fabs(py - ly) <= ty * 0.5f) in = true;  // horizontal arm
                    if (in_y && std::fabs(px - lx) <= tx * 0.5f) in = true;  // vertical arm
                    const bool corner = (right ? px <= ox : px >= ox) && (down ? py <= oy : py >= oy);
                    if (corner && std::fabs(std::hypot(px - ox, py - oy) - r) <= half) in = true;
                    hits += in;
                }
            b.a[size_t(y) * w + x] = uint8_t(hits * 255 / (ss * ss));
        }
}

}  // namespace

bool is_box_or_block(uint32_t cp) {
    return find_arms(cp) || (cp >= 0x256D && cp <= 0x2570) || (cp >= 0x2580 && cp <= 0x259F);
}

bool draw_box(uint32_t cp, int w, int h, bool smooth, Bitmap& out) {
    if (!is_box_or_block(cp)) return false;
    out.w = w, out.h = h;
    out.a.assign(size_t(w) * h, 0);
    Canvas c{out};
    if (const Arms* a = find_arms(cp)) {
        draw_lines(*a, w, h, c);
        return true;
    }
    if (cp >= 0x256D && cp <= 0x2570) {
        draw_arc(cp, w, h, smooth, out);
        return true;
    }
    const int hw = w / 2, hh = h / 2;
    // Quadrants: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
    auto quads = [&](int bits) {
        if (bits & 1) c.set(0, 0, hw, hh, 255);
        if (bits & 2) c.set(hw, 0, w, hh, 255);
        if (bits & 4) c.set(0, hh, hw, h, 255);
        if (bits & 8) c.set(hw, hh, w, h, 255);
    };
    switch (cp) {
        case 0x2580: c.set(0, 0, w, hh, 255); break;
        case 0x2584: c.set(0, hh, w, h, 255); break;
        case 0x2588: c.set(0, 0, w, h, 255); break;
        case 0x258C: c.set(0, 0, hw, h, 255); break;
        case 0x2590: c.set(hw, 0, w, h, 255); break;
        case 0x2591:
        case 0x2592:
        case 0x2593: {
            // Light, medium and dark shade: dot patterns in 1-bit fonts, even
            // coverage in smooth ones.
            const int level = int(cp - 0x2590);  // 1..3 quarters
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t v;
                    if (smooth)
                        v = uint8_t(level * 64);
                    else if (level == 1)
                        v = (x % 2 == 0 && y % 2 == 0) ? 255 : 0;
                    else if (level == 2)
                        v = ((x + y) % 2 == 0) ? 255 : 0;
                    else
                        v = (x % 2 == 1 && y % 2 == 1) ? 0 : 255;
                    out.a[size_t(y) * w + x] = v;
                }
            break;
        }
        case 0x2596: quads(4); break;
        case 0x2597: quads(8); break;
        case 0x2598: quads(1); break;
        case 0x2599: quads(1 | 4 | 8); break;
        case 0x259A: quads(1 | 8); break;
        case 0x259B: quads(1 | 2 | 4); break;
        case 0x259C: quads(1 | 2 | 8); break;
        case 0x259D: quads(2); break;
        case 0x259E: quads(2 | 4); break;
        case 0x259F: quads(2 | 4 | 8); break;
        default: {
            // The remaining eighth blocks: lower n/8 (2581-2587), left n/8 (2589-258F),
            // upper and right eighths (2594, 2595).
            if (cp >= 0x2581 && cp <= 0x2587) {
                const int n = int(cp - 0x2580);
                c.set(0, h - h * n / 8, w, h, 255);
            } else if (cp >= 0x2589 && cp <= 0x258F) {
                const int n = 8 - int(cp - 0x2588);
                c.set(0, 0, w * n / 8, h, 255);
            } else if (cp == 0x2594) {
                c.set(0, 0, w, std::max(1, h / 8), 255);
            } else if (cp == 0x2595) {
                c.set(w - std::max(1, w / 8), 0, w, h, 255);
            }
            break;
        }
    }
    return true;
}

}  // namespace bake
