// The widget constructors: each fills its style from the built-in widget
// images and the widget font, builds the engine widget under the screen's
// root, takes its root out again, places it and wraps it in a Widget.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "convert.h"
#include "font_type.h"
#include "host.h"
#include "native.h"
#include "registry.h"
#include "widget.h"
#include "widget_images.h"
#include "widget_py.h"

namespace py = pybind11;

namespace {

// Builds each kind of widget for Python. A constructor converts its arguments, fills a skin from
// the shared image table and, where there is text, the current widget font, then creates the
// engine widget at 0, 0 under the screen. A null result raises RuntimeError before any wrapper
// exists. Otherwise finish detaches the root, moves it to the requested place, wraps it and
// connects the change callback. Item lists pass through strings_of, and fonts travel with a hold
// that ends up in the wrapper.
surf_image* img(surf_py_widget_image i) { return &surf_py_widget_images[i]; }

// Item lists: a tuple or list of str, copied for the duration of one call.
struct string_list {
    std::vector<std::string> texts;
    // These point into texts, so texts must not change once they are filled. Moving the struct is
    // fine, because a moved vector keeps its elements where they are; a copy would still point
    // into the original.
    std::vector<const char*> ptrs;
};

string_list strings_of(py::handle obj, const char* empty_message) {
    // Other iterables are refused, so a plain str such as "abc" raises TypeError and is not read
    // as three items.
    if (!PyTuple_Check(obj.ptr()) && !PyList_Check(obj.ptr())) {
        const std::string msg = "object '" + std::string(Py_TYPE(obj.ptr())->tp_name) + "' isn't a tuple or list";
        port::raise_type_error(msg.c_str());
    }
    py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
    string_list out;
    for (py::handle item : seq) out.texts.emplace_back(port::to_str(item));
    // An empty list stops here with the caller's own message, so the engine is always given at
    // least one item.
    if (out.texts.empty()) port::raise_value_error(empty_message);
    // Pointers are collected in a second pass because texts may reallocate while it grows, which
    // moves the strings and can change the address of short ones.
    for (const std::string& s : out.texts) out.ptrs.push_back(s.c_str());
    return out;
}

// Steps 3 to 5 of every constructor: detach, place, wrap, connect.
py::object finish(uint8_t kind, void* widget, surf_node* root, int16_t x, int16_t y, py::object keep) {
    // Creation put the root under the screen. Detaching it hands Python a widget with no parent,
    // to be added wherever the program wants it.
    surf_node_detach(root);
    surf_node_set_pos(root, x, y);
    py::object obj = surf_py_widget_new(kind, widget, root);
    // w points into the object held by obj and is handed to the engine below as bare user data,
    // with no reference of its own.
    auto* w = obj.cast<surfer_widget*>();
    w->keep_alive = std::move(keep);
    const surf_widget_callback cb = surf_py_widget_changed_cb;
    // The widget arrives as void*, so kind must match its real type or the cast is undefined
    // behaviour. A new kind needs its own case here; without one it falls to the default and its
    // changes go unreported.
    switch (kind) {
        case SURF_WIDGET_SLIDER: surf_slider_set_callback(static_cast<surf_slider*>(widget), cb, w); break;
        case SURF_WIDGET_KNOB: surf_knob_set_callback(static_cast<surf_knob*>(widget), cb, w); break;
        case SURF_WIDGET_CHECKBOX: surf_checkbox_set_callback(static_cast<surf_checkbox*>(widget), cb, w); break;
        case SURF_WIDGET_DROPDOWN: surf_dropdown_set_callback(static_cast<surf_dropdown*>(widget), cb, w); break;
        case SURF_WIDGET_BUTTON: surf_button_set_callback(static_cast<surf_button*>(widget), cb, w); break;
        case SURF_WIDGET_SCROLLBAR: surf_scrollbar_set_callback(static_cast<surf_scrollbar*>(widget), cb, w); break;
        case SURF_WIDGET_SELECTOR: surf_selector_set_callback(static_cast<surf_selector*>(widget), cb, w); break;
        case SURF_WIDGET_COLORPICKER:
            surf_colorpicker_set_callback(static_cast<surf_colorpicker*>(widget), cb, w);
            break;
        case SURF_WIDGET_TABS: surf_tabs_set_callback(static_cast<surf_tabs*>(widget), cb, w); break;
        case SURF_WIDGET_RADIO: surf_radio_set_callback(static_cast<surf_radio*>(widget), cb, w); break;
        default: break;  // the LED has no callback
    }
    return obj;
}

py::object slider(py::object x, py::object y, py::object w_arg, py::object h_arg) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), w = surf_py_i16(w_arg), h = surf_py_i16(h_arg);
    // The smaller side picks the artwork, whichever way the slider lies: 48 by 330 has a smaller
    // side of 48 and is thick, while 200 by 20 is thin.
    const bool thick = std::min(w, h) >= 30;
    // Both skins carry images for the vertical and the horizontal form.
    const surf_slider_skin skin =
        thick ? surf_slider_skin{img(WIMG_THICK_TRACK_V), 12, img(WIMG_THICK_THUMB_V), img(WIMG_THICK_TRACK_H),
                                 img(WIMG_THICK_THUMB_H), 0}
              : surf_slider_skin{img(WIMG_THIN_TRACK_V), 5, img(WIMG_THIN_THUMB_V), img(WIMG_THIN_TRACK_H),
                                 img(WIMG_THIN_THUMB_H), 0};
    surf_slider* s = surf_slider_create(surf_screen(), 0, 0, w, h, &skin);
    // Raising here leaves finish uncalled, so there is never a Widget around a null engine widget.
    // The other constructors follow the same pattern.
    if (!s) port::raise_runtime_error("slider create failed");
    return finish(SURF_WIDGET_SLIDER, s, surf_slider_node(s), px, py_, py::none());
}

