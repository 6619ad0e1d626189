// surf_mesh_load: the GLB container, materials, embedded textures, the root
// nodes, the walk, and normalisation of the result into the unit sphere.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gltf.h"
#include "image.h"

namespace {

constexpr uint32_t magic_gltf = 0x46546C67;
constexpr uint32_t chunk_json = 0x4E4F534A;
constexpr uint32_t chunk_bin = 0x004E4942;
// Texture indices are 16-bit; images past this index are never decoded.
constexpr int32_t max_image_index = 32767;
// Node visits plus primitives: bounds shared sub-trees that a depth limit
// alone would let grow exponentially.
constexpr int32_t walk_budget = 1 << 18;

// The bytes may be unaligned, hence memcpy. No bounds are checked, so the caller must have four
// bytes at p.
uint32_t u32_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Everything a load allocates, released together on every path out.
struct load_state {
    // The empty initial values matter: the destructor also runs after an early failure, when later
    // members were never filled.
    surf_json_doc doc{};
    surf_gltf_material* materials = nullptr;
    int32_t material_count = 0;
    surf_image** images = nullptr;
    int32_t image_count = 0;
    surf_json_table accessors{}, views{}, meshes{}, nodes{};
    uint8_t* is_child = nullptr;
    surf_mesh_builder builder{};

