// Argument conversion and surfer.rgb.
#include "convert.h"

#include <cmath>

#include "native.h"

namespace py = pybind11;

// Turns Python arguments into the engine's fixed-width numbers, paints and point lists. Each
// scalar converter has its own rule for values out of range: positions and colours wrap, while
// fixed point and opacity saturate. The paint and point parsers check the shape of their
// containers and pass the elements through those same converters, so the rules hold inside them
// too.
int16_t surf_py_i16(py::handle obj) { return static_cast<int16_t>(port::to_int(obj)); }

int32_t surf_py_fixed(py::handle obj) {
    const double v = std::trunc(port::to_float(obj) * 65536.0);
    // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
    // The range tests keep oversized values away from the cast for the same reason.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint16_t surf_py_colour(py::handle obj) { return static_cast<uint16_t>(port::to_int_truncated(obj)); }

uint8_t surf_py_opacity(py::handle obj) {
    double v = port::to_float(obj);
    if (!(v > 0.0)) v = 0.0;  // NaN included
    if (v > 1.0) v = 1.0;
    // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<uint8_t>(v * 255.0 + 0.5);
}

int surf_py_quarter_turns(py::handle obj) {
    int64_t r = port::to_int(obj) % 360;
    // The remainder keeps the sign of its operand, so -90 becomes 270 and yields 3 turns; 450
    // yields 1.
    if (r < 0) r += 360;
    if (r % 90 != 0) port::raise_value_error("rot must be a multiple of 90");
    return static_cast<int>(r / 90);
}

namespace {

bool is_sequence(py::handle obj) { return PyTuple_Check(obj.ptr()) || PyList_Check(obj.ptr()); }

// A tuple or list, else the interpreter's TypeError for a non-sequence.
py::sequence sequence_arg(py::handle obj) {
    if (!is_sequence(obj))
        throw py::type_error("'" + std::string(Py_TYPE(obj.ptr())->tp_name) + "' object isn't a tuple or list");
    return py::reinterpret_borrow<py::sequence>(obj);
}

// Python's bool is a subclass of int, so it is excluded explicitly; True as a paint ends in the
// TypeError from sequence_arg.
bool is_plain_int(py::handle obj) { return PyLong_Check(obj.ptr()) && !PyBool_Check(obj.ptr()); }

}  // namespace

surf_paint surf_py_paint_parse(py::handle obj) {
    surf_paint p{};
    if (is_plain_int(obj)) {
        p.colour0 = p.colour1 = surf_py_colour(obj);
        p.alpha0 = p.alpha1 = 255;
        return p;
    }
    const py::sequence seq = sequence_arg(obj);
    if (py::len(seq) != 2) port::raise_value_error("bad paint");
    // The first element decides the form: an int means a colour and alpha pair, anything else is
    // read as two gradient stops. The alpha keeps its low 8 bits, so 256 becomes 0.
    if (PyLong_Check(py::object(seq[0]).ptr())) {
        p.colour0 = p.colour1 = surf_py_colour(seq[0]);
        p.alpha0 = p.alpha1 = static_cast<uint8_t>(port::to_int_truncated(seq[1]));
        return p;
    }
    p.kind = 1;
    for (int i = 0; i < 2; ++i) {
        const py::object stop = seq[static_cast<size_t>(i)];
        if (!is_sequence(stop)) port::raise_value_error("gradient stop is (x,y,color[,alpha])");
        const py::sequence s = py::reinterpret_borrow<py::sequence>(stop);
        const size_t n = py::len(s);
        if (n != 3 && n != 4) port::raise_value_error("gradient stop is (x,y,color[,alpha])");
        const int32_t x = surf_py_fixed(s[0]), y = surf_py_fixed(s[1]);
        const uint16_t c = surf_py_colour(s[2]);
        const uint8_t a = n == 4 ? static_cast<uint8_t>(port::to_int_truncated(s[3])) : 255;
        if (i == 0) {
            p.x0 = x, p.y0 = y, p.colour0 = c, p.alpha0 = a;
        } else {
            p.x1 = x, p.y1 = y, p.colour1 = c, p.alpha1 = a;
        }
    }
    return p;
}

std::vector<int32_t> surf_py_points_parse(py::handle obj) {
    if (!is_sequence(obj)) port::raise_value_error("bad point list");
    const py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
    const size_t n = py::len(seq);
    // The length is limited before memory is reserved for it.
    if (n < 1 || n > 4096) port::raise_value_error("bad point list");
    std::vector<int32_t> out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        const py::object item = seq[i];
        if (!is_sequence(item) || py::len(item) != 2) port::raise_value_error("points are (x, y)");
        const py::sequence xy = py::reinterpret_borrow<py::sequence>(item);
        for (size_t k = 0; k < 2; ++k) {
            const py::object v = xy[k];
            // Checked by type, so an object that merely converts to a float is refused.
            if (!PyFloat_Check(v.ptr()) && !PyLong_Check(v.ptr())) port::raise_value_error("points are (x, y)");
            out.push_back(surf_py_fixed(v));
        }
    }
    return out;
}

void surfer_register_convert(py::module_& m) {
    m.def(
        "rgb",
        [](py::object r, py::object g, py::object b) {
            const int64_t rv = port::to_int(r), gv = port::to_int(g), bv = port::to_int(b);
            // Components are masked, not clamped: 300 for red gives the same bits as 44. The
            // colour (255, 128, 0) becomes 0xF800 | 0x0400 = 0xFC00.
            return ((rv << 8) & 0xF800) | ((gv << 3) & 0x07E0) | ((bv >> 3) & 0x1F);
        },
        py::arg("r"), py::arg("g"), py::arg("b"), py::pos_only());
}
