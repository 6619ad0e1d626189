// The c_fire module: the simplex-noise fire and the CPU micro-benchmarks.
#include "fire.h"
#include "fx_glue.h"

#include <pybind11/pybind11.h>

#include <algorithm>

namespace py = pybind11;
using fx_glue::check_arity;

// The returned time covers drawing and the flush, since the clock is read again only after
// image_flush; argument checks and conversions come before the start.
static py::object fire_render_py(const py::args& args) {
    check_arity(args, 2, 3);
    fx_glue::checked_image img = fx_glue::check_image(args[0], true);
    const float t = fx_f32(port::to_float(args[1]));
    // Warping is on unless a third argument turns it off, and it makes each pixel cost four fbm
    // calls instead of one.
    const bool warp = args.size() < 3 || port::truthy(args[2]);
    const uint64_t start = port::ticks_us();
    const shade_view v = img.pixels();
    fire_render(v.pixels, v.w, v.h, v.stride, t, warp);
    port::image_flush(args[0]);
    return py::int_(fx_glue::elapsed_us(start));
}

static uint64_t bench_clock() { return port::ticks_us(); }

static py::object fire_bench_py(const py::args& args) {
    check_arity(args, 0, 1);
    // The floor of 1000 keeps fire_bench from dividing by zero or looping a negative number of
    // times: an argument of 0 or -5 runs 1000 rounds.
    const int64_t n = args.size() ? std::max<int64_t>(port::to_int(args[0]), 1000) : 200000;
    double ns[7];
    fire_bench(n, bench_clock, ns);
    py::tuple out(7);
    for (size_t i = 0; i < 7; ++i) out[i] = py::float_(ns[i]);
    return out;
}

// The PIE vector unit belongs to the device's processor; the desktop has none.
static py::object pie_only(const py::args& args) {
    check_arity(args, 0, 0);
    port::raise_not_implemented("PIE is device only");
}

PYBIND11_MODULE(c_fire, m) {
    m.def("render", &fire_render_py);
    m.def("bench", &fire_bench_py);
    m.def("pie_bench", &pie_only);
    m.def("pie_check", &pie_only);
    m.def("pie_probe", &pie_only);
}
