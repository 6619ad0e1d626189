// The node constructors rect, group (Group), sprite, filmstrip and layer,
// and Node.set_image.
#include <pybind11/pybind11.h>

#include "convert.h"
#include "image_type.h"
#include "native.h"
#include "node.h"
#include "registry.h"

namespace py = pybind11;

namespace {

// Wraps a new image node and makes it keep its Image.
py::object wrap_image_node(surf_node* n, py::handle image) {
    // The hold on the image is stored in the node's wrapper, so the image lasts at least as long
    // as the wrapper keeps it.
    py::object use = surf_py_image_use(image);
    py::object w = surf_py_node_wrap(n);
    w.cast<surfer_node*>()->keep_alive = std::move(use);
    return w;
}

py::object rect(py::object x, py::object y, py::object w, py::object h, py::object colour) {
    // Arguments are converted before any node is made, so a bad one raises with nothing to undo.
    // Values wrap at 16 bits: 70000 becomes 4464.
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), pw = surf_py_i16(w), ph = surf_py_i16(h);
    return surf_py_node_wrap(surf_rect_create(px, py_, pw, ph, surf_py_colour(colour)));
}

py::object group(py::object x, py::object y) {
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    return surf_py_node_wrap(surf_group_create(px, py_));
}

py::object sprite(py::object img, py::object x, py::object y) {
    surf_image* image = surf_py_image_unwrap(img);
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    surf_node* n = surf_sprite_create(image, px, py_);
    if (!n) port::raise_runtime_error("node pool exhausted");
    return wrap_image_node(n, img);
}

py::object filmstrip(py::object img, py::object fw, py::object fh, py::object x, py::object y) {
    surf_image* image = surf_py_image_unwrap(img);
    const int16_t w = surf_py_i16(fw), h = surf_py_i16(fh);
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    // Tested after narrowing, so a width of 65536, which wraps to 0, is refused as well.
    if (w <= 0 || h <= 0) port::raise_value_error("frame size must be positive");
    surf_node* n = surf_filmstrip_create(image, w, h, px, py_);
    // Failure is a ValueError here, while sprite and layer report a RuntimeError.
    if (!n) port::raise_value_error("filmstrip create failed");
    return wrap_image_node(n, img);
}

py::object layer(py::object img, py::object x, py::object y, py::object w) {
    surf_image* image = surf_py_image_unwrap(img);
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), pw = surf_py_i16(w);
    surf_node* n = surf_layer_create(image, px, py_, pw);
    if (!n) port::raise_runtime_error("node pool exhausted");
    return wrap_image_node(n, img);
}

void set_image(surfer_node& self, py::object img) {
    surf_image* image = surf_py_image_unwrap(img);
    // Taken before the node changes. If the node refuses the image, this hold is dropped on the
    // way out and the old one stays in place.
    py::object use = surf_py_image_use(img);
    if (!surf_node_set_image(self.node, image))
        port::raise_value_error("set_image wants a sprite or a filmstrip big enough for its frame");
    // The old keep-alive is dropped after the new one is in place.
    py::object old = std::move(self.keep_alive);
    // The old hold is released when the function returns. That can run other Python code, which
    // then finds the node and its wrapper already agreeing on the new image.
    self.keep_alive = std::move(use);
}

}  // namespace

void surfer_register_constructors(py::module_& m) {
    m.def("rect", &rect, py::arg("x"), py::arg("y"), py::arg("w"), py::arg("h"), py::arg("color") = 0x632F,
          py::pos_only());
    m.def("group", &group, py::arg("x"), py::arg("y"), py::pos_only());
    // Both names are bound to the same function object, so Group is not a type.
    m.attr("Group") = m.attr("group");
    m.def("sprite", &sprite, py::arg("img"), py::arg("x"), py::arg("y"), py::pos_only());
    m.def("filmstrip", &filmstrip, py::arg("img"), py::arg("fw"), py::arg("fh"), py::arg("x"), py::arg("y"),
          py::pos_only());
    m.def("layer", &layer, py::arg("img"), py::arg("x"), py::arg("y"), py::arg("w"), py::pos_only());

    // Reopens the class already registered for surfer_node to add a method, so that registration
    // has to run before this function.
    auto node = py::reinterpret_borrow<py::class_<surfer_node>>(py::type::of<surfer_node>());
    node.def("set_image", &set_image, py::arg("img"), py::pos_only());
}
