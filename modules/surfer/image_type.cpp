// The Image type (buffer, attributes, drawing methods) and the image
// functions image, image_new, image_scale, write_png and fb_image.
#include "image_type.h"

#include <algorithm>
#include <vector>

#include "convert.h"
#include "display.h"
#include "draw.h"
#include "host.h"
#include "image.h"
#include "native.h"

namespace py = pybind11;

namespace {

// Wraps engine images for Python: creating, decoding, encoding, drawing and exposing the pixels as
// a buffer. An Image points to a shared pixel record that counts open buffer views and node uses.
// destroy() detaches the Image at once, but the pixels are freed only when the record is marked
// destroyed and both counts are zero, so destroy(), the release of a view and the release of a
// node's hold each end in this check. Drawing methods first resolve the Image, then convert their
// arguments, and call the engine last.
void release_if_unused(surfer_pixels* p) {
    if (!p->destroyed || p->exports > 0 || p->users > 0) return;
    surf_image_free(p->img);
    delete p;
}

// Returns null for any other type, so each caller can raise its own error.
surfer_image* as_image(py::handle obj) {
    if (!py::isinstance<surfer_image>(obj)) return nullptr;
    return obj.cast<surfer_image*>();
}

// For methods, where a destroyed image is a ValueError. The pointer is borrowed and does not keep
// the pixels allocated.
surf_image* self_image(const surfer_image& self) {
    if (!self.pix) port::raise_value_error("image destroyed");
    return self.pix->img;
}

// Attribute access: AttributeError once destroyed.
surf_image* attr_image(const surfer_image& self) {
    if (!self.pix) throw py::attribute_error("image destroyed");
    return self.pix->img;
}

// The buffer is the pixel memory itself, writable for every request. Each
// export is counted so that destroy() cannot free memory a view still shows.
int image_getbuffer(PyObject* obj, Py_buffer* view, int flags) {
    surfer_image* self = nullptr;
    // The interpreter calls this slot as a C function, so no C++ exception may leave it; failure
    // is a Python error plus -1.
    try {
        self = as_image(obj);
    } catch (...) {
        self = nullptr;
    }
    if (!self || !self->pix) {
        // The buffer protocol requires obj to be null when the request fails.
        view->obj = nullptr;
        PyErr_SetString(PyExc_ValueError, "image destroyed");
        return -1;
    }
    surf_image* img = self->pix->img;
    // The view covers whole rows including any padding: 10 rows with a stride of 24 bytes give 240
    // bytes, whatever the width.
    const Py_ssize_t len = Py_ssize_t(img->h) * Py_ssize_t(img->stride);
    if (PyBuffer_FillInfo(view, obj, img->pixels, len, 0, flags) != 0) return -1;
    // The record is kept in the view because by the time of release destroy() may have cleared
    // self->pix.
    view->internal = self->pix;
    // Counted only after the fill succeeded, since a failed request gets no matching release.
    ++self->pix->exports;
    return 0;
}

// The last view to close after destroy() frees the pixels here.
void image_releasebuffer(PyObject*, Py_buffer* view) {
    auto* p = static_cast<surfer_pixels*>(view->internal);
    if (!p) return;
    --p->exports;
    release_if_unused(p);
}

// A node's hold on an image: keeps the Image object and its pixels.
struct image_use {
    // Counted in users while the capsule lives.
    surfer_pixels* pix;
    // An owned reference, given back in image_use_release.
    PyObject* image;
};

// Runs as the capsule's destructor, when the last reference to the keep-alive is dropped.
void image_use_release(PyObject* capsule) {
    auto* u = static_cast<image_use*>(PyCapsule_GetPointer(capsule, "surfer.image_use"));
    if (!u) {
        // A destructor has no caller to report to, so the error is cleared rather than left
        // pending.
        PyErr_Clear();
        return;
    }
    --u->pix->users;
    // May delete the record, so u->pix must not be used after this.
    release_if_unused(u->pix);
    Py_DECREF(u->image);
    delete u;
}

// A side out of range becomes 0, not the nearest limit: 32768 and -1 both give 0. This keeps a
// huge Python integer from wrapping into a plausible size when narrowed.
int clamp_side(int64_t v) { return v < 0 || v > 32767 ? 0 : int(v); }

py::object image_from_png(py::object png, py::object a8) {
    // The buffer stays in scope through the decoding, which reads directly from its memory.
    const port::buffer b = port::get_buffer(png, false);
    surf_image* img =
        port::truthy(a8) ? surf_image_decode_png_a8(b.data(), b.size()) : surf_image_decode_png(b.data(), b.size());
    return surf_py_image_new(img, "png decode failed");
}

py::object image_new(py::object w_arg, py::object h_arg, py::object fmt_arg, py::object fast_arg) {
    const int64_t w = port::to_int(w_arg), h = port::to_int(h_arg), fmt = port::to_int(fmt_arg);
    const bool fast = port::truthy(fast_arg);
    surf_image* img = nullptr;
    // An unknown format leaves img null, so it ends in the same ValueError as a failed allocation.
    if (fmt >= 0 && fmt <= 2) {
        img = fast ? surf_image_create_fast(clamp_side(w), clamp_side(h), int(fmt))
                   : surf_image_create(clamp_side(w), clamp_side(h), int(fmt));
    }
    return surf_py_image_new(img, "image_new failed");
}

bool image_scale(py::object dst, py::object src) {
    surfer_image* d = as_image(dst);
    surfer_image* s = as_image(src);
    if (!d || !s) port::raise_type_error("image_scale wants two Images");
    // Only a wrong type raises here; a destroyed Image is handed on as null and the outcome is the
    // returned bool.
    return surf_image_scale(d->pix ? d->pix->img : nullptr, s->pix ? s->pix->img : nullptr);
}

py::bytes write_png(py::object obj) {
    const surf_image* img = surf_py_image_unwrap(obj);
    size_t len = 0;
    // The encoded bytes belong to this function until surf_png_free, so they are also freed when
    // building the Python object throws.
    uint8_t* bytes = surf_image_encode_png(img, &len);
    if (!bytes) port::raise_value_error("png encode failed");
    py::bytes out;
    try {
        out = py::bytes(reinterpret_cast<const char*>(bytes), len);
    } catch (...) {
        surf_png_free(bytes);
        throw;
    }
    surf_png_free(bytes);
    return out;
}

py::object fb_image(const py::args& args) {
    port::check_arity(args.size(), 0, 4);
    // Omitted sizes reach to the right and bottom edges. On a 320 x 240 screen, (100, 50) selects
    // a region of 220 x 190.
    const int64_t sw = surfer_state.screen_w, sh = surfer_state.screen_h;
    const int64_t x = args.size() > 0 ? port::to_int(args[0]) : 0;
    const int64_t y = args.size() > 1 ? port::to_int(args[1]) : 0;
    const int64_t w = args.size() > 2 ? port::to_int(args[2]) : sw - x;
    const int64_t h = args.size() > 3 ? port::to_int(args[3]) : sh - y;
    const surf_backend* be = surfer_state.backend;
    if (!be || !be->framebuffer) port::raise_runtime_error("no framebuffer");
    // Compared without sums, so huge arguments cannot wrap around.
    if (x < 0 || y < 0 || w < 1 || h < 1 || w > sw || h > sh || x > sw - w || y > sh - h)
        port::raise_value_error("region out of bounds");
    // Rows are counted from the top of the screen, so y 50 and h 20 need the first 70. The bounds
    // check above makes the narrowing to int harmless.
    surf_host_fb_sync(int(y + h));
    uint32_t stride = 0;
    const uint16_t* fb = be->framebuffer(&stride);
    if (!fb) port::raise_runtime_error("no framebuffer");
    surf_image* img = surf_image_create(int(w), int(h), SURF_FMT_RGB565);
    if (!img) port::raise_value_error("image_new failed");
    const auto* base = reinterpret_cast<const uint8_t*>(fb);
    auto* dst = static_cast<uint8_t*>(img->pixels);
    // Copied row by row because the screen and the image may have different strides. Strides are
    // in bytes and a pixel takes 2, so x 10 and w 4 copy 8 bytes from offset 20 of each row.
    for (int64_t row = 0; row < h; ++row)
        std::copy_n(base + (y + row) * stride + x * 2, w * 2, dst + row * img->stride);
    surf_image_flush(img);
    return surf_py_image_new(img, "image_new failed");
}

// The drawing methods: the image first, then the paint, then the numbers.

void fill(surfer_image& self, py::object colour, const py::args& rest) {
    // The colour is already taken out of rest, so it is added back to the count.
    port::check_arity(rest.size() + 1, 0, 5);
    surf_image* img = self_image(self);
    const uint16_t c = surf_py_colour(colour);
    // The whole image is filled unless exactly four numbers follow the colour.
    surf_rect r{0, 0, img->w, img->h};
    if (rest.size() == 4) r = {surf_py_i16(rest[0]), surf_py_i16(rest[1]), surf_py_i16(rest[2]), surf_py_i16(rest[3])};
    surf_image_fill(img, r, c);
}

void blit(surfer_image& self, py::object src, py::object x, py::object y, py::object rot) {
    surf_image* img = self_image(self);
    surf_image* s = surf_py_image_unwrap(src);
    const int16_t px = surf_py_i16(x), py_ = surf_py_i16(y);
    const int turns = surf_py_quarter_turns(rot);
    // The source rect is always the full source image; x and y give the place in the destination.
    surf_image_blit(img, s, {0, 0, s->w, s->h}, px, py_, turns);
}

void line(surfer_image& self, py::object x0, py::object y0, py::object x1, py::object y1, py::object paint,
          py::object width) {
    surf_image* img = self_image(self);
    const surf_paint p = surf_py_paint_parse(paint);
    // Points are passed flat as x, y pairs in 16.16 fixed point, where 1.5 is 98304. The 2 in the
    // call below counts points, not values.
    const int32_t pts[4] = {surf_py_fixed(x0), surf_py_fixed(y0), surf_py_fixed(x1), surf_py_fixed(y1)};
    surf_image_lines(img, pts, 2, surf_py_fixed(width), p);
}

void lines(surfer_image& self, py::object points, py::object paint, py::object width) {
    surf_image* img = self_image(self);
    const surf_paint p = surf_py_paint_parse(paint);
    const std::vector<int32_t> pts = surf_py_points_parse(points);
    // Two values make one point, so a vector of 6 values is passed as 3 points.
    surf_image_lines(img, pts.data(), int(pts.size() / 2), surf_py_fixed(width), p);
}

void poly(surfer_image& self, py::object points, py::object paint) {
    surf_image* img = self_image(self);
    const surf_paint p = surf_py_paint_parse(paint);
    const std::vector<int32_t> pts = surf_py_points_parse(points);
    surf_image_poly(img, pts.data(), int(pts.size() / 2), p);
}

void ellipse(surfer_image& self, py::object cx, py::object cy, py::object rx, py::object ry, py::object paint,
             py::object width) {
    surf_image* img = self_image(self);
    const surf_paint p = surf_py_paint_parse(paint);
    surf_image_ellipse(img, surf_py_fixed(cx), surf_py_fixed(cy), surf_py_fixed(rx), surf_py_fixed(ry),
                       surf_py_fixed(width), p);
}

void circle(surfer_image& self, py::object cx, py::object cy, py::object r, py::object paint, py::object width) {
    surf_image* img = self_image(self);
    const surf_paint p = surf_py_paint_parse(paint);
    // Converted once and passed as both radii, which makes the ellipse a circle.
    const int32_t rr = surf_py_fixed(r);
    surf_image_ellipse(img, surf_py_fixed(cx), surf_py_fixed(cy), rr, rr, surf_py_fixed(width), p);
}

void bezier(surfer_image& self, py::object points, py::object paint, py::object width) {
    surf_image* img = self_image(self);
    const surf_paint p = surf_py_paint_parse(paint);
    const std::vector<int32_t> pts = surf_py_points_parse(points);
    const size_t n = pts.size() / 2;
    // Three points are a quadratic curve and four a cubic. The check also guards the fixed array
    // of 8 values below.
    if (n != 3 && n != 4) port::raise_value_error("bezier takes 3 or 4 points");
    int32_t c[8];
    if (n == 4) {
        std::copy_n(pts.begin(), 8, c);
    } else {
        // The quadratic as a cubic: controls P0/3 + 2 P1/3 and P2/3 + 2 P1/3,
        // each division truncating on the 16.16 integers.
        auto third = [](int32_t end, int32_t mid) { return int32_t(int64_t{end} / 3 + (2 * int64_t{mid}) / 3); };
        // k is 0 for x and 1 for y; the end points are kept and the two controls computed. An end
        // of 3.0 and a middle of 6.0 give 1.0 + 4.0 = 5.0. The doubling needs 64 bits, as a middle
        // of 20000.0 doubled no longer fits in 32.
        for (int k = 0; k < 2; ++k) {
            c[k] = pts[k];
            c[2 + k] = third(pts[k], pts[2 + k]);
            c[4 + k] = third(pts[4 + k], pts[2 + k]);
            c[6 + k] = pts[4 + k];
        }
    }
    surf_image_bezier(img, c, surf_py_fixed(width), p);
}

}  // namespace

