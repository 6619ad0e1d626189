// The rasteriser: flat shading values on known triangles, the three culling
// modes, depth order independent of drawing order, repeatable output,
// texturing, refused targets and hostile parameters.
#include <cmath>
#include <cstring>
#include <limits>

#include "mesh_fixture.h"

namespace {

// Lets image_ptr release an image through surf_image_free, also when a failed ASSERT leaves the
// test early.
struct image_deleter {
    void operator()(surf_image* img) const { surf_image_free(img); }
};
using image_ptr = std::unique_ptr<surf_image, image_deleter>;

class MeshRender : public MeshTest {
protected:
    // Zero marks a pixel as not drawn, which the counting and per-pixel checks below rely on. The
    // clear covers stride x h bytes, row padding included, so that whole buffers can be compared.
    image_ptr target(int format, int w = 64, int h = 64) {
        image_ptr img(surf_image_create(w, h, format));
        if (img) std::memset(img->pixels, 0, size_t(img->stride) * h);
        return img;
    }
    // One primitive of the positions with an optional material.
    const surf_mesh* mesh_of(const std::vector<float>& pos, const std::string& material = "") {
        // With no material given, both the array and the primitive's reference are left out, and
        // the triangle loads white and single-sided. The tests never free the returned mesh, and
        // RepeatedRendersAreIdentical still uses one after a second load, so a result has to
        // outlive the next call.
        const std::string mat = material.empty() ? "" : ",\"materials\":[" + material + "]";
        const std::string ref = material.empty() ? "" : ",\"material\":0";
        return load(triangle_glb(pos, mat + R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0})" + ref +
                                          R"(}]}],"nodes":[{"mesh":0}])"));
    }
};

// The stride is in bytes and may exceed w x 4, so the row step is stride / 4 pixels. Coordinates
// are not checked; callers stay inside the image.
uint32_t argb_at(const surf_image* img, int x, int y) {
    return static_cast<const uint32_t*>(img->pixels)[y * (img->stride / 4) + x];
}
uint16_t rgb565_at(const surf_image* img, int x, int y) {
    return static_cast<const uint16_t*>(img->pixels)[y * (img->stride / 2) + x];
}
// This counts non-zero values, not writes: opaque black counts in ARGB8888 because of its alpha,
// but black in RGB565 looks the same as an untouched pixel.
int count_nonzero(const surf_image* img) {
    int n = 0;
    for (int y = 0; y < img->h; ++y)
        for (int x = 0; x < img->w; ++x)
            n += img->format == SURF_FMT_ARGB8888 ? argb_at(img, x, y) != 0 : rgb565_at(img, x, y) != 0;
    return n;
}
// Copies the padding at the end of each row too, so two images compare equal only if their padding
// matches as well.
std::vector<uint8_t> pixels(const surf_image* img) {
    const auto* p = static_cast<const uint8_t*>(img->pixels);
    return std::vector<uint8_t>(p, p + size_t(img->stride) * img->h);
}

// The shade of light level `level`, from its definition.
uint32_t gamma_of(int level) { return uint32_t(std::pow(level / 128.0, 0.45454544) * 256.0 + 0.5); }

// A triangle in the z = 0 plane, counter-clockwise seen from +z (the camera).
const std::vector<float> facing = {-1, -1, 0, 1, -1, 0, 0, 1, 0};

