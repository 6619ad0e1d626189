// Widgets: small trees of ordinary nodes whose root owns one heap record.
// The shared framework (kinds, callbacks, touch ownership, face strips and
// the generated knob and selector faces) and every widget's operations.
#pragma once

#include <cstdint>

#include "font.h"
#include "node.h"
#include "state.h"

enum surf_widget_kind : uint8_t {
    SURF_WIDGET_SLIDER = 0,
    SURF_WIDGET_KNOB = 1,
    SURF_WIDGET_CHECKBOX = 2,
    SURF_WIDGET_DROPDOWN = 3,
    SURF_WIDGET_BUTTON = 4,
    SURF_WIDGET_SCROLLBAR = 5,
    SURF_WIDGET_LED = 6,
    SURF_WIDGET_SELECTOR = 7,
    SURF_WIDGET_COLORPICKER = 8,
    SURF_WIDGET_TABS = 9,
    SURF_WIDGET_RADIO = 10,
};

using surf_widget_callback = void (*)(int32_t value, void* user);

// Frames side by side, left to right; the widget copies the image record so
// that its tint is its own. colour 0 means the widget's default.
struct surf_face_strip {
    surf_image* image;
    int16_t frame_w, frame_h;
    int16_t frames;  // must be > 1
    uint16_t colour;
};

// Framework helpers shared by the widgets.

// False once the record's root node has been freed (a callback may destroy
// its own widget): the widget must not touch its nodes any more.
inline bool surf_widget_alive(const surf_owned* rec) { return rec->node != nullptr; }
// Touch ownership of dragged widgets: true when the event belongs to the
// owning touch. A down takes a free widget, or one whose owner no active
// touch slot delivers to the root any more; an up of the owner frees it.
bool surf_widget_own_touch(uint8_t* owner, const surf_node* root, const surf_touch_event* ev);
// Sets the tint of an image record a widget draws and damages its node when changed.
void surf_widget_set_tint(surf_image* img, surf_node* node, uint16_t colour);
// Adds the root to the parent and ties the record to it; false (nothing
// attached) when the parent refused the root.
bool surf_widget_attach(surf_node* parent, surf_node* root, surf_owned* rec, void (*free_fn)(void*));
// Destroys a partly built root (or NULL) and frees the record.
void surf_widget_abandon(surf_node* root, void* rec);
// A label of text (NULL = empty) with a wrap width (0 none), an alignment and
// optionally the ellipsis mode; NULL without a font or a free node.
surf_node* surf_widget_label(surf_font* font, const char* text, int x, int y, uint16_t colour, int wrap, uint8_t align,
                             bool ellipsis);
// Shows one node of a pair and hides the other.
void surf_widget_show_one(surf_node* shown, surf_node* hidden);

// Faces: 64 frames of A8, cached (6 entries, never freed). NULL for a size
// outside 8..256 or a full cache.
enum { SURF_FACE_FRAMES = 64, SURF_FACE_CACHE = 6 };
surf_image* surf_face_make(int style, int size);
surf_image* surf_knob_face(int size);
surf_image* surf_selector_face(int size);
// Frees every cached face and empties the cache: for tests, which start
// engines one after another in one process.
void surf_face_cache_reset();

// Slider.
struct surf_slider_skin {
    surf_image* track_v;
    int16_t inset;
    surf_image* thumb_v;
    surf_image* track_h;  // optional
    surf_image* thumb_h;  // optional
    uint16_t thumb_colour;
};
struct surf_slider {
    surf_owned owned;
    surf_image thumb_img;
    surf_node* root;
    surf_node* track;
    surf_node* thumb;
    int16_t w, h;
    int16_t thumb_w, thumb_h;
    uint8_t horizontal;
    int32_t value;
    surf_widget_callback cb;
    void* user;
    uint8_t owner;
};
surf_slider* surf_slider_create(surf_node* parent, int x, int y, int w, int h, const surf_slider_skin* skin);
void surf_slider_destroy(surf_slider* s);
surf_node* surf_slider_node(const surf_slider* s);
void surf_slider_set_callback(surf_slider* s, surf_widget_callback cb, void* user);
int32_t surf_slider_value(const surf_slider* s);
void surf_slider_set_value(surf_slider* s, int32_t v);
uint16_t surf_slider_color(const surf_slider* s);
void surf_slider_set_color(surf_slider* s, uint16_t colour);

