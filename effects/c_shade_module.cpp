// The c_shade module: procedural images and image filters.
#include "fx_glue.h"
#include "shade_filter.h"
#include "shade_render.h"

#include <pybind11/pybind11.h>

#include <limits>

namespace py = pybind11;
using fx_glue::check_arity;
using fx_glue::float_arg;

// An int argument as a selector; values beyond int select nothing.
static int selector(py::handle obj) {
    // Narrowing without the range test could turn a wild number into a valid choice: 4294967297
    // would become 1. It becomes -1 instead, as does every negative value.
    const int64_t v = port::to_int(obj);
    return v < 0 || v > std::numeric_limits<int>::max() ? -1 : static_cast<int>(v);
}

// Arguments after the image, generator and time are optional: four parameters at positions 3 to 6,
// then the colour at 7. The result is the elapsed microseconds, flush included.
static py::object shade_render_py(const py::args& args) {
    check_arity(args, 3, 8);
    fx_glue::checked_image img = fx_glue::check_image(args[0], true);
    const int gen = selector(args[1]);
    const float t = fx_f32(port::to_float(args[2]));
    float p[4];
    for (size_t i = 0; i < 4; ++i) p[i] = fx_f32(float_arg(args, 3 + i, 0.5));
    // Only the low 16 bits are kept, one RGB565-sized word, so 0x12345 becomes 0x2345. Without the
    // argument the colour is 0xFFFF.
    const uint16_t color = args.size() > 7 ? static_cast<uint16_t>(port::to_int_truncated(args[7]) & 0xFFFFu) : 0xFFFF;
    const uint64_t start = port::ticks_us();
    // The generator number is judged by shade_render itself; a false result raises before the
    // flush and no time is returned.
    if (!shade_render(img.pixels(), gen, t, p, color)) port::raise_value_error("no such generator");
    port::image_flush(args[0]);
    return py::int_(fx_glue::elapsed_us(start));
}

static py::object shade_filter_py(const py::args& args) {
    check_arity(args, 3, 6);
    fx_glue::checked_image dst = fx_glue::check_image(args[0], true);
    fx_glue::checked_image src = fx_glue::check_image(args[1], false);
    const int kind = selector(args[2]);
    const float p1 = fx_f32(float_arg(args, 3, 0.5));
    const float p2 = fx_f32(float_arg(args, 4, 0.5));
    const float p3 = fx_f32(float_arg(args, 5, 0.5));
    // Width and height must agree before any pixel is filtered. Strides are not compared, so the
    // two images may have different row lengths in memory.
    if (dst.view.w != src.view.w || dst.view.h != src.view.h) port::raise_value_error("filter needs matching sizes");
    const uint64_t start = port::ticks_us();
    if (!shade_filter(dst.pixels(), src.pixels(), kind, p1, p2, p3)) port::raise_value_error("no such filter");
    port::image_flush(args[0]);
    return py::int_(fx_glue::elapsed_us(start));
}

PYBIND11_MODULE(c_shade, m) {
    m.def("render", &shade_render_py);
    m.def("filter", &shade_filter_py);
    // These are the same enumerators that shade_render and shade_filter take, exported as plain
    // ints so that a script can pass them back through selector().
    m.attr("STATIC") = py::int_(static_cast<int>(SHADE_STATIC));
    m.attr("VALUE") = py::int_(static_cast<int>(SHADE_VALUE));
    m.attr("PERLIN") = py::int_(static_cast<int>(SHADE_PERLIN));
    m.attr("PLASMA") = py::int_(static_cast<int>(SHADE_PLASMA));
    m.attr("GRADIENT") = py::int_(static_cast<int>(SHADE_GRADIENT));
    m.attr("SDF") = py::int_(static_cast<int>(SHADE_SDF));
    m.attr("BLUR") = py::int_(static_cast<int>(SHADE_BLUR));
    m.attr("BLOOM") = py::int_(static_cast<int>(SHADE_BLOOM));
    m.attr("FEEDBACK") = py::int_(static_cast<int>(SHADE_FEEDBACK));
    m.attr("CRT") = py::int_(static_cast<int>(SHADE_CRT));
    m.attr("GRADE") = py::int_(static_cast<int>(SHADE_GRADE));
    m.attr("SOBEL") = py::int_(static_cast<int>(SHADE_SOBEL));
}
