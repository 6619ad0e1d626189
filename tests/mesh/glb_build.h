// A small .glb writer for the mesh tests, the fuzz seeds and the benchmark:
// data goes into one BIN chunk through views and accessors, and the caller
// writes the rest of the JSON ("meshes", "nodes", ...) as text.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct glb_build {
    std::vector<uint8_t> bin;
    std::vector<std::string> views, accessors;
    bool with_bin = true;

    // A buffer view over a copy of the bytes (4-byte aligned); its index.
    int view(const void* data, size_t n, int stride = 0) {
        while (bin.size() % 4) bin.push_back(0);
        const size_t off = bin.size();
        const auto* p = static_cast<const uint8_t*>(data);
        bin.insert(bin.end(), p, p + n);
        std::string v = "{\"buffer\":0,\"byteOffset\":" + std::to_string(off) + ",\"byteLength\":" + std::to_string(n);
        if (stride) v += ",\"byteStride\":" + std::to_string(stride);
        views.push_back(v + "}");
        return int(views.size() - 1);
    }
    int accessor(int view_index, int count, int component_type, const char* type, int offset = 0) {
        accessors.push_back("{\"bufferView\":" + std::to_string(view_index) + ",\"count\":" + std::to_string(count) +
                            ",\"componentType\":" + std::to_string(component_type) + ",\"type\":\"" + type +
                            "\",\"byteOffset\":" + std::to_string(offset) + "}");
        return int(accessors.size() - 1);
    }
    // Floats in one view, `components` per element.
    int floats(const std::vector<float>& v, int components) {
        static const char* const types[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        return accessor(view(v.data(), v.size() * 4), int(v.size()) / components, 5126, types[components]);
    }
    // Scalar indices of the component type 5121, 5123 or 5125.
    int indices(const std::vector<uint32_t>& idx, int component_type) {
        std::vector<uint8_t> raw;
        const int size = component_type == 5121 ? 1 : component_type == 5123 ? 2 : 4;
        for (uint32_t i : idx)
            for (int b = 0; b < size; ++b) raw.push_back(uint8_t(i >> (8 * b)));
        return accessor(view(raw.data(), raw.size()), int(idx.size()), component_type, "SCALAR");
    }

    // The JSON: asset, buffers, bufferViews and accessors, then `rest` (which
    // begins with a comma when it is not empty).
    std::string json(const std::string& rest) const {
        std::string j = "{\"asset\":{\"version\":\"2.0\"}";
        if (with_bin) j += ",\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]";
        j += ",\"bufferViews\":[" + join(views) + "],\"accessors\":[" + join(accessors) + "]";
        return j + rest + "}";
    }
    std::vector<uint8_t> glb(const std::string& rest) const { return container(json(rest), with_bin ? &bin : nullptr); }

    static std::string join(const std::vector<std::string>& parts) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
        return s;
    }
    static void put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
    }
    // The container: header, the JSON chunk padded with spaces, the BIN chunk.
    static std::vector<uint8_t> container(std::string json, const std::vector<uint8_t>* bin) {
        while (json.size() % 4) json += ' ';
        std::vector<uint8_t> out;
        put32(out, 0x46546C67);
        put32(out, 2);
        put32(out, 0);
        put32(out, uint32_t(json.size()));
        put32(out, 0x4E4F534A);
        out.insert(out.end(), json.begin(), json.end());
        if (bin) {
            std::vector<uint8_t> b = *bin;
            while (b.size() % 4) b.push_back(0);
            put32(out, uint32_t(b.size()));
            put32(out, 0x004E4942);
            out.insert(out.end(), b.begin(), b.end());
        }
        const uint32_t total = uint32_t(out.size());
        std::memcpy(&out[8], &total, 4);
        return out;
    }
};

// An icosphere of 20 x 4^level triangles, wound counter-clockwise from outside.
inline void icosphere(int level, std::vector<float>* positions, std::vector<uint32_t>* indices) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<float> p = {-1, t,  0,  1, t, 0,  -1, -t, 0,  1, -t, 0, 0,  -1, t,  0,  1, t,
                            0,  -1, -t, 0, 1, -t, t,  0,  -1, t, 0,  1, -t, 0,  -1, -t, 0, 1};
    std::vector<uint32_t> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                               4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                               6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    auto midpoint = [&](uint32_t a, uint32_t b) {
        for (int k = 0; k < 3; ++k) p.push_back((p[3 * a + k] + p[3 * b + k]) / 2);
        return uint32_t(p.size() / 3 - 1);
    };
    for (int l = 0; l < level; ++l) {
        std::vector<uint32_t> g;
        for (size_t i = 0; i < f.size(); i += 3) {
            const uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            g.insert(g.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        f = g;
    }
    for (size_t i = 0; i < p.size(); i += 3) {
        const float len = std::sqrt(p[i] * p[i] + p[i + 1] * p[i + 1] + p[i + 2] * p[i + 2]);
        for (int k = 0; k < 3; ++k) p[i + k] /= len;
    }
    *positions = p;
    *indices = f;
}

// The icosphere as one indexed primitive under one node.
inline std::vector<uint8_t> icosphere_glb(int level, int index_type) {
    std::vector<float> pos;
    std::vector<uint32_t> idx;
    icosphere(level, &pos, &idx);
    glb_build g;
    g.floats(pos, 3);
    g.indices(idx, index_type);
    return g.glb(R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"nodes":[{"mesh":0}])");
}