// Knob.
struct surf_knob {
    surf_owned owned;
    surf_image face;
    surf_node* root;
    surf_node* strip;
    int16_t frame_w, frame_h;
    int16_t frames;
    uint8_t mode;  // 0 vertical drag, 1 angular
    int32_t value;
    int32_t drag_value;
    int16_t drag_y;
    surf_widget_callback cb;
    void* user;
    surf_widget_callback tap_cb;
    void* tap_user;
    int16_t press_x, press_y;
    int32_t moved;
    uint8_t owner;
};
surf_knob* surf_knob_create(surf_node* parent, int x, int y, const surf_face_strip* strip);
void surf_knob_destroy(surf_knob* k);
surf_node* surf_knob_node(const surf_knob* k);
void surf_knob_set_callback(surf_knob* k, surf_widget_callback cb, void* user);
void surf_knob_set_tap_callback(surf_knob* k, surf_widget_callback cb, void* user);
void surf_knob_set_mode(surf_knob* k, int mode);
int32_t surf_knob_value(const surf_knob* k);
void surf_knob_set_value(surf_knob* k, int32_t v);
void surf_knob_apply(surf_knob* k, int32_t v);
uint16_t surf_knob_color(const surf_knob* k);
void surf_knob_set_color(surf_knob* k, uint16_t colour);

// Selector.
struct surf_selector {
    surf_owned owned;
    surf_image face;
    surf_node* root;
    surf_node* strip;
    int16_t frame_w, frame_h;
    int16_t frames;
    int32_t positions;
    int32_t position;
    int32_t drag_position;
    int16_t drag_y;
    int16_t moved;
    surf_widget_callback cb;
    void* user;
    uint8_t owner;
};
surf_selector* surf_selector_create(surf_node* parent, int x, int y, const surf_face_strip* strip, int positions);
void surf_selector_destroy(surf_selector* s);
surf_node* surf_selector_node(const surf_selector* s);
void surf_selector_set_callback(surf_selector* s, surf_widget_callback cb, void* user);
int32_t surf_selector_value(const surf_selector* s);
void surf_selector_set_value(surf_selector* s, int32_t position);
int32_t surf_selector_count(const surf_selector* s);
void surf_selector_set_color(surf_selector* s, uint16_t colour);
void surf_selector_apply(surf_selector* s, int32_t position, bool notify);

// Scrollbar.
struct surf_scrollbar_skin {
    surf_image* thumb_v;
    surf_image* track_v;  // optional
    int16_t inset;
    surf_image* thumb_h;  // optional
    surf_image* track_h;  // optional
};
struct surf_scrollbar {
    surf_owned owned;
    surf_node* root;
    surf_node* track;  // optional
    surf_node* thumb;
    int16_t length;
    int16_t thickness;
    uint8_t vertical;
    int32_t total, visible, position;
    int16_t drag_offset;
    surf_widget_callback cb;
    void* user;
    uint8_t owner;
    uint8_t dragging;
};
surf_scrollbar* surf_scrollbar_create(surf_node* parent, int x, int y, int length, bool vertical,
                                      const surf_scrollbar_skin* skin);
void surf_scrollbar_destroy(surf_scrollbar* s);
surf_node* surf_scrollbar_node(const surf_scrollbar* s);
void surf_scrollbar_set_callback(surf_scrollbar* s, surf_widget_callback cb, void* user);
void surf_scrollbar_set_range(surf_scrollbar* s, int32_t total, int32_t visible, int32_t position);
int32_t surf_scrollbar_value(const surf_scrollbar* s);
void surf_scrollbar_set_value(surf_scrollbar* s, int32_t position);
// Thumb length and offset along the bar.
void surf_scrollbar_thumb(const surf_scrollbar* s, int32_t* length, int32_t* offset);
void surf_scrollbar_place_thumb(surf_scrollbar* s);
void surf_scrollbar_apply(surf_scrollbar* s, int32_t position);

