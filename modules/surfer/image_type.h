// The Image wrapper and what other parts of the module need from it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "surf_types.h"

// One engine image and who still needs its pixel memory: the wrapper until
// its destroy(), every exported buffer and every node that draws it. The image
// is freed when the last of them lets go.
struct surfer_pixels {
    surf_image* img;
    int32_t exports;  // buffers handed out and not yet released
    int32_t users;    // nodes drawing the image
    bool destroyed;   // the wrapper's destroy() ran
};

// The Image wrapper; pix is NULL once destroyed.
struct __attribute__((visibility("hidden"))) surfer_image {
    surfer_pixels* pix;
};

// A new Image owning img; ValueError `failure` when img is NULL.
pybind11::object surf_py_image_new(surf_image* img, const char* failure);
// An Image's engine image; TypeError "expected surfer Image" for anything
// else, ValueError "image destroyed" once destroyed.
surf_image* surf_py_image_unwrap(pybind11::handle obj);
// A keep-alive for a node that draws the Image obj (already unwrapped): it
// keeps the Image reachable and its pixels allocated until it is dropped.
pybind11::object surf_py_image_use(pybind11::handle obj);

void surfer_register_image(pybind11::module_& m);
void surfer_register_constructors(pybind11::module_& m);
