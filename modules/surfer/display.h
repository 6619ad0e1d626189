// Display, frame and host functions of the surfer module.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "surf_types.h"

// Module state, process lifetime.
struct surfer_module_state {
    const surf_backend* backend;  // the open display; NULL before the first open
    int16_t screen_w, screen_h;   // the framebuffer size last given to init
    bool initialised;             // the first init completed
    int32_t keyboard_pad;         // pad driven by held keys, -1 = off
};

extern surfer_module_state surfer_state;

void surfer_register_display(pybind11::module_& m);
