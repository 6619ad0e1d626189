// Tabs: a bar of equal tabs, each with a dim and an active face and label,
// over one page group per tab of which only the selected one is shown.
#include <cstdlib>
#include <initializer_list>

#include "text.h"
#include "widget.h"

namespace {

bool valid(const surf_tabs* t, int32_t i) { return t && i >= 0 && i < t->count; }

// Only the selection counts here, so a tab that is merely pressed lights up without switching the
// page.
void show_pages(surf_tabs* t) {
    for (int i = 0; i < t->count; ++i) surf_node_set_hidden(t->pages[i], i != t->selected);
}

void tabs_touch(surf_node* bar, surf_touch_event* ev, void* user) {
    auto* t = static_cast<surf_tabs*>(user);
    int left, top;
    surf_node_abs_pos(bar, &left, &top);
    // The test against left must come before the division, which rounds towards zero and would put
    // a press just left of the bar in tab 0. Width that does not divide evenly belongs to no tab:
    // at w = 100 with three tabs, tab_w is 33 and x = 99 gives 3.
    const bool on_bar = top <= ev->y && ev->y < top + t->tab_h && ev->x >= left && (ev->x - left) / t->tab_w < t->count;
    if (!on_bar) {
        // Sliding off the bar cancels the press, so a release there selects nothing.
        t->pressed = -1;
        surf_tabs_update(t);
        return;
    }
    const int index = (ev->x - left) / t->tab_w;
    if (ev->type == TOUCH_DOWN || ev->type == TOUCH_MOVE) {
        // Sliding along the bar moves the lit tab with the finger; the selection changes only on
        // release.
        t->pressed = index;
    } else if (ev->type == TOUCH_UP) {
        t->pressed = -1;
        if (index != t->selected) {
            t->selected = index;
            // Faces and pages are brought up to date before the callback, so it sees the new
            // state.
            surf_tabs_update(t);
            show_pages(t);
            if (t->cb) t->cb(index, t->user);
            // The callback may destroy the tabs, and the update below would then reach nodes that
            // are gone.
            if (!surf_widget_alive(&t->owned)) return;
        }
    }
    surf_tabs_update(t);
}

// Sets one tint and damages the node when it changed; true when it changed.
bool retint(surf_image* img, surf_node* node, uint16_t colour) {
    if (img->tint == colour) return false;
    surf_widget_set_tint(img, node, colour);
    return true;
}

}  // namespace

surf_tabs* surf_tabs_create(surf_node* parent, int x, int y, int w, int h, int tab_h, const surf_tabs_skin* skin,
                            const char* const* labels, int count) {
    // A width of at least one pixel per tab keeps tab_w, a divisor in the touch handler, above
    // zero.
    if (!parent || !skin || !skin->face || !skin->dim_font || count <= 0 || count > 4096 || w < count) return nullptr;
    // The bar must be lower than the whole widget, so that the pages get a height of at least one
    // pixel.
    if (!(0 < tab_h && tab_h < h)) return nullptr;
    auto* t = static_cast<surf_tabs*>(std::calloc(1, sizeof(surf_tabs)));
    if (!t) return nullptr;
    const size_t n = static_cast<size_t>(count);
    // The tint is stored in the image, so each tab needs its own copies for its colours to change
    // separately.
    t->active_imgs = static_cast<surf_image*>(std::calloc(n, sizeof(surf_image)));
    t->dim_imgs = static_cast<surf_image*>(std::calloc(n, sizeof(surf_image)));
    surf_node*** arrays[] = {&t->dim_faces, &t->active_faces, &t->dim_labels, &t->active_labels, &t->pages};
    bool ok = t->active_imgs && t->dim_imgs;
    for (surf_node*** a : arrays) {
        *a = static_cast<surf_node**>(std::calloc(n, sizeof(surf_node*)));
        // The loop goes on after a failure, and surf_tabs_free copes with the mix of null and
        // allocated arrays.
        ok = ok && *a;
    }
    t->count = count;
    t->pressed = -1;
    t->w = static_cast<int16_t>(w);
    t->h = static_cast<int16_t>(h);
    t->tab_h = static_cast<int16_t>(tab_h);
    t->tab_w = static_cast<int16_t>(w / count);
    t->root = ok ? surf_group_create(x, y) : nullptr;
    t->bar = t->root ? surf_group_create(0, 0) : nullptr;
    // This one test also covers failed arrays and a failed root, since either leaves the bar null.
    if (!t->bar) {
        surf_node_destroy(t->root);
        surf_tabs_free(t);
        return nullptr;
    }
    surf_node_add(t->root, t->bar);
    surf_node_set_clip(t->bar, w, tab_h);

    surf_font* active_font = skin->active_font ? skin->active_font : skin->dim_font;
    const int T = t->tab_w, side = skin->side_inset, top = skin->top_inset, bottom = skin->bottom_inset;
    for (int i = 0; i < count; ++i) {
        const int x0 = T * i;
        const char* text = labels ? labels[i] : nullptr;
        // Copies the image record but shares its pixels, so the skin's face must outlive the tabs.
        t->active_imgs[i] = *skin->face;
        // A zero colour in the skin selects the built-in default, so zero itself cannot be chosen
        // as a tint here.
        t->active_imgs[i].tint = skin->active_face ? skin->active_face : 0x2987;
        t->dim_imgs[i] = *skin->face;
        t->dim_imgs[i].tint = skin->dim_face ? skin->dim_face : 0x1905;
        surf_node* parts[4] = {
            surf_ninepatch_create(&t->dim_imgs[i], x0, 0, T, tab_h, side, top, side, bottom),
            surf_ninepatch_create(&t->active_imgs[i], x0, 0, T, tab_h, side, top, side, bottom),
            surf_widget_label(skin->dim_font, text, x0, 0, skin->dim_label, T, SURF_ALIGN_CENTER, false),
            surf_widget_label(active_font, text, x0, 0, skin->active_label, T, SURF_ALIGN_CENTER, false),
        };
        surf_node* page = surf_group_create(0, tab_h);
        bool made = page != nullptr;
        for (surf_node* p : parts) made = made && p;
        if (!made) {
            // This tab's parts have not been added to the bar yet, so they are destroyed singly,
            // while earlier tabs go with the root. The record is freed last because the faces
            // point at images inside its arrays.
            for (surf_node* p : parts) surf_node_destroy(p);
            surf_node_destroy(page);
            surf_node_destroy(t->root);
            surf_tabs_free(t);
            return nullptr;
        }
        // A label's height is known only once it is made, so it is centred afterwards: a 16-pixel
        // label in a 30-pixel bar goes to y = 7.
        for (int k = 2; k < 4; ++k) surf_node_set_pos(parts[k], x0, (tab_h - parts[k]->h) / 2);
        for (surf_node* p : parts) surf_node_add(t->bar, p);
        surf_node_set_clip(page, w, h - tab_h);
        surf_node_add(t->root, page);
        t->dim_faces[i] = parts[0];
        t->active_faces[i] = parts[1];
        t->dim_labels[i] = parts[2];
        t->active_labels[i] = parts[3];
        t->pages[i] = page;
    }
    surf_tabs_update(t);
    show_pages(t);
    surf_node_set_on_touch(t->bar, tabs_touch, t);
    if (!surf_widget_attach(parent, t->root, &t->owned, surf_tabs_free)) {
        surf_node_destroy(t->root);
        surf_tabs_free(t);
        return nullptr;
    }
    return t;
}

