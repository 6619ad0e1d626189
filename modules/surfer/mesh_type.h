// The Mesh type and surfer.mesh.
#pragma once

#include <pybind11/pybind11.h>

void surfer_register_mesh(pybind11::module_& m);
