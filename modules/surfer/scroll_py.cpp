// surfer.scrollview and the Node's scroll_offset and scroll_to.
#include <pybind11/pybind11.h>

#include <algorithm>

#include "convert.h"
#include "input_py.h"
#include "native.h"
#include "scroll.h"

namespace py = pybind11;

// Adds scroll reading and scrolling to the Node class it is given, and a module function that
// wraps a new engine scroll view. Python ints are brought into range here before they reach the
// engine.
void surfer_register_node_scroll(py::class_<surfer_node>& node) {
    node.def("scroll_offset", [](surfer_node& self) {
        int x, y;
        surf_node_scroll_offset(self.node, &x, &y);
        return py::make_tuple(x, y);
    });
    node.def(
        "scroll_to",
        [](surfer_node& self, py::object x, py::object y) {
            // Far-off values clamp like any beyond the content.
            auto whole = [](py::handle v) {
                // The clamp runs in 64 bits, before the narrowing cast: 4294967296 becomes 65536,
                // where a bare cast to int would give 0.
                return static_cast<int>(std::clamp<int64_t>(port::to_int(v), -65536, 65536));
            };
            // Both values are converted before the engine is called, so a bad y raises with the
            // offset untouched.
            const int sx = whole(x), sy = whole(y);
            surf_node_scroll_to(self.node, sx, sy);
        },
        py::arg("x"), py::arg("y"), py::pos_only());
}

void surfer_register_scroll(py::module_& m) {
    m.def(
        "scrollview",
        [](py::object x, py::object y, py::object w, py::object h) {
            const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y), pw = surf_py_i16(w), ph = surf_py_i16(h);
            return surf_py_node_wrap(surf_scrollview_create(px, py_, pw, ph));
        },
        py::arg("x"), py::arg("y"), py::arg("w"), py::arg("h"), py::pos_only());
}
