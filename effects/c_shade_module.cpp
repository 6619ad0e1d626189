// The c_shade module.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(c_shade, m) { (void)m; }