TEST_F(MeshRender, FacingTriangleShade) {
    const surf_mesh* m = mesh_of(facing, R"({"pbrMetallicRoughness":{"baseColorFactor":[0.8,0.4,0.2,1]}})");
    ASSERT_TRUE(m) << error;
    // 0.8 x 255 = 204; the other two factors give 102 and 51 in the same way, the values used for
    // g and b below.
    ASSERT_EQ(m->colours[0], 204);
    // Normal (0, 0, 1): k = 0.78, level = truncate((0.65 x 0.78 + 0.35) x 128 + 0.5) = 110.
    const uint32_t shade = gamma_of(110);
    // (110 / 128) ^ 0.4545 x 256 is about 238.96, and adding 0.5 before truncation gives 239.
    EXPECT_EQ(shade, 239u);
    // The shade is a fraction of 256, so each channel is multiplied and shifted down by 8: 204,
    // 102 and 51 become 190, 95 and 47.
    const uint32_t r = (204 * shade) >> 8, g = (102 * shade) >> 8, b = (51 * shade) >> 8;
    image_ptr argb = target(SURF_FMT_ARGB8888), rgb = target(SURF_FMT_RGB565);
    ASSERT_TRUE(surf_mesh_render(m, argb.get(), -1, 0, 0, 0, 40, 32, 32));
    ASSERT_TRUE(surf_mesh_render(m, rgb.get(), -1, 0, 0, 0, 40, 32, 32));
    EXPECT_EQ(argb_at(argb.get(), 32, 32), 0xFF000000u | r << 16 | g << 8 | b);
    // RGB565 keeps the top 5, 6 and 5 bits of the shaded channels by truncation, so a renderer
    // that rounded or dithered would fail here.
    EXPECT_EQ(rgb565_at(rgb.get(), 32, 32), ((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
    // Corners outside the triangle stay clear; its area is about right
    // (perspective at depth 3: scale x 3 / 3 = 40 pixels per unit).
    EXPECT_EQ(argb_at(argb.get(), 2, 2), 0u);
    const int area = count_nonzero(argb.get());
    // The side is about 56.6 pixels, so the expected area is 1600 with a tolerance of 160 for the
    // pixels along the edges.
    const double side = 40.0 * 2 / std::sqrt(2.0);  // 2 units wide and high before normalisation by sqrt(2)
    EXPECT_NEAR(area, 0.5 * side * side, 0.05 * side * side);
}

TEST_F(MeshRender, FaceTowardsTheLightKeepsItsColourAndAwayGetsGamma45) {
    // Two vectors perpendicular to the light direction (-0.3, 0.55, 0.78)
    // span a triangle whose normal points at the light.
    const double l[3] = {-0.3, 0.55, 0.78};
    const double u[3] = {0.55, 0.3, 0};  // l x z, scaled
    // v is l x u. As u is perpendicular to l, u x v = l (u . u), so the corners 0, u, v wind
    // around a normal along +l. Swapping u and v in the list below would turn it away from the
    // light.
    const double v[3] = {l[1] * u[2] - l[2] * u[1], l[2] * u[0] - l[0] * u[2], l[0] * u[1] - l[1] * u[0]};
    std::vector<float> lit = {0, 0, 0, float(u[0]), float(u[1]), float(u[2]), float(v[0]), float(v[1]), float(v[2])};
    const surf_mesh* m =
        mesh_of(lit, R"({"pbrMetallicRoughness":{"baseColorFactor":[0.8,0.4,0.2,1]},"doubleSided":true})");
    ASSERT_TRUE(m) << error;
    // The light vector has a length of almost exactly 1, so the stored z should be near 0.78 x 127
    // = 99. This confirms the winding before any pixel is judged.
    ASSERT_GT(m->normals[2], 90);
    image_ptr img = target(SURF_FMT_ARGB8888);
    ASSERT_TRUE(surf_mesh_render(m, img.get(), 0, 0, 0, 0, 40, 32, 32));
    int lit_pixels = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (argb_at(img.get(), x, y)) {
                // With k = 1 the level is truncate(128.5) = 128 and its shade is 256, so the shift
                // by 8 returns 204, 102, 51 unchanged, which is CC, 66, 33.
                EXPECT_EQ(argb_at(img.get(), x, y), 0xFFCC6633u);
                ++lit_pixels;
            }
    // The loop above checks only pixels that were drawn, so an empty image would pass without this
    // count.
    EXPECT_GT(lit_pixels, 50);

    // A face seen from the front whose normal points down, away from the light.
    const std::vector<float> down = {1, 0, 0, -1, 0, 0, 0, -0.3f, -1};
    // The cross product of its edges is (0, -2, 0.6): the small positive z keeps the front towards
    // the camera, while the dot product with the light is 0.6 x 0.78 - 2 x 0.55 = -0.63. Negative
    // light counts as k = 0, which leaves truncate(0.35 x 128 + 0.5) = 45.
    m = mesh_of(down);
    ASSERT_TRUE(m) << error;
    ASSERT_LT(m->normals[1], 0);
    img = target(SURF_FMT_ARGB8888);
    ASSERT_TRUE(surf_mesh_render(m, img.get(), 1, 0, 0, 0, 40, 32, 32));
    const uint32_t g = (255 * gamma_of(45)) >> 8;
    EXPECT_EQ(count_nonzero(img.get()) > 0, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (argb_at(img.get(), x, y)) {
                ASSERT_EQ(argb_at(img.get(), x, y), 0xFF000000u | g << 16 | g << 8 | g);
            }
}

TEST_F(MeshRender, CullingModes) {
    // Cull 0 draws both sides, 1 drops back faces even on a double-sided material, and -1 lets the
    // material's flag decide. Turning by 180 degrees about y shows the back. The last row uses the
    // most permissive settings, so only the zero area can be what stops the drawing.
    struct row {
        float ry;
        int cull;
        bool double_sided;
        bool drawn;
    } rows[] = {
        {0, -1, false, true},  {0, 0, false, true},    {0, 1, false, true},   {0, -1, true, true},
        {180, 0, false, true}, {180, 1, false, false}, {180, 1, true, false}, {180, -1, false, false},
        {180, -1, true, true}, {90, 0, true, false},  // edge-on: D = 0
    };
    for (const row& r : rows) {
        const surf_mesh* m = mesh_of(facing, r.double_sided ? R"({"doubleSided":true})" : R"({"doubleSided":false})");
        ASSERT_TRUE(m) << error;
        image_ptr img = target(SURF_FMT_RGB565);
        ASSERT_TRUE(surf_mesh_render(m, img.get(), r.cull, 0, r.ry, 0, 40, 32, 32));
        EXPECT_EQ(count_nonzero(img.get()) > 0, r.drawn)
            << "ry " << r.ry << " cull " << r.cull << " ds " << r.double_sided;
    }
    // A back face is lit from its visible side: turned around, the facing
    // triangle's normal points away from the camera, negated it gives k = 0.78.
    const surf_mesh* m = mesh_of(facing, R"({"doubleSided":true})");
    image_ptr front = target(SURF_FMT_ARGB8888), back = target(SURF_FMT_ARGB8888);
    ASSERT_TRUE(surf_mesh_render(m, front.get(), 0, 0, 0, 0, 40, 32, 32));
    ASSERT_TRUE(surf_mesh_render(m, back.get(), 0, 0, 180, 0, 40, 32, 32));
    // 255 x 239 >> 8 is 238, and multiplying by 0x010101 copies it into all three channels, giving
    // EEEEEE. The mask on the left drops the alpha byte.
    EXPECT_EQ(argb_at(back.get(), 32, 32) & 0xFFFFFF, 0xFFFFFFu & ((255 * gamma_of(110) >> 8) * 0x010101u));
}

TEST_F(MeshRender, NearerTriangleWinsInEitherOrder) {
    // Two overlapping facing triangles at z = +0.5 (near, red) and z = -0.5
    // (far, green), stored in both orders.
    const std::vector<float> near_t = {-1, -1, 0.5f, 1, -1, 0.5f, 0, 1, 0.5f};
    const std::vector<float> far_t = {-1, -1, -0.5f, 1, -1, -0.5f, 0, 1, -0.5f};
    const char* mats = R"(,"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}},
        {"pbrMetallicRoughness":{"baseColorFactor":[0,1,0,1]}}])";
    std::vector<image_ptr> images;
    for (bool near_first : {true, false}) {
        glb_build g;
        g.floats(near_first ? near_t : far_t, 3);
        g.floats(near_first ? far_t : near_t, 3);
        // The material index moves with the positions, so the near triangle is red and the far one
        // green in both files; only the storage order differs.
        const std::string prims =
            near_first ? R"({"attributes":{"POSITION":0},"material":0},{"attributes":{"POSITION":1},"material":1})"
                       : R"({"attributes":{"POSITION":0},"material":1},{"attributes":{"POSITION":1},"material":0})";
        const surf_mesh* m =
            load(g.glb(std::string(mats) + ",\"meshes\":[{\"primitives\":[" + prims + "]}],\"nodes\":[{\"mesh\":0}]"));
        ASSERT_TRUE(m) << error;
        images.push_back(target(SURF_FMT_ARGB8888));
        ASSERT_TRUE(surf_mesh_render(m, images.back().get(), -1, 0, 0, 0, 30, 32, 32));
        // The mask keeps green and blue, so any trace of the far triangle at this pixel fails. The
        // next check rules out a pixel that is merely black.
        EXPECT_EQ(argb_at(images.back().get(), 32, 34) & 0x00FFFF, 0u) << "red at the centre";
        EXPECT_NE(argb_at(images.back().get(), 32, 34) & 0xFF0000, 0u);
    }
    // Comparing whole images also covers the outlines, where only one of the triangles may reach a
    // pixel.
    EXPECT_EQ(pixels(images[0].get()), pixels(images[1].get()));
}

