// The loader's values: normalised vertices, normals, colours from materials,
// vertex colours and textures, double-sided flags, the node hierarchy and
// its limits, and the safety mends (coverage of attributes, 16-bit indices,
// mirrored instances, non-finite data).
#include <cmath>
#include <limits>

#include "mesh_fixture.h"

namespace {

const std::vector<float> tri = {0, 0, 0, 2, 0, 0, 0, 2, 0};
const std::string one_node = ",\"nodes\":[{\"mesh\":0}]";

void expect_vertex(const surf_mesh* m, int i, float x, float y, float z) {
    EXPECT_NEAR(m->vertices[i].x, x, 1e-6) << "vertex " << i;
    EXPECT_NEAR(m->vertices[i].y, y, 1e-6) << "vertex " << i;
    EXPECT_NEAR(m->vertices[i].z, z, 1e-6) << "vertex " << i;
}

std::vector<int> colour(const surf_mesh* m, int t) {
    return {m->colours[3 * t], m->colours[3 * t + 1], m->colours[3 * t + 2]};
}

std::vector<int> normal(const surf_mesh* m, int t) {
    return {m->normals[3 * t], m->normals[3 * t + 1], m->normals[3 * t + 2]};
}

// A 2 x 2 ARGB texture as PNG: red, green / blue, white.
std::vector<uint8_t> texture_png() {
    surf_image* img = surf_image_create(2, 2, SURF_FMT_ARGB8888);
    auto* p = static_cast<uint32_t*>(img->pixels);
    const int row = img->stride / 4;
    p[0] = 0xFFFF0000;
    p[1] = 0xFF00FF00;
    p[row] = 0xFF0000FF;
    p[row + 1] = 0xFFFFFFFF;
    size_t n = 0;
    uint8_t* png = surf_image_encode_png(img, &n);
    std::vector<uint8_t> out(png, png + n);
    surf_png_free(png);
    surf_image_free(img);
    return out;
}

using MeshLoad = MeshTest;

TEST_F(MeshLoad, TriangleIsCentredAndScaledIntoTheUnitSphere) {
    const surf_mesh* m = load(triangle_glb(tri, one_mesh + one_node));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(surf_mesh_tris(m), 1);
    EXPECT_EQ(m->vertex_count, 3);
    const float s = 1.0f / std::sqrt(2.0f);
    expect_vertex(m, 0, -s, -s, 0);
    expect_vertex(m, 1, s, -s, 0);
    expect_vertex(m, 2, -s, s, 0);
    EXPECT_EQ((std::vector<int>{m->triangles[0], m->triangles[1], m->triangles[2]}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(normal(m, 0), (std::vector<int>{0, 0, 127}));
    EXPECT_EQ(colour(m, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(m->flags[0], 0);
    EXPECT_EQ(m->uvs, nullptr);
    EXPECT_EQ(m->textures, nullptr);
    EXPECT_EQ(surf_mesh_tris(nullptr), 0);
}

TEST_F(MeshLoad, MaterialsGiveBaseColourAndDoubleSided) {
    struct row {
        const char* material;
        std::vector<int> rgb;
        int flags;
    } rows[] = {
        {R"({"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]},"doubleSided":true})", {255, 0, 0}, 1},
        {R"({"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25,1.5]}})", {127, 63, 255}, 0},
        {R"({"pbrMetallicRoughness":{"baseColorFactor":[0.5,"x"]},"doubleSided":"true"})", {127, 255, 255}, 0},
        {R"({"pbrMetallicRoughness":{"baseColorFactor":0.5},"doubleSided":1})", {255, 255, 255}, 0},
        {R"({"pbrMetallicRoughness":{"baseColorFactor":[-1,nan,1e999]}})", {0, 0, 255}, 0},
        {R"({"doubleSided":true})", {255, 255, 255}, 1},
    };
    for (const row& r : rows) {
        const std::string rest = ",\"materials\":[" + std::string(r.material) +
                                 "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"material\":0}]}]" +
                                 one_node;
        const surf_mesh* m = load(triangle_glb(tri, rest));
        ASSERT_TRUE(m) << error << " " << r.material;
        EXPECT_EQ(colour(m, 0), r.rgb) << r.material;
        EXPECT_EQ(m->flags[0], r.flags) << r.material;
    }
    // A material index out of range is no material.
    const std::string rest =
        ",\"materials\":[{\"doubleSided\":true}],\"meshes\":[{\"primitives\":[{\"attributes\":"
        "{\"POSITION\":0},\"material\":1}]}]" +
        one_node;
    const surf_mesh* m = load(triangle_glb(tri, rest));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->flags[0], 0);
}