py::object knob(py::args args) {
    port::check_arity(args.size(), 2, 3);
    const int16_t px = surf_py_i16(args[0]), py_ = surf_py_i16(args[1]);
    int face = 64;
    // The optional size only chooses between two faces: 51 or less, including 0 and negative
    // values, gives 40, while 52 and above or no size gives 64.
    if (args.size() == 3 && port::to_int(args[2]) <= 51) face = 40;
    const surf_face_strip strip{surf_knob_face(face), static_cast<int16_t>(face), static_cast<int16_t>(face),
                                SURF_FACE_FRAMES, 0};
    // A missing face image skips the engine call and ends in the same error as a failed creation.
    surf_knob* k = strip.image ? surf_knob_create(surf_screen(), 0, 0, &strip) : nullptr;
    if (!k) port::raise_runtime_error("knob create failed");
    return finish(SURF_WIDGET_KNOB, k, surf_knob_node(k), px, py_, py::none());
}

py::object checkbox(py::object x, py::object y) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    const surf_checkbox_skin skin{img(WIMG_CHECKBOX), 28, 28};
    surf_checkbox* c = surf_checkbox_create(surf_screen(), 0, 0, &skin);
    if (!c) port::raise_runtime_error("checkbox create failed");
    return finish(SURF_WIDGET_CHECKBOX, c, surf_checkbox_node(c), px, py_, py::none());
}

py::object dropdown(py::object x, py::object y, py::object w_arg, py::object items) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), w = surf_py_i16(w_arg);
    // The list stays in a local variable because the pointers passed to the engine below are valid
    // only until this function returns.
    const string_list list = strings_of(items, "no items");
    surf_font* font = surf_py_widget_font_get();
    // The hold keeps the font alive through creation and then moves into the wrapper, so the font
    // outlasts this function. The button, tabs and radio constructors do the same.
    py::object keep = surf_py_widget_font_keep();
    const surf_dropdown_skin skin{img(WIMG_DROPDOWN_PANEL), 8, font, 0xF79F, 0x3AD1, img(WIMG_DROPDOWN_ARROW), 12, 8};
    surf_dropdown* d =
        surf_dropdown_create(surf_screen(), 0, 0, w, &skin, list.ptrs.data(), static_cast<int>(list.ptrs.size()));
    if (!d) port::raise_runtime_error("dropdown create failed");
    return finish(SURF_WIDGET_DROPDOWN, d, surf_dropdown_node(d), px, py_, std::move(keep));
}

