// The node walk: each node's local transform composed onto its parent's, and
// each triangle primitive of its mesh appended to the builder with one
// colour, one flat normal and one double-sided flag per triangle.
#include <cmath>
#include <cstring>

#include "gltf.h"
#include "image.h"

namespace {

// A node deeper than this is skipped together with its subtree, so a children list that leads back
// to an ancestor still ends.
constexpr int max_depth = 32;
// Just below 65536 neighbouring floats are 1/256 apart, so a clamped coordinate still has a usable
// fraction when texel_colour wraps it.
constexpr float uv_limit = 65536.0f;

// Callers pass the result of a failed lookup straight in and rely on def coming back, which is how
// absent transform properties become identity values.
double number_at(const surf_json_doc* doc, int32_t array, int32_t i, double def) {
    return surf_json_double(doc, surf_json_array_item(doc, array, i), def);
}

// The result is the affine part of translation * rotation * scale, with an implied bottom row of 0
// 0 0 1. A matrix property takes precedence, and the three separate properties are then not read.
surf_gltf_matrix local_transform(const surf_json_doc* doc, int32_t node) {
    surf_gltf_matrix l{};
    const int32_t matrix = surf_json_object_get(doc, node, "matrix");
    if (matrix >= 0) {
        // Column-major 4 x 4; the top three rows are the affine part.
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 3; ++row)
                l.m[row][col] = number_at(doc, matrix, col * 4 + row, row == col ? 1.0 : 0.0);
        return l;
    }
    const int32_t tt = surf_json_object_get(doc, node, "translation");
    const int32_t st = surf_json_object_get(doc, node, "scale");
    const int32_t rt = surf_json_object_get(doc, node, "rotation");
    // The quaternion is stored as x, y, z, w. Defaulting w to 1 and the rest to 0 makes a missing
    // rotation the identity.
    const double x = number_at(doc, rt, 0, 0), y = number_at(doc, rt, 1, 0), z = number_at(doc, rt, 2, 0),
                 w = number_at(doc, rt, 3, 1);
    // This form holds for a unit quaternion. A quarter turn about z has z = w = 0.7071, which
    // gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), so the x axis lands on the y axis.
    const double r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
        {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
        {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)},
    };
    for (int row = 0; row < 3; ++row) {
        // Scale is picked by column, so it acts along the node's own axes before the rotation.
        // Picking it by row would scale the already rotated result.
        for (int col = 0; col < 3; ++col) l.m[row][col] = r[row][col] * number_at(doc, st, col, 1.0);
        l.m[row][3] = number_at(doc, tt, row, 0.0);
    }
    return l;
}

// The product applies b first and then a, so the parent must be the first argument.
surf_gltf_matrix compose(const surf_gltf_matrix& a, const surf_gltf_matrix& b) {
    surf_gltf_matrix o{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            // The bottom row of b is implied as 0 0 0 1, so the translation of a enters only the
            // last column.
            double v = col == 3 ? a.m[row][3] : 0.0;
            for (int k = 0; k < 3; ++k) v += a.m[row][k] * b.m[k][col];
            o.m[row][col] = v;
        }
    return o;
}

