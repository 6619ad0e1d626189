// Node methods and attributes of tweens, fades and filmstrip playback.
#pragma once

#include <pybind11/pybind11.h>

void surfer_register_node_anim(pybind11::module_& m);
