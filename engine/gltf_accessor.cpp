// Accessors: an accessor and its buffer view resolved to a checked window of
// the BIN chunk, and reads of single components from it. Bounds are computed
// in 64 bits; data may be unaligned, so it is read with memcpy.
#include <cstring>

#include "gltf.h"

namespace {

// Bytes per component; 0 marks a type the resolver refuses.
int32_t component_bytes(int32_t type) {
    switch (type) {
        case 5120:
        case 5121: return 1;
        case 5122:
        case 5123: return 2;
        case 5125:
        case 5126: return 4;
        default: return 0;
    }
}

// Matrix types, unknown names and a missing token give 0, which the resolver refuses.
int32_t type_components(const surf_json_doc* doc, int32_t tok) {
    if (surf_json_string_is(doc, tok, "SCALAR")) return 1;
    if (surf_json_string_is(doc, tok, "VEC2")) return 2;
    if (surf_json_string_is(doc, tok, "VEC3")) return 3;
    if (surf_json_string_is(doc, tok, "VEC4")) return 4;
    return 0;
}

}  // namespace

bool surf_gltf_accessor_resolve(const surf_json_doc* doc, const surf_json_table* accessors,
                                const surf_json_table* buffer_views, int32_t index, surf_gltf_accessor* out) {
    const int32_t acc = surf_json_table_get(accessors, index);
    if (acc < 0) return false;
    // A missing bufferView defaults to -1, which the table lookup turns into -1 again, so an
    // accessor without a view is refused by the next test.
    const int32_t view =
        surf_json_table_get(buffer_views, surf_json_int(doc, surf_json_object_get(doc, acc, "bufferView"), -1));
    if (view < 0) return false;
    const int32_t count = surf_json_int(doc, surf_json_object_get(doc, acc, "count"), 0);
    const int32_t type = surf_json_int(doc, surf_json_object_get(doc, acc, "componentType"), 0);
    const int32_t components = type_components(doc, surf_json_object_get(doc, acc, "type"));
    const int32_t size = component_bytes(type);
    if (components == 0 || size == 0 || count <= 0) return false;

    const int64_t element = int64_t{components} * size;
    int64_t stride = element;
    // Without byteStride the elements are packed tightly. A given stride must cover a whole
    // element, so an explicit 0 or a value that is not a number is refused.
    const int32_t stride_tok = surf_json_object_get(doc, view, "byteStride");
    if (stride_tok >= 0) {
        stride = surf_json_int(doc, stride_tok, 0);
        if (stride < element) return false;
    }
    const int64_t view_offset = surf_json_int(doc, surf_json_object_get(doc, view, "byteOffset"), 0);
    const int64_t view_length = surf_json_int(doc, surf_json_object_get(doc, view, "byteLength"), 0);
    const int64_t offset = surf_json_int(doc, surf_json_object_get(doc, acc, "byteOffset"), 0);
    // Negative offsets are refused before they reach the sums below or the pointer arithmetic.
    if (!doc->bin || view_offset < 0 || view_length < 0 || offset < 0) return false;
    if (doc->bin_length < view_offset + view_length) return false;
    // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at
    // stride 16 and offset 4 need 2 * 16 + 12 + 4 = 48, so a view of 48 bytes passes and one of 47
    // fails.
    if (view_length < (int64_t{count} - 1) * stride + element + offset) return false;

    out->data = doc->bin + view_offset + offset;
    out->count = count;
    out->component_type = type;
    out->components = components;
    out->stride = int32_t(stride);
    return true;
}

// Does not check e or c: the caller keeps e below count and c below components, the window that
// the resolver checked.
float surf_gltf_component(const surf_gltf_accessor* a, int32_t e, int32_t c) {
    const uint8_t* p = a->data + int64_t{e} * a->stride;
    switch (a->component_type) {
        case 5121: return float(p[c]) / 255.0f;
        case 5123: {
            uint16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            return float(v) / 65535.0f;
        }
        case 5126: {
            float v;
            std::memcpy(&v, p + 4 * c, 4);
            return v;
        }
        // 5120, 5122 and 5125 pass the resolver but have no case here, so they read as 1.0.
        default: return 1.0f;
    }
}

uint32_t surf_gltf_index(const surf_gltf_accessor* a, int32_t e) {
    const uint8_t* p = a->data + int64_t{e} * a->stride;
    switch (a->component_type) {
        case 5121: return p[0];
        case 5123: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}
