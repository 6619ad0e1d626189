// The c_fire module.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(c_fire, m) { (void)m; }
