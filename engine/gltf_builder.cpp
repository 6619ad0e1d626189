// The mesh builder's arrays: grown by doubling from 256, kept valid when a
// reallocation fails so that everything can still be freed.
#include <cstdlib>

#include "gltf.h"

namespace {

constexpr int32_t first_capacity = 256;

// Reallocates *p to n elements; false (and *p untouched) on failure.
template <typename T>
bool grow(T** p, int64_t n) {
    void* q = std::realloc(*p, size_t(n) * sizeof(T));
    if (!q) return false;
    *p = static_cast<T*>(q);
    return true;
}

// The doubled capacity that holds `need`, or -1 past `limit`.
int64_t doubled(int32_t capacity, int64_t need, int64_t limit) {
    if (need > limit) return -1;
    int64_t c = capacity > 0 ? capacity : first_capacity;
    while (c < need) c *= 2;
    return c > limit ? limit : c;
}

}  // namespace

bool surf_mesh_builder_reserve(surf_mesh_builder* b, int32_t more, int64_t more_tris) {
    const int64_t need_v = int64_t{b->vertex_count} + more;
    if (need_v > b->vertex_capacity || !b->vertices) {
        const int64_t c = doubled(b->vertex_capacity, need_v, SURF_MESH_MAX_VERTICES);
        if (c < 0 || !grow(&b->vertices, c)) return false;
        b->vertex_capacity = int32_t(c);
    }
    const int64_t need_t = int64_t{b->tri_count} + more_tris;
    if (need_t > b->tri_capacity || !b->triangles) {
        const int64_t c = doubled(b->tri_capacity, need_t, SURF_MESH_MAX_TRIANGLES);
        if (c < 0) return false;
        // Each array that grows is kept; the capacity moves only once all have.
        if (!grow(&b->triangles, 3 * c) || !grow(&b->colours, 3 * c) || !grow(&b->normals, 3 * c) ||
            !grow(&b->flags, c))
            return false;
        if (b->textured && (!grow(&b->uvs, 6 * c) || !grow(&b->tex_index, c))) return false;
        b->tri_capacity = int32_t(c);
    }
    return true;
}

void surf_mesh_builder_free(surf_mesh_builder* b) {
    std::free(b->vertices);
    std::free(b->triangles);
    std::free(b->colours);
    std::free(b->normals);
    std::free(b->flags);
    std::free(b->uvs);
    std::free(b->tex_index);
    *b = surf_mesh_builder{};
}
