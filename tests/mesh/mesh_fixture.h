// The engine running on the fake backend (images need it), and loading
// helpers that keep the loader's message.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "glb_build.h"
#include "image.h"
#include "mesh.h"
#include "state.h"

struct mesh_deleter {
    void operator()(surf_mesh* m) const { surf_mesh_free(m); }
};
using mesh_ptr = std::unique_ptr<surf_mesh, mesh_deleter>;

class MeshTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(surf_init(fake_backend_open(8, 8), 8, 8, nullptr)); }
    void TearDown() override {
        meshes.clear();
        surf_deinit();
        EXPECT_EQ(fake.live_allocs, 0);
    }

    // Loads the bytes; the message lands in `error`.
    surf_mesh* load(const std::vector<uint8_t>& glb, bool textured = false,
                    const std::vector<uint8_t>* texture = nullptr) {
        char buf[64];
        buf[0] = 'x';
        surf_mesh* m = surf_mesh_load(glb.data(), glb.size(), texture ? texture->data() : nullptr,
                                      texture ? texture->size() : 0, textured, buf, sizeof buf);
        error = buf;
        if (m) meshes.emplace_back(m);
        return m;
    }
    std::string error;
    std::vector<mesh_ptr> meshes;
};

// One triangle mesh (positions only) and `rest` naming it.
inline std::vector<uint8_t> triangle_glb(const std::vector<float>& pos, const std::string& rest) {
    glb_build g;
    g.floats(pos, 3);
    return g.glb(rest);
}

inline const std::string one_mesh = ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]";