py::object button(py::object x, py::object y, py::object w_arg, py::object h_arg, py::object label) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), w = surf_py_i16(w_arg), h = surf_py_i16(h_arg);
    const std::string text(port::to_str(label));
    surf_font* font = surf_py_widget_font_get();
    py::object keep = surf_py_widget_font_keep();
    const surf_button_skin skin{img(WIMG_BUTTON_UP), img(WIMG_BUTTON_DOWN), 6, font, 0xF79F};
    surf_button* b = surf_button_create(surf_screen(), 0, 0, w, h, &skin, text.c_str());
    if (!b) port::raise_runtime_error("button create failed");
    return finish(SURF_WIDGET_BUTTON, b, surf_button_node(b), px, py_, std::move(keep));
}

py::object scrollbar(py::object x, py::object y, py::object length, py::object vertical) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), len = surf_py_i16(length);
    // Any Python object is accepted and judged by its truth value, so 0 and None give a horizontal
    // bar.
    const bool v = port::truthy(vertical);
    const surf_scrollbar_skin skin{img(WIMG_SCROLL_THUMB_V), img(WIMG_SCROLL_TRACK_V), 4, img(WIMG_SCROLL_THUMB_H),
                                   img(WIMG_SCROLL_TRACK_H)};
    surf_scrollbar* s = surf_scrollbar_create(surf_screen(), 0, 0, len, v, &skin);
    if (!s) port::raise_runtime_error("scrollbar create failed");
    return finish(SURF_WIDGET_SCROLLBAR, s, surf_scrollbar_node(s), px, py_, py::none());
}

py::object led(py::object x, py::object y, py::object colour) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    // The LED's colour travels in the last field of the strip, which the knob and the selector
    // leave at 0.
    const surf_face_strip strip{img(WIMG_LED_STRIP), 16, 16, 6, surf_py_colour(colour)};
    surf_led* l = surf_led_create(surf_screen(), 0, 0, &strip);
    if (!l) port::raise_runtime_error("led create failed");
    return finish(SURF_WIDGET_LED, l, surf_led_node(l), px, py_, py::none());
}

py::object selector(py::object x, py::object y, py::object positions) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    const int64_t n = port::to_int(positions);
    const surf_face_strip strip{surf_selector_face(56), 56, 56, SURF_FACE_FRAMES, 0};
    // The count is checked while still 64 bits wide, because a cast first would turn 4294967299
    // into 3. Zero, negative and oversized counts, as well as a missing face, all end in the
    // RuntimeError below.
    surf_selector* s = strip.image && n > 0 && n <= INT32_MAX
                           ? surf_selector_create(surf_screen(), 0, 0, &strip, static_cast<int>(n))
                           : nullptr;
    if (!s) port::raise_runtime_error("selector create failed");
    return finish(SURF_WIDGET_SELECTOR, s, surf_selector_node(s), px, py_, py::none());
}

py::object colorpicker(py::object x, py::object y, py::object size) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), n = surf_py_i16(size);
    surf_colorpicker* p = surf_colorpicker_create(surf_screen(), 0, 0, n);
    if (!p) port::raise_runtime_error("colorpicker create failed");
    return finish(SURF_WIDGET_COLORPICKER, p, surf_colorpicker_node(p), px, py_, py::none());
}

py::object tabs(py::object x, py::object y, py::object w_arg, py::object h_arg, py::object labels, py::object tab_h,
                py::object face, py::object dim, py::object dim_text, py::object active_text) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), w = surf_py_i16(w_arg), h = surf_py_i16(h_arg);
    const string_list list = strings_of(labels, "no tabs");
    const int16_t th = surf_py_i16(tab_h);
    const uint16_t cf = surf_py_colour(face), cd = surf_py_colour(dim);
    const uint16_t cdt = surf_py_colour(dim_text), cat = surf_py_colour(active_text);
    surf_font* font = surf_py_widget_font_get();
    py::object keep = surf_py_widget_font_keep();
    // The text colours are in the opposite order to the Python arguments: active text comes before
    // dim text in the skin. Swapping them compiles without complaint, since both are uint16_t. The
    // one widget font fills both font fields.
    const surf_tabs_skin skin{img(WIMG_TABS_FACE), 10, 10, 2, font, font, cf, cd, cat, cdt};
    surf_tabs* t =
        surf_tabs_create(surf_screen(), 0, 0, w, h, th, &skin, list.ptrs.data(), static_cast<int>(list.ptrs.size()));
    if (!t) port::raise_runtime_error("tabs create failed");
    return finish(SURF_WIDGET_TABS, t, surf_tabs_node(t), px, py_, std::move(keep));
}

