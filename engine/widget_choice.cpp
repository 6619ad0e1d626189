// The press-and-release widgets: button, checkbox, radio group, and the LED
// (display only).
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "filmstrip.h"
#include "text.h"
#include "widget.h"

namespace {

constexpr int32_t one = 0x10000;

bool inside(const surf_node* n, int w, int h, const surf_touch_event* ev) {
    int left, top;
    surf_node_abs_pos(n, &left, &top);
    return left <= ev->x && ev->x < left + w && top <= ev->y && ev->y < top + h;
}

// Button.

void button_touch(surf_node*, surf_touch_event* ev, void* user) {
    auto* b = static_cast<surf_button*>(user);
    const bool in = inside(b->root, b->w, b->h, ev);
    switch (ev->type) {
        case TOUCH_DOWN: surf_widget_show_one(b->down, b->up); break;
        case TOUCH_MOVE:
            if (in)
                surf_widget_show_one(b->down, b->up);
            else
                surf_widget_show_one(b->up, b->down);
            break;
        case TOUCH_UP:
            surf_widget_show_one(b->up, b->down);
            if (in && b->cb) b->cb(one, b->user);
            break;
        default: break;
    }
}

// Checkbox.

void checkbox_touch(surf_node*, surf_touch_event* ev, void* user) {
    auto* c = static_cast<surf_checkbox*>(user);
    if (ev->type != TOUCH_UP || !inside(c->strip, c->frame_w, c->frame_h, ev)) return;
    c->value = c->value ? 0 : 1;
    surf_node_set_frame(c->strip, c->value);
    if (c->cb) c->cb(c->value * one, c->user);
}

// Radio group.

void radio_show(surf_radio* r) {
    for (int i = 0; i < r->count; ++i) surf_node_set_frame(r->boxes[i], i == r->selected ? 1 : 0);
}

void radio_touch(surf_node*, surf_touch_event* ev, void* user) {
    auto* r = static_cast<surf_radio*>(user);
    if (ev->type != TOUCH_UP || !inside(r->root, r->w, r->h, ev)) return;
    int left, top;
    surf_node_abs_pos(r->root, &left, &top);
    const int v = r->vertical ? ev->y - top : ev->x - left;
    for (int i = 0; i < r->count; ++i) {
        if (r->offsets[i] > v || v >= r->offsets[i] + r->extents[i]) continue;
        if (i == r->selected) return;
        r->selected = i;
        radio_show(r);
        if (r->cb) r->cb(i, r->user);
        return;
    }
}

}  // namespace

// Button.

surf_button* surf_button_create(surf_node* parent, int x, int y, int w, int h, const surf_button_skin* skin,
                                const char* text) {
    if (!parent || !skin || !skin->up || !skin->down || !skin->font) return nullptr;
    auto* b = static_cast<surf_button*>(std::calloc(1, sizeof(surf_button)));
    if (!b) return nullptr;
    b->w = static_cast<int16_t>(w);
    b->h = static_cast<int16_t>(h);
    const int in = skin->inset;
    b->root = surf_group_create(x, y);
    if (!b->root) return surf_widget_abandon(nullptr, b), nullptr;
    b->up = surf_ninepatch_create(skin->up, 0, 0, w, h, in, in, in, in);
    b->down = surf_ninepatch_create(skin->down, 0, 0, w, h, in, in, in, in);
    b->label = surf_widget_label(skin->font, text, 0, 0, skin->label_colour, w, SURF_ALIGN_CENTER, false);
    for (surf_node* n : {b->up, b->down, b->label}) surf_node_add(b->root, n);
    if (!b->up || !b->down || !b->label) {
        for (surf_node* n : {b->up, b->down, b->label})
            if (n && !n->parent) surf_node_destroy(n);
        return surf_widget_abandon(b->root, b), nullptr;
    }
    surf_node_set_pos(b->label, 0, (h - b->label->h) / 2);
    b->down->flags |= SURF_NODE_HIDDEN;
    surf_node_set_on_touch(b->root, button_touch, b);
    if (!surf_widget_attach(parent, b->root, &b->owned, std::free)) return surf_widget_abandon(b->root, b), nullptr;
    return b;
}