TEST_F(MeshRender, RepeatedRendersAreIdentical) {
    const surf_mesh* sphere = load(icosphere_glb(2, 5123));
    ASSERT_TRUE(sphere) << error;
    // Each subdivision splits a face into four: 20 x 4 x 4 = 320.
    EXPECT_EQ(sphere->tri_count, 320);
    // Outward normals: every stored normal points away from the centre.
    for (int t = 0; t < sphere->tri_count; ++t) {
        // The mesh is centred on the origin, so a corner's position doubles as the outward
        // direction, and a positive dot product with the normal means the face looks outwards.
        const surf_mesh_vertex& a = sphere->vertices[sphere->triangles[3 * t]];
        const int8_t* n = &sphere->normals[3 * t];
        ASSERT_GT(a.x * n[0] + a.y * n[1] + a.z * n[2], 0) << t;
    }
    const surf_mesh* other = mesh_of(facing);
    for (int format : {SURF_FMT_RGB565, SURF_FMT_ARGB8888}) {
        image_ptr a = target(format, 80, 60), b = target(format, 80, 60);
        ASSERT_TRUE(surf_mesh_render(sphere, a.get(), 1, 10, 20, 30, 25, 40, 30));
        // This leaves the depths of another mesh behind. Only the pixels are cleared afterwards,
        // so the sphere matches image a only if each render starts from fresh depth values.
        ASSERT_TRUE(surf_mesh_render(other, b.get(), 0, 0, 0, 0, 25, 40, 30));  // a different depth buffer
        std::memset(b->pixels, 0, size_t(b->stride) * b->h);
        ASSERT_TRUE(surf_mesh_render(sphere, b.get(), 1, 10, 20, 30, 25, 40, 30));
        EXPECT_EQ(pixels(a.get()), pixels(b.get()));
        // The target is not cleared this time: earlier pixels must not affect the result either.
        ASSERT_TRUE(surf_mesh_render(sphere, b.get(), 1, 10, 20, 30, 25, 40, 30));  // over its own output
        EXPECT_EQ(pixels(a.get()), pixels(b.get()));
        // Single-sided back faces are dropped by default as by cull True.
        image_ptr c = target(format, 80, 60);
        ASSERT_TRUE(surf_mesh_render(sphere, c.get(), -1, 10, 20, 30, 25, 40, 30));
        EXPECT_EQ(pixels(a.get()), pixels(c.get()));
        // A disc of radius 25 covers about 1960 pixels; the lower bound leaves room for the
        // faceted outline and rules out a match between empty images.
        EXPECT_GT(count_nonzero(a.get()), 1500);
    }
}

