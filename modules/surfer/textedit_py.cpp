// surfer.textinput (TextInput) and surfer.textarea, the Node's text-edit
// methods (insert, backspace, delete, move, index_from_x, focus, key), the
// text-edit attributes and the text touch callback.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <string>

#include "convert.h"
#include "font_type.h"
#include "input_py.h"
#include "native.h"
#include "registry.h"
#include "text_py.h"
#include "textedit.h"

namespace py = pybind11;

namespace {

// Creates text inputs and text areas and gives Node its editing methods and attributes. Both
// constructors go through wrap_edit, which marks the wrapper as a text edit, stores its font and
// routes touches to surf_py_text_touch. That mark decides whether the attributes exist for a given
// Node, checked by edit_node on each access. Python ints for positions and moves are saturated to
// 32 bits by whole, so huge values keep their sign instead of wrapping.
int32_t whole(py::handle v) { return int32_t(std::clamp<int64_t>(port::to_int(v), INT32_MIN, INT32_MAX)); }

// Wraps a new edit node: the text-edit flag, the font's keep-alive and the
// text touch callback with the wrapper (kept by the registry) as user data.
py::object wrap_edit(surf_node* n, py::object keep) {
    py::object w = surf_py_node_wrap(n);
    auto* self = w.cast<surfer_node*>();
    // Without this flag edit_node would refuse the attributes and set_text would treat the node as
    // a label.
    self->text_edit = 1;
    self->keep_alive = std::move(keep);
    surf_py_registry_put(n, w);
    // The user data is a bare pointer that holds no reference, so the wrapper is put in the
    // registry before the callback is installed.
    surf_node_set_on_touch(n, surf_py_text_touch, self);
    return w;
}

py::object textinput(py::args args) {
    port::check_arity(args.size(), 3, 5);
    const int16_t x = surf_py_i16(args[0]), y = surf_py_i16(args[1]), w = surf_py_i16(args[2]);
    const uint16_t colour = args.size() > 3 ? surf_py_colour(args[3]) : 0xF79F;
    py::object keep;
    surf_font* f = surf_py_font_at(args, 4, &keep);
    return wrap_edit(surf_textinput_create(f, x, y, w, colour), std::move(keep));
}

py::object textarea(py::args args) {
    port::check_arity(args.size(), 4, 6);
    const int16_t x = surf_py_i16(args[0]), y = surf_py_i16(args[1]), w = surf_py_i16(args[2]);
    const int16_t rows = surf_py_i16(args[3]);
    const uint16_t colour = args.size() > 4 ? surf_py_colour(args[4]) : 0xF79F;
    py::object keep;
    surf_font* f = surf_py_font_at(args, 5, &keep);
    return wrap_edit(surf_textarea_create(f, x, y, w, rows, colour), std::move(keep));
}

// Applies one key event, a tuple or list of code, text and optionally shift. True means the key
// was used; false means it was left alone, so the caller can act on it.
bool key(surfer_node& self, py::object event) {
    if (!py::isinstance<py::tuple>(event) && !py::isinstance<py::list>(event))
        port::raise_value_error("not a key event");
    py::sequence ev = event.cast<py::sequence>();
    if (py::len(ev) < 2) port::raise_value_error("not a key event");
    const int64_t code = port::to_int(ev[0]);
    // The third item is read only if present, so a two-item event counts as unshifted.
    const bool shift = py::len(ev) > 2 && port::truthy(ev[2]);
    surf_node* n = self.node;
    // A row count of 0 marks a single-line input; the vertical keys and Enter below depend on
    // this.
    const bool area = surf_textedit_rows(n) != 0;
    switch (code) {
        case KEY_TEXT: {
            // py::str converts whatever object is there, so the int 5 is inserted as the text 5.
            const std::string text = py::str(ev[1]).cast<std::string>();
            // A tab arriving as text is never inserted; it is reported as unused.
            if (text == "\t") return false;
            surf_textedit_insert(n, text.c_str());
            return true;
        }
        case KEY_LEFT:
        case KEY_RIGHT: surf_textedit_move(n, code == KEY_LEFT ? -1 : 1, shift); return true;
        case KEY_HOME:
        // Home and End are single moves of 99999 steps, which rely on the engine stopping at the
        // ends of the text.
        case KEY_END: surf_textedit_move(n, code == KEY_HOME ? -99999 : 99999, shift); return true;
        case KEY_UP:
        case KEY_DOWN:
            if (!area) return false;
            surf_textedit_move_lines(n, code == KEY_UP ? -1 : 1, shift);
            return true;
        case KEY_ENTER:
            // In a single-line input Enter is reported as unused, so the caller can treat it as a
            // submit.
            if (!area) return false;
            surf_textedit_insert(n, "\n");
            return true;
        case KEY_BACKSPACE: surf_textedit_backspace(n); return true;
        case KEY_DELETE: surf_textedit_delete(n); return true;
        default: return false;
    }
}

// The node of a text-edit attribute: AttributeError for other wrappers and
// once the node is gone.
surf_node* edit_node(const surfer_node& self) {
    // Raising AttributeError makes hasattr return False and lets getattr fall back to its default
    // on nodes that are not text edits.
    if (!self.node || !self.text_edit) throw py::attribute_error("no such attribute");
    return self.node;
}

}  // namespace