// Frees the arrays and the record but no nodes. The nodes use the images held here, so they must
// be destroyed first.
void surf_tabs_free(void* rec) {
    auto* t = static_cast<surf_tabs*>(rec);
    if (!t) return;
    for (void* p :
         {static_cast<void*>(t->active_imgs), static_cast<void*>(t->dim_imgs), static_cast<void*>(t->dim_faces),
          static_cast<void*>(t->active_faces), static_cast<void*>(t->dim_labels), static_cast<void*>(t->active_labels),
          static_cast<void*>(t->pages)})
        std::free(p);
    std::free(t);
}

// Lights the selected tab and the pressed one, so two tabs can be lit during a press. Each tab
// shows one face and the matching label and hides the other pair.
void surf_tabs_update(surf_tabs* t) {
    if (!t) return;
    for (int i = 0; i < t->count; ++i) {
        const bool lit = i == t->selected || i == t->pressed;
        surf_widget_show_one(lit ? t->active_faces[i] : t->dim_faces[i], lit ? t->dim_faces[i] : t->active_faces[i]);
        surf_widget_show_one(lit ? t->active_labels[i] : t->dim_labels[i],
                             lit ? t->dim_labels[i] : t->active_labels[i]);
    }
}

void surf_tabs_destroy(surf_tabs* t) {
    if (t) surf_node_destroy(t->root);
}
surf_node* surf_tabs_node(const surf_tabs* t) { return t ? t->root : nullptr; }
void surf_tabs_set_callback(surf_tabs* t, surf_widget_callback cb, void* user) {
    if (t) t->cb = cb, t->user = user;
}
int32_t surf_tabs_value(const surf_tabs* t) { return t ? t->selected : 0; }
// Switches the page without calling the callback. An invalid index or the current one changes
// nothing.
void surf_tabs_set_value(surf_tabs* t, int32_t index) {
    if (!valid(t, index) || index == t->selected) return;
    t->selected = index;
    surf_tabs_update(t);
    show_pages(t);
}
surf_node* surf_tabs_page(const surf_tabs* t, int32_t index) { return valid(t, index) ? t->pages[index] : nullptr; }
int32_t surf_tabs_count(const surf_tabs* t) { return t ? t->count : 0; }
void surf_tabs_set_label(surf_tabs* t, int32_t index, const char* text) {
    if (!valid(t, index)) return;
    // Both labels are changed, so the text stays the same when the tab switches between dim and
    // active.
    surf_label_set_text(t->dim_labels[index], text ? text : "");
    surf_label_set_text(t->active_labels[index], text ? text : "");
}
void surf_tabs_set_color(surf_tabs* t, uint16_t colour) {
    if (!t) return;
    bool changed = false;
    // retint stands before the || so that it runs for every tab; the other way round, the first
    // change would skip the rest.
    for (int i = 0; i < t->count; ++i) changed = retint(&t->active_imgs[i], t->active_faces[i], colour) || changed;
    if (changed) surf_node_damage(t->bar);
}
void surf_tabs_set_dim_all(surf_tabs* t, uint16_t colour) {
    if (!t) return;
    bool changed = false;
    for (int i = 0; i < t->count; ++i) changed = retint(&t->dim_imgs[i], t->dim_faces[i], colour) || changed;
    // The whole bar is damaged once, and only if at least one tint differed.
    if (changed) surf_node_damage(t->bar);
}
void surf_tabs_set_face(surf_tabs* t, int32_t index, uint16_t colour) {
    // Recolours one tab's active face. The image is that tab's own copy, so the other tabs and the
    // skin keep their tint.
    if (valid(t, index)) retint(&t->active_imgs[index], t->active_faces[index], colour);
}
void surf_tabs_set_dim(surf_tabs* t, int32_t index, uint16_t colour) {
    if (valid(t, index)) retint(&t->dim_imgs[index], t->dim_faces[index], colour);
}
