// The mesh rasteriser: vertices rotated and projected once per call, then
// each triangle scan-converted with a 16-bit depth buffer, one flat shade
// and affine nearest-texel texturing. Scratch memory only grows.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "image.h"
#include "mesh.h"

namespace {

struct projected {
    float x, y, iz;  // screen pixels and inverse depth
};

projected* points;
int32_t point_capacity;
uint16_t* depth;
int64_t depth_capacity;
uint16_t gamma_table[129];
bool gamma_ready;

// Inverse depth to depth-buffer units.
constexpr float depth_scale = 65536.0f * 1.8f * 0.9f;

void build_gamma() {
    for (int i = 0; i <= 128; ++i) gamma_table[i] = uint16_t(powf(float(i) / 128.0f, 0.45454544f) * 256.0f + 0.5f);
    gamma_ready = true;
}

bool grow_scratch(int32_t vertices, int64_t pixels) {
    if (vertices > point_capacity) {
        void* p = std::realloc(points, size_t(vertices) * sizeof(projected));
        if (!p) return false;
        points = static_cast<projected*>(p);
        point_capacity = vertices;
    }
    if (pixels > depth_capacity) {
        void* p = std::realloc(depth, size_t(pixels) * sizeof(uint16_t));
        if (!p) return false;
        depth = static_cast<uint16_t*>(p);
        depth_capacity = pixels;
    }
    return true;
}

// Floor and ceiling of v clamped into [lo, hi] first (NaN gives lo), so the
// conversion is always defined.
inline int floor_clamped(float v, int lo, int hi) {
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    const int i = int(v);
    return float(i) > v ? i - 1 : i;
}
inline int ceil_clamped(float v, int lo, int hi) {
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    const int i = int(v);
    return float(i) < v ? i + 1 : i;
}

// t - floor(t) for a texture coordinate (1.0 only by rounding); 0 for a
// coordinate that overflowed.
inline float wrap01(float t) {
    if (!(t > -8388608.0f && t < 8388608.0f)) return 0.0f;
    const int i = int(t);
    return t - float(float(i) > t ? i - 1 : i);
}

// Truncation saturated to 32 bits; NaN gives 0.
int64_t saturate_i32(float v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    if (v >= 2147483647.0f) return INT32_MAX;
    return int64_t(v);
}

// One triangle ready to draw: its pixel and, when textured, its texture.
struct shaded {
    uint32_t flat;  // the pixel in the target's format
    uint32_t r, g, b;
    const surf_image* texture;
    const float* uv;  // 6 floats
};

// The point where a row's sample line crosses an edge.
struct crossing {
    float x, iz, u, v;
};

template <bool argb, bool textured>
inline void draw_span(uint8_t* row, uint16_t* zrow, int c0, int c1, int64_t z, int64_t step, float u, float v, float du,
                      float dv, const shaded& s) {
    if constexpr (!textured) {
        // Depth is linear along the span: when both ends lie in the buffer's
        // range every pixel does, and the clamps can go.
        const int64_t z_end = z + step * (c1 - c0);
        if (z >= 0 && z <= 0xFFFF && z_end >= 0 && z_end <= 0xFFFF) {
            using pixel = std::conditional_t<argb, uint32_t, uint16_t>;
            auto* out = reinterpret_cast<pixel*>(row);
            const pixel px = pixel(s.flat);
            uint32_t d = uint32_t(z);
            const uint32_t st = uint32_t(int32_t(step));
            for (int x = c0; x <= c1; ++x, d += st)
                if (uint16_t(d) > zrow[x]) {
                    zrow[x] = uint16_t(d);
                    out[x] = px;
                }
            return;
        }
    }
    for (int x = c0; x <= c1; ++x, z += step, u += du, v += dv) {
        if (z < 0) continue;
        const uint16_t d = z > 0xFFFF ? 0xFFFF : uint16_t(z);
        if (d <= zrow[x]) continue;
        zrow[x] = d;
        uint32_t px = s.flat;
        if constexpr (textured) {
            const surf_image* t = s.texture;
            int tx = int(wrap01(u) * float(t->w)), ty = int(wrap01(v) * float(t->h));
            if (tx > t->w - 1) tx = t->w - 1;
            if (ty > t->h - 1) ty = t->h - 1;
            uint32_t texel;
            std::memcpy(&texel, static_cast<const uint8_t*>(t->pixels) + ptrdiff_t(ty) * t->stride + tx * 4, 4);
            const uint32_t tr = (texel >> 16) & 0xFF, tg = (texel >> 8) & 0xFF, tb = texel & 0xFF;
            if constexpr (argb)
                px = 0xFF000000u | (((tr * s.r) / 256) << 16) | ((tg * s.g) & 0xFF00) | ((tb * s.b) >> 8);
            else
                px = ((tr * s.r) & 0xF800) | (((tg * s.g) >> 5) & 0x07E0) | ((tb * s.b) >> 11);
        }
        if constexpr (argb)
            reinterpret_cast<uint32_t*>(row)[x] = px;
        else
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(px);
    }
}

// One edge from its upper to its lower end: x, inverse depth and (u, v) at
// the upper end and their change per pixel row.
struct edge {
    float y0, x, iz, u, v;
    float dx, diz, du, dv;

