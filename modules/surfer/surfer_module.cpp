// The surfer module: the Python face of the graphics engine.
#include <pybind11/pybind11.h>

#include "display.h"

PYBIND11_MODULE(surfer, m) { surfer_register_display(m); }
