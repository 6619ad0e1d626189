// The c_yva module.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(c_yva, m) { (void)m; }