    // Leaves an empty list behind, because load calls this for untextured meshes and the
    // destructor then calls it again.
    void free_images() {
        for (int32_t i = 0; i < image_count; ++i) surf_image_free(images[i]);
        std::free(images);
        images = nullptr;
        image_count = 0;
    }
    ~load_state() {
        std::free(doc.tokens);
        std::free(materials);
        free_images();
        for (surf_json_table* t : {&accessors, &views, &meshes, &nodes}) std::free(t->tokens);
        std::free(is_child);
        surf_mesh_builder_free(&builder);
    }
};

// The JSON and BIN chunks of the container, or the message.
const char* read_container(const uint8_t* glb, size_t length, surf_json_doc* doc) {
    // 20 bytes cover the 12-byte header and the first chunk's 8-byte header, so the fixed reads
    // here stay inside the input.
    if (!glb || length < 20 || u32_at(glb) != magic_gltf || u32_at(glb + 4) != 2) return "not a glTF 2 .glb";
    const uint64_t total = u32_at(glb + 8);
    // The smaller of the stated and the real length counts: a header saying 100 over 80 bytes
    // gives 80, and bytes past the stated end are ignored.
    const uint64_t e = total <= length ? total : length;
    if (e <= 19) return "no JSON chunk";
    const uint8_t* json = nullptr;
    uint64_t json_length = 0;
    // 64-bit offsets keep off + 8 + n from wrapping when a chunk length is close to the 32-bit
    // limit.
    for (uint64_t off = 12; off + 8 <= e;) {
        const uint64_t n = u32_at(glb + off);
        const uint32_t type = u32_at(glb + off + 4);
        // A first chunk that runs past the end is an error; a later one just ends the scan, and
        // the chunks found so far are used.
        if (off + 8 + n > e) {
            if (off == 12) return "no JSON chunk";
            break;
        }
        // Other chunk types are skipped, and a repeated type replaces the earlier one. The
        // pointers lead into glb, which must stay alive while doc is used.
        if (type == chunk_json) {
            json = glb + off + 8;
            json_length = n;
        } else if (type == chunk_bin) {
            doc->bin = glb + off + 8;
            doc->bin_length = int64_t(n);
        }
        off += 8 + n;
    }
    if (!json) return "no JSON chunk";
    // Token offsets are 32-bit.
    if (json_length >= 0x7FFFFFF0) return "bad glTF JSON";
    doc->json = reinterpret_cast<const char*>(json);
    doc->length = int32_t(json_length);
    return nullptr;
}

float json_float(const surf_json_doc* doc, int32_t array, int32_t i, float def) {
    return surf_gltf_float(surf_json_double(doc, surf_json_array_item(doc, array, i), def));
}

// Fills the array in file order, so a material's position is its glTF index. Lookups on a missing
// object give -1 and end in the defaults, which is why absent parts need no tests of their own.
const char* read_materials(load_state* st, int32_t root) {
    const surf_json_doc* doc = &st->doc;
    const int32_t textures = surf_json_object_get(doc, root, "textures");
    const int32_t list = surf_json_object_get(doc, root, "materials");
    const int32_t n = surf_json_array_size(doc, list);
    if (n == 0) return nullptr;
    st->materials = static_cast<surf_gltf_material*>(std::malloc(size_t(n) * sizeof(surf_gltf_material)));
    if (!st->materials) return "out of memory";
    st->material_count = n;
    for (int32_t i = 0, tok = list + 1; i < n; ++i, tok = surf_json_skip(doc, tok)) {
        surf_gltf_material& m = st->materials[i];
        // Sets the whole entry, since malloc left it uninitialised: white, no image, and a UV
        // transform that changes nothing.
        m = {{1.0f, 1.0f, 1.0f}, -1, {0.0f, 0.0f}, {1.0f, 1.0f}, 0};
        const int32_t ds = surf_json_object_get(doc, tok, "doubleSided");
        // Booleans are primitive tokens that surf_json_number rejects, so the text itself is
        // compared.
        m.double_sided = ds >= 0 && doc->tokens[ds].type == SURF_JSON_PRIMITIVE &&
                         doc->tokens[ds].end - doc->tokens[ds].start == 4 &&
                         std::memcmp(doc->json + doc->tokens[ds].start, "true", 4) == 0;
        const int32_t pbr = surf_json_object_get(doc, tok, "pbrMetallicRoughness");
        const int32_t factor = surf_json_object_get(doc, pbr, "baseColorFactor");
        for (int c = 0; c < 3; ++c) m.base[c] = json_float(doc, factor, c, 1.0f);
        const int32_t tex = surf_json_object_get(doc, pbr, "baseColorTexture");
        if (tex < 0) continue;
        // Two steps lead to the image: index picks an entry of textures, and that entry's source
        // is the image index. With index 2 and a source of 0 in textures[2], the material uses
        // image 0. The range is not checked here; decode_images tests it before indexing.
        const int32_t texture =
            surf_json_array_item(doc, textures, surf_json_int(doc, surf_json_object_get(doc, tex, "index"), -1));
        m.image = surf_json_int(doc, surf_json_object_get(doc, texture, "source"), -1);
        const int32_t ext =
            surf_json_object_get(doc, surf_json_object_get(doc, tex, "extensions"), "KHR_texture_transform");
        const int32_t offset = surf_json_object_get(doc, ext, "offset");
        const int32_t scale = surf_json_object_get(doc, ext, "scale");
        for (int c = 0; c < 2; ++c) {
            m.uv_offset[c] = json_float(doc, offset, c, 0.0f);
            m.uv_scale[c] = json_float(doc, scale, c, 1.0f);
        }
    }
    return nullptr;
}

// Decodes the images that materials use: from the BIN chunk through the
// image's buffer view, else from the separate texture bytes.
void decode_images(load_state* st, int32_t root, const uint8_t* texture, size_t texture_length) {
    const surf_json_doc* doc = &st->doc;
    const int32_t list = surf_json_object_get(doc, root, "images");
    const int32_t n = surf_json_array_size(doc, list);
    if (n == 0) return;
    // calloc leaves NULL for images that are unused or could not be decoded. Running out of memory
    // here is not reported, so the load goes on without decoded images.
    st->images = static_cast<surf_image**>(std::calloc(size_t(n), sizeof(surf_image*)));
    if (!st->images) return;
    st->image_count = n;
    // NULL in images cannot tell a failed decode from one not yet tried; this mark keeps materials
    // that share an image from decoding it again.
    uint8_t* tried = static_cast<uint8_t*>(std::calloc(size_t(n), 1));
    if (!tried) return;
    for (int32_t i = 0; i < st->material_count; ++i) {
        const int32_t k = st->materials[i].image;
        if (k < 0 || k >= n || k > max_image_index || tried[k]) continue;
        tried[k] = 1;
        const int32_t image = surf_json_array_item(doc, list, k);
        const int32_t view =
            surf_json_table_get(&st->views, surf_json_int(doc, surf_json_object_get(doc, image, "bufferView"), -1));
        if (view >= 0 && doc->bin) {
            const int64_t off = surf_json_int(doc, surf_json_object_get(doc, view, "byteOffset"), 0);
            const int64_t len = surf_json_int(doc, surf_json_object_get(doc, view, "byteLength"), 0);
            // Both values come from 32-bit integers, so the 64-bit sum cannot overflow. A window
            // outside the BIN chunk leaves the entry NULL.
            if (off >= 0 && len >= 0 && off + len <= doc->bin_length)
                st->images[k] = surf_image_decode_png(doc->bin + off, size_t(len));
        } else if (texture) {
            // Reached when the image has no valid view or the file has no BIN chunk. The same
            // bytes serve each such image.
            st->images[k] = surf_image_decode_png(texture, texture_length);
        }
    }
    std::free(tried);
}

// Walks the roots: the scene's nodes, else every node that is nobody's child.
const char* walk_roots(load_state* st, surf_gltf_load* ld, int32_t root) {
    const surf_json_doc* doc = &st->doc;
    const int32_t n = st->nodes.count;

    const surf_gltf_matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    // A file without a scene number uses scene 0. With no scenes at all the lookups give -1, and
    // the parentless nodes are walked instead.
    const int32_t scene = surf_json_array_item(doc, surf_json_object_get(doc, root, "scenes"),
                                               surf_json_int(doc, surf_json_object_get(doc, root, "scene"), 0));
    const int32_t scene_nodes = surf_json_object_get(doc, scene, "nodes");
    // A nodes list decides alone, even when empty; the search for parentless nodes is then
    // skipped.
    if (scene_nodes >= 0) {
        const int32_t m = surf_json_array_size(doc, scene_nodes);
        for (int32_t i = 0, tok = scene_nodes + 1; i < m; ++i, tok = surf_json_skip(doc, tok))
            if (!surf_gltf_node_walk(ld, surf_json_int(doc, tok, -1), identity, 0)) return ld->failure;
        return nullptr;
    }
    if (n == 0) return nullptr;
    // Kept in st so that the destructor frees it when a walk fails too.
    st->is_child = static_cast<uint8_t*>(std::calloc(size_t(n), 1));
    if (!st->is_child) return "out of memory";
    // The marking is finished before a walk starts, since a child may come before its parent in
    // the list. If node 0 of three has children [1, 2], the marks are 0, 1, 1 and only node 0 is
    // walked from here.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t children = surf_json_object_get(doc, st->nodes.tokens[i], "children");
        const int32_t m = surf_json_array_size(doc, children);
        for (int32_t j = 0, tok = children + 1; j < m; ++j, tok = surf_json_skip(doc, tok)) {
            const int32_t c = surf_json_int(doc, tok, -1);
            if (c >= 0 && c < n) st->is_child[c] = 1;
        }
    }
    for (int32_t i = 0; i < n; ++i)
        if (!st->is_child[i] && !surf_gltf_node_walk(ld, i, identity, 0)) return ld->failure;
    return nullptr;
}