// Only the 3 x 3 linear part counts, as translation cannot mirror. A scale of (-1, 1, 1) gives -1,
// and the walk reads a negative sign as mirrored.
double determinant(const surf_gltf_matrix& t) {
    const auto& m = t.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A 0..1 float to 0..255, truncated; NaN gives 0.
uint8_t channel_byte(float v) {
    const float s = v * 255.0f;
    // Written as a negated test so that NaN is caught too; s <= 0 would be false for it and the
    // cast below would be undefined.
    if (!(s > 0.0f)) return 0;
    return s >= 255.0f ? 255 : uint8_t(s);
}

// The texel at (u, v), wrapping: its r, g, b over 255.
void texel_colour(const surf_image* img, float u, float v, float rgb[3]) {
    auto wrap = [](float t, int size) {
        // The fraction makes negative coordinates wrap as well: t = -0.25 with size 8 gives 0.75
        // and texel 6. For a tiny negative t the subtraction rounds to 1.0, which would index one
        // past the end, hence the clamp on the next line.
        int i = int((t - std::floor(t)) * float(size));
        return i < 0 ? 0 : i > size - 1 ? size - 1 : i;
    };
    const uint32_t p = surf_image_get_pixel(img, wrap(u, img->w), wrap(v, img->h), nullptr);
    rgb[0] = float((p >> 16) & 0xFF) / 255.0f;
    rgb[1] = float((p >> 8) & 0xFF) / 255.0f;
    rgb[2] = float(p & 0xFF) / 255.0f;
}

// An optional accessor may be read only when its has_ flag is set. A non-null image implies both
// has_uv and a non-null material, and add_triangle dereferences the material on that basis.
struct primitive {
    surf_gltf_accessor pos, uv, colour, indices;
    bool has_uv, has_colour, has_indices;
    const surf_gltf_material* material;
    const surf_image* image;
    int32_t image_index;
};

// One triangle of corners c[3] (already checked against the position count).
void add_triangle(surf_gltf_load* ld, const primitive& p, int32_t base, const uint32_t c[3]) {
    surf_mesh_builder* b = ld->builder;
    // The new triangle takes the slot after the last one. Nothing here checks capacity, so
    // add_primitive must have reserved it.
    const int32_t t = b->tri_count;
    const surf_mesh_vertex* v[3];
    for (int k = 0; k < 3; ++k) {
        // Corners are relative to the primitive, and base makes them builder indices: base 100
        // with corner 2 gives 102. The cast to 16 bits relies on the vertex limit enforced in
        // add_primitive.
        b->triangles[3 * t + k] = uint16_t(base + int32_t(c[k]));
        v[k] = &b->vertices[base + int32_t(c[k])];
    }
    // Doubles, so that no finite position can overflow the cross product.
    const double e1[3] = {double(v[1]->x) - v[0]->x, double(v[1]->y) - v[0]->y, double(v[1]->z) - v[0]->z};
    const double e2[3] = {double(v[2]->x) - v[0]->x, double(v[2]->y) - v[0]->y, double(v[2]->z) - v[0]->z};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A degenerate triangle is left undivided, which avoids dividing by zero. Its components are
    // then below 1e-12 and become a zero normal.
    if (len >= 1e-12)
        for (double& x : n) x /= len;
    // Unit components map to -127..127 and truncate toward zero: 0.7071 becomes 89.
    for (int k = 0; k < 3; ++k) b->normals[3 * t + k] = int8_t(n[k] * 127.0);

    float rgb[3] = {1.0f, 1.0f, 1.0f};
    const surf_gltf_material* m = p.material;
    // Each triangle in a textured builder starts with no texture and zero coordinates, so those
    // without an image have defined values too.
    if (b->textured) {
        b->tex_index[t] = -1;
        std::memset(&b->uvs[6 * t], 0, 6 * sizeof(float));
    }
    if (p.image) {
        float uv[6];
        for (int k = 0; k < 3; ++k) {
            uv[2 * k] =
                surf_gltf_clamp_uv(surf_gltf_component(&p.uv, int32_t(c[k]), 0) * m->uv_scale[0] + m->uv_offset[0]);
            uv[2 * k + 1] =
                surf_gltf_clamp_uv(surf_gltf_component(&p.uv, int32_t(c[k]), 1) * m->uv_scale[1] + m->uv_offset[1]);
        }
        // A textured builder keeps the coordinates and the image index. Otherwise the image is
        // reduced to the single texel at the mean of the three corners, which becomes the flat
        // colour.
        if (b->textured) {
            std::memcpy(&b->uvs[6 * t], uv, sizeof uv);
            b->tex_index[t] = int16_t(p.image_index);
        } else {
            texel_colour(p.image, (uv[0] + uv[2] + uv[4]) / 3.0f, (uv[1] + uv[3] + uv[5]) / 3.0f, rgb);
        }
    } else if (p.has_colour) {
        // Vertex colours are used only when there is no image, averaged over the corners because
        // the triangle has one colour.
        for (int ch = 0; ch < 3; ++ch) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += surf_gltf_component(&p.colour, int32_t(c[k]), ch);
            rgb[ch] = sum / 3.0f;
        }
    }
    // With a textured image rgb is still white here, so the stored colour is the material's base
    // factor alone. For example 0.5 * 0.5 = 0.25 is stored as 63.
    for (int ch = 0; ch < 3; ++ch) b->colours[3 * t + ch] = channel_byte(m ? rgb[ch] * m->base[ch] : rgb[ch]);
    b->flags[t] = m && m->double_sided ? SURF_MESH_DOUBLE_SIDED : 0;
    b->tri_count = t + 1;
}

