// The Widget type: value, callback, colour, label, on_tap, node and the
// root group's position attributes, its methods, and the value callbacks
// the engine widgets call.
#include <pybind11/pybind11.h>

#include <algorithm>

#include "convert.h"
#include "native.h"
#include "registry.h"
#include "widget.h"
#include "widget_py.h"

namespace py = pybind11;

namespace {

// Engine values are 16.16 fixed point, so 65536 stands for 1.0 and a raw 32768 is seen from Python
// as 0.5.
constexpr double fixed_one = 65536.0;

// An int argument clamped to 32 bits, so huge indexes stay out of range.
int32_t int32_arg(py::handle v) {
    // The clamp runs in 64 bits before the narrowing. A plain cast would turn 4294967297 into 1, a
    // plausible index, where the clamp gives INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(port::to_int(v), INT32_MIN, INT32_MAX));
}

// Runs a Python handler with one argument and drops its result. A Python exception goes to
// surfer_callback_failed here, so it does not unwind through the engine code that made the
// callback.
void call_py(const py::object& fn, py::object arg) {
    // fn refers to the widget's own field, so without this second reference a handler that assigns
    // a new callback could free the function still running.
    py::object held = fn;  // the callable may replace itself
    try {
        held(std::move(arg));
    } catch (py::error_already_set& e) {
        surfer_callback_failed(e);
    }
}

// The kind decides both the cast of the untyped widget pointer and the Python type returned: float
// for fixed-point values, bool for the checkbox, int for indexes, positions and colours.
py::object value_read(const surfer_widget& w) {
    void* p = w.widget;
    switch (w.kind) {
        case SURF_WIDGET_SLIDER: return py::float_(surf_slider_value(static_cast<surf_slider*>(p)) / fixed_one);
        case SURF_WIDGET_KNOB: return py::float_(surf_knob_value(static_cast<surf_knob*>(p)) / fixed_one);
        case SURF_WIDGET_CHECKBOX: return py::bool_(surf_checkbox_value(static_cast<surf_checkbox*>(p)) != 0);
        case SURF_WIDGET_DROPDOWN: return py::int_(surf_dropdown_value(static_cast<surf_dropdown*>(p)));
        case SURF_WIDGET_SCROLLBAR: return py::int_(surf_scrollbar_value(static_cast<surf_scrollbar*>(p)));
        case SURF_WIDGET_LED: return py::float_(surf_led_brightness(static_cast<surf_led*>(p)) / fixed_one);
        case SURF_WIDGET_SELECTOR: return py::int_(surf_selector_value(static_cast<surf_selector*>(p)));
        case SURF_WIDGET_COLORPICKER: return py::int_(surf_colorpicker_value(static_cast<surf_colorpicker*>(p)));
        case SURF_WIDGET_TABS: return py::int_(surf_tabs_value(static_cast<surf_tabs*>(p)));
        case SURF_WIDGET_RADIO: return py::int_(surf_radio_value(static_cast<surf_radio*>(p)));
        default: return py::none();  // the button has no value
    }
}

// A gone widget returns before v is converted, so even a value of the wrong type is ignored there.
// color_write converts first.
void value_write(surfer_widget& w, py::handle v) {
    void* p = w.widget;
    if (!p) return;
    switch (w.kind) {
        case SURF_WIDGET_SLIDER: surf_slider_set_value(static_cast<surf_slider*>(p), surf_py_fixed(v)); break;
        case SURF_WIDGET_KNOB: surf_knob_set_value(static_cast<surf_knob*>(p), surf_py_fixed(v)); break;
        case SURF_WIDGET_CHECKBOX:
            surf_checkbox_set_value(static_cast<surf_checkbox*>(p), port::truthy(v) ? 1 : 0);
            break;
        case SURF_WIDGET_DROPDOWN: surf_dropdown_set_value(static_cast<surf_dropdown*>(p), int32_arg(v)); break;
        case SURF_WIDGET_SCROLLBAR: surf_scrollbar_set_value(static_cast<surf_scrollbar*>(p), int32_arg(v)); break;
        case SURF_WIDGET_LED:
            // Python's bool is a subclass of int, so True and False are picked out by identity
            // before the numeric path. True switches the LED on, while 1 or 1.0 is passed as a
            // brightness.
            if (v.ptr() == Py_True || v.ptr() == Py_False)
                surf_led_set_on(static_cast<surf_led*>(p), v.ptr() == Py_True);
            else
                surf_led_set_brightness(static_cast<surf_led*>(p), surf_py_fixed(v));
            break;
        case SURF_WIDGET_SELECTOR: surf_selector_set_value(static_cast<surf_selector*>(p), int32_arg(v)); break;
        case SURF_WIDGET_COLORPICKER:
            surf_colorpicker_set_value(static_cast<surf_colorpicker*>(p), surf_py_colour(v));
            break;
        case SURF_WIDGET_TABS: surf_tabs_set_value(static_cast<surf_tabs*>(p), int32_arg(v)); break;
        case SURF_WIDGET_RADIO: surf_radio_set_value(static_cast<surf_radio*>(p), int32_arg(v)); break;
        default: break;  // button: accepted and ignored
    }
}

// Readable for a live slider or knob only. An LED, selector or tabs widget accepts a colour but
// raises AttributeError on reading, so hasattr(w, "color") is False for them.
py::object color_read(const surfer_widget& w) {
    if (w.widget && w.kind == SURF_WIDGET_SLIDER)
        return py::int_(surf_slider_color(static_cast<surf_slider*>(w.widget)));
    if (w.widget && w.kind == SURF_WIDGET_KNOB) return py::int_(surf_knob_color(static_cast<surf_knob*>(w.widget)));
    throw py::attribute_error("color");
}

// The checks run in a fixed order: kind, colour conversion, then whether the widget is gone. An
// unsupported kind therefore raises AttributeError even on a gone widget, and so does any error
// from the conversion.
void color_write(surfer_widget& w, py::handle v) {
    switch (w.kind) {
        case SURF_WIDGET_SLIDER:
        case SURF_WIDGET_KNOB:
        case SURF_WIDGET_LED:
        case SURF_WIDGET_SELECTOR:
        case SURF_WIDGET_TABS: break;
        default: throw py::attribute_error("color");
    }
    const uint16_t c = surf_py_colour(v);
    void* p = w.widget;
    if (!p) return;
    switch (w.kind) {
        case SURF_WIDGET_SLIDER: surf_slider_set_color(static_cast<surf_slider*>(p), c); break;
        case SURF_WIDGET_KNOB: surf_knob_set_color(static_cast<surf_knob*>(p), c); break;
        case SURF_WIDGET_LED: surf_led_set_color(static_cast<surf_led*>(p), c); break;
        case SURF_WIDGET_SELECTOR: surf_selector_set_color(static_cast<surf_selector*>(p), c); break;
        // The first switch lets five kinds through and four have cases above, so this is tabs. A
        // kind added to the first switch needs its own case here, or its pointer would be cast to
        // surf_tabs.
        default: surf_tabs_set_color(static_cast<surf_tabs*>(p), c); break;
    }
}

// Tests the kind before the cast, because the widget pointer carries no type of its own. The
// result is null for a tabs widget that is gone, which page turns into None.
surf_tabs* tabs_of(const surfer_widget& w) {
    if (w.kind != SURF_WIDGET_TABS) port::raise_type_error("not a tabs widget");
    return static_cast<surf_tabs*>(w.widget);
}

// The Node attributes on the root group; a gone widget reads 0 and ignores writes.
void def_position(py::class_<surfer_widget>& cls, const char* name, bool is_x) {
    // is_x is captured by value because both lambdas outlive this call.
    cls.def_property(
        name,
        [is_x](const surfer_widget& w) {
            int x = 0, y = 0;
            surf_node_pos(w.root, &x, &y);
            return is_x ? x : y;
        },
        [is_x](surfer_widget& w, py::object v) {
            const int16_t c = surf_py_i16(v);
            if (!w.root) return;
            // The engine call sets both coordinates, so the other axis is passed back unchanged:
            // with the root at (10, 20), y_pos = 5 sets (10, 5).
            surf_node_set_pos(w.root, is_x ? c : w.root->x, is_x ? w.root->y : c);
        });
}

}  // namespace

