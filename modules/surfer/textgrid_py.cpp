// surfer.textgrid and the Node's text-grid methods: set_cell, set_cells,
// set_row, set_colors, grid_scroll, scrollback, history and view.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <string>

#include "convert.h"
#include "font_type.h"
#include "native.h"
#include "registry.h"
#include "text_py.h"
#include "textgrid.h"

namespace py = pybind11;

namespace {

// Cell indexes and row counts: any int, saturated to the int range (the
// engine ignores what lies outside the grid).
int whole(py::handle v) { return int(std::clamp<int64_t>(port::to_int(v), INT_MIN, INT_MAX)); }

// Reads an optional trailing colour. A position past the end of args yields the fallback
// unconverted, so defaults are already in the engine's 16-bit form.
uint16_t colour_or(const py::args& args, size_t i, uint16_t fallback) {
    return args.size() > i ? surf_py_colour(args[i]) : fallback;
}

py::object textgrid(py::args args) {
    port::check_arity(args.size(), 2, 5);
    const int cols = whole(args[0]), rows = whole(args[1]);
    const uint16_t fg = colour_or(args, 2, 0xCE7A), bg = colour_or(args, 3, 0x10A3);
    py::object keep;
    // The default goes through the same lookup as a font given by the caller, so it also sets keep
    // and faces the two checks below.
    surf_font* f = surf_py_font_arg(args.size() > 4 ? py::object(args[4]) : py::str("mono16"), &keep);
    // The emoji test comes first so that an emoji set gets its own message rather than the
    // monospace one.
    if (surf_font_is_emoji(f)) port::raise_value_error("that is an emoji set, not a font");
    if (!surf_font_is_mono(f)) port::raise_value_error("textgrid needs a monospace font");
    py::object w = surf_py_node_wrap(surf_textgrid_create(f, cols, rows, fg, bg));
    // The grid goes on drawing with the font, so its hold must live in the wrapper and not end
    // with this call.
    w.cast<surfer_node*>()->keep_alive = std::move(keep);
    return w;
}

void set_cell(surfer_node& self, py::args args) {
    port::check_arity(args.size(), 3, 5);
    const int col = whole(args[0]), row = whole(args[1]);
    uint32_t cp;
    // The cell content may be a str, of which only the first character counts ("AB" writes A), or
    // an int taken as the code point itself.
    if (PyUnicode_Check(args[2].ptr())) {
        const std::string s(port::to_str(args[2]));
        cp = surf_utf8_first(s.c_str());
    } else {
        cp = port::to_int_truncated(args[2]);
    }
    surf_textgrid_set_cell(self.node, col, row, cp, colour_or(args, 3, 0xFFFF), colour_or(args, 4, 0));
}

// Writes text along one row, one column per code point. k counts columns while i counts bytes: for
// "né" at column 2, n goes to column 2 and é to column 3, though i moves by one byte and then by
// two. Nothing wraps to the next row.
void set_cells(surfer_node& self, py::args args) {
    port::check_arity(args.size(), 3, 5);
    const int col = whole(args[0]), row = whole(args[1]);
    const std::string text(port::to_str(args[2]));
    // Colours are converted before the loop, so a bad one raises before any cell has changed.
    const uint16_t fg = colour_or(args, 3, 0xFFFF), bg = colour_or(args, 4, 0);
    int32_t i = 0;
    for (int k = 0; i < int32_t(text.size()); ++k) {
        const uint32_t cp = surf_utf8_decode(text.c_str(), &i);
        // A zero code point ends the run, so text after an embedded null character is not written.
        if (cp == 0) break;
        // The comparison is written as a subtraction because col + k could overflow. With col at
        // INT_MAX and k at 1, the column stays INT_MAX and does not wrap to a negative one.
        surf_textgrid_set_cell(self.node, col > INT_MAX - k ? INT_MAX : col + k, row, cp, fg, bg);
    }
}

// For tests: the code points of one screen row as a str, and one cell as
// (code point, fg, bg); None outside the grid.
py::object grid_row(py::object node, py::object row) {
    surf_node* n = surf_py_node_unwrap(node);
    const int r = whole(row);
    // Column 0 stands for the whole row: if it has no cell, the row lies outside the grid.
    if (!surf_textgrid_cell(n, 0, r)) return py::none();
    std::u32string s;
    // The row's width is not asked for; the loop ends at the first column for which the engine
    // returns no cell.
    for (int c = 0; surf_textgrid_cell(n, c, r); ++c) s.push_back(char32_t(surf_textgrid_cell(n, c, r)->codepoint));
    // The explicit length keeps cells with code point 0 in the result. The call returns a new
    // reference, which the steal below takes over.
    PyObject* o = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, s.data(), static_cast<Py_ssize_t>(s.size()));
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

py::object grid_cell(py::object node, py::object col, py::object row) {
    // The cell pointer belongs to the engine, so its three values are copied into a tuple at once.
    const surf_cell* c = surf_textgrid_cell(surf_py_node_unwrap(node), whole(col), whole(row));
    if (!c) return py::none();
    return py::make_tuple(c->codepoint, c->fg, c->bg);
}

}  // namespace

void surfer_register_textgrid(py::module_& m) {
    m.def("textgrid", &textgrid);
    m.def("_grid_row", &grid_row, py::arg("node"), py::arg("row"), py::pos_only());
    m.def("_grid_cell", &grid_cell, py::arg("node"), py::arg("col"), py::arg("row"), py::pos_only());

    auto node = py::reinterpret_borrow<py::class_<surfer_node>>(py::type::of<surfer_node>());
    node.def("set_cell", &set_cell);
    node.def("set_cells", &set_cells);
    node.def(
        "set_row",
        [](surfer_node& self, py::object row, py::object text) {
            const int r = whole(row);
            const std::string s(port::to_str(text));
            surf_textgrid_set_row(self.node, r, s.c_str());
        },
        py::arg("row"), py::arg("text"), py::pos_only());
    node.def(
        "set_colors",
        [](surfer_node& self, py::object fg, py::object bg) {
            surf_textgrid_set_colors(self.node, surf_py_colour(fg), surf_py_colour(bg));
        },
        py::arg("fg"), py::arg("bg"), py::pos_only());
    node.def(
        "grid_scroll", [](surfer_node& self, py::object n) { surf_textgrid_scroll(self.node, whole(n)); }, py::arg("n"),
        py::pos_only());
    node.def(
        "scrollback", [](surfer_node& self, py::object n) { return surf_textgrid_set_scrollback(self.node, whole(n)); },
        py::arg("n"), py::pos_only());
    node.def("history", [](surfer_node& self) { return surf_textgrid_history(self.node); });
    node.def("view", [](surfer_node& self, py::args args) {
        port::check_arity(args.size(), 0, 1);
        // view(n) sets the position and then falls through to the read, so the caller gets what
        // the engine reports afterwards and not simply n back.
        if (args.size() == 1) surf_textgrid_set_view(self.node, whole(args[0]));
        return surf_textgrid_view(self.node);
    });
}