// Takes over img, so callers must not free it afterwards, even when this raises. A null img means
// the caller's own step failed and raises ValueError with the caller's text.
py::object surf_py_image_new(surf_image* img, const char* failure) {
    if (!img) port::raise_value_error(failure);
    // The non-throwing form lets the image be freed before the memory error is raised.
    auto* pix = new (std::nothrow) surfer_pixels{img, 0, 0, false};
    if (!pix) {
        surf_image_free(img);
        port::raise_memory_error();
    }
    try {
        return py::cast(new surfer_image{pix}, py::return_value_policy::take_ownership);
    } catch (...) {
        surf_image_free(img);
        delete pix;
        throw;
    }
}

// TypeError for a foreign object, ValueError for a destroyed Image. A node that keeps the pointer
// must also hold the result of surf_py_image_use.
surf_image* surf_py_image_unwrap(py::handle obj) {
    surfer_image* w = as_image(obj);
    if (!w) port::raise_type_error("expected surfer Image");
    return self_image(*w);
}

// Returns a capsule whose lifetime is the node's hold: while it exists, destroy() detaches the
// Image but leaves the pixels allocated.
py::object surf_py_image_use(py::handle obj) {
    surfer_image* w = as_image(obj);
    if (!w || !w->pix) port::raise_value_error("image destroyed");
    auto* u = new image_use{w->pix, Py_NewRef(obj.ptr())};
    PyObject* cap = PyCapsule_New(u, "surfer.image_use", image_use_release);
    if (!cap) {
        // Without a capsule its destructor will never run, so the reference and the record are
        // released by hand.
        Py_DECREF(u->image);
        delete u;
        throw py::error_already_set();
    }
    // Counted only once the capsule exists, so the failure path above has no count to undo.
    ++w->pix->users;
    return py::reinterpret_steal<py::object>(cap);
}