// Centres the vertices on their bounding box and scales them into the unit sphere.
void normalise(surf_mesh_builder* b) {
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int32_t i = 0; i < b->vertex_count; ++i) {
        const double v[3] = {b->vertices[i].x, b->vertices[i].y, b->vertices[i].z};
        for (int k = 0; k < 3; ++k) {
            // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
            // spoil the box.
            lo[k] = std::fmin(lo[k], v[k]);
            hi[k] = std::fmax(hi[k], v[k]);
        }
    }
    const double c[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    double r2 = 0;
    for (int32_t i = 0; i < b->vertex_count; ++i) {
        const double d[3] = {b->vertices[i].x - c[0], b->vertices[i].y - c[1], b->vertices[i].z - c[2]};
        r2 = std::fmax(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    // The radius is the largest distance from the box centre. Points at x = 0 and x = 4 give
    // centre 2, r2 = 4 and s = 0.5, so they land on -1 and 1. When the points coincide, r2 is near
    // 0 and a scale of 1 avoids the division.
    const double s = r2 > 1e-20 ? 1.0 / std::sqrt(r2) : 1.0;
    for (int32_t i = 0; i < b->vertex_count; ++i) {
        surf_mesh_vertex& v = b->vertices[i];
        // A shift and one scale for the three axes leave directions as they were, so the normals
        // need no change.
        v = {float((v.x - c[0]) * s), float((v.y - c[1]) * s), float((v.z - c[2]) * s)};
    }
}

// Returns NULL on success, else the message. Until the hand-over at the end st owns what was
// allocated, so the early returns need no cleanup.
const char* load(load_state* st, const uint8_t* glb, size_t glb_length, const uint8_t* texture, size_t texture_length,
                 bool textured, surf_mesh** out) {
    surf_json_doc* doc = &st->doc;
    if (const char* e = read_container(glb, glb_length, doc)) return e;
    if (const char* e = surf_json_tokenize(doc)) return e;

    const int32_t root = 0;
    const int32_t accessors = surf_json_object_get(doc, root, "accessors");
    const int32_t views = surf_json_object_get(doc, root, "bufferViews");
    const int32_t meshes = surf_json_object_get(doc, root, "meshes");
    if (accessors < 0 || views < 0 || meshes < 0) return "no meshes";
    // The tables come before the images, as decode_images finds its buffer views in st->views. A
    // missing nodes list gives an empty table, not an error.
    if (!surf_json_table_make(doc, accessors, &st->accessors) || !surf_json_table_make(doc, views, &st->views) ||
        !surf_json_table_make(doc, meshes, &st->meshes) ||
        !surf_json_table_make(doc, surf_json_object_get(doc, root, "nodes"), &st->nodes))
        return "out of memory";
    // Materials come first because decode_images decodes only the images they refer to.
    if (const char* e = read_materials(st, root)) return e;
    decode_images(st, root, texture, texture_length);

    // Must be set before the walk: surf_mesh_builder_reserve allocates uvs and tex_index only when
    // it is true.
    st->builder.textured = textured;
    surf_gltf_load ld{
        doc,        &st->accessors,  &st->views,   &st->meshes, &st->nodes, st->materials, st->material_count,
        st->images, st->image_count, &st->builder, walk_budget, nullptr};
    if (const char* e = walk_roots(st, &ld, root)) return e;
    if (st->builder.tri_count == 0) return "no triangles";
    // Done only after the walk, since ld.images points at this array until then.
    if (!textured) st->free_images();
    normalise(&st->builder);

    // Allocated before anything is handed over, so that on failure st still frees the arrays and
    // images.
    auto* mesh = static_cast<surf_mesh*>(std::calloc(1, sizeof(surf_mesh)));
    if (!mesh) return "out of memory";
    surf_mesh_builder& b = st->builder;
    *mesh = {b.vertices,  b.vertex_count, b.triangles, b.colours, b.normals, b.flags,
             b.tri_count, b.uvs,          b.tex_index, nullptr,   0};
    if (textured) {
        mesh->textures = st->images;
        mesh->texture_count = st->image_count;
        // The mesh owns the images now; clearing st keeps the destructor from freeing them as
        // well.
        st->images = nullptr;
        st->image_count = 0;
        // A textured mesh always has its texture table, even when empty.
        if (!mesh->textures) mesh->texture_count = 0;
    }
    // The same hand-over for the arrays: without this reset the destructor would free memory the
    // mesh points to.
    b = surf_mesh_builder{};
    *out = mesh;
    return nullptr;
}

}  // namespace

surf_mesh* surf_mesh_load(const uint8_t* glb, size_t glb_length, const uint8_t* texture, size_t texture_length,
                          bool textured, char* err, size_t err_size) {
    if (err && err_size > 0) err[0] = '\0';
    surf_mesh* mesh = nullptr;
    const char* failure;
    {
        // The block ends the state's life, and releases its temporary memory, before the result is
        // returned. failure is still read after that, so a message must not live in memory that st
        // owns.
        load_state st;
        failure = load(&st, glb, glb_length, texture, texture_length, textured, &mesh);
    }
    if (failure) {
        if (err && err_size > 0) std::snprintf(err, err_size, "%s", failure);
        return nullptr;
    }
    return mesh;
}

void surf_mesh_free(surf_mesh* mesh) {
    if (!mesh) return;
    // An untextured mesh has a count of 0, so its NULL textures pointer is not read.
    for (int32_t i = 0; i < mesh->texture_count; ++i) surf_image_free(mesh->textures[i]);
    std::free(mesh->textures);
    // The arrays are the builder's, handed over: its free releases them.
    surf_mesh_builder arrays{mesh->vertices,
                             0,
                             0,
                             mesh->triangles,
                             mesh->colours,
                             mesh->normals,
                             mesh->flags,
                             mesh->uvs,
                             mesh->tex_index,
                             0,
                             0,
                             false};
    // Works on a local copy of the pointers. The zero counts in it do not matter, as the builder's
    // free looks only at the pointers.
    surf_mesh_builder_free(&arrays);
    std::free(mesh);
}

int32_t surf_mesh_tris(const surf_mesh* mesh) { return mesh ? mesh->tri_count : 0; }