void surf_button_destroy(surf_button* b) {
    if (b) surf_node_destroy(b->root);
}
surf_node* surf_button_node(const surf_button* b) { return b ? b->root : nullptr; }
void surf_button_set_callback(surf_button* b, surf_widget_callback cb, void* user) {
    if (b) b->cb = cb, b->user = user;
}
void surf_button_set_label(surf_button* b, const char* text) {
    if (b) surf_label_set_text(b->label, text ? text : "");
}

// Checkbox.

surf_checkbox* surf_checkbox_create(surf_node* parent, int x, int y, const surf_checkbox_skin* skin) {
    if (!parent || !skin || !skin->box) return nullptr;
    auto* c = static_cast<surf_checkbox*>(std::calloc(1, sizeof(surf_checkbox)));
    if (!c) return nullptr;
    c->frame_w = skin->frame_w;
    c->frame_h = skin->frame_h;
    c->root = surf_group_create(x, y);
    if (!c->root) return surf_widget_abandon(nullptr, c), nullptr;
    c->strip = surf_filmstrip_create(skin->box, skin->frame_w, skin->frame_h, 0, 0);
    if (!c->strip) return surf_widget_abandon(c->root, c), nullptr;
    surf_node_add(c->root, c->strip);
    surf_node_set_on_touch(c->root, checkbox_touch, c);
    if (!surf_widget_attach(parent, c->root, &c->owned, std::free)) return surf_widget_abandon(c->root, c), nullptr;
    return c;
}

void surf_checkbox_destroy(surf_checkbox* c) {
    if (c) surf_node_destroy(c->root);
}
surf_node* surf_checkbox_node(const surf_checkbox* c) { return c ? c->root : nullptr; }
void surf_checkbox_set_callback(surf_checkbox* c, surf_widget_callback cb, void* user) {
    if (c) c->cb = cb, c->user = user;
}
int32_t surf_checkbox_value(const surf_checkbox* c) { return c ? c->value : 0; }
void surf_checkbox_set_value(surf_checkbox* c, int32_t v) {
    if (!c) return;
    const uint8_t on = v ? 1 : 0;
    if (on == c->value) return;
    c->value = on;
    surf_node_set_frame(c->strip, on);
}

// Radio group.

surf_radio* surf_radio_create(surf_node* parent, int x, int y, const surf_radio_skin* skin, const char* const* labels,
                              int count, bool vertical) {
    if (!parent || !skin || !skin->box || !skin->font || count <= 0 || count > 4096) return nullptr;
    auto* r = static_cast<surf_radio*>(std::calloc(1, sizeof(surf_radio)));
    if (!r) return nullptr;
    const size_t n = static_cast<size_t>(count);
    r->boxes = static_cast<surf_node**>(std::calloc(n, sizeof(surf_node*)));
    r->labels = static_cast<surf_node**>(std::calloc(n, sizeof(surf_node*)));
    r->offsets = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
    r->extents = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
    r->count = count;
    r->vertical = vertical;
    r->frame_w = skin->frame_w;
    r->frame_h = skin->frame_h;
    r->root = surf_group_create(x, y);
    if (!r->boxes || !r->labels || !r->offsets || !r->extents || !r->root) {
        surf_node_destroy(r->root);
        surf_radio_free(r);
        return nullptr;
    }
    const int fw = skin->frame_w, fh = skin->frame_h, gap = skin->gap > 0 ? skin->gap : 8;
    int o = 0, widest = 0, tallest = fh;
    for (int i = 0; i < count; ++i) {
        surf_node* box = surf_filmstrip_create(skin->box, fw, fh, 0, 0);
        surf_node* label =
            surf_widget_label(skin->font, labels ? labels[i] : nullptr, 0, 0, skin->label_colour, 0, 0, false);
        surf_node_add(r->root, box);
        surf_node_add(r->root, label);
        if (!box || !label) {
            if (box && !box->parent) surf_node_destroy(box);
            if (label && !label->parent) surf_node_destroy(label);
            surf_node_destroy(r->root);
            surf_radio_free(r);
            return nullptr;
        }
        r->boxes[i] = box;
        r->labels[i] = label;
        const int lw = label->w, lh = label->h;
        const int u = std::max(fh, lh), b = fw + 6 + lw;
        widest = std::max(widest, b);
        tallest = std::max(tallest, lh);
        r->offsets[i] = static_cast<uint16_t>(o);
        if (vertical) {
            surf_node_set_pos(box, 0, o + (u - fh) / 2);
            surf_node_set_pos(label, fw + 6, o + (u - lh) / 2);
            r->extents[i] = static_cast<int16_t>(u);
            o += u + gap;
        } else {
            surf_node_set_pos(box, o, (u - fh) / 2);
            surf_node_set_pos(label, o + fw + 6, (u - lh) / 2);
            r->extents[i] = static_cast<int16_t>(b + gap);
            o += b + gap;
        }
    }
    const int length = o - gap;
    r->w = static_cast<int16_t>(vertical ? widest : length);
    r->h = static_cast<int16_t>(vertical ? length : tallest);
    surf_node_set_clip(r->root, r->w, r->h);
    radio_show(r);
    surf_node_set_on_touch(r->root, radio_touch, r);
    if (!surf_widget_attach(parent, r->root, &r->owned, surf_radio_free)) {
        surf_node_destroy(r->root);
        surf_radio_free(r);
        return nullptr;
    }
    return r;
}

