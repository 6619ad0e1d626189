// The Node type: methods and attributes over the scene-graph operations,
// and surfer.screen.
#include <pybind11/pybind11.h>

#include "convert.h"
#include "input_py.h"
#include "native.h"
#include "registry.h"
#include "scroll.h"
#include "state.h"
#include "textgrid.h"

namespace py = pybind11;

namespace {

// The node of an attribute access; AttributeError once it is gone.
surf_node* live(const surfer_node& self) {
    // The pointer is cleared by destroy() and also by the registry when the engine frees the node,
    // for example along with a parent. AttributeError lets hasattr and getattr with a default work
    // on such a wrapper.
    if (!self.node) throw py::attribute_error("node destroyed");
    return self.node;
}

// Attribute writes that only image nodes take refuse other kinds first.
surf_node* image_node(const surfer_node& self) {
    // Checked before the kind, so a destroyed node reports AttributeError and not a misleading
    // TypeError.
    surf_node* n = live(self);
    if (!surf_node_is_image(n))
        port::raise_type_error(
            "only a sprite or filmstrip can scale/rot/mirror - a group cannot; transform each child");
    return n;
}

// Mirroring is a two-bit mask, 1 for x and 2 for y. Only the given bit changes: clearing x in a
// mask of 3 leaves 2.
void set_mirror_bit(surfer_node& self, py::handle on, uint8_t bit) {
    surf_node* n = image_node(self);
    const uint8_t m = surf_node_mirror(n);
    // The engine takes scale, rotation and mirror together, so the two that stay the same are read
    // back and passed again; the scale and rot setters do likewise.
    surf_node_set_transform(n, surf_node_scale(n), surf_node_rot(n), port::truthy(on) ? m | bit : m & ~bit);
    // Hitbox outlines are placed separately from the node, so each change of position or transform
    // here has to place them again.
    surf_py_outlines_rebuild(self);
}

// A write-only attribute reads as missing.
py::object write_only(const surfer_node& self) {
    // A destroyed node gets its own message. Both paths raise AttributeError, so hasattr is false
    // for the attribute either way.
    live(self);
    throw py::attribute_error("write-only attribute");
}

}  // namespace