TEST_F(MeshLoad, VertexColoursAreAveragedPerTriangle) {
    glb_build g;
    g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 3);
    const std::vector<uint8_t> bytes = {255, 0, 0, 0, 255, 0, 0, 0, 255, 31, 61, 91};
    g.accessor(g.view(bytes.data(), bytes.size()), 4, 5121, "VEC3");
    g.floats({1, 0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1}, 4);  // three RGBA floats: too few
    g.indices({0, 1, 2, 1, 3, 2}, 5123);
    const std::string rest = R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0,"COLOR_0":1},"indices":3},
        {"attributes":{"POSITION":0,"COLOR_0":2},"indices":3}]}],"nodes":[{"mesh":0}])";
    const surf_mesh* m = load(g.glb(rest));
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->tri_count, 4);
    EXPECT_EQ(colour(m, 0), (std::vector<int>{85, 85, 85}));
    EXPECT_EQ(colour(m, 1), (std::vector<int>{10, 105, 115}));
    // COLOR_0 covering only three of the four positions is not used.
    EXPECT_EQ(colour(m, 2), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(colour(m, 3), (std::vector<int>{255, 255, 255}));
}

TEST_F(MeshLoad, HierarchyInstancesOneMeshUnderEachNode) {
    // Node 0 carries the mesh at x = 0 and has child 1 at +4 (so +4 in world);
    // node 2 is scaled by 2 and mirrors nothing. Without "scenes" only nodes
    // that are nobody's child are roots, so node 1 is drawn once.
    const std::string rest = one_mesh + R"(,"nodes":[{"mesh":0,"children":[1]},
        {"mesh":0,"translation":[4,0,0]},{"mesh":0,"scale":[2,2,2],"translation":[0,10,0]}])";
    const surf_mesh* m = load(triangle_glb({0, 0, 0, 1, 0, 0, 0, 1, 0}, rest));
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->tri_count, 3);
    ASSERT_EQ(m->vertex_count, 9);
    // Offsets survive normalisation as ratios.
    const float unit = m->vertices[1].x - m->vertices[0].x;
    EXPECT_NEAR(m->vertices[3].x - m->vertices[0].x, 4 * unit, 1e-5);
    EXPECT_NEAR(m->vertices[7].x - m->vertices[6].x, 2 * unit, 1e-5);
    EXPECT_NEAR(m->vertices[6].y - m->vertices[0].y, 10 * unit, 1e-5);

    // A scene picks its roots; here node 1 alone, then nodes 1 and 0 (1 twice).
    const std::string scenes = one_mesh + R"(,"nodes":[{"mesh":0,"children":[1]},{"mesh":0}],
        "scene":1,"scenes":[{"nodes":[0]},{"nodes":[1]}])";
    m = load(triangle_glb(tri, scenes));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->tri_count, 1);
    const std::string both = one_mesh + R"(,"nodes":[{"mesh":0,"children":[1]},{"mesh":0}],"scenes":[{"nodes":[1,0]}])";
    m = load(triangle_glb(tri, both));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->tri_count, 3);
}

