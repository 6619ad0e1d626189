// The c_nes module.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(c_nes, m) { (void)m; }