void surf_py_text_touch(surf_node* node, surf_touch_event* ev, void* user) {
    if (ev->type == TOUCH_DOWN || ev->type == TOUCH_MOVE) {
        int ax, ay;
        surf_node_abs_pos(node, &ax, &ay);
        // The event position is made relative to the node by subtracting its absolute position: a
        // touch at x 130 on a node at x 100 looks up x 30.
        const int32_t i = surf_textedit_index_from_xy(node, ev->x - ax, ev->y - ay);
        surf_textedit_set_caret(node, i, ev->type == TOUCH_MOVE);
    }
    // Other event types come straight here. For downs and moves the caret is already updated, so
    // on_touch sees the new position.
    surf_py_plain_touch(node, ev, user);
}

void surfer_register_textedit(py::module_& m) {
    m.def("textinput", &textinput);
    // This binds a second name to the same function; TextInput is not a class and cannot be used
    // with isinstance.
    m.attr("TextInput") = m.attr("textinput");
    m.def("textarea", &textarea);

    auto node = py::reinterpret_borrow<py::class_<surfer_node>>(py::type::of<surfer_node>());
    node.def(
        "insert",
        [](surfer_node& self, py::object text) {
            // The copy gives the engine a null-terminated string, which a string_view does not
            // promise.
            const std::string s(port::to_str(text));
            surf_textedit_insert(self.node, s.c_str());
        },
        py::arg("text"), py::pos_only());
    node.def("backspace", [](surfer_node& self) { surf_textedit_backspace(self.node); });
    node.def("delete", [](surfer_node& self) { surf_textedit_delete(self.node); });
    node.def("move", [](surfer_node& self, py::args args) {
        port::check_arity(args.size(), 1, 2);
        // The optional second argument extends the selection; without it the move is a plain one.
        surf_textedit_move(self.node, whole(args[0]), args.size() > 1 && port::truthy(args[1]));
    });
    node.def(
        "index_from_x", [](surfer_node& self, py::object x) { return surf_textedit_index_from_x(self.node, whole(x)); },
        py::arg("x"), py::pos_only());
    node.def("focus", [](surfer_node& self, py::args args) {
        port::check_arity(args.size(), 0, 1);
        // Calling focus() with no argument gives the node focus, and focus(False) takes it away.
        surf_textedit_set_focus(self.node, args.size() == 0 || port::truthy(args[0]));
    });
    node.def("key", &key, py::arg("event"), py::pos_only());

    node.def_property(
        "text", [](const surfer_node& self) { return py::str(surf_textedit_text(edit_node(self))); },
        [](surfer_node& self, py::object v) {
            const std::string s(port::to_str(v));
            surf_textedit_set_text(edit_node(self), s.c_str());
        });
    node.def_property(
        "caret", [](const surfer_node& self) { return surf_textedit_caret(edit_node(self)); },
        [](surfer_node& self, py::object v) { surf_textedit_set_caret(edit_node(self), whole(v), false); });
    node.def_property(
        "mask",
        [](const surfer_node& self) -> py::object {
            const uint8_t m = surf_textedit_mask(edit_node(self));
            // A mask byte of 0 means the text is shown as it is, which Python sees as None.
            if (!m) return py::none();
            const char c = char(m);
            return py::str(&c, 1);
        },
        [](surfer_node& self, py::object v) {
            surf_node* n = edit_node(self);
            if (v.is_none()) {
                surf_textedit_set_mask(n, 0);
                return;
            }
            const std::string_view s = port::to_str(v);
            // Only the first byte is kept, so "*#" masks with "*". An empty string turns masking
            // off, as None does.
            surf_textedit_set_mask(n, s.empty() ? 0 : uint8_t(s[0]));
        });
    node.def_property_readonly("lines", [](const surfer_node& self) { return surf_textedit_lines(edit_node(self)); });
    node.def_property_readonly("rows", [](const surfer_node& self) { return surf_textedit_rows(edit_node(self)); });
    node.def_property(
        "scroll_y", [](const surfer_node& self) { return surf_textedit_scroll_y(edit_node(self)); },
        [](surfer_node& self, py::object v) { surf_textedit_set_scroll_y(edit_node(self), whole(v)); });
}
