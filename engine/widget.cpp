// The widget framework: touch ownership, frame and tint helpers, attaching a
// record to its root, and the generated knob and selector faces with their cache.
#include "widget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "damage.h"
#include "image.h"
#include "text.h"
#include "touch.h"

bool surf_widget_own_touch(uint8_t* owner, const surf_node* root, const surf_touch_event* ev) {
    const uint8_t me = static_cast<uint8_t>(ev->id + 1);
    switch (ev->type) {
        case TOUCH_DOWN: {
            if (*owner != 0 && *owner != me) {
                // The owner lost its touch when its slot was cleared (detach,
                // hand-over) or reused: the widget is free again then.
                const surf_touch_slot* slot = surf_touch_slot_find(*owner - 1);
                if (slot && slot->target == root) return false;
            }
            *owner = me;
            return true;
        }
        case TOUCH_MOVE: return *owner == me;
        case TOUCH_UP:
            if (*owner != me) return false;
            *owner = 0;
            return true;
        default: return false;
    }
}

void surf_widget_set_tint(surf_image* img, surf_node* node, uint16_t colour) {
    if (img->tint == colour) return;
    img->tint = colour;
    surf_node_damage(node);
}

bool surf_widget_attach(surf_node* parent, surf_node* root, surf_owned* rec, void (*free_fn)(void*)) {
    surf_node_add(parent, root);
    if (root->parent != parent) return false;
    surf_node_own(root, rec, rec, free_fn);
    return true;
}

void surf_widget_abandon(surf_node* root, void* rec) {
    surf_node_destroy(root);
    std::free(rec);
}

surf_node* surf_widget_label(surf_font* font, const char* text, int x, int y, uint16_t colour, int wrap, uint8_t align,
                             bool ellipsis) {
    surf_node* n = surf_label_create(font, text ? text : "", x, y, colour);
    if (!n) return nullptr;
    if (wrap > 0) surf_label_set_wrap(n, wrap);
    surf_label_set_align(n, align);
    if (ellipsis) surf_label_set_ellipsis(n, true);
    return n;
}

void surf_widget_show_one(surf_node* shown, surf_node* hidden) {
    surf_node_set_hidden(hidden, true);
    surf_node_set_hidden(shown, false);
}

// Faces.

