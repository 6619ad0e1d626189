// The surfer module's widgets: the Widget type, the widget constructors with
// their styles, and the built-in widget images.
#pragma once

#include <pybind11/pybind11.h>

// Passes every built-in widget image through the host's asset preparation.
void surfer_widget_images_prepare();
// The engine's value callback and the knob's tap callback; user = the Widget.
void surf_py_widget_changed_cb(int32_t value, void* user);
void surf_py_knob_tap_cb(int32_t value, void* user);

void surfer_register_widget_type(pybind11::module_& m);
void surfer_register_widgets(pybind11::module_& m);
