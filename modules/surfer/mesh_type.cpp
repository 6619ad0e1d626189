// The Mesh type (render, destroy, tris) and surfer.mesh, which loads a glTF 2
// binary file from any object with the buffer protocol.
#include "mesh_type.h"

#include <cmath>
#include <string>

#include "image_type.h"
#include "mesh.h"
#include "native.h"

namespace py = pybind11;

namespace {

// The Mesh wrapper; mesh is NULL once destroyed. Only destroy() frees it.
struct __attribute__((visibility("hidden"))) surfer_mesh {
    surf_mesh* mesh;
};

surf_mesh* unwrap(py::handle self) {
    if (!py::isinstance<surfer_mesh>(self)) port::raise_type_error("expected surfer Mesh");
    surfer_mesh* w = self.cast<surfer_mesh*>();
    if (!w->mesh) port::raise_value_error("mesh destroyed");
    return w->mesh;
}

// A float argument in single precision; beyond its range it becomes infinite.
float to_f32(py::handle obj) {
    const double v = port::to_float(obj);
    constexpr double top = 3.4028234663852886e38;
    return v > top ? INFINITY : v < -top ? -INFINITY : float(v);
}

py::object load(py::object glb, py::object texture, py::object textured) {
    const port::buffer data = port::get_buffer(glb, false);
    port::buffer tex;
    if (!texture.is_none()) tex = port::get_buffer(texture, false);
    char err[64];
    surf_mesh* mesh = surf_mesh_load(data.data(), data.size(), tex.valid() ? tex.data() : nullptr, tex.size(),
                                     port::truthy(textured), err, sizeof err);
    if (!mesh) throw py::value_error("glb: " + std::string(err));
    try {
        return py::cast(new surfer_mesh{mesh}, py::return_value_policy::take_ownership);
    } catch (...) {
        surf_mesh_free(mesh);
        throw;
    }
}

void render(py::handle self, py::object img, py::object rx, py::object ry, py::object rz, py::object scale,
            py::object cx, py::object cy, py::object cull) {
    const surf_mesh* mesh = unwrap(self);
    surf_image* target = surf_py_image_unwrap(img);
    const float x = to_f32(rx), y = to_f32(ry), z = to_f32(rz), s = to_f32(scale);
    const float px = cx.is_none() ? float(target->w) / 2 : to_f32(cx);
    const float py_ = cy.is_none() ? float(target->h) / 2 : to_f32(cy);
    const int mode = cull.is_none() ? -1 : port::truthy(cull) ? 1 : 0;
    if (!surf_mesh_render(mesh, target, mode, x, y, z, s, px, py_))
        port::raise_value_error("render needs an RGB565 or ARGB image");
}

}  // namespace

void surfer_register_mesh(py::module_& m) {
    py::class_<surfer_mesh> mesh(m, "Mesh");
    // cx and cy default to the image's centre, which only the call knows.
    mesh.def("render", &render, py::arg("img"), py::arg("rx"), py::arg("ry"), py::arg("rz"), py::arg("scale"),
             py::arg("cx") = py::none(), py::arg("cy") = py::none(), py::arg("cull") = py::none(), py::pos_only());
    mesh.def("destroy", [](surfer_mesh& self) {
        surf_mesh_free(self.mesh);
        self.mesh = nullptr;
    });
    mesh.def_property_readonly("tris", [](const surfer_mesh& self) { return surf_mesh_tris(self.mesh); });

    m.def("mesh", &load, py::arg("glb"), py::arg("texture") = py::none(), py::arg("textured") = false, py::pos_only());

    // Reached through the objects the module returns, never by name.
    Py_INCREF(mesh.ptr());
    py::delattr(m, "Mesh");
}
