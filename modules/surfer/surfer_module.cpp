// The surfer module.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(surfer, m) { (void)m; }
