// Text in the surfer module: text_image, the label constructor and the Node
// methods set_text, set_align and set_wrap.
#include <pybind11/pybind11.h>

#include <string>

#include "convert.h"
#include "font_type.h"
#include "image_type.h"
#include "native.h"
#include "registry.h"
#include "text.h"
#include "textedit.h"

namespace py = pybind11;

namespace {

// Draws text into images, creates label nodes and changes the text of existing nodes. Arguments
// are converted first, then the font is resolved together with a Python object that holds it, and
// only then is the engine called. An image needs that hold only while it is drawn, but a label's
// wrapper stores it.
py::object text_image(py::args args) {
    port::check_arity(args.size(), 1, 4);
    const std::string text(port::to_str(args[0]));
    const uint16_t colour = args.size() > 1 ? surf_py_colour(args[1]) : 0xF79F;
    py::object keep;
    surf_font* f = surf_py_font_at(args, 2, &keep);
    const int16_t wrap = args.size() > 3 ? surf_py_i16(args[3]) : 0;
    return surf_py_image_new(surf_text_to_image(f, text.c_str(), colour, wrap), "text_image failed");
}

py::object label(py::args args) {
    port::check_arity(args.size(), 3, 5);
    const std::string text(port::to_str(args[0]));
    const int16_t x = surf_py_i16(args[1]), y = surf_py_i16(args[2]);
    const uint16_t colour = args.size() > 3 ? surf_py_colour(args[3]) : 0xF79F;
    py::object keep;
    surf_font* f = surf_py_font_at(args, 4, &keep);
    py::object w = surf_py_node_wrap(surf_label_create(f, text.c_str(), x, y, colour));
    // The hold moves into the wrapper, since the label goes on using the font after this function
    // returns.
    w.cast<surfer_node*>()->keep_alive = std::move(keep);
    return w;
}

void set_text(surfer_node& self, py::object s) {
    const std::string text(s.is_none() ? std::string_view() : port::to_str(s));
    // None reaches the engine as a null pointer, distinct from the empty string. Otherwise t
    // points into text, which lives until the function ends.
    const char* t = s.is_none() ? nullptr : text.c_str();
    // Labels and text edits share one Python method, so the wrapper's flag picks the engine
    // setter.
    if (self.text_edit)
        surf_textedit_set_text(self.node, t);
    else
        surf_label_set_text(self.node, t);
}

}  // namespace

// Resolves an optional font at position i. On both paths *keep is left to the caller to hold; the
// default font needs no hold, so it gets None.
surf_font* surf_py_font_at(const py::args& args, size_t i, py::object* keep) {
    if (args.size() > i) return surf_py_font_arg(args[i], keep);
    *keep = py::none();
    return surf_py_default_font();
}

void surfer_register_text(py::module_& m) {
    m.def("text_image", &text_image);
    m.def("label", &label);
    m.attr("ALIGN_LEFT") = py::int_(int(SURF_ALIGN_LEFT));
    m.attr("ALIGN_CENTER") = py::int_(int(SURF_ALIGN_CENTER));
    m.attr("ALIGN_RIGHT") = py::int_(int(SURF_ALIGN_RIGHT));

    auto node = py::reinterpret_borrow<py::class_<surfer_node>>(py::type::of<surfer_node>());
    node.def("set_text", &set_text, py::arg("s"), py::pos_only());
    // Only the low 8 bits of the alignment are passed on, so 257 acts as 1 and negative ints wrap
    // as well.
    node.def(
        "set_align",
        [](surfer_node& self, py::object a) { surf_label_set_align(self.node, int(port::to_int(a) & 0xFF)); },
        py::arg("a"), py::pos_only());
    node.def(
        "set_wrap", [](surfer_node& self, py::object w) { surf_label_set_wrap(self.node, surf_py_i16(w)); },
        py::arg("w"), py::pos_only());
}
