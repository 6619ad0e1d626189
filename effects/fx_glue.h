// What the c_fire and c_shade glue share: positional-argument checks and the
// image check of their destinations and sources.
#pragma once

#include "image_protocol.h"
#include "native.h"
#include "shade_view.h"

#include <Python.h>

#include <cstdint>

namespace fx_glue {

namespace py = pybind11;

inline void check_arity(const py::args& args, size_t lo, size_t hi) { port::check_arity(args.size(), lo, hi); }

// The image's buffer and size, checked: ValueError "image too small for its
// size" unless w and h are positive, a row holds w pixels and the buffer holds
// h rows.
struct checked_image {
    port::image_view view;
    shade_view pixels() const {
        return {view.pixels(), static_cast<int>(view.w), static_cast<int>(view.h), static_cast<size_t>(view.stride)};
    }
};

inline checked_image check_image(py::handle obj, bool writable) {
    checked_image img{port::get_image_view(obj, writable)};
    if (!img.view.fits(2)) port::raise_value_error("image too small for its size");
    return img;
}

// Optional float argument i, or `fallback` when absent.
inline double float_arg(const py::args& args, size_t i, double fallback) {
    return i < args.size() ? port::to_float(args[i]) : fallback;
}

// Microseconds since `start` on the interpreter's clock, as an unsigned 32-bit difference.
inline uint32_t elapsed_us(uint64_t start) { return static_cast<uint32_t>(port::ticks_us() - start); }

}  // namespace fx_glue
