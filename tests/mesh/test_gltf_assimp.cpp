// Independent check of the loader: fixtures written by our Python glTF writer
// are read by the loader and by Debian's assimp command line tool, which must
// agree on the triangle counts ("assimp info") and, once both sides are
// normalised the same way, on every world-space triangle ("assimp export
// -ptv" to OBJ) within 1e-5. Skipped when python3 or assimp is missing.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mesh_fixture.h"

namespace fs = std::filesystem;

namespace {

using corner = std::array<double, 3>;
using triangle = std::array<corner, 3>;

// The command's standard output; its exit status in *status.
std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

bool have(const char* tool) {
    int status = 0;
    run(std::string("command -v ") + tool, &status);
    return status == 0;
}

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Centred on the bounding box, scaled by the largest distance from its centre.
void normalise(std::vector<corner>* v) {
    corner lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const corner& c : *v)
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    corner mid;
    for (int k = 0; k < 3; ++k) mid[k] = (lo[k] + hi[k]) / 2;
    double r2 = 0;
    for (const corner& c : *v) {
        double d = 0;
        for (int k = 0; k < 3; ++k) d += (c[k] - mid[k]) * (c[k] - mid[k]);
        r2 = std::max(r2, d);
    }
    const double s = r2 > 1e-20 ? 1 / std::sqrt(r2) : 1;
    for (corner& c : *v)
        for (int k = 0; k < 3; ++k) c[k] = (c[k] - mid[k]) * s;
}

// The triangles of an OBJ file, normalised.
std::vector<triangle> obj_triangles(const fs::path& p) {
    std::ifstream f(p);
    std::vector<corner> v;
    std::vector<std::array<long, 3>> faces;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "v") {
            corner c;
            in >> c[0] >> c[1] >> c[2];
            v.push_back(c);
        } else if (tag == "f") {
            std::array<long, 3> face;
            std::string item;
            for (long& i : face) {
                in >> item;
                i = std::stol(item.substr(0, item.find('/'))) - 1;
            }
            faces.push_back(face);
        }
    }
    normalise(&v);
    std::vector<triangle> out;
    for (const auto& face : faces) out.push_back({v.at(face[0]), v.at(face[1]), v.at(face[2])});
    return out;
}

std::vector<triangle> mesh_triangles(const surf_mesh* m) {
    std::vector<triangle> out;
    for (int t = 0; t < m->tri_count; ++t) {
        triangle tri;
        for (int k = 0; k < 3; ++k) {
            const surf_mesh_vertex& v = m->vertices[m->triangles[3 * t + k]];
            tri[k] = {v.x, v.y, v.z};
        }
        out.push_back(tri);
    }
    return out;
}

bool near(const corner& a, const corner& b, double tol) {
    return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol && std::fabs(a[2] - b[2]) <= tol;
}

// Same corners in any order (a mirrored instance may be wound either way).
bool same_triangle(const triangle& a, const triangle& b, double tol) {
    std::array<int, 3> perm{0, 1, 2};
    do {
        if (near(a[0], b[perm[0]], tol) && near(a[1], b[perm[1]], tol) && near(a[2], b[perm[2]], tol)) return true;
    } while (std::next_permutation(perm.begin(), perm.end()));
    return false;
}

// How many of ours find no unused partner among theirs.
int unmatched(const std::vector<triangle>& ours, std::vector<triangle> theirs, double tol) {
    int missing = 0;
    std::vector<bool> used(theirs.size());
    for (const triangle& t : ours) {
        bool found = false;
        for (size_t j = 0; j < theirs.size() && !found; ++j)
            if (!used[j] && same_triangle(t, theirs[j], tol)) used[j] = found = true;
        missing += !found;
    }
    return missing;
}

using MeshAssimp = MeshTest;

TEST_F(MeshAssimp, FixturesAgreeWithAnIndependentImporter) {
    if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
    if (!have("assimp")) GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    const fs::path dir = fs::temp_directory_path() / ("velko_mesh_" + std::to_string(getpid()));
    int status = 0;
    run("python3 " + std::string(MESH_TEST_DIR) + "/gltf_fixtures.py " + dir.string(), &status);
    ASSERT_EQ(status, 0) << "fixture writer failed";

    std::ifstream manifest(dir / "manifest");
    std::string name;
    int instances = 0, checked = 0;
    while (manifest >> name >> instances) {
        const fs::path glb = dir / (name + ".glb"), obj = dir / (name + ".obj");
        const surf_mesh* m = load(read_file(glb));
        ASSERT_TRUE(m) << name << ": " << error;
        if (name == "textured") {
            // The writer's PNG decodes, and its texel colours reach the triangles.
            const surf_mesh* t = load(read_file(glb), true);
            ASSERT_TRUE(t && t->textures && t->textures[0]) << error;
            EXPECT_EQ(t->tex_index[0], 0);
            // Centroid UV (0.68, 0.37) after the transform: the green texel.
            EXPECT_EQ((std::vector<int>{m->colours[0], m->colours[1], m->colours[2]}), (std::vector<int>{0, 255, 0}));
        }

        const std::string info = run("assimp info " + glb.string(), &status);
        ASSERT_EQ(status, 0) << name;
        const size_t at = info.find("\nFaces:");
        ASSERT_NE(at, std::string::npos) << name;
        const int faces = std::stoi(info.substr(at + 7));
        EXPECT_EQ(m->tri_count, instances ? faces * instances : faces) << name;

        run("assimp export " + glb.string() + " " + obj.string() + " -ptv", &status);
        ASSERT_EQ(status, 0) << name;
        const std::vector<triangle> theirs = obj_triangles(obj);
        EXPECT_EQ(theirs.size(), size_t(m->tri_count)) << name;
        EXPECT_EQ(unmatched(mesh_triangles(m), theirs, 1e-5), 0) << name;
        ++checked;
    }
    EXPECT_GE(checked, 7);
    fs::remove_all(dir);
}

}  // namespace