TEST_F(MeshLoad, MatrixAndTrsGiveTheSameWorld) {
    // Rotation of 90 degrees about z, scale 2, translation (3, 0, 0): once as a
    // column-major matrix, once as T R S.
    const float h = std::sqrt(0.5f);
    const std::string rest = one_mesh + R"(,"nodes":[{"children":[1,2]},
        {"mesh":0,"matrix":[0,2,0,0, -2,0,0,0, 0,0,2,0, 3,0,0,1]},
        {"mesh":0,"translation":[3,0,0],"rotation":[0,0,)" +
                             std::to_string(h) + "," + std::to_string(h) + R"(],"scale":[2,2,2]}])";
    const surf_mesh* m = load(triangle_glb({1, 0, 0, 0, 1, 0, 0, 0, 1}, rest));
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->vertex_count, 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m->vertices[i].x, m->vertices[i + 3].x, 1e-5);
        EXPECT_NEAR(m->vertices[i].y, m->vertices[i + 3].y, 1e-5);
        EXPECT_NEAR(m->vertices[i].z, m->vertices[i + 3].z, 1e-5);
    }
    // (1,0,0) -> (3,2,0); (0,1,0) -> (1,0,0); (0,0,1) -> (3,0,2). Ratios of
    // differences are kept by normalisation.
    const float dx = m->vertices[0].x - m->vertices[1].x, dy = m->vertices[0].y - m->vertices[1].y;
    EXPECT_NEAR(dx, dy, 1e-5);
    EXPECT_NEAR(m->vertices[2].z - m->vertices[0].z, dx, 1e-5);
}

TEST_F(MeshLoad, MirroredInstanceKeepsItsFrontFace) {
    // The same counter-clockwise triangle, plain and mirrored in x: both keep
    // the +z normal, the mirrored one through swapped corners.
    const std::string rest = one_mesh + R"(,"nodes":[{"mesh":0},{"mesh":0,"scale":[-1,1,1]}])";
    const surf_mesh* m = load(triangle_glb({0, 0, 0, 1, 0, 0, 0, 1, 0}, rest));
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->tri_count, 2);
    EXPECT_EQ(normal(m, 0), (std::vector<int>{0, 0, 127}));
    EXPECT_EQ(normal(m, 1), (std::vector<int>{0, 0, 127}));
    EXPECT_EQ((std::vector<int>{m->triangles[3], m->triangles[4], m->triangles[5]}), (std::vector<int>{3, 5, 4}));
}

TEST_F(MeshLoad, DeepChainsAndCyclesStopAfter33Levels) {
    std::string chain = ",\"nodes\":[";
    for (int i = 0; i < 40; ++i)
        chain += (i ? "," : "") + std::string("{\"mesh\":0,\"children\":[") + std::to_string(i + 1) + "]}";
    chain += ",{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}]";
    const surf_mesh* m = load(triangle_glb(tri, one_mesh + chain));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->tri_count, 33);

    m = load(triangle_glb(tri, one_mesh + R"(,"nodes":[{"mesh":0,"children":[0]}],"scenes":[{"nodes":[0]}])"));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->tri_count, 33);
    // Without scenes a node that is its own child is nobody's root.
    EXPECT_EQ(load(triangle_glb(tri, one_mesh + R"(,"nodes":[{"mesh":0,"children":[0]}])")), nullptr);
    EXPECT_EQ(error, "no triangles");
}

TEST_F(MeshLoad, SharedSubtreesAreWalkedWithinABudget) {
    // Each node names the next one twice: 2^32 paths, walked only up to the
    // visit budget.
    std::string dag = ",\"nodes\":[{\"mesh\":0,\"children\":[1,1]}";
    for (int i = 1; i < 33; ++i) dag += ",{\"children\":[" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]}";
    dag += ",{}]";
    const surf_mesh* m = load(triangle_glb(tri, one_mesh + dag));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->tri_count, 1);
}