bool fail(surf_gltf_load* ld, const char* message) {
    ld->failure = message;
    return false;
}

// True means the walk may go on, even if the primitive was skipped; false comes with ld->failure
// set and ends the whole walk.
bool add_primitive(surf_gltf_load* ld, int32_t prim, const surf_gltf_matrix& world, bool mirrored) {
    const surf_json_doc* doc = ld->doc;
    double mode;
    // glTF treats a missing mode as 4, triangles, so only an explicit other mode is passed over.
    if (surf_json_number(doc, surf_json_object_get(doc, prim, "mode"), &mode) && mode != 4.0) return true;

    primitive p{};
    const int32_t attrs = surf_json_object_get(doc, prim, "attributes");
    auto resolve = [&](int32_t tok, surf_gltf_accessor* out) {
        return tok >= 0 &&
               surf_gltf_accessor_resolve(doc, ld->accessors, ld->buffer_views, surf_json_int(doc, tok, -1), out);
    };
    // Component type 5126 is float in glTF. Positions are the one attribute a primitive cannot do
    // without, so a bad one fails the load while bad texture coordinates or colours are just
    // ignored.
    if (!resolve(surf_json_object_get(doc, attrs, "POSITION"), &p.pos) || p.pos.component_type != 5126 ||
        p.pos.components != 3)
        return fail(ld, "bad POSITION accessor");
    const int32_t count = p.pos.count;
    // Per-vertex attributes count only when they cover every position.
    p.has_uv = resolve(surf_json_object_get(doc, attrs, "TEXCOORD_0"), &p.uv) && p.uv.component_type == 5126 &&
               p.uv.components == 2 && p.uv.count >= count;
    p.has_colour = resolve(surf_json_object_get(doc, attrs, "COLOR_0"), &p.colour) && p.colour.components >= 3 &&
                   p.colour.count >= count;
    p.has_indices = resolve(surf_json_object_get(doc, prim, "indices"), &p.indices);

    surf_mesh_builder* b = ld->builder;
    // The sum is made in 64 bits so that a huge count cannot wrap around and pass the limit.
    if (int64_t{b->vertex_count} + count > SURF_MESH_MAX_VERTICES) return fail(ld, "mesh too big (>64k vertices)");
    const int32_t index_count = p.has_indices ? p.indices.count : count;
    // One or two leftover indices are dropped: 8 indices make 2 triangles.
    const int64_t tris = index_count / 3;
    // Room for the whole primitive is taken before anything is written, since neither the vertex
    // loop nor add_triangle checks capacity.
    if (!surf_mesh_builder_reserve(b, count, tris)) return fail(ld, "out of memory");

    const int32_t base = b->vertex_count;
    for (int32_t i = 0; i < count; ++i) {
        double v[3];
        for (int k = 0; k < 3; ++k) v[k] = surf_gltf_component(&p.pos, i, k);
        float w[3];
        for (int row = 0; row < 3; ++row) {
            const auto& m = world.m[row];
            w[row] = surf_gltf_float(m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + m[3]);
            // A finite input can leave the float range after the transform. add_triangle counts on
            // finite positions for its normals.
            if (!std::isfinite(w[row])) return fail(ld, "bad POSITION accessor");
        }
        b->vertices[base + i] = {w[0], w[1], w[2]};
    }
    // The count moves only after every vertex is written, so a failure in the loop leaves it as it
    // was.
    b->vertex_count = base + count;

    // Without a valid material p.material stays null, and the triangles are single-sided with
    // white or vertex colours.
    const int32_t mat = surf_json_int(doc, surf_json_object_get(doc, prim, "material"), -1);
    if (mat >= 0 && mat < ld->material_count) {
        p.material = &ld->materials[mat];
        const int32_t img = p.material->image;
        if (p.has_uv && img >= 0 && img < ld->image_count && ld->images[img]) {
            p.image = ld->images[img];
            p.image_index = img;
        }
    }

    // glTF indices are unsigned bytes, shorts or ints (5121, 5123, 5125). Any other type adds no
    // triangles, and the walk continues.
    if (p.has_indices && p.indices.component_type != 5121 && p.indices.component_type != 5123 &&
        p.indices.component_type != 5125)
        return true;
    for (int32_t k = 0; k < tris; ++k) {
        uint32_t c[3];
        for (int j = 0; j < 3; ++j) c[j] = p.has_indices ? surf_gltf_index(&p.indices, 3 * k + j) : uint32_t(3 * k + j);
        // An index outside the positions costs only its own triangle. This test is what allows
        // add_triangle to look up vertices unchecked.
        if (c[0] >= uint32_t(count) || c[1] >= uint32_t(count) || c[2] >= uint32_t(count)) continue;
        // A mirroring transform turns the winding around; swapping two corners
        // keeps front faces in front.
        if (mirrored) std::swap(c[1], c[2]);
        add_triangle(ld, p, base, c);
    }
    return true;
}

}  // namespace

