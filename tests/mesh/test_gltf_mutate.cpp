// A bounded mutation loop over valid files through the loader and the
// rasteriser (run under the sanitizer build too, where no libFuzzer build is
// needed): flipped bits, interesting bytes, cut files, rewritten numbers.
#include <random>

#include "gltf_fuzz_one.h"
#include "mesh_fixture.h"

namespace {

using MeshMutate = MeshTest;

// The loop starts from three files that take different paths: a sphere, a parent and child node
// where the child carries both a mirroring scale and a matrix, and a quad with a material, texture
// transform, UVs, vertex colours and indices.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    out.push_back(icosphere_glb(1, 5121));
    out.push_back(triangle_glb({0, 0, 0, 2, 0, 0, 0, 2, 0}, one_mesh + R"(,"nodes":[{"mesh":0,"children":[1]},
        {"mesh":0,"scale":[-1,1,1],"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,5,5,5,1]}],"scenes":[{"nodes":[0]}])"));
    glb_build g;
    g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 3);
    g.floats({0, 0, 1, 0, 0, 1, 1, 1}, 2);
    g.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, 3);
    g.indices({0, 1, 2, 1, 3, 2}, 5123);
    out.push_back(g.glb(R"(,"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0,1],
        "baseColorTexture":{"index":0,"extensions":{"KHR_texture_transform":{"offset":[0.5,0],"scale":[2,1]}}}},
        "doubleSided":true}],"textures":[{"source":0}],"images":[{"bufferView":0}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1,"COLOR_0":2},"indices":3,"material":0}]}],
        "nodes":[{"mesh":0}])"));
    return out;
}

TEST_F(MeshMutate, MutatedFilesFailCleanlyOrLoadSound) {
    // The fixed seed and plain remainders of the raw engine output give the same edits on every
    // run, so a failure can be replayed.
    std::mt19937 rng(2024);
    const auto base = seeds();
    static const uint8_t interesting[] = {0,   1,   0x7F, 0x80, 0xFF, '-', '9',  '"',
                                          '{', '}', '[',  ']',  ':',  ',', '\\', 'e'};
    int loaded = 0;
    for (int iter = 0; iter < 10000; ++iter) {
        std::vector<uint8_t> b = base[rng() % base.size()];
        const int edits = 1 + int(rng() % 4);
        // A cut at offset 0 empties the file, and the next edit would then take a remainder by
        // zero, hence the check before each edit.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 4) {
                case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
                case 1: b[at] = interesting[rng() % sizeof interesting]; break;
                case 2: b.resize(at); break;
                default: b.insert(b.begin() + long(at), interesting[rng() % sizeof interesting]); break;
            }
        }
        // Only gltf_fuzz_one takes this byte; the direct load skips it. It also keeps b non-empty,
        // so b.size() - 1 is 0 for a file cut to nothing and cannot wrap.
        b.insert(b.begin(), uint8_t(rng()));  // the options byte
        char err[64];
        surf_mesh* m = surf_mesh_load(b.data() + 1, b.size() - 1, nullptr, 0, false, err, sizeof err);
        loaded += m != nullptr;
        surf_mesh_free(m);
        gltf_fuzz_one(b.data(), b.size());
    }
    // Without this floor the test would still pass if every mutated file were refused early.
    EXPECT_GT(loaded, 100);  // the mutations stay close enough to reach the walk
}

}  // namespace
