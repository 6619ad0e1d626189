// The image protocol: any Python object with a buffer of h rows of `stride`
// bytes, int attributes `w`, `h`, `stride` (and `format` for consumers that
// need it) and a flush() method. The effects, the NES frame and the scope draw
// into such objects; this is the one place that reads them.
#pragma once

#include "native.h"

#include <cstdint>

namespace port {

struct image_view {
    buffer buf;  // held while the view lives
    int64_t w = 0;
    int64_t h = 0;
    int64_t stride = 0;  // bytes from one row to the next
    uint8_t* pixels() const { return buf.data(); }
    size_t size() const { return buf.size(); }
    // True when w and h are positive, each row holds w pixels of `bytes_per_pixel`
    // bytes and the buffer covers h rows; computed in 64 bits.
    bool fits(int64_t bytes_per_pixel) const;
};

// Takes the object's buffer (for writing when `writable`; TypeError "object with
// buffer protocol required" when it has none of that kind), then `w`, `h` and
// `stride` as ints (AttributeError when one is missing, TypeError when not an int).
image_view get_image_view(py::handle obj, bool writable);

// An int attribute of the image (AttributeError when missing, TypeError when not
// an int), for consumers that check attributes in an order of their own.
int64_t image_int_attr(py::handle obj, const char* name);

// The `format` attribute as an int.
int64_t image_format(py::handle obj);

// Calls obj.flush(); its exceptions propagate.
void image_flush(py::handle obj);

}  // namespace port