void surfer_register_types(py::module_& m) {
    py::class_<surfer_node> node(m, "Node");
    // Widget gets no members here, but the type must be registered before surf_py_widget_new can
    // turn a surfer_widget into a Python object.
    py::class_<surfer_widget> widget(m, "Widget");

    // The child may be a Node or a Widget; a Widget is added through its root node.
    node.def(
        "add", [](surfer_node& self, py::object child) { surf_node_add(self.node, surf_py_node_unwrap(child)); },
        py::arg("child"), py::pos_only());
    node.def("detach", [](surfer_node& self) { surf_node_detach(self.node); });
    node.def("destroy", [](surfer_node& self) {
        // Freeing nodes makes the registry drop wrapper references, and releasing one can run
        // Python code. The guard delays those releases until the engine has finished and this
        // wrapper is emptied.
        surfer_call call;
        // Outlines go first, while the node still exists.
        surf_py_outlines_clear(self);
        surf_node_destroy(self.node);
        // The free hook empties only wrappers the registry can reach; this also covers one that it
        // does not hold.
        self.node = nullptr;
    });
    node.def("damage", [](surfer_node& self) { surf_node_damage(self.node); });
    node.def(
        "set_color", [](surfer_node& self, py::object c) { surf_node_set_color(self.node, surf_py_colour(c)); },
        py::arg("c"), py::pos_only());
    node.def(
        "set_clip",
        [](surfer_node& self, py::object w, py::object h) {
            surf_node_set_clip(self.node, surf_py_i16(w), surf_py_i16(h));
        },
        py::arg("w"), py::arg("h"), py::pos_only());
    node.def(
        "set_src",
        [](surfer_node& self, py::object x, py::object y, py::object w, py::object h) {
            surf_node_set_src(self.node, {surf_py_i16(x), surf_py_i16(y), surf_py_i16(w), surf_py_i16(h)});
        },
        py::arg("x"), py::arg("y"), py::arg("w"), py::arg("h"), py::pos_only());
    node.def(
        "set_offset", [](surfer_node& self, py::object x) { surf_node_set_offset(self.node, surf_py_fixed(x)); },
        py::arg("x"), py::pos_only());
    node.def(
        "fast_scroll",
        [](surfer_node& self, py::object on) {
            const bool v = port::truthy(on);
            // All four setters receive the node whatever its kind, so each has to ignore nodes
            // that are not its own.
            surf_textgrid_set_fast_scroll(self.node, v);
            surf_scrollview_set_fast_scroll(self.node, v);
            surf_layer_set_fast_scroll(self.node, v);
            surf_sprite_set_fast_scroll(self.node, v);
        },
        py::arg("on"), py::pos_only());

    node.def_property(
        "x_pos", [](const surfer_node& self) { return int(live(self)->x); },
        [](surfer_node& self, py::object v) {
            surf_node* n = live(self);
            // Position is set as a pair, so the other coordinate is passed back unchanged.
            surf_node_set_pos(n, surf_py_i16(v), n->y);
            surf_py_outlines_rebuild(self);
        });
    node.def_property(
        "y_pos", [](const surfer_node& self) { return int(live(self)->y); },
        [](surfer_node& self, py::object v) {
            surf_node* n = live(self);
            surf_node_set_pos(n, n->x, surf_py_i16(v));
            surf_py_outlines_rebuild(self);
        });
    node.def_property_readonly("w", [](const surfer_node& self) { return int(live(self)->w); });
    node.def_property_readonly("h", [](const surfer_node& self) { return int(live(self)->h); });
    node.def_property("hidden", &write_only,
                      [](surfer_node& self, py::object v) { surf_node_set_hidden(live(self), port::truthy(v)); });
    // The engine's 0 to 255 is scaled to 0.0 to 1.0 on reading, so a stored 128 reads as about
    // 0.502. Only a write can be refused for the node's kind.
    node.def_property(
        "opacity", [](const surfer_node& self) { return surf_node_opacity(live(self)) / 255.0; },
        [](surfer_node& self, py::object v) {
            surf_node* n = live(self);
            if (!surf_node_set_opacity(n, surf_py_opacity(v)))
                port::raise_type_error(
                    "only a sprite, filmstrip, ninepatch, layer or label has opacity - a group cannot (it would need "
                    "an "
                    "offscreen target); fade the children");
        });
    // Stored in 16.16 fixed point: 98304 reads as 1.5. Reading needs just a live node, while
    // writing also requires an image node.
    node.def_property(
        "scale", [](const surfer_node& self) { return surf_node_scale(live(self)) / 65536.0; },
        [](surfer_node& self, py::object v) {
            surf_node* n = image_node(self);
            surf_node_set_transform(n, surf_py_fixed(v), surf_node_rot(n), surf_node_mirror(n));
            surf_py_outlines_rebuild(self);
        });
    // The engine counts quarter turns and scripts see degrees: 3 reads as 270.
    node.def_property(
        "rot", [](const surfer_node& self) { return surf_node_rot(live(self)) * 90; },
        [](surfer_node& self, py::object v) {
            surf_node* n = image_node(self);
            surf_node_set_transform(n, surf_node_scale(n), surf_py_quarter_turns(v), surf_node_mirror(n));
            surf_py_outlines_rebuild(self);
        });
    node.def_property(
        "mirror_x", [](const surfer_node& self) { return (surf_node_mirror(live(self)) & 1) != 0; },
        [](surfer_node& self, py::object v) { set_mirror_bit(self, v, 1); });
    node.def_property(
        "mirror_y", [](const surfer_node& self) { return (surf_node_mirror(live(self)) & 2) != 0; },
        [](surfer_node& self, py::object v) { set_mirror_bit(self, v, 2); });

    surfer_register_node_input(node);
    // Wrapping goes through the registry, so repeated calls return the same Node while its slot
    // holds it, and an on_touch set on it is kept.
    m.def("screen", [] { return surf_py_node_wrap(surf_screen()); });

    // The types are reached through the objects the module returns, never by
    // name; the references keep them alive once they leave the module.
    Py_INCREF(node.ptr());
    Py_INCREF(widget.ptr());
    py::delattr(m, "Node");
    py::delattr(m, "Widget");
}