float surf_gltf_clamp_uv(float v) {
    // Only NaN differs from itself. Infinities fall through to the clamp and end at a limit.
    if (!(v == v)) return 0.0f;
    return v < -uv_limit ? -uv_limit : v > uv_limit ? uv_limit : v;
}

// Visits a node before its children, handing its world transform down as their parent. A node that
// is skipped counts as success, and false is passed up from a failing primitive at once.
bool surf_gltf_node_walk(surf_gltf_load* ld, int32_t index, const surf_gltf_matrix& parent, int depth) {
    const int32_t node = surf_json_table_get(ld->nodes, index);
    if (depth > max_depth || node < 0) return true;
    // The budget is shared by all nodes and primitives of the walk. Depth alone would not bound
    // the work: two child links per node that loop back could mean about 2^32 visits at depth 32.
    if (ld->budget <= 0) return true;
    --ld->budget;
    const surf_json_doc* doc = ld->doc;
    const surf_gltf_matrix world = compose(parent, local_transform(doc, node));

    double mesh_index;
    const int32_t mesh_tok = surf_json_object_get(doc, node, "mesh");
    if (surf_json_number(doc, mesh_tok, &mesh_index) && mesh_index >= 0) {
        const int32_t mesh = surf_json_table_get(ld->meshes, surf_json_int(doc, mesh_tok, -1));
        const int32_t prims = surf_json_object_get(doc, mesh, "primitives");
        // Taken from the world transform, not the local one, because a mirrored node under a
        // mirrored parent is not mirrored in the end.
        const bool mirrored = determinant(world) < 0;
        const int32_t n = surf_json_array_size(doc, prims);
        // The first item's token directly follows the array's token, and surf_json_skip steps over
        // an item with everything nested in it. Adding 1 would land on a nested token instead.
        for (int32_t i = 0, tok = prims + 1; i < n && ld->budget > 0; ++i, tok = surf_json_skip(doc, tok)) {
            --ld->budget;
            if (!add_primitive(ld, tok, world, mirrored)) return false;
        }
    }

    const int32_t children = surf_json_object_get(doc, node, "children");
    const int32_t n = surf_json_array_size(doc, children);
    // No budget test is needed here, as each call returns at once when the budget is spent.
    for (int32_t i = 0, tok = children + 1; i < n; ++i, tok = surf_json_skip(doc, tok))
        if (!surf_gltf_node_walk(ld, surf_json_int(doc, tok, -1), world, depth + 1)) return false;
    return true;
}