TEST_F(MeshRender, TexturedTrianglesSampleTheirTexture) {
    // A 2 x 1 texture, red | blue; the triangle's UVs cover only the left half.
    surf_image* tex = surf_image_create(2, 1, SURF_FMT_ARGB8888);
    static_cast<uint32_t*>(tex->pixels)[0] = 0xFFFF0000;
    static_cast<uint32_t*>(tex->pixels)[1] = 0xFF0000FF;
    size_t n = 0;
    uint8_t* png = surf_image_encode_png(tex, &n);
    // The bytes are copied because the encoder's buffer is released on the next line.
    const std::vector<uint8_t> png_bytes(png, png + n);
    surf_png_free(png);
    surf_image_free(tex);

    glb_build g;
    g.floats(facing, 3);
    // All u values lie between 0.1 and 0.4, below the texel border at 0.5. Blending neighbouring
    // texels would still mix in blue for u above 0.25, so the exact colours below also show that a
    // single texel is taken.
    g.floats({0.1f, 0.1f, 0.4f, 0.1f, 0.2f, 0.9f}, 2);
    // The image entry has neither a URI nor a buffer view; its pixels come from the separate bytes
    // passed to load.
    const std::string rest = R"(,"images":[{"mimeType":"image/png"}],"textures":[{"source":0}],
        "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],"nodes":[{"mesh":0}])";
    const surf_mesh* m = load(g.glb(rest), true, &png_bytes);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->tex_index[0], 0);
    // s is 255 x 239 >> 8 = 238, the shade of a white base colour, which is then multiplied by the
    // texel.
    const uint32_t shade = gamma_of(110), s = (255 * shade) >> 8;
    image_ptr argb = target(SURF_FMT_ARGB8888), rgb = target(SURF_FMT_RGB565);
    ASSERT_TRUE(surf_mesh_render(m, argb.get(), -1, 0, 0, 0, 40, 32, 32));
    ASSERT_TRUE(surf_mesh_render(m, rgb.get(), -1, 0, 0, 0, 40, 32, 32));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            if (argb_at(argb.get(), x, y)) {
                // The second multiplication truncates again: 255 x 238 / 256 gives a red of 237,
                // not 238.
                ASSERT_EQ(argb_at(argb.get(), x, y), 0xFF000000u | ((255 * s) / 256) << 16);
            }
            if (rgb565_at(rgb.get(), x, y)) {
                // The product 255 x 238 = 0xED12 already has its top five bits where RGB565 keeps
                // red, so masking alone gives 0xE800.
                ASSERT_EQ(rgb565_at(rgb.get(), x, y), (255 * s) & 0xF800);
            }
        }
    EXPECT_GT(count_nonzero(argb.get()), 300);
}