// Colour picker.
struct surf_colorpicker {
    surf_owned owned;
    surf_node* root;
    surf_node* square;
    surf_node* hue_strip;
    surf_node* cursor;
    surf_node* cursor_inner;
    surf_node* hue_mark;
    surf_image* square_img;
    surf_image* hue_img;
    int16_t size;
    int16_t strip_w;
    int32_t hue, sat, val;
    surf_widget_callback cb;
    void* user;
    uint8_t owner;
};
surf_colorpicker* surf_colorpicker_create(surf_node* parent, int x, int y, int size);
void surf_colorpicker_destroy(surf_colorpicker* p);
surf_node* surf_colorpicker_node(const surf_colorpicker* p);
void surf_colorpicker_set_callback(surf_colorpicker* p, surf_widget_callback cb, void* user);
uint16_t surf_colorpicker_value(const surf_colorpicker* p);
void surf_colorpicker_set_value(surf_colorpicker* p, uint16_t colour);
void surf_colorpicker_paint_sv(surf_colorpicker* p);
void surf_colorpicker_place_marks(surf_colorpicker* p);
void surf_colorpicker_free(void* rec);
void surf_hsv_to_rgb(int32_t h, int32_t s, int32_t v, uint8_t* r, uint8_t* g, uint8_t* b);
uint16_t surf_hsv_to_rgb565(int32_t h, int32_t s, int32_t v);

// Button.
struct surf_button_skin {
    surf_image* up;
    surf_image* down;
    int16_t inset;
    surf_font* font;
    uint16_t label_colour;
};
struct surf_button {
    surf_owned owned;
    surf_node* root;
    surf_node* up;
    surf_node* down;
    surf_node* label;
    int16_t w, h;
    surf_widget_callback cb;
    void* user;
};
surf_button* surf_button_create(surf_node* parent, int x, int y, int w, int h, const surf_button_skin* skin,
                                const char* text);
void surf_button_destroy(surf_button* b);
surf_node* surf_button_node(const surf_button* b);
void surf_button_set_callback(surf_button* b, surf_widget_callback cb, void* user);
void surf_button_set_label(surf_button* b, const char* text);

// Checkbox.
struct surf_checkbox_skin {
    surf_image* box;  // frame 0 off, 1 on
    int16_t frame_w, frame_h;
};
struct surf_checkbox {
    surf_owned owned;
    surf_node* root;
    surf_node* strip;
    int16_t frame_w, frame_h;
    uint8_t value;
    surf_widget_callback cb;
    void* user;
};
surf_checkbox* surf_checkbox_create(surf_node* parent, int x, int y, const surf_checkbox_skin* skin);
void surf_checkbox_destroy(surf_checkbox* c);
surf_node* surf_checkbox_node(const surf_checkbox* c);
void surf_checkbox_set_callback(surf_checkbox* c, surf_widget_callback cb, void* user);
int32_t surf_checkbox_value(const surf_checkbox* c);
void surf_checkbox_set_value(surf_checkbox* c, int32_t v);

// Radio group.
struct surf_radio_skin {
    surf_image* box;  // frame 0 off, 1 on
    int16_t frame_w, frame_h;
    surf_font* font;
    uint16_t label_colour;
    int16_t gap;  // 0 or less: 8
};
struct surf_radio {
    surf_owned owned;
    surf_node* root;
    surf_node** boxes;
    surf_node** labels;
    uint16_t* offsets;
    int16_t* extents;
    int32_t count;
    int32_t selected;
    int16_t w, h;
    int16_t frame_w, frame_h;
    uint8_t vertical;
    surf_widget_callback cb;
    void* user;
};
surf_radio* surf_radio_create(surf_node* parent, int x, int y, const surf_radio_skin* skin, const char* const* labels,
                              int count, bool vertical);
void surf_radio_destroy(surf_radio* r);
surf_node* surf_radio_node(const surf_radio* r);
void surf_radio_set_callback(surf_radio* r, surf_widget_callback cb, void* user);
int32_t surf_radio_value(const surf_radio* r);
void surf_radio_set_value(surf_radio* r, int32_t index);
int32_t surf_radio_count(const surf_radio* r);
uint32_t surf_radio_size(const surf_radio* r);
void surf_radio_free(void* rec);

