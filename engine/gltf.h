// The glTF 2 loader's pieces: a minimal JSON tokenizer with lookups over its
// tokens, accessor resolution into the BIN chunk, and the builder that
// collects a mesh's arrays while the node hierarchy is walked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh.h"

enum : uint8_t { SURF_JSON_OBJECT = 1, SURF_JSON_ARRAY = 2, SURF_JSON_STRING = 3, SURF_JSON_PRIMITIVE = 4 };

// One token: byte offsets into the JSON text. A string runs from after its
// opening quote to its closing quote; a container ends just after its closing
// bracket. size counts direct children (an object counts its keys); a key's
// value is the key's child. parent is -1 for none.
struct surf_json_token {
    uint8_t type;
    int32_t start, end;
    int32_t size;
    int32_t parent;
};

struct surf_json_doc {
    const char* json;
    int32_t length;
    surf_json_token* tokens;
    int32_t count;
    const uint8_t* bin;  // NULL when the file has no BIN chunk
    int64_t bin_length;
};

// Tokenizes doc->json (doc->length bytes) into doc->tokens (malloc'd, freed
// by the caller with free). Returns NULL on success, else the message.
const char* surf_json_tokenize(surf_json_doc* doc);

// The value of `key` in object tok, or -1 (not an object, no such key).
int32_t surf_json_object_get(const surf_json_doc* doc, int32_t tok, const char* key);
// Element i of array tok, or -1.
int32_t surf_json_array_item(const surf_json_doc* doc, int32_t tok, int32_t i);
// Number of elements of array tok; 0 for anything else.
int32_t surf_json_array_size(const surf_json_doc* doc, int32_t tok);
// The index just past tok and everything inside it (a key's value included).
int32_t surf_json_skip(const surf_json_doc* doc, int32_t tok);
// True when tok is a string whose bytes are exactly s (no unescaping).
bool surf_json_string_is(const surf_json_doc* doc, int32_t tok, const char* s);
// A primitive token's number into *out; false when tok is missing, not a
// primitive, or its text does not begin with a number.
bool surf_json_number(const surf_json_doc* doc, int32_t tok, double* out);
// The number, or def when there is none.
double surf_json_double(const surf_json_doc* doc, int32_t tok, double def);
// The number truncated and saturated to 32 bits (NaN gives INT32_MIN), or def.
int32_t surf_json_int(const surf_json_doc* doc, int32_t tok, int32_t def);

// The tokens of an array's elements, so that element i is found at once.
struct surf_json_table {
    int32_t* tokens;  // malloc'd, freed with free
    int32_t count;
};
// The table of array tok (empty for anything else); false when out of memory.
bool surf_json_table_make(const surf_json_doc* doc, int32_t tok, surf_json_table* out);
inline int32_t surf_json_table_get(const surf_json_table* t, int32_t i) {
    return i >= 0 && i < t->count ? t->tokens[i] : -1;
}

// A resolved accessor: count elements of `components` components each,
// `stride` bytes apart from `data`, all inside the BIN chunk.
struct surf_gltf_accessor {
    const uint8_t* data;
    int32_t count;
    int32_t component_type;
    int32_t components;
    int32_t stride;
};

// Accessor `index` of the "accessors" table and its view in "bufferViews";
// false when either is missing or the data does not lie inside the BIN chunk.
bool surf_gltf_accessor_resolve(const surf_json_doc* doc, const surf_json_table* accessors,
                                const surf_json_table* buffer_views, int32_t index, surf_gltf_accessor* out);
// Component c of element e, as a float: unsigned bytes / 255, unsigned shorts
// / 65535, floats as they are, 1.0 for other types.
float surf_gltf_component(const surf_gltf_accessor* a, int32_t e, int32_t c);
// Component c of element e as an unsigned integer (5121, 5123, 5125 only).
uint32_t surf_gltf_index(const surf_gltf_accessor* a, int32_t e);

struct surf_gltf_material {
    float base[3];       // base colour factor r, g, b
    int32_t image;       // glTF image index of the base colour texture, -1 none
    float uv_offset[2];  // KHR_texture_transform
    float uv_scale[2];
    uint8_t double_sided;
};

// The arrays of a mesh under construction; capacities double from 256.
struct surf_mesh_builder {
    surf_mesh_vertex* vertices;
    int32_t vertex_count, vertex_capacity;
    uint16_t* triangles;
    uint8_t* colours;
    int8_t* normals;
    uint8_t* flags;
    float* uvs;
    int16_t* tex_index;
    int32_t tri_count, tri_capacity;
    bool textured;
};

// Room for `more` vertices and `more_tris` triangles; false when out of memory
// (or beyond the triangle cap). The arrays stay valid either way.
bool surf_mesh_builder_reserve(surf_mesh_builder* b, int32_t more, int64_t more_tris);
void surf_mesh_builder_free(surf_mesh_builder* b);

// Everything the node walk reads and writes while loading one file.
struct surf_gltf_load {
    const surf_json_doc* doc;
    const surf_json_table* accessors;
    const surf_json_table* buffer_views;
    const surf_json_table* meshes;
    const surf_json_table* nodes;
    const surf_gltf_material* materials;
    int32_t material_count;
    surf_image* const* images;  // decoded images by glTF image index (NULL entries)
    int32_t image_count;
    surf_mesh_builder* builder;
    int32_t budget;       // node visits and primitives left before the walk stops
    const char* failure;  // the message once the walk failed
};

// A 3 x 4 affine transform, rows of (linear part, translation).
struct surf_gltf_matrix {
    double m[3][4];
};

// Walks node `index` under `parent` at `depth` (nodes deeper than 32 below a
// root, and everything past the visit budget, are ignored). False on failure
// with ld->failure set.
bool surf_gltf_node_walk(surf_gltf_load* ld, int32_t index, const surf_gltf_matrix& parent, int depth);

// A double as a float, overflowing to infinity rather than out of range.
inline float surf_gltf_float(double v) {
    constexpr double top = 3.4028234663852886e38;
    return v > top ? __builtin_inff() : v < -top ? -__builtin_inff() : float(v);
}

// Clamps a texture coordinate into a range where wrapping stays exact; NaN
// becomes 0.
float surf_gltf_clamp_uv(float v);
