/*
 * Reads buffer and sizes from Python objects; get_image_view does not check the sizes, so fits has
 * to be called before pixels are touched.
 */
#include "image_protocol.h"

namespace port {

bool image_view::fits(int64_t bytes_per_pixel) const {
    if (w <= 0 || h <= 0 || stride <= 0) return false;
    // w, h and stride come from 64-bit ints; keep the products from overflowing.
    constexpr int64_t limit = int64_t{1} << 31;
    // With both factors below 2^31, stride times h stays under 2^62.
    if (w >= limit || h >= limit || stride >= limit) return false;
    // Rows may be padded: 100 pixels of 2 bytes need a stride of 200 or more.
    if (stride < w * bytes_per_pixel) return false;
    return static_cast<uint64_t>(stride) * static_cast<uint64_t>(h) <= size();
}

int64_t image_int_attr(py::handle obj, const char* name) {
    py::object value = obj.attr(name);
    return to_int(value);
}

image_view get_image_view(py::handle obj, bool writable) {
    image_view view;
    view.buf = get_buffer(obj, writable);
    view.w = image_int_attr(obj, "w");
    view.h = image_int_attr(obj, "h");
    view.stride = image_int_attr(obj, "stride");
    return view;
}

int64_t image_format(py::handle obj) { return image_int_attr(obj, "format"); }

void image_flush(py::handle obj) { obj.attr("flush")(); }

}  // namespace port