TEST_F(MeshRender, RefusedTargetsStayUntouched) {
    const surf_mesh* m = mesh_of(facing);
    ASSERT_TRUE(m) << error;
    image_ptr a8 = target(SURF_FMT_A8);
    // The fill is 7 rather than 0 so that a renderer which cleared the target before refusing it
    // would be noticed.
    std::memset(a8->pixels, 7, size_t(a8->stride) * a8->h);
    const std::vector<uint8_t> before = pixels(a8.get());
    EXPECT_FALSE(surf_mesh_render(m, a8.get(), -1, 0, 0, 0, 40, 32, 32));
    EXPECT_EQ(pixels(a8.get()), before);
    EXPECT_FALSE(surf_mesh_render(nullptr, a8.get(), -1, 0, 0, 0, 40, 32, 32));
    EXPECT_FALSE(surf_mesh_render(m, nullptr, -1, 0, 0, 0, 40, 32, 32));
    // A supported format with null pixels and zero size, so the refusal cannot come from the
    // format. It lives on the stack and must not go to surf_image_free.
    surf_image empty{};
    empty.format = SURF_FMT_RGB565;
    EXPECT_FALSE(surf_mesh_render(m, &empty, -1, 0, 0, 0, 40, 32, 32));
}

TEST_F(MeshRender, HostileParametersDrawNothingHarmful) {
    const surf_mesh* m = load(icosphere_glb(1, 5121));
    ASSERT_TRUE(m) << error;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // 3e38 is just below the float limit, so multiplying it overflows to infinity; 1e-30 and 0
    // shrink the mesh to a point when used as the scale.
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 3e38f, 1e-30f, 0};
    image_ptr img = target(SURF_FMT_RGB565, 40, 30);
    for (float v : values) {
        // Each value goes into one angle, the scale and the two centre coordinates in turn, then
        // into all three of the latter together. The call must still return true, as odd numbers
        // are not a refused target; the pixels are not checked here.
        EXPECT_TRUE(surf_mesh_render(m, img.get(), 0, v, 0, 0, 20, 20, 15));
        EXPECT_TRUE(surf_mesh_render(m, img.get(), 0, 0, 0, 0, v, 20, 15));
        EXPECT_TRUE(surf_mesh_render(m, img.get(), 0, 0, 0, 0, 20, v, 15));
        EXPECT_TRUE(surf_mesh_render(m, img.get(), 0, 0, 0, 0, 20, 20, v));
        EXPECT_TRUE(surf_mesh_render(m, img.get(), 0, 0, 0, 0, v, v, -v));
    }
    // Huge triangles far off to one side cover the image or nothing, sanely.
    std::memset(img->pixels, 0, size_t(img->stride) * img->h);
    EXPECT_TRUE(surf_mesh_render(m, img.get(), 0, 0, 0, 0, 1e7f, 20, 15));
    EXPECT_GT(count_nonzero(img.get()), 0);
}

TEST_F(MeshRender, ScratchIsFreedWithTheEngine) {
    const surf_mesh* m = mesh_of(facing);
    ASSERT_TRUE(m) << error;
    image_ptr img = target(SURF_FMT_RGB565);
    ASSERT_TRUE(surf_mesh_render(m, img.get(), -1, 0, 0, 0, 40, 32, 32));
    surf_mesh_scratch_free();
    // The second call finds nothing left to free and must be harmless.
    surf_mesh_scratch_free();
    const std::vector<uint8_t> once = pixels(img.get());
    std::memset(img->pixels, 0, size_t(img->stride) * img->h);
    // Rendering after the release has to set up its working memory again and give the same pixels
    // as before.
    ASSERT_TRUE(surf_mesh_render(m, img.get(), -1, 0, 0, 0, 40, 32, 32));
    EXPECT_EQ(pixels(img.get()), once);
}

}  // namespace
