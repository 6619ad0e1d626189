// One fuzz input through the loader and, when it loads, the rasteriser: the
// first byte picks the options and the render parameters, the rest is the
// file. Shared by the libFuzzer target and the GoogleTest mutation loop.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image.h"
#include "mesh.h"

// Loads and renders; aborts on a broken invariant so that fuzzers see it.
inline void gltf_fuzz_one(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const uint8_t opts = data[0];
    ++data;
    --size;
    char err[64];
    // The same bytes double as the separate texture, so PNG decoding runs too.
    surf_mesh* m = surf_mesh_load(data, size, (opts & 2) ? data : nullptr, size, opts & 1, err, sizeof err);
    if (!m) {
        if (err[0] == '\0' || std::strlen(err) >= sizeof err) std::abort();
        return;
    }
    if (err[0] != '\0' || m->tri_count <= 0 || m->vertex_count > SURF_MESH_MAX_VERTICES) std::abort();
    for (int32_t i = 0; i < 3 * m->tri_count; ++i)
        if (m->triangles[i] >= m->vertex_count) std::abort();
    for (int32_t i = 0; i < m->vertex_count; ++i) {
        const surf_mesh_vertex& v = m->vertices[i];
        if (!(v.x * v.x + v.y * v.y + v.z * v.z <= 1.0001f)) std::abort();
    }
    static const float angles[] = {0, 33, 180, -1e30f, NAN, INFINITY};
    static const float scales[] = {7, 20, 1e6f, 0, -5, NAN};
    surf_image* img = surf_image_create(23, 17, (opts & 4) ? SURF_FMT_ARGB8888 : SURF_FMT_RGB565);
    if (img) {
        const int cull = int((opts >> 3) % 3) - 1;
        if (!surf_mesh_render(m, img, cull, angles[(opts >> 5) % 6], 20, 10, scales[(opts >> 4) % 6], 11, 8))
            std::abort();
        surf_image_free(img);
    }
    surf_mesh_free(m);
}