    edge(const projected* a, const projected* b, const float* uva, const float* uvb) {
        const float dy = b->y - a->y;
        const float inv = std::fabs(dy) <= 1e-9f ? 0.0f : 1.0f / dy;
        y0 = a->y;
        x = a->x;
        iz = a->iz;
        u = uva[0];
        v = uva[1];
        dx = (b->x - a->x) * inv;
        diz = (b->iz - a->iz) * inv;
        du = (uvb[0] - uva[0]) * inv;
        dv = (uvb[1] - uva[1]) * inv;
    }
    crossing at(float sample) const {
        const float t = sample - y0;
        return {x + dx * t, iz + diz * t, u + du * t, v + dv * t};
    }
};

// Scan-converts rows [row0, row1] between two edges, sampled at row centres.
template <bool argb>
void draw_rows(surf_image* img, int row0, int row1, const edge& e1, const edge& e2, const shaded& s) {
    const int w = img->w;
    for (int y = row0; y <= row1; ++y) {
        const float sample = float(y) + 0.5f;
        crossing left = e1.at(sample), right = e2.at(sample);
        if (right.x < left.x) std::swap(left, right);
        if (!(right.x >= left.x)) continue;
        const int c0 = ceil_clamped(left.x - 0.5f, 0, w);
        const int c1 = floor_clamped(right.x - 0.5f, -1, w - 1);
        if (c1 < c0) continue;
        const float span = right.x - left.x;
        const float f = span <= 1e-9f ? 0.0f : 1.0f / span;
        const float dz = (right.iz - left.iz) * f;
        const float lead = float(c0) + 0.5f - left.x;
        const int64_t z = saturate_i32((dz * lead + left.iz) * depth_scale);
        const int64_t step = saturate_i32(dz * depth_scale);
        uint8_t* row = static_cast<uint8_t*>(img->pixels) + ptrdiff_t(y) * img->stride;
        uint16_t* zrow = depth + ptrdiff_t(y) * w;
        if (s.texture) {
            const float du = (right.u - left.u) * f, dv = (right.v - left.v) * f;
            draw_span<argb, true>(row, zrow, c0, c1, z, step, left.u + du * lead, left.v + dv * lead, du, dv, s);
        } else {
            draw_span<argb, false>(row, zrow, c0, c1, z, step, 0, 0, 0, 0, s);
        }
    }
}

// Rows whose centre lies in [top, bottom) of the corners sorted by y: the
// long edge pairs with the upper short edge above the middle corner and with
// the lower one below it (a flat edge takes no rows).
template <bool argb>
void draw_triangle(surf_image* img, const projected* p[3], const shaded& s) {
    static constexpr float zero_uv[6] = {};
    const float* uv = s.texture ? s.uv : zero_uv;
    int order[3] = {0, 1, 2};
    if (p[order[1]]->y < p[order[0]]->y) std::swap(order[0], order[1]);
    if (p[order[2]]->y < p[order[1]]->y) std::swap(order[1], order[2]);
    if (p[order[1]]->y < p[order[0]]->y) std::swap(order[0], order[1]);
    const projected *top = p[order[0]], *mid = p[order[1]], *bottom = p[order[2]];
    const float *uv_top = uv + 2 * order[0], *uv_mid = uv + 2 * order[1], *uv_bottom = uv + 2 * order[2];
    if (!(top->y < bottom->y)) return;

    const int h = img->h;
    // Rows with top <= y + 0.5 < mid, then mid <= y + 0.5 < bottom.
    const int first = ceil_clamped(top->y - 0.5f, 0, h);
    const int split = ceil_clamped(mid->y - 0.5f, 0, h);
    const int last = ceil_clamped(bottom->y - 0.5f, 0, h) - 1;
    const edge long_edge(top, bottom, uv_top, uv_bottom);
    if (top->y < mid->y && first < split)
        draw_rows<argb>(img, first, split - 1, long_edge, edge(top, mid, uv_top, uv_mid), s);
    if (mid->y < bottom->y && split <= last)
        draw_rows<argb>(img, split, last, long_edge, edge(mid, bottom, uv_mid, uv_bottom), s);
}

}  // namespace

