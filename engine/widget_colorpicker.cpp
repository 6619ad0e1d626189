// The colour picker: a saturation/value square for the current hue beside a
// hue strip, with a cursor and a hue marker. HSV products are 64-bit, so a
// full value times a full saturation cannot overflow.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "image.h"
#include "widget.h"

namespace {

// Hue, saturation and value are fractions with 16 fractional bits, so 0x10000 stands for 1.0.
// Being 64-bit, this constant widens each product it takes part in.
constexpr int64_t one = 0x10000;

uint16_t* pixel_row(surf_image* img, int y) {
    // The stride counts bytes, so the offset is added to a byte pointer before the cast to 16-bit
    // pixels.
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride);
}

int32_t clamp_one(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, one)); }

void picker_touch(surf_node* root, surf_touch_event* ev, void* user) {
    auto* p = static_cast<surf_colorpicker*>(user);
    // The ownership check comes first so that it sees releases too. A release then changes
    // nothing, because the down and move events have already applied the position.
    if (!surf_widget_own_touch(&p->owner, root, ev) || ev->type == TOUCH_UP) return;
    int left, top;
    surf_node_abs_pos(root, &left, &top);
    // The span is size - 1 so that the last pixel reaches exactly one: for size 64, y = 63 gives
    // (63 << 16) / 63 = 0x10000.
    const int64_t x = ev->x - left, y = ev->y - top, span = p->size - 1;
    // The six-pixel gap between square and strip is split here: for size 100, x = 102 still sets
    // the square and x = 103 sets the hue. The choice is made afresh for each event, so a drag can
    // cross over.
    if (x > p->size + 2) {
        const int32_t hue = clamp_one((y << 16) / span);
        // An unchanged hue skips both the callback and the costly repaint of size * size pixels.
        if (hue == p->hue) return;
        p->hue = hue;
        surf_colorpicker_paint_sv(p);
    } else {
        p->sat = clamp_one((x << 16) / span);
        p->val = clamp_one(one - (y << 16) / span);
    }
    surf_colorpicker_place_marks(p);
    // The callback runs last, when the fields and marks are already up to date, and the record is
    // not used after it.
    if (p->cb) p->cb(surf_colorpicker_value(p), p->user);
}

}  // namespace

// Splits the hue circle into six sectors and blends within one. For h = 0x8000 and full s and v, 3
// * h >> 15 is sector 3 with f = 0, so p = 0 and q = one, which gives 0, 255, 255.
void surf_hsv_to_rgb(int32_t h, int32_t s, int32_t v, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Stopping at 0xFFFF keeps the sector at 5 or below, since 3 * 65535 >> 15 is 5. A full hue of
    // 0x10000 therefore ends as red, just like hue 0.
    const int64_t hh = std::clamp<int32_t>(h, 0, 0xFFFF);
    const int64_t ss = s, vv = v;
    const int sector = static_cast<int>((3 * hh) >> 15);
    const int64_t f = ((3 * hh) & 0x7FFF) << 1;
    const int64_t p = vv * (one - ss) >> 16;
    const int64_t q = vv * (one - (ss * f >> 16)) >> 16;
    const int64_t t = vv * (one - ((one - f) * ss >> 16)) >> 16;
    int64_t c[3];
    switch (sector) {
        case 0: c[0] = vv, c[1] = t, c[2] = p; break;
        case 1: c[0] = q, c[1] = vv, c[2] = p; break;
        case 2: c[0] = p, c[1] = vv, c[2] = t; break;
        case 3: c[0] = p, c[1] = q, c[2] = vv; break;
        case 4: c[0] = t, c[1] = p, c[2] = vv; break;
        default: c[0] = vv, c[1] = p, c[2] = q; break;
    }
    uint8_t* out[3] = {r, g, b};
    // Only the hue is clamped on entry, so this clamp is what keeps an out-of-range s or v from
    // wrapping in the byte.
    for (int i = 0; i < 3; ++i) *out[i] = static_cast<uint8_t>(std::clamp<int64_t>(c[i] * 255 >> 16, 0, 255));
}