py::object radio(py::object x, py::object y, py::object options, py::object vertical) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    const string_list list = strings_of(options, "no options");
    // As with the scrollbar, any object will do and its truth value sets the direction.
    const bool v = port::truthy(vertical);
    surf_font* font = surf_py_widget_font_get();
    py::object keep = surf_py_widget_font_keep();
    const surf_radio_skin skin{img(WIMG_RADIO), 24, 24, font, 0xE75E, 10};
    surf_radio* r =
        surf_radio_create(surf_screen(), 0, 0, &skin, list.ptrs.data(), static_cast<int>(list.ptrs.size()), v);
    if (!r) port::raise_runtime_error("radio create failed");
    return finish(SURF_WIDGET_RADIO, r, surf_radio_node(r), px, py_, std::move(keep));
}

}  // namespace

void surfer_widget_images_prepare() {
    // The loop variable is a reference, so the stored images themselves are prepared, the same
    // ones img hands out by address; a copy would leave them untouched.
    for (surf_image& i : surf_py_widget_images) surf_host_asset_prepare(&i);
}

void surfer_register_widgets(py::module_& m) {
    surfer_register_widget_type(m);
    // An alias is a second name for the same function object, not a class. The lowercase name must
    // be defined first, since reading a missing attribute raises.
    auto alias = [&](const char* name, const char* alias_name) { m.attr(alias_name) = m.attr(name); };
    // pos_only means the argument names serve only the signature, so slider(x=1, y=2) raises
    // TypeError. The default size of 48 by 330 selects the thick skin.
    m.def("slider", &slider, py::arg("x"), py::arg("y"), py::arg("w") = 48, py::arg("h") = 330, py::pos_only());
    alias("slider", "Slider");
    // knob takes py::args and checks the argument count itself, so it declares no names or
    // defaults here.
    m.def("knob", &knob);
    alias("knob", "Knob");
    m.def("checkbox", &checkbox, py::arg("x"), py::arg("y"), py::pos_only());
    alias("checkbox", "Checkbox");
    m.def("dropdown", &dropdown, py::arg("x"), py::arg("y"), py::arg("w"), py::arg("items"), py::pos_only());
    alias("dropdown", "Dropdown");
    m.def("button", &button, py::arg("x"), py::arg("y"), py::arg("w"), py::arg("h"), py::arg("label") = "",
          py::pos_only());
    alias("button", "Button");
    // The scrollbar gets no capitalised alias, and neither do tabs and radio below.
    m.def("scrollbar", &scrollbar, py::arg("x"), py::arg("y"), py::arg("length"), py::arg("vertical") = true,
          py::pos_only());
    m.def("led", &led, py::arg("x"), py::arg("y"), py::arg("color") = 0xF9E5, py::pos_only());
    alias("led", "Led");
    m.def("selector", &selector, py::arg("x"), py::arg("y"), py::arg("positions"), py::pos_only());
    alias("selector", "Selector");
    m.def("colorpicker", &colorpicker, py::arg("x"), py::arg("y"), py::arg("size"), py::pos_only());
    alias("colorpicker", "ColorPicker");
    // The colour defaults are plain ints that pass through surf_py_colour like values from the
    // caller.
    m.def("tabs", &tabs, py::arg("x"), py::arg("y"), py::arg("w"), py::arg("h"), py::arg("labels"),
          py::arg("tab_h") = 36, py::arg("face") = 0x2987, py::arg("dim") = 0x18E4, py::arg("dim_text") = 0x94F5,
          py::arg("active_text") = 0xFFFF, py::pos_only());
    m.def("radio", &radio, py::arg("x"), py::arg("y"), py::arg("options"), py::arg("vertical") = true, py::pos_only());
}
