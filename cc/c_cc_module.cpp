// The c_cc module.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(c_cc, m) { (void)m; }