TEST_F(MeshLoad, IndicesSelectCornersAndSkipBadOnes) {
    glb_build g;
    std::vector<float> pos;
    for (int i = 0; i < 40000; ++i) pos.insert(pos.end(), {float(i % 200), float(i / 200), float(i % 7)});
    g.floats(pos, 3);
    // 5125 indices: a triangle on vertices above 32767 (16-bit unsigned), one
    // with a corner past the end, one ordinary; then 5121 and a bad type.
    g.indices({39999, 39998, 32768, 0, 1, 40000, 0, 201, 1}, 5125);
    g.indices({0, 1, 200}, 5121);
    g.accessor(g.view(pos.data(), 12), 3, 5126, "SCALAR");
    g.floats(std::vector<float>(pos.begin(), pos.begin() + 900), 3);
    const std::string rest = R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]},
        {"primitives":[{"attributes":{"POSITION":0},"indices":2}]},
        {"primitives":[{"attributes":{"POSITION":0},"indices":3}]}],
        "nodes":[{"mesh":0},{"mesh":1,"translation":[0,0,100]}])";
    const surf_mesh* m = load(g.glb(rest));
    ASSERT_FALSE(m);
    EXPECT_EQ(error, "mesh too big (>64k vertices)");

    const std::string small = R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]},
        {"primitives":[{"attributes":{"POSITION":0},"indices":3}]}],"nodes":[{"mesh":0}])";
    m = load(g.glb(small));
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->tri_count, 2);
    EXPECT_EQ((std::vector<int>{m->triangles[0], m->triangles[1], m->triangles[2]}),
              (std::vector<int>{39999, 39998, 32768}));
    EXPECT_EQ((std::vector<int>{m->triangles[3], m->triangles[4], m->triangles[5]}), (std::vector<int>{0, 201, 1}));
    // A float index accessor skips every triangle of its primitive, and 5121
    // indices work.
    const std::string odd = R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":4},"indices":3}]},
        {"primitives":[{"attributes":{"POSITION":4},"indices":2}]}],"nodes":[{"mesh":0},{"mesh":1}])";
    m = load(g.glb(odd));
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->tri_count, 1);
    EXPECT_EQ((std::vector<int>{m->triangles[0], m->triangles[1], m->triangles[2]}), (std::vector<int>{300, 301, 500}));
}

TEST_F(MeshLoad, StridedAndUnalignedAccessors) {
    // Positions interleaved with a float of padding, starting at an odd offset.
    glb_build g;
    std::vector<uint8_t> raw(1 + 3 * 16, 0);
    const float p[3][4] = {{0, 0, 0, 9}, {2, 0, 0, 9}, {0, 2, 0, 9}};
    std::memcpy(raw.data() + 1, p, sizeof p);
    const int v = g.view(raw.data(), raw.size(), 16);
    g.accessor(v, 3, 5126, "VEC3", 1);
    const surf_mesh* m = load(g.glb(one_mesh + one_node));
    ASSERT_TRUE(m) << error;
    const float s = 1.0f / std::sqrt(2.0f);
    expect_vertex(m, 1, s, -s, 0);
}