// LED.
struct surf_led {
    surf_owned owned;
    surf_node* strip;  // the root
    surf_image face;
    int16_t frames;
    int32_t brightness;
};
surf_led* surf_led_create(surf_node* parent, int x, int y, const surf_face_strip* strip);
void surf_led_destroy(surf_led* l);
surf_node* surf_led_node(const surf_led* l);
void surf_led_set_on(surf_led* l, bool on);
int32_t surf_led_brightness(const surf_led* l);
void surf_led_set_brightness(surf_led* l, int32_t v);
void surf_led_set_color(surf_led* l, uint16_t colour);

// Dropdown.
struct surf_dropdown_skin {
    surf_image* panel;
    int16_t inset;
    surf_font* font;
    uint16_t text_colour;
    uint16_t highlight_colour;
    surf_image* arrow;  // optional; frame 0 closed, 1 open
    int16_t arrow_w, arrow_h;
};
struct surf_dropdown {
    surf_owned owned;
    surf_dropdown_skin skin;
    surf_node* root;
    surf_node* label;
    surf_node* arrow;
    surf_node* list;  // NULL while closed
    surf_node* catcher;
    surf_node* content;
    surf_node* highlight;
    char** items;
    int32_t count;
    int32_t selected;
    int16_t w;
    int16_t row_h;
    int16_t press_x, press_y;
    surf_widget_callback cb;
    void* user;
};
surf_dropdown* surf_dropdown_create(surf_node* parent, int x, int y, int w, const surf_dropdown_skin* skin,
                                    const char* const* items, int count);
void surf_dropdown_destroy(surf_dropdown* d);
surf_node* surf_dropdown_node(const surf_dropdown* d);
void surf_dropdown_set_callback(surf_dropdown* d, surf_widget_callback cb, void* user);
int32_t surf_dropdown_value(const surf_dropdown* d);
void surf_dropdown_set_value(surf_dropdown* d, int32_t index);
bool surf_dropdown_is_open(const surf_dropdown* d);
// Closes an open list; nothing when closed.
void surf_dropdown_close(surf_dropdown* d);
void surf_dropdown_free(void* rec);

// Tabs.
struct surf_tabs_skin {
    surf_image* face;
    int16_t side_inset, top_inset, bottom_inset;
    surf_font* dim_font;
    surf_font* active_font;  // optional: the dim font
    uint16_t active_face;    // 0 = 0x2987
    uint16_t dim_face;       // 0 = 0x1905
    uint16_t active_label;
    uint16_t dim_label;
};
struct surf_tabs {
    surf_owned owned;
    surf_node* root;
    surf_node* bar;
    surf_image* active_imgs;
    surf_image* dim_imgs;
    surf_node** dim_faces;
    surf_node** active_faces;
    surf_node** dim_labels;
    surf_node** active_labels;
    surf_node** pages;
    int32_t count;
    int32_t selected;
    int16_t w, h, tab_h, tab_w;
    int32_t pressed;
    surf_widget_callback cb;
    void* user;
};
surf_tabs* surf_tabs_create(surf_node* parent, int x, int y, int w, int h, int tab_h, const surf_tabs_skin* skin,
                            const char* const* labels, int count);
void surf_tabs_destroy(surf_tabs* t);
surf_node* surf_tabs_node(const surf_tabs* t);
void surf_tabs_set_callback(surf_tabs* t, surf_widget_callback cb, void* user);
int32_t surf_tabs_value(const surf_tabs* t);
void surf_tabs_set_value(surf_tabs* t, int32_t index);
surf_node* surf_tabs_page(const surf_tabs* t, int32_t index);
int32_t surf_tabs_count(const surf_tabs* t);
void surf_tabs_set_label(surf_tabs* t, int32_t index, const char* text);
void surf_tabs_set_color(surf_tabs* t, uint16_t colour);
void surf_tabs_set_dim_all(surf_tabs* t, uint16_t colour);
void surf_tabs_set_face(surf_tabs* t, int32_t index, uint16_t colour);
void surf_tabs_set_dim(surf_tabs* t, int32_t index, uint16_t colour);
void surf_tabs_update(surf_tabs* t);
void surf_tabs_free(void* rec);