namespace {

struct face_entry {
    int16_t style, size;
    surf_image* image;
};
face_entry face_cache[SURF_FACE_CACHE];

constexpr float pi = 3.1415927f;

int clamp255(float v) { return std::clamp(static_cast<int>(v), 0, 255); }
int grey(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }
uint8_t value_of(float coverage, int r, int g, int b) {
    return static_cast<uint8_t>(clamp255(coverage * static_cast<float>(grey(r, g, b))));
}

// Distance from p to the segment a-b.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

uint8_t* frame_row(surf_image* img, int k, int n, int y) {
    return static_cast<uint8_t*>(img->pixels) + y * img->stride + k * n;
}

// The knob base (cap, highlight, rim) and its indicator line per frame.
void paint_knob(surf_image* img, int n, uint8_t* base, float* cover, uint8_t* rgb) {
    const float c = n / 2.0f, R = c - 5;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = x + 0.5f - c, dy = y + 0.5f - c, dist = std::hypot(dx, dy);
            const float a = std::clamp((c - 0.5f - dist) * 2, 0.0f, 1.0f);
            int r = 58, g = 62, b = 74;
            if (dist <= R) {
                const float q = dist / R, s = 1 - 0.45f * q * q;
                const float t = 1 - 1.8f * std::hypot(dx / R + 0.35f, dy / R + 0.35f);
                const float h = t >= 0 ? 140 * t * t * t : 0;
                r = clamp255(126 * s + h), g = clamp255(130 * s + h), b = clamp255(142 * s + h);
            }
            const int i = y * n + x;
            cover[i] = a;
            rgb[3 * i] = uint8_t(r), rgb[3 * i + 1] = uint8_t(g), rgb[3 * i + 2] = uint8_t(b);
            base[i] = value_of(a, r, g, b);
        }
    const float F = std::max(n / 24.0f, 1.8f);
    for (int k = 0; k < SURF_FACE_FRAMES; ++k) {
        for (int y = 0; y < n; ++y) std::copy(base + y * n, base + (y + 1) * n, frame_row(img, k, n, y));
        const float th = (k * 270.0f / 63.0f - 135.0f) * pi / 180.0f;
        const float ux = std::sin(th), uy = -std::cos(th);
        const float ax = c + 0.125f * n * ux, ay = c + 0.125f * n * uy;
        const float bx = c + 0.345f * n * ux, by = c + 0.345f * n * uy;
        const float grow = F + 1.5f;
        const int x0 = std::max(0, int(std::floor(std::min(ax, bx) - grow)));
        const int x1 = std::min(n - 1, int(std::ceil(std::max(ax, bx) + grow)));
        const int y0 = std::max(0, int(std::floor(std::min(ay, by) - grow)));
        const int y1 = std::min(n - 1, int(std::ceil(std::max(ay, by) + grow)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const int i = y * n + x;
                if (cover[i] <= 0) continue;
                const float w = std::clamp(F + 0.5f - segment_distance(x + 0.5f, y + 0.5f, ax, ay, bx, by), 0.0f, 1.0f);
                if (w <= 0) continue;
                const int r = int(rgb[3 * i] + (240 - rgb[3 * i]) * w);
                const int g = int(rgb[3 * i + 1] + (242 - rgb[3 * i + 1]) * w);
                const int b = int(rgb[3 * i + 2] + (248 - rgb[3 * i + 2]) * w);
                frame_row(img, k, n, y)[x] = value_of(cover[i], r, g, b);
            }
    }
}

// The selector disc (shaded, with a darker ring and a flat hub) and its wedge pointer.
void paint_selector(surf_image* img, int n, uint8_t* base, float* cover) {
    const float c = n / 2.0f, d = c - 2;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = x + 0.5f - c, dy = y + 0.5f - c, dist = std::hypot(dx, dy);
            const float a = std::clamp((d - dist) * 1.6f + 0.5f, 0.0f, 1.0f);
            const float v = (-(dx + dy) / (2 * d) + 0.5f) * 0.42f + 0.72f;
            int r = clamp255(196 * v), g = clamp255(198 * v), b = clamp255(206 * v);
            if (dist > d - 2) r = int(r * 0.55f), g = int(g * 0.55f), b = int(b * 0.55f);
            const int L = dist < 0.17f * d ? 83 : grey(r, g, b);
            cover[y * n + x] = a;
            base[y * n + x] = static_cast<uint8_t>(clamp255(a * L));
        }
    for (int k = 0; k < SURF_FACE_FRAMES; ++k) {
        const float th = (k * 270.0f / 63.0f - 135.0f) * pi / 180.0f;
        const float st = std::sin(th), ct = std::cos(th);
        for (int y = 0; y < n; ++y) {
            uint8_t* row = frame_row(img, k, n, y);
            std::copy(base + y * n, base + (y + 1) * n, row);
            for (int x = 0; x < n; ++x) {
                const float dx = x + 0.5f - c, dy = y + 0.5f - c, dist = std::hypot(dx, dy);
                if (cover[y * n + x] <= 0 || dist < 0.17f * d || dist >= d - 2.5f) continue;
                const float u = dx * st - dy * ct;
                if (u > 0 && std::fabs(dx * ct + dy * st) < 1 + 0.24f * u) row[x] = 252;
            }
        }
    }
}

}  // namespace

surf_image* surf_face_make(int style, int size) {
    if (size < 8 || size > 256 || (style != 0 && style != 1)) return nullptr;
    face_entry* slot = nullptr;
    for (face_entry& e : face_cache) {
        if (e.image && e.style == style && e.size == size) return e.image;
        if (!e.image && !slot) slot = &e;
    }
    if (!slot) return nullptr;
    surf_image* img = surf_image_create(SURF_FACE_FRAMES * size, size, SURF_FMT_A8);
    if (!img) return nullptr;
    const size_t cells = static_cast<size_t>(size) * size;
    auto* base = static_cast<uint8_t*>(std::malloc(cells));
    auto* cover = static_cast<float*>(std::malloc(cells * sizeof(float)));
    auto* rgb = static_cast<uint8_t*>(std::malloc(cells * 3));
    // Without working memory the strip stays blank (and is still cached).
    if (base && cover && rgb) {
        if (style == 0)
            paint_knob(img, size, base, cover, rgb);
        else
            paint_selector(img, size, base, cover);
    }
    std::free(base);
    std::free(cover);
    std::free(rgb);
    surf_image_flush(img);
    *slot = {static_cast<int16_t>(style), static_cast<int16_t>(size), img};
    return img;
}

surf_image* surf_knob_face(int size) { return surf_face_make(0, size); }

surf_image* surf_selector_face(int size) { return surf_face_make(1, size); }

void surf_face_cache_reset() {
    for (face_entry& e : face_cache) {
        surf_image_free(e.image);
        e = {};
    }
}