TEST_F(MeshLoad, TexturesGiveTexelColoursOrKeepUvs) {
    const std::vector<uint8_t> png = texture_png();
    glb_build g;
    g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
    // All corners in the blue texel (u in the left half, v in the lower half);
    // a transform then moves them to the green one.
    g.floats({0.1f, 0.6f, 0.2f, 0.7f, 0.1f, 0.9f}, 2);
    g.floats({0.1f, 0.6f}, 2);  // too few UVs
    const int img_view = g.view(png.data(), png.size());
    const std::string rest = R"(,"images":[{"uri":"x.png"},{"bufferView":)" + std::to_string(img_view) +
                             R"(,"mimeType":"image/png"}],"textures":[{"source":1},{"source":0}],
        "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},
          {"pbrMetallicRoughness":{"baseColorFactor":[0.5,1,1,1],"baseColorTexture":{"index":0,"extensions":
            {"KHR_texture_transform":{"offset":[0.5,-0.5],"scale":[1,1]}}}}},
          {"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}}],
        "meshes":[{"primitives":[
          {"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0},
          {"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":1},
          {"attributes":{"POSITION":0,"TEXCOORD_0":2},"material":0},
          {"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":2}]}],
        "nodes":[{"mesh":0}])";
    const std::vector<uint8_t> glb = g.glb(rest);

    // Untextured: texel colours at the centroid, times the base colour.
    const surf_mesh* m = load(glb);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->tri_count, 4);
    EXPECT_EQ(colour(m, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(colour(m, 1), (std::vector<int>{0, 255, 0}));      // moved to the green texel
    EXPECT_EQ(colour(m, 2), (std::vector<int>{255, 255, 255}));  // UVs do not cover the positions
    EXPECT_EQ(colour(m, 3), (std::vector<int>{255, 255, 255}));  // image 0 has no bytes
    EXPECT_EQ(m->textures, nullptr);

    // With separate texture bytes image 0 decodes too.
    m = load(glb, false, &png);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(colour(m, 3), (std::vector<int>{0, 0, 255}));

    // Textured: the UVs after the transform and the image index stay.
    m = load(glb, true);
    ASSERT_TRUE(m) << error;
    ASSERT_NE(m->textures, nullptr);
    EXPECT_EQ(m->texture_count, 2);
    EXPECT_EQ(m->textures[0], nullptr);
    ASSERT_NE(m->textures[1], nullptr);
    EXPECT_EQ(m->tex_index[0], 1);
    EXPECT_EQ(m->tex_index[1], 1);
    EXPECT_EQ(m->tex_index[2], -1);
    EXPECT_EQ(m->tex_index[3], -1);
    EXPECT_EQ(colour(m, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(colour(m, 1), (std::vector<int>{127, 255, 255}));
    const std::vector<float> uv0(m->uvs, m->uvs + 6), uv1(m->uvs + 6, m->uvs + 12), uv2(m->uvs + 12, m->uvs + 18);
    EXPECT_EQ(uv0, (std::vector<float>{0.1f, 0.6f, 0.2f, 0.7f, 0.1f, 0.9f}));
    EXPECT_EQ(uv1, (std::vector<float>{0.1f + 0.5f, 0.6f - 0.5f, 0.2f + 0.5f, 0.7f - 0.5f, 0.1f + 0.5f, 0.9f - 0.5f}));
    EXPECT_EQ(uv2, (std::vector<float>(6, 0.0f)));
}

TEST_F(MeshLoad, NonFiniteDataIsRefusedOrClamped) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {inf, -inf, nan}) {
        EXPECT_EQ(load(triangle_glb({0, 0, 0, bad, 0, 0, 0, 1, 0}, one_mesh + one_node)), nullptr);
        EXPECT_EQ(error, "bad POSITION accessor");
    }
    // Finite positions that a transform takes past the float range.
    EXPECT_EQ(load(triangle_glb(tri, one_mesh + R"(,"nodes":[{"mesh":0,"scale":[1e39,1,1]}])")), nullptr);
    EXPECT_EQ(error, "bad POSITION accessor");
    EXPECT_EQ(load(triangle_glb(tri, one_mesh + R"(,"nodes":[{"mesh":0,"translation":[1e400,0,0]}])")), nullptr);
    EXPECT_EQ(error, "bad POSITION accessor");

    // Huge but finite positions: normals and normalisation stay finite.
    const surf_mesh* m = load(triangle_glb({-3e38f, 0, 0, 3e38f, 0, 0, 0, 3e38f, 0}, one_mesh + one_node));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(normal(m, 0), (std::vector<int>{0, 0, 127}));
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::fabs(m->vertices[i].x), 1.0f);

    // Non-finite UVs are clamped (textured) or sample a texel (untextured).
    const std::vector<uint8_t> png = texture_png();
    glb_build g;
    g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
    g.floats({nan, inf, -inf, 1e30f, 0.5f, 0.5f}, 2);
    const int img_view = g.view(png.data(), png.size());
    const std::string rest = R"(,"images":[{"bufferView":)" + std::to_string(img_view) +
                             R"(}],"textures":[{"source":0}],"materials":[{"pbrMetallicRoughness":
        {"baseColorTexture":{"index":0}}}],"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},
        "material":0}]}],"nodes":[{"mesh":0}])";
    m = load(g.glb(rest), true);
    ASSERT_TRUE(m) << error;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(m->uvs[i])) << i;
    EXPECT_EQ(m->uvs[0], 0.0f);
    EXPECT_EQ(m->uvs[1], 65536.0f);
    EXPECT_EQ(m->uvs[2], -65536.0f);
    ASSERT_TRUE(load(g.glb(rest))) << error;
}

TEST_F(MeshLoad, TextureBytesAreOptionalWithoutAnEngine) {
    // Stopped engine: images cannot be made, the geometry still loads.
    surf_deinit();
    const std::vector<uint8_t> glb = triangle_glb(tri, one_mesh + one_node);
    char err[64];
    surf_mesh* m = surf_mesh_load(glb.data(), glb.size(), nullptr, 0, true, err, sizeof err);
    ASSERT_TRUE(m) << err;
    EXPECT_EQ(m->tri_count, 1);
    surf_mesh_free(m);
    ASSERT_TRUE(surf_init(fake_backend_open(8, 8), 8, 8, nullptr));
}

}  // namespace