void surfer_register_image(py::module_& m) {
    py::class_<surfer_image> image(m, "Image", py::buffer_protocol());
    // Our own buffer slots in place of pybind11's, so that exports are counted.
    auto* heap = reinterpret_cast<PyHeapTypeObject*>(image.ptr());
    heap->as_buffer.bf_getbuffer = image_getbuffer;
    heap->as_buffer.bf_releasebuffer = image_releasebuffer;
    reinterpret_cast<PyTypeObject*>(image.ptr())->tp_as_buffer = &heap->as_buffer;
    // Tells the interpreter to drop what it has cached about the type, since the slots were
    // changed behind its back.
    PyType_Modified(reinterpret_cast<PyTypeObject*>(image.ptr()));

    // These attributes raise AttributeError after destroy(), so hasattr() answers False instead of
    // failing.
    image.def_property_readonly("w", [](const surfer_image& s) { return int(attr_image(s)->w); });
    image.def_property_readonly("h", [](const surfer_image& s) { return int(attr_image(s)->h); });
    image.def_property_readonly("stride", [](const surfer_image& s) { return int32_t(attr_image(s)->stride); });
    image.def_property_readonly("format", [](const surfer_image& s) { return int(attr_image(s)->format); });
    // The bare pixel address as an integer. Unlike a buffer view it is not counted and does not
    // delay the freeing.
    image.def_property_readonly("addr", [](const surfer_image& s) {
        return py::reinterpret_steal<py::object>(PyLong_FromVoidPtr(attr_image(s)->pixels));
    });
    image.def_property(
        "tint", [](const surfer_image& s) { return int(attr_image(s)->tint); },
        [](surfer_image& s, py::object v) {
            surf_image* img = attr_image(s);
            img->tint = surf_py_colour(v);
        });

    // Shared stroke defaults: 1.0 for line and lines, 0.0 for circle and ellipse; bezier sets its
    // own 2.0.
    const py::arg_v width1("width", 1.0), width0("width", 0.0);
    image.def("fill", &fill);
    image.def("blit", &blit, py::arg("src"), py::arg("x"), py::arg("y"), py::arg("rot") = 0, py::pos_only());
    image.def("line", &line, py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"), py::arg("paint"), width1,
              py::pos_only());
    image.def("lines", &lines, py::arg("points"), py::arg("paint"), width1, py::pos_only());
    image.def("poly", &poly, py::arg("points"), py::arg("paint"), py::pos_only());
    image.def("circle", &circle, py::arg("cx"), py::arg("cy"), py::arg("r"), py::arg("paint"), width0, py::pos_only());
    image.def("ellipse", &ellipse, py::arg("cx"), py::arg("cy"), py::arg("rx"), py::arg("ry"), py::arg("paint"), width0,
              py::pos_only());
    image.def("bezier", &bezier, py::arg("points"), py::arg("paint"), py::arg("width") = 2.0, py::pos_only());
    image.def("flush", [](surfer_image& self) { surf_image_flush(self_image(self)); });
    image.def("destroy", [](surfer_image& self) {
        surfer_pixels* p = self.pix;
        if (!p) return;
        // Detached before the record can be freed, so the Image never points to a deleted one. A
        // second destroy() finds null and returns. With one view open, exports is 1 and the memory
        // stays until that view closes.
        self.pix = nullptr;
        p->destroyed = true;
        release_if_unused(p);
    });

    m.def("image", &image_from_png, py::arg("png"), py::arg("a8") = false, py::pos_only());
    m.def("image_new", &image_new, py::arg("w"), py::arg("h"), py::arg("fmt") = 0, py::arg("fast") = false,
          py::pos_only());
    m.def("image_scale", &image_scale, py::arg("dst"), py::arg("src"), py::pos_only());
    m.def("write_png", &write_png, py::arg("img"), py::pos_only());
    m.def("fb_image", &fb_image);
    m.attr("A8") = py::int_(int(SURF_FMT_A8));

    // Reached through the objects the module returns, never by name.
    Py_INCREF(image.ptr());
    py::delattr(m, "Image");
}
