// The text grid's drawer: each visible cell's box is written straight into
// the RGB565 framebuffer when the backend lends it (one cell lookup and at
// most one blend per pixel), else filled and blitted through the backend.
// Both paths blend with the backends' own channel rule, so they give the
// same pixels.
#include <algorithm>

#include "blend.h"
#include "irect.h"
#include "state.h"
#include "text.h"
#include "textgrid.h"

namespace {

struct fb_target {
    uint16_t* pixels;
    int32_t stride;  // in pixels
};

// A tint as the backends widen it: plain shifts.
struct rgb8 {
    uint16_t r, g, b;
};
rgb8 widen(uint16_t c) { return {uint16_t((c >> 8) & 0xF8), uint16_t((c >> 3) & 0xFC), uint16_t((c << 3) & 0xF8)}; }

// Writes box ∩ clip: the background outside the glyph's rectangle, the
// glyph's pixels over the background inside it.
void write_cell(const fb_target& fb, surf_irect box, surf_irect clip, const surf_image& atlas, const surf_glyph* g,
                int gx, int gy, uint16_t fg, uint16_t bg) {
    const surf_irect area = surf_irect_intersect(box, clip);
    if (surf_irect_empty(area)) return;
    surf_irect glyph{0, 0, 0, 0};
    if (g && atlas.pixels && (atlas.format == SURF_FMT_A8 || atlas.format == SURF_FMT_ARGB8888)) {
        const surf_irect src = surf_irect_intersect({g->x, g->y, g->w, g->h}, {0, 0, atlas.w, atlas.h});
        glyph = surf_irect_intersect({gx + (src.x - g->x), gy + (src.y - g->y), src.w, src.h}, area);
    }
    const int x0 = area.x, x1 = area.x + area.w;
    const int gx0 = glyph.x, gx1 = glyph.x + glyph.w;
    const rgb8 t = widen(fg);
    for (int y = area.y; y < area.y + area.h; ++y) {
        uint16_t* row = fb.pixels + size_t(y) * size_t(fb.stride);
        if (surf_irect_empty(glyph) || y < glyph.y || y >= glyph.y + glyph.h) {
            std::fill(row + x0, row + x1, bg);
            continue;
        }
        std::fill(row + x0, row + gx0, bg);
        std::fill(row + gx1, row + x1, bg);
        // Atlas position of the first glyph pixel on this row.
        const int sx = g->x + (gx0 - gx), sy = g->y + (y - gy);
        const uint8_t* src = static_cast<const uint8_t*>(atlas.pixels) + ptrdiff_t(sy) * atlas.stride;
        if (atlas.format == SURF_FMT_A8) {
            const uint8_t* a = src + sx;
            for (int x = gx0; x < gx1; ++x) row[x] = surf_blend565(bg, t.r, t.g, t.b, a[x - gx0]);
        } else {
            const uint32_t* p = reinterpret_cast<const uint32_t*>(src) + sx;
            for (int x = gx0; x < gx1; ++x) {
                const uint32_t v = p[x - gx0];
                row[x] = surf_blend565_rgb(bg, v, v >> 24);
            }
        }
    }
}

// The same cell through the backend's fill and blit slots.
void blit_cell(surf_irect box, surf_irect clip, const surf_font* gf, const surf_glyph* g, int gx, int gy, uint16_t fg,
               uint16_t bg) {
    const surf_irect area = surf_irect_intersect(box, clip);
    if (surf_irect_empty(area)) return;
    const surf_rect a = surf_irect_narrow(area);
    surf_state.backend->fill_rect(a, bg);
    if (!g || g->w <= 0) return;
    surf_image atlas = gf->atlas;
    if (atlas.format == SURF_FMT_A8) atlas.tint = fg;
    surf_glyph_draw(&atlas, g, gx, gy, a, 255);
}

}  // namespace

void surf_textgrid_draw(const surf_draw_entry* e) {
    const surf_node* n = e->node;
    const surf_textgrid_payload& g = n->u.textgrid;
    if (!g.cells) return;
    const int cw = g.cell_w, ch = g.cell_h, nx = e->x, ny = e->y;
    const surf_irect clip = surf_irect_of(e->clip);
    if (surf_irect_empty(clip)) return;
    const int r0 = std::max(0, (clip.y - ny) / ch);
    const int r1 = std::min((clip.y + clip.h - ny - 1) / ch, g.rows - 1);
    const int first = std::max(0, (clip.x - nx) / cw);
    const int c0 = first > 0 ? first - 1 : 0;
    const int c1 = std::min((clip.x + clip.w - nx - 1) / cw, g.columns - 1);

    fb_target fb{nullptr, 0};
    if (surf_state.backend->framebuffer) {
        uint32_t stride = 0;
        fb.pixels = surf_state.backend->framebuffer(&stride);
        fb.stride = int32_t(stride / 2);
    }
    for (int r = r0; r <= r1; ++r) {
        const surf_cell* row = surf_textgrid_cell(n, 0, r);
        const int top = ny + r * ch;
        for (int c = c0; c <= c1; ++c) {
            const surf_cell& cell = row[c];
            const surf_font* gf = g.font;
            const surf_glyph* gl = cell.codepoint == 32 ? nullptr : surf_glyph_find(g.font, cell.codepoint, &gf);
            const bool two = gl && gl->advance > cw && c + 1 < g.columns;
            // The column left of the clip only matters for a wide glyph reaching into it.
            if (c < first && !two) continue;
            const int bw = two ? 2 * cw : cw;
            const surf_irect box{nx + c * cw, top, bw, ch};
            int gx = 0, gy = 0;
            if (gl) {
                gx = box.x + gl->x_off + (bw - gl->advance) / 2;
                gy = gf == g.font ? top + g.font->ascent + gl->y_off
                                  : top + (ch - gl->advance) / 2 + gl->advance + gl->y_off;
            }
            if (fb.pixels)
                write_cell(fb, box, clip, gf->atlas, gl, gx, gy, cell.fg, cell.bg);
            else
                blit_cell(box, clip, gf, gl, gx, gy, cell.fg, cell.bg);
            if (two) ++c;
        }
    }
}