void surf_radio_free(void* rec) {
    auto* r = static_cast<surf_radio*>(rec);
    if (!r) return;
    std::free(r->boxes);
    std::free(r->labels);
    std::free(r->offsets);
    std::free(r->extents);
    std::free(r);
}

void surf_radio_destroy(surf_radio* r) {
    if (r) surf_node_destroy(r->root);
}
surf_node* surf_radio_node(const surf_radio* r) { return r ? r->root : nullptr; }
void surf_radio_set_callback(surf_radio* r, surf_widget_callback cb, void* user) {
    if (r) r->cb = cb, r->user = user;
}
int32_t surf_radio_value(const surf_radio* r) { return r ? r->selected : 0; }
void surf_radio_set_value(surf_radio* r, int32_t index) {
    if (!r || index < 0 || index >= r->count) return;
    r->selected = index;
    radio_show(r);
}
int32_t surf_radio_count(const surf_radio* r) { return r ? r->count : 0; }
uint32_t surf_radio_size(const surf_radio* r) {
    return r ? (uint32_t(uint16_t(r->w)) | uint32_t(uint16_t(r->h)) << 16) : 0;
}

// LED.

surf_led* surf_led_create(surf_node* parent, int x, int y, const surf_face_strip* strip) {
    if (!parent || !strip || !strip->image || strip->frames <= 1) return nullptr;
    auto* l = static_cast<surf_led*>(std::calloc(1, sizeof(surf_led)));
    if (!l) return nullptr;
    l->face = *strip->image;
    l->face.tint = strip->colour;
    l->frames = strip->frames;
    l->strip = surf_filmstrip_create(&l->face, strip->frame_w, strip->frame_h, x, y);
    if (!l->strip || !surf_widget_attach(parent, l->strip, &l->owned, std::free))
        return surf_widget_abandon(l->strip, l), nullptr;
    return l;
}

void surf_led_destroy(surf_led* l) {
    if (l) surf_node_destroy(l->strip);
}
surf_node* surf_led_node(const surf_led* l) { return l ? l->strip : nullptr; }
void surf_led_set_on(surf_led* l, bool on) {
    if (!l) return;
    const int32_t v = on ? one : 0;
    if (v == l->brightness) return;
    l->brightness = v;
    surf_node_set_frame(l->strip, on ? l->frames - 1 : 0);
}
int32_t surf_led_brightness(const surf_led* l) { return l ? l->brightness : 0; }
void surf_led_set_brightness(surf_led* l, int32_t v) {
    if (!l) return;
    v = std::clamp(v, 0, one);
    if (v == l->brightness) return;
    l->brightness = v;
    surf_node_set_frame(l->strip, static_cast<int>((int64_t{v} * (l->frames - 1) + 0x8000) >> 16));
}
void surf_led_set_color(surf_led* l, uint16_t colour) {
    if (l) surf_widget_set_tint(&l->face, l->strip, colour);
}