uint16_t surf_hsv_to_rgb565(int32_t h, int32_t s, int32_t v) {
    uint8_t r, g, b;
    surf_hsv_to_rgb(h, s, v, &r, &g, &b);
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

surf_colorpicker* surf_colorpicker_create(surf_node* parent, int x, int y, int size) {
    // The lower limit also keeps size - 1, a divisor in the painting and touch code, well above
    // zero.
    if (!parent || size < 16 || size > SURF_IMAGE_MAX_SIDE / 2) return nullptr;
    auto* p = static_cast<surf_colorpicker*>(std::calloc(1, sizeof(surf_colorpicker)));
    if (!p) return nullptr;
    p->size = static_cast<int16_t>(size);
    p->strip_w = static_cast<int16_t>(size >= 48 ? size / 6 : 8);
    p->sat = p->val = static_cast<int32_t>(one);
    p->square_img = surf_image_create(size, size, SURF_FMT_RGB565);
    p->hue_img = surf_image_create(p->strip_w, size, SURF_FMT_RGB565);
    p->root = surf_group_create(x, y);
    const int sx = size + 6;
    if (p->root && p->square_img && p->hue_img) {
        p->square = surf_sprite_create(p->square_img, 0, 0);
        p->hue_strip = surf_sprite_create(p->hue_img, sx, 0);
        p->cursor = surf_rect_create(0, 0, 9, 9, 0xFFDF);
        p->cursor_inner = surf_rect_create(0, 0, 5, 5, 0);
        p->hue_mark = surf_rect_create(sx, 0, p->strip_w, 3, 0xFFDF);
        for (surf_node* n : {p->square, p->hue_strip, p->cursor, p->cursor_inner, p->hue_mark})
            surf_node_add(p->root, n);
    }
    if (!p->root || !p->square || !p->hue_strip || !p->cursor || !p->cursor_inner || !p->hue_mark) {
        // Nodes that already have a parent go with the root, so only the loose ones are destroyed
        // here. The nodes must go before the record, which frees the images they show.
        for (surf_node* n : {p->square, p->hue_strip, p->cursor, p->cursor_inner, p->hue_mark})
            if (n && !n->parent) surf_node_destroy(n);
        surf_node_destroy(p->root);
        surf_colorpicker_free(p);
        return nullptr;
    }
    surf_node_set_clip(p->root, sx + p->strip_w, size);
    surf_node_set_on_touch(p->root, picker_touch, p);
    p->root->flags |= SURF_NODE_KEEP_TOUCH;

    for (int i = 0; i < size; ++i) {
        // The hue runs from 0 at the top to 0x10000 at the bottom, the same mapping the touch
        // handler uses, so a press picks the colour shown under it.
        const uint16_t c = surf_hsv_to_rgb565(static_cast<int32_t>(i * one / (size - 1)), 0x10000, 0x10000);
        std::fill_n(pixel_row(p->hue_img, i), p->strip_w, c);
    }
    surf_image_flush(p->hue_img);
    surf_node_damage(p->hue_strip);
    surf_colorpicker_paint_sv(p);
    surf_colorpicker_place_marks(p);
    // Once attached, the record is released through the function passed here. Until then each
    // failing path has to call it itself.
    if (!surf_widget_attach(parent, p->root, &p->owned, surf_colorpicker_free)) {
        surf_node_destroy(p->root);
        surf_colorpicker_free(p);
        return nullptr;
    }
    return p;
}

// Frees the images and the record but no nodes, so a direct caller destroys the root first. The
// images may still be null when creation failed early.
void surf_colorpicker_free(void* rec) {
    auto* p = static_cast<surf_colorpicker*>(rec);
    if (!p) return;
    surf_image_free(p->square_img);
    surf_image_free(p->hue_img);
    std::free(p);
}

void surf_colorpicker_destroy(surf_colorpicker* p) {
    if (p) surf_node_destroy(p->root);
}
surf_node* surf_colorpicker_node(const surf_colorpicker* p) { return p ? p->root : nullptr; }
void surf_colorpicker_set_callback(surf_colorpicker* p, surf_widget_callback cb, void* user) {
    if (p) p->cb = cb, p->user = user;
}

uint16_t surf_colorpicker_value(const surf_colorpicker* p) {
    return p ? surf_hsv_to_rgb565(p->hue, p->sat, p->val) : 0;
}

// Saturation grows from left to right and value falls from top to bottom. The square depends on
// the hue alone, so it needs repainting only when the hue changes.
void surf_colorpicker_paint_sv(surf_colorpicker* p) {
    if (!p) return;
    const int n = p->size;
    for (int i = 0; i < n; ++i) {
        uint16_t* row = pixel_row(p->square_img, i);
        const int32_t v = static_cast<int32_t>(one - i * one / (n - 1));
        for (int j = 0; j < n; ++j) row[j] = surf_hsv_to_rgb565(p->hue, static_cast<int32_t>(j * one / (n - 1)), v);
    }
    surf_image_flush(p->square_img);
    surf_node_damage(p->square);
}

void surf_colorpicker_place_marks(surf_colorpicker* p) {
    if (!p) return;
    const int64_t span = p->size - 1;
    const int x = static_cast<int>(p->sat * span >> 16);
    // This y is one below the true row, which the offsets 5 and 3 make up for: at size 100 and
    // full value y is 1, so the 9-pixel cursor starts at -4 and is centred on row 0.
    const int y = p->size - static_cast<int>(span * p->val >> 16);
    surf_node_set_pos(p->cursor, x - 4, y - 5);
    surf_node_set_pos(p->cursor_inner, x - 2, y - 3);
    surf_node_set_color(p->cursor_inner, surf_colorpicker_value(p));
    surf_node_set_pos(p->hue_mark, p->size + 6, static_cast<int>(p->hue * span >> 16) - 1);
}

// Sets the fields from a packed colour without calling the callback. A grey has no hue, so it
// resets the hue to 0 and the square turns red.
void surf_colorpicker_set_value(surf_colorpicker* p, uint16_t colour) {
    if (!p) return;
    const int r = (colour >> 11) * 255 / 31, g = ((colour >> 5) & 63) * 255 / 63, b = (colour & 31) * 255 / 31;
    const int M = std::max({r, g, b}), m = std::min({r, g, b}), d = M - m;
    int64_t hue = 0;
    if (d != 0) {
        if (M == r)
            hue = ((int64_t{g - b} * one / d) / 6 + one) % one;
        else if (M == g)
            hue = (int64_t{b - r} * one / d + 2 * one) / 6;
        else
            hue = (int64_t{r - g} * one / d + 4 * one) / 6;
    }
    p->hue = clamp_one(hue);
    // Black has M = 0, so it takes saturation 0 instead of dividing by zero.
    p->sat = M == 0 ? 0 : clamp_one(int64_t{d} * one / M);
    p->val = static_cast<int32_t>(int64_t{M} * one / 255);
    surf_colorpicker_paint_sv(p);
    surf_colorpicker_place_marks(p);
}