bool surf_mesh_render(const surf_mesh* mesh, surf_image* img, int cull, float rx, float ry, float rz, float scale,
                      float cx, float cy) {
    if (!mesh || mesh->tri_count <= 0 || !img || !img->pixels || img->w <= 0 || img->h <= 0) return false;
    if (img->format != SURF_FMT_RGB565 && img->format != SURF_FMT_ARGB8888) return false;
    const int64_t pixels = int64_t{img->w} * img->h;
    if (!grow_scratch(mesh->vertex_count, pixels)) return false;
    std::memset(depth, 0, size_t(pixels) * sizeof(uint16_t));
    surf_image_mask_drop(img);
    if (!gamma_ready) build_gamma();

    // M = Rz Rx Ry.
    const float k = 3.1415927f / 180.0f;
    const float s1 = sinf(rx * k), c1 = cosf(rx * k), s2 = sinf(ry * k), c2 = cosf(ry * k);
    const float s3 = sinf(rz * k), c3 = cosf(rz * k);
    const float a[3][3] = {{c2, 0, s2}, {s1 * s2, c1, -s1 * c2}, {-c1 * s2, s1, c1 * c2}};
    float m[3][3];
    for (int j = 0; j < 3; ++j) {
        m[0][j] = c3 * a[0][j] - s3 * a[1][j];
        m[1][j] = s3 * a[0][j] + c3 * a[1][j];
        m[2][j] = a[2][j];
    }

    for (int32_t i = 0; i < mesh->vertex_count; ++i) {
        const surf_mesh_vertex& v = mesh->vertices[i];
        const float x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
        const float y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
        const float z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
        const float f = 3.0f - z;
        const float iz = f < 0.05f ? 20.0f : 1.0f / f;
        const float factor = (f < 0.05f ? 60.0f : 3.0f / f) * scale;
        points[i] = {x * factor + cx, cy - y * factor, iz};
    }

    const bool argb = img->format == SURF_FMT_ARGB8888;
    const bool textures = mesh->tex_index && mesh->textures && mesh->uvs;
    for (int32_t t = 0; t < mesh->tri_count; ++t) {
        const uint16_t* idx = &mesh->triangles[3 * t];
        const projected* p[3] = {&points[idx[0]], &points[idx[1]], &points[idx[2]]};
        const float d = (p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) - (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y);
        // Every coordinate enters d through a difference and a product, so an
        // infinite or NaN corner (or an overflow) leaves d non-finite.
        if (!std::isfinite(d)) continue;
        const bool back = d >= 0.0f;
        if (back && (d == 0.0f || cull > 0 || (cull < 0 && !(mesh->flags[t] & SURF_MESH_DOUBLE_SIDED)))) continue;

        // Light from the visible side of the face.
        const float n[3] = {mesh->normals[3 * t] / 127.0f, mesh->normals[3 * t + 1] / 127.0f,
                            mesh->normals[3 * t + 2] / 127.0f};
        float r[3];
        for (int j = 0; j < 3; ++j) r[j] = m[j][0] * n[0] + m[j][1] * n[1] + m[j][2] * n[2];
        if (back)
            for (float& x : r) x = -x;
        const float light = -0.3f * r[0] + 0.55f * r[1] + 0.78f * r[2];
        int level = light < 0.0f ? 45 : int((0.65f * light + 0.35f) * 128.0f + 0.5f);
        if (level > 128) level = 128;
        const uint32_t shade = gamma_table[level];

        shaded s{};
        const uint8_t* c = &mesh->colours[3 * t];
        s.r = (c[0] * shade) >> 8;
        s.g = (c[1] * shade) >> 8;
        s.b = (c[2] * shade) >> 8;
        if (s.r > 255) s.r = 255;
        if (s.g > 255) s.g = 255;
        if (s.b > 255) s.b = 255;
        s.flat = argb ? 0xFF000000u | s.r << 16 | s.g << 8 | s.b
                      : ((s.r << 8) & 0xF800) | ((s.g << 3) & 0x07E0) | (s.b >> 3);
        if (textures) {
            const int16_t ti = mesh->tex_index[t];
            if (ti >= 0 && ti < mesh->texture_count && mesh->textures[ti]) {
                s.texture = mesh->textures[ti];
                s.uv = &mesh->uvs[6 * t];
            }
        }
        if (argb)
            draw_triangle<true>(img, p, s);
        else
            draw_triangle<false>(img, p, s);
    }
    return true;
}

void surf_mesh_scratch_free() {
    std::free(points);
    std::free(depth);
    points = nullptr;
    depth = nullptr;
    point_capacity = 0;
    depth_capacity = 0;
}
