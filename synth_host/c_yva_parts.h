// The c_yva module's functions that live in files of their own, each adding its
// functions to the module.
#pragma once

#include <pybind11/pybind11.h>

// scope, scope_draw, spectrum, levels, tap_source, beat, beat_reset.
void c_yva_add_analysis(pybind11::module_& m);