// Converts the engine's raw integer to the type that reading value gives for the same kind, so a
// slider at 32768 calls its handler with 0.5. A button has no value and passes True.
void surf_py_widget_changed_cb(int32_t value, void* user) {
    auto* w = static_cast<surfer_widget*>(user);
    if (w->callback.is_none()) return;
    switch (w->kind) {
        case SURF_WIDGET_CHECKBOX: call_py(w->callback, py::bool_(value != 0)); break;
        case SURF_WIDGET_SLIDER:
        case SURF_WIDGET_KNOB: call_py(w->callback, py::float_(value / fixed_one)); break;
        case SURF_WIDGET_BUTTON: call_py(w->callback, py::bool_(true)); break;
        default: call_py(w->callback, py::int_(value)); break;
    }
}

// Stays installed after on_tap is set back to None, hence the test here.
void surf_py_knob_tap_cb(int32_t value, void* user) {
    auto* w = static_cast<surfer_widget*>(user);
    if (!w->on_tap.is_none()) call_py(w->on_tap, py::float_(value / fixed_one));
}

void surfer_register_widget_type(py::module_&) {
    // Looks up the class pybind11 already holds for surfer_widget and extends it. The lookup
    // throws if the type is not registered yet, so that must happen first.
    auto cls = py::reinterpret_borrow<py::class_<surfer_widget>>(py::type::of<surfer_widget>());

    cls.def("detach", [](surfer_widget& w) { surf_node_detach(w.root); });
    // Leaving out pos passes 0; it does not keep the current position.
    cls.def(
        "set_range",
        [](surfer_widget& w, py::object total, py::object visible, py::object pos) {
            if (w.kind != SURF_WIDGET_SCROLLBAR) port::raise_type_error("not a scrollbar");
            const int32_t t = int32_arg(total), v = int32_arg(visible), p = int32_arg(pos);
            surf_scrollbar_set_range(static_cast<surf_scrollbar*>(w.widget), t, v, p);
        },
        py::arg("total"), py::arg("visible"), py::arg("pos") = 0, py::pos_only());
    // A wrong kind raises TypeError, a gone widget gives None, and an index for which the engine
    // returns no page raises ValueError.
    cls.def(
        "page",
        [](surfer_widget& w, py::object i) -> py::object {
            surf_tabs* t = tabs_of(w);
            const int32_t index = int32_arg(i);
            if (!t) return py::none();
            surf_node* page = surf_tabs_page(t, index);
            if (!page) port::raise_value_error("no such tab");
            return surf_py_node_wrap(page);
        },
        py::arg("i"), py::pos_only());
    cls.def(
        "set_label",
        [](surfer_widget& w, py::object i, py::object text) {
            surf_tabs* t = tabs_of(w);
            const int32_t index = int32_arg(i);
            // The string owns the characters behind c_str(), so it must stay in scope for the
            // engine call.
            const std::string s(port::to_str(text));
            surf_tabs_set_label(t, index, s.c_str());
        },
        py::arg("i"), py::arg("text"), py::pos_only());
    cls.def(
        "set_face",
        [](surfer_widget& w, py::object i, py::object c) {
            surf_tabs* t = tabs_of(w);
            // C++ leaves the order of these two conversions open, so if both arguments are bad,
            // either error may be the one raised.
            surf_tabs_set_face(t, int32_arg(i), surf_py_colour(c));
        },
        py::arg("i"), py::arg("color"), py::pos_only());
    cls.def(
        "set_dim",
        [](surfer_widget& w, py::object i, py::object c) {
            surf_tabs* t = tabs_of(w);
            surf_tabs_set_dim(t, int32_arg(i), surf_py_colour(c));
        },
        py::arg("i"), py::arg("color"), py::pos_only());

    cls.def_property("value", &value_read, &value_write);
    cls.def_property(
        "callback", [](const surfer_widget& w) { return w.callback; },
        [](surfer_widget& w, py::object fn) {
            if (!w.widget) return;
            // Releasing the old callable can run Python code. Holding it in old until the setter
            // ends means such code finds the new callback already in place.
            py::object old = std::move(w.callback);
            w.callback = std::move(fn);
        });
    cls.def_property("color", &color_read, &color_write);
    cls.def_property(
        "label", [](const surfer_widget&) -> py::object { throw py::attribute_error("label"); },
        [](surfer_widget& w, py::object text) {
            // Other kinds raise the same AttributeError as a read, as if they had no such
            // attribute.
            if (w.kind != SURF_WIDGET_BUTTON) throw py::attribute_error("label");
            const std::string s(port::to_str(text));
            surf_button_set_label(static_cast<surf_button*>(w.widget), s.c_str());
        });
    cls.def_property(
        "on_tap", [](const surfer_widget&) -> py::object { throw py::attribute_error("on_tap"); },
        [](surfer_widget& w, py::object fn) {
            if (w.kind != SURF_WIDGET_KNOB) throw py::attribute_error("on_tap");
            if (!w.widget) return;
            py::object old = std::move(w.on_tap);
            w.on_tap = std::move(fn);
            // The engine keeps this record's address as user data, so the record must not move or
            // be freed while the knob can still report taps.
            surf_knob_set_tap_callback(static_cast<surf_knob*>(w.widget), surf_py_knob_tap_cb, &w);
        });
    // The Node is made on first access and kept, so repeated reads return the same Python object.
    // If the root is gone before any read, the result is None.
    cls.def_property_readonly("node", [](surfer_widget& w) -> py::object {
        if (w.node.is_none() && w.root) w.node = surf_py_node_new(w.root);
        return w.node;
    });
    def_position(cls, "x_pos", true);
    def_position(cls, "y_pos", false);
    // The size is read straight from the root's fields, so a gone root needs its own test and
    // reads 0.
    cls.def_property_readonly("w", [](const surfer_widget& w) { return w.root ? int(w.root->w) : 0; });
    cls.def_property_readonly("h", [](const surfer_widget& w) { return w.root ? int(w.root->h) : 0; });
    cls.def_property(
        "hidden", [](const surfer_widget&) -> py::object { throw py::attribute_error("write-only attribute"); },
        [](surfer_widget& w, py::object v) { surf_node_set_hidden(w.root, port::truthy(v)); });
}
