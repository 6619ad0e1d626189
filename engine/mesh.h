// Meshes: flat triangle lists loaded from glTF 2 binary files (.glb) and a
// small software rasteriser that draws them into RGB565 or ARGB8888 images
// with one rotation, a fixed perspective camera, a 16-bit depth buffer, flat
// lighting and optional nearest-texel texturing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "surf_types.h"

struct surf_mesh_vertex {
    float x, y, z;
};

// Bit 0 of a triangle's flags: its material is double-sided.
constexpr uint8_t SURF_MESH_DOUBLE_SIDED = 1;
// The loader's limits: vertex indices are 16-bit, and the triangle arrays are
// capped well below what their 32-bit counts could address.
constexpr int32_t SURF_MESH_MAX_VERTICES = 65535;
constexpr int32_t SURF_MESH_MAX_TRIANGLES = 1 << 22;

// A loaded mesh. Vertices are normalised into the unit sphere around the
// origin; every index in `triangles` is below `vertex_count`.
struct surf_mesh {
    surf_mesh_vertex* vertices;
    int32_t vertex_count;
    uint16_t* triangles;  // 3 vertex indices per triangle
    uint8_t* colours;     // r, g, b per triangle
    int8_t* normals;      // unit face normal x 127, truncated, per triangle
    uint8_t* flags;       // SURF_MESH_DOUBLE_SIDED
    int32_t tri_count;    // > 0
    // Textured meshes only (NULL otherwise):
    float* uvs;             // u, v of each corner, 6 per triangle
    int16_t* tex_index;     // per triangle: -1, or an index of a decoded texture
    surf_image** textures;  // decoded ARGB8888 images by glTF image index (NULL where not decoded)
    int32_t texture_count;  // the length of the glTF images array
};

// Loads a .glb. texture (may be NULL) is PNG data for images that do not sit
// in the file's BIN chunk; `textured` keeps per-corner UVs and the decoded
// textures in the mesh, otherwise each textured triangle takes the texel at
// its UV centroid. NULL on failure, with the message in err (always set,
// empty on success, cut to err_size).
surf_mesh* surf_mesh_load(const uint8_t* glb, size_t glb_length, const uint8_t* texture, size_t texture_length,
                          bool textured, char* err, size_t err_size);
// Frees the mesh, its arrays and its textures. NULL is ignored.
void surf_mesh_free(surf_mesh* mesh);
// The triangle count; 0 for NULL.
int32_t surf_mesh_tris(const surf_mesh* mesh);

// Draws the mesh into img, turned by rx, ry, rz degrees (about y, then x, then
// z), `scale` pixels per unit at depth 0, its centre at (cx, cy). cull < 0
// draws back faces of double-sided triangles only, 0 draws every face, > 0
// drops every back face. False (image untouched) for an empty mesh, an image
// without pixels, a format other than RGB565 or ARGB8888, or no memory.
bool surf_mesh_render(const surf_mesh* mesh, surf_image* img, int cull, float rx, float ry, float rz, float scale,
                      float cx, float cy);
// Frees the renderer's projected points and depth buffer (engine stop).
void surf_mesh_scratch_free();
