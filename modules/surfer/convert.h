// Conversion of Python arguments to the graphics engine's values: 16-bit
// ints, 16.16 fixed point, colours, opacities, degrees, paints and point lists.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "draw.h"

// int: an int (or bool) only; node positions, sizes and rectangle fields keep
// their low 16 bits.
int16_t surf_py_i16(pybind11::handle obj);
// Float or int times 65536, truncated toward zero; saturated to 32 bits, NaN 0.
int32_t surf_py_fixed(pybind11::handle obj);
// The low 16 bits of an int, as RGB565.
uint16_t surf_py_colour(pybind11::handle obj);
// A float clamped to 0..1, then v x 255 + 0.5 truncated.
uint8_t surf_py_opacity(pybind11::handle obj);
// Degrees to quarter turns; ValueError "rot must be a multiple of 90".
int surf_py_quarter_turns(pybind11::handle obj);

// An int (solid), (colour, alpha), or two gradient stops (x, y, colour[, alpha]).
surf_paint surf_py_paint_parse(pybind11::handle obj);

// 1..4096 (x, y) pairs in 16.16, flattened x0, y0, x1, y1, ...
std::vector<int32_t> surf_py_points_parse(pybind11::handle obj);

void surfer_register_convert(pybind11::module_& m);
