// Every message of the loader, from broken containers, broken JSON, missing
// or malformed data; the message buffer; and the JSON lookups themselves.
#include <cstring>

#include "gltf.h"
#include "mesh_fixture.h"

namespace {

using MeshErrors = MeshTest;

// A right triangle with legs of 2 in the plane z = 0. Its nine floats make a BIN chunk of exactly
// 36 bytes, so that chunk needs no padding.
const std::vector<float> tri = {0, 0, 0, 2, 0, 0, 0, 2, 0};
// A mesh counts only through a node that names it: the "no nodes" row below leaves this out and
// gets "no triangles".
const std::string one_node = ",\"nodes\":[{\"mesh\":0}]";

// Wraps any text in a well-formed container without a BIN chunk, so a failed load comes from the
// JSON and not from the framing.
std::vector<uint8_t> json_only(const std::string& json) { return glb_build::container(json, nullptr); }

// Overwrites four bytes at `at`, which must lie at least four bytes before the end. The vector is
// taken by value, so `good` stays intact for the next row. The word is copied in host byte order,
// which matches the file's fields on a little-endian machine.
std::vector<uint8_t> with_bytes(std::vector<uint8_t> b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
    return b;
}

TEST_F(MeshErrors, ContainerFaults) {
    const std::vector<uint8_t> good = triangle_glb(tri, one_mesh + one_node);
    // "{}" is padded to four bytes, so this file is 24 bytes: the 12-byte header, an 8-byte chunk
    // header and the text.
    std::vector<uint8_t> bin_first = glb_build::container("{}", nullptr);
    bin_first[16] = 'B';  // the only chunk is not JSON
    // Replaces the whole type word at byte 16 with the BIN code, so the only chunk has a known
    // type but is still not JSON.
    const std::vector<uint8_t> bin_type_only = with_bytes(bin_first, 16, 0x004E4942);
    // The rows patch fields by offset: magic at 0, version at 4, total length at 8, first chunk
    // length at 12, its type at 16, its data from 20. Hence 19 bytes cannot hold both headers, and
    // a total of 28 leaves only 8 bytes for the JSON. A first chunk as long as the whole file must
    // overrun, since it starts at byte 20.
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } rows[] = {
        {"19 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 19), "not a glTF 2 .glb"},
        {"version 1", with_bytes(good, 4, 1), "not a glTF 2 .glb"},
        {"bad magic", with_bytes(good, 0, 0x46546C68), "not a glTF 2 .glb"},
        {"total length 19", with_bytes(good, 8, 19), "no JSON chunk"},
        {"first chunk too long", with_bytes(good, 12, uint32_t(good.size())), "no JSON chunk"},
        {"first chunk past the total", with_bytes(good, 8, 28), "no JSON chunk"},
        {"unknown chunk only", bin_first, "no JSON chunk"},
        {"BIN chunk only", bin_type_only, "no JSON chunk"},
        {"empty JSON chunk", glb_build::container("", nullptr), "bad glTF JSON"},
        {"bare array", json_only("[]"), "bad glTF JSON"},
        {"no meshes", json_only(R"({"accessors":[],"bufferViews":[]})"), "no meshes"},
        // Truncated: the header's total length is larger than what is given,
        // so the BIN chunk no longer fits and POSITION has no data.
        {"cut BIN", std::vector<uint8_t>(good.begin(), good.end() - 4), "bad POSITION accessor"},
    };
    // load() replaces `error` on each call, so a row cannot pass on the message left by the row
    // before it.
    for (const row& r : rows) {
        EXPECT_EQ(load(r.bytes), nullptr) << r.what;
        EXPECT_EQ(error, r.message) << r.what;
    }
    // No data and no message buffer: the loader must fail without writing a message through the
    // null pointer.
    EXPECT_EQ(surf_mesh_load(nullptr, 0, nullptr, 0, false, nullptr, 0), nullptr);
}

TEST_F(MeshErrors, MalformedJson) {
    // Some of these are valid JSON whose root is not an object ("1", a string, an array), and they
    // are refused as well. The container pads with spaces to a multiple of four, so the blank text
    // reaches the loader as four spaces.
    const char* const texts[] = {
        "{",
        "}",
        "{\"a\":[1,2}",
        "{\"a\":{]}",
        "{\"a\":\"unterminated}",
        "{\"a\":\"escaped quote at the end\\\"}",
        "{\"a\"}",
        "{\"a\":}",
        "{}}",
        "]",
        "\"top\"",
        "1",
        "   ",
        "[{}]",
    };
    for (const char* t : texts) {
        EXPECT_EQ(load(json_only(t)), nullptr) << t;
        EXPECT_EQ(error, "bad glTF JSON") << t;
    }
    // Trailing values after the root object and stray bytes are tolerated.
    EXPECT_EQ(load(json_only("{\"meshes\":[]} [] 7 ::")), nullptr);
    // This message, not "bad glTF JSON", shows that the text was accepted and the empty mesh list
    // was what stopped the load.
    EXPECT_EQ(error, "no meshes");
}

TEST_F(MeshErrors, DataFaults) {
    // floats() creates view 0 (36 bytes) and a sound accessor 0. The given text becomes accessor
    // 1, the one POSITION names, so the accessor under test is the only fault in the file.
    auto prim_with = [](const std::string& accessor) {
        glb_build g;
        g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
        g.accessors.push_back(accessor);
        return g.glb(R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":1}}]}],"nodes":[{"mesh":0}])");
    };
    // A VEC3 of floats takes 12 bytes, so the view holds three: a count of 4 needs 48 bytes, and
    // offset 4 with count 3 ends at 40. The offset of -12 goes with a count of 2, which would end
    // at byte 12, inside the view; only a check of the start itself can refuse it.
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } rows[] = {
        {"lines only",
         triangle_glb(tri, R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":1}]}])" + one_node),
         "no triangles"},
        {"no nodes", triangle_glb(tri, one_mesh), "no triangles"},
        {"too few indices",
         [] {
             glb_build g;
             g.floats(tri, 3);
             // Two indices are one short of a triangle. The primitive is not an error in itself,
             // so the load ends with "no triangles".
             g.indices({0, 1}, 5123);
             return g.glb(
                 R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"nodes":[{"mesh":0}])");
         }(),
         "no triangles"},
        {"unsigned short positions", prim_with(R"({"bufferView":0,"count":3,"componentType":5123,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"VEC2 positions", prim_with(R"({"bufferView":0,"count":3,"componentType":5126,"type":"VEC2"})"),
         "bad POSITION accessor"},
        {"unknown type", prim_with(R"({"bufferView":0,"count":3,"componentType":5126,"type":"MAT4"})"),
         "bad POSITION accessor"},
        {"unknown component type", prim_with(R"({"bufferView":0,"count":3,"componentType":5127,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"zero count", prim_with(R"({"bufferView":0,"count":0,"componentType":5126,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"negative count", prim_with(R"({"bufferView":0,"count":-3,"componentType":5126,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"count past the view", prim_with(R"({"bufferView":0,"count":4,"componentType":5126,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"huge count", prim_with(R"({"bufferView":0,"count":2147483647,"componentType":5126,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"count past 32 bits", prim_with(R"({"bufferView":0,"count":1e300,"componentType":5126,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"negative offset",
         prim_with(R"({"bufferView":0,"count":2,"componentType":5126,"type":"VEC3","byteOffset":-12})"),
         "bad POSITION accessor"},
        {"offset past the view",
         prim_with(R"({"bufferView":0,"count":3,"componentType":5126,"type":"VEC3","byteOffset":4})"),
         "bad POSITION accessor"},
        {"missing view", prim_with(R"({"bufferView":7,"count":3,"componentType":5126,"type":"VEC3"})"),
         "bad POSITION accessor"},
        {"no view", prim_with(R"({"count":3,"componentType":5126,"type":"VEC3"})"), "bad POSITION accessor"},
        {"missing accessor",
         triangle_glb(tri, R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":9}}]}])" + one_node),
         "bad POSITION accessor"},
        {"no POSITION", triangle_glb(tri, R"(,"meshes":[{"primitives":[{"attributes":{"NORMAL":0}}]}])" + one_node),
         "bad POSITION accessor"},
        {"no attributes", triangle_glb(tri, R"(,"meshes":[{"primitives":[{}]}])" + one_node), "bad POSITION accessor"},
        {"no BIN chunk",
         [] {
             glb_build g;
             g.floats(tri, 3);
             // Drops both the "buffers" entry and the BIN chunk, while the view and accessor are
             // still written and refer to buffer 0.
             g.with_bin = false;
             return g.glb(R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}])");
         }(),
         "bad POSITION accessor"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(load(r.bytes), nullptr) << r.what;
        EXPECT_EQ(error, r.message) << r.what;
    }
}

TEST_F(MeshErrors, ViewBoundsAndStrides) {
    // Here the view is under test: the given text becomes view 1, read by accessor 1 as three
    // float VEC3s. The BIN chunk is 36 bytes, just enough for them when tightly packed.
    auto with_view = [](const std::string& view, const std::string& extra = "") {
        glb_build g;
        g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
        g.views.push_back(view);
        g.accessors.push_back(R"({"bufferView":1,"count":3,"componentType":5126,"type":"VEC3")" + extra + "}");
        return g.glb(R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":1}}]}],"nodes":[{"mesh":0}])");
    };
    // The last vertex ends at 2 * stride + 12: stride 12 gives 36 and fits, stride 16 gives 44 and
    // does not. The view at offset -4 with length 40 would end exactly at byte 36, so its end
    // alone does not reveal the fault. The huge values would overflow 32-bit sums.
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    } rows[] = {
        {"the same view", with_view(R"({"buffer":0,"byteOffset":0,"byteLength":36})"), true},
        {"view past BIN", with_view(R"({"buffer":0,"byteOffset":4,"byteLength":36})"), false},
        {"negative view offset", with_view(R"({"buffer":0,"byteOffset":-4,"byteLength":40})"), false},
        {"negative view length", with_view(R"({"buffer":0,"byteOffset":0,"byteLength":-1})"), false},
        {"huge view length", with_view(R"({"buffer":0,"byteOffset":2147483647,"byteLength":2147483647})"), false},
        {"stride below the element", with_view(R"({"buffer":0,"byteLength":36,"byteStride":8})"), false},
        {"negative stride", with_view(R"({"buffer":0,"byteLength":36,"byteStride":-12})"), false},
        {"stride too wide for the view", with_view(R"({"buffer":0,"byteLength":36,"byteStride":16})"), false},
        {"stride that fits", with_view(R"({"buffer":0,"byteLength":36,"byteStride":12})"), true},
        {"huge stride", with_view(R"({"buffer":0,"byteLength":36,"byteStride":2147483647})"), false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(load(r.bytes) != nullptr, r.loads) << r.what << ": " << error;
        // Whatever is wrong with the view, the message names the accessor that uses it.
        if (!r.loads) {
            EXPECT_EQ(error, "bad POSITION accessor") << r.what;
        }
    }
}

TEST_F(MeshErrors, TooManyVerticesAndTriangles) {
    glb_build g;
    // Two primitives share these 40000 vertices. Either one would fit alone, but together they
    // count as 80000, so the limit applies to the sum over primitives and not to distinct
    // accessors.
    std::vector<float> pos(40000 * 3);
    for (size_t i = 0; i < pos.size(); ++i) pos[i] = float(i % 1000);
    g.floats(pos, 3);
    EXPECT_EQ(load(g.glb(R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":0}}]}],
        "nodes":[{"mesh":0}])")),
              nullptr);
    EXPECT_EQ(error, "mesh too big (>64k vertices)");

    // More triangles than the arrays are allowed to hold.
    glb_build big;
    big.floats(tri, 3);
    // One triangle more than the maximum. Each index is a zero byte, so it is in range for the
    // three vertices and only the number of triangles can stop the load. Component type 5121 keeps
    // the data at one byte per index.
    const std::vector<uint8_t> zeros(size_t(SURF_MESH_MAX_TRIANGLES) * 3 + 3, 0);
    big.accessor(big.view(zeros.data(), zeros.size()), int(zeros.size()), 5121, "SCALAR");
    EXPECT_EQ(load(big.glb(R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
        "nodes":[{"mesh":0}])")),
              nullptr);
    // Going over the triangle limit is reported with the same words as a failed allocation.
    EXPECT_EQ(error, "out of memory");
}

TEST_F(MeshErrors, MessageBufferIsClearedAndCut) {
    const std::vector<uint8_t> bad(10, 0);
    // Room for four characters and the terminator, so "not a glTF 2 .glb" is cut to "not ".
    char buf[5] = "full";
    EXPECT_EQ(surf_mesh_load(bad.data(), bad.size(), nullptr, 0, false, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "not ");
    const std::vector<uint8_t> good = triangle_glb(tri, one_mesh + one_node);
    // The buffer still holds "not " from the failed load, so the empty string below proves that a
    // successful load clears it.
    surf_mesh* m = surf_mesh_load(good.data(), good.size(), nullptr, 0, false, buf, sizeof buf);
    ASSERT_TRUE(m);
    EXPECT_STREQ(buf, "");
    // This mesh did not come through load(), so the fixture does not own it and the test must free
    // it.
    surf_mesh_free(m);
    surf_mesh_free(nullptr);
}

TEST(MeshJson, TokensAndLookups) {
    const std::string text = R"({"a":{"x":[1,{"y":2},"s"],"k":"v"},"b":[10,-2.5e1,true,"\"q\"",nan],"c":1e999,
        "d":-1e999,"e":1e-999,"f":"a\\"})";
    // The document points into `text` instead of holding a copy here, so the string must outlive
    // the lookups. It starts with no tokens; the tokenizer supplies them and returns null on
    // success.
    surf_json_doc doc{text.data(), int32_t(text.size()), nullptr, 0, nullptr, 0};
    ASSERT_EQ(surf_json_tokenize(&doc), nullptr);
    // Token 0 is the root object. Lookups take and return token indices, with -1 for anything not
    // found.
    const int32_t a = surf_json_object_get(&doc, 0, "a");
    const int32_t x = surf_json_object_get(&doc, a, "x");
    EXPECT_EQ(surf_json_array_size(&doc, x), 3);
    EXPECT_EQ(surf_json_int(&doc, surf_json_object_get(&doc, surf_json_array_item(&doc, x, 1), "y"), 0), 2);
    EXPECT_TRUE(surf_json_string_is(&doc, surf_json_array_item(&doc, x, 2), "s"));
    EXPECT_EQ(surf_json_array_item(&doc, x, 3), -1);
    EXPECT_EQ(surf_json_array_item(&doc, x, -1), -1);
    EXPECT_TRUE(surf_json_string_is(&doc, surf_json_object_get(&doc, a, "k"), "v"));
    EXPECT_EQ(surf_json_object_get(&doc, a, "y"), -1);  // only direct keys
    EXPECT_EQ(surf_json_object_get(&doc, x, "y"), -1);  // not an object
    const int32_t b = surf_json_object_get(&doc, 0, "b");
    EXPECT_EQ(surf_json_double(&doc, surf_json_array_item(&doc, b, 1), 0), -25.0);
    EXPECT_EQ(surf_json_int(&doc, surf_json_array_item(&doc, b, 1), 0), -25);
    // The last argument is the fallback, returned when the token is not a number.
    EXPECT_EQ(surf_json_double(&doc, surf_json_array_item(&doc, b, 2), 7), 7);  // true is no number
    EXPECT_EQ(surf_json_double(&doc, surf_json_array_item(&doc, b, 3), 7), 7);  // strings are no numbers
    // Strings are compared as written in the file, without decoding escapes, so the expected text
    // includes the backslashes.
    EXPECT_TRUE(surf_json_string_is(&doc, surf_json_array_item(&doc, b, 3), "\\\"q\\\""));
    EXPECT_EQ(surf_json_int(&doc, surf_json_array_item(&doc, b, 4), 0), INT32_MIN);  // NaN
    // 1e999 is beyond the range of a double and becomes infinity; conversion to int clamps it to
    // the nearest limit. Likewise -1e999 gives INT32_MIN, and 1e-999 underflows to 0 and still
    // counts as a number, so the fallback of 1 is not used.
    EXPECT_EQ(surf_json_int(&doc, surf_json_object_get(&doc, 0, "c"), 0), INT32_MAX);
    EXPECT_EQ(surf_json_int(&doc, surf_json_object_get(&doc, 0, "d"), 0), INT32_MIN);
    EXPECT_EQ(surf_json_double(&doc, surf_json_object_get(&doc, 0, "e"), 1), 0.0);
    // The string ends in an escaped backslash, which must not be taken as escaping the closing
    // quote.
    EXPECT_TRUE(surf_json_string_is(&doc, surf_json_object_get(&doc, 0, "f"), "a\\\\"));
    EXPECT_EQ(surf_json_object_get(&doc, 0, "missing"), -1);
    // The caller owns the token array and releases it with free().
    std::free(doc.tokens);

    // A number at the very end of the text is read without running past it.
    const std::string cut = "{\"n\":12";
    surf_json_doc open{cut.data(), int32_t(cut.size()), nullptr, 0, nullptr, 0};
    // The object is never closed, so tokenizing must report an error after reading 12 as the last
    // bytes of the text.
    EXPECT_NE(surf_json_tokenize(&open), nullptr);
    // Freed after a failure too, as tokens may already have been allocated; free() accepts null if
    // not.
    std::free(open.tokens);
}

}  // namespace
